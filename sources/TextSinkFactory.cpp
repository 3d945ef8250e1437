#include "ShardMerge.h"
#include "TextFiles.h"
#include "TextSink.h"

PF_PLUGIN_FACTORY(TextSink)

namespace {
// The texts of the shards, one after another.
bool joinTexts(const std::string&, const std::vector<std::string>& shardFiles, ShardFiles use,
               const std::string& output, std::string& error) {
    return text_files::joinShardFiles(shardFiles, output, false, use, error);
}
}  // namespace

PF_MERGE_HOOK(joinTexts)
