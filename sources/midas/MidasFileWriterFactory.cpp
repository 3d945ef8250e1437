/*
 * Makes MidasFileWriter available as a plugin, with a merge hook passing shard files to
 * joinMidasFiles.
 */
#include "MidasFileWriter.h"
#include "MidasJoin.h"

PF_PLUGIN_FACTORY(MidasFileWriter)

namespace {
bool joinMidas(const std::string&, const std::vector<std::string>& shardFiles, ShardFiles use,
               const std::string& output, std::string& error) {
    return joinMidasFiles(shardFiles, output, use, error);
}
}  // namespace

PF_MERGE_HOOK(joinMidas)
