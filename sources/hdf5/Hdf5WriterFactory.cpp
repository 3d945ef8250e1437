/*
 * Registers the writer as a plugin and makes joinHdf5Files the hook that merges shard outputs,
 * ignoring the hook's first argument.
 */
#include "Hdf5Join.h"
#include "Hdf5Writer.h"
#include "ShardMerge.h"

PF_PLUGIN_FACTORY(Hdf5Writer)

namespace {
bool joinEventFiles(const std::string&, const std::vector<std::string>& shardFiles, ShardFiles use,
                    const std::string& output, std::string& error) {
    return joinHdf5Files(shardFiles, output, use, error);
}
}  // namespace

PF_MERGE_HOOK(joinEventFiles)
