#include "EventTableWriter.h"
#include "ShardMerge.h"
#include "TextFiles.h"

PF_PLUGIN_FACTORY(EventTableWriter)

namespace {
// The rows of the shards one after another, under the header they share. Rows carry the source's
// event numbers, which the shards keep.
bool joinTables(const std::string&, const std::vector<std::string>& shardFiles, ShardFiles use,
                const std::string& output, std::string& error) {
    return text_files::joinShardFiles(shardFiles, output, true, use, error);
}
}  // namespace

PF_MERGE_HOOK(joinTables)
