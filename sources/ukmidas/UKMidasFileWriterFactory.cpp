/*
 * Makes the writer available as a plugin and passes its merge hook's arguments, reordered, to
 * joinEbyeFiles.
 */
#include "EbyeJoin.h"
#include "UKMidasFileWriter.h"

PF_PLUGIN_FACTORY(UKMidasFileWriter)

namespace {
bool joinEbye(const std::string&, const std::vector<std::string>& shardFiles, ShardFiles use,
              const std::string& output, std::string& error) {
    return joinEbyeFiles(shardFiles, output, use, error);
}
}  // namespace

PF_MERGE_HOOK(joinEbye)
