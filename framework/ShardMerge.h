#pragma once

// How the files that the shards of a run wrote join into the file that one run writes. A run
// can be split into shards (separate processes, each running the whole chain on one block of
// the source's events); every file that a writer wrote in each shard is then joined, in shard
// order, by the library of that writer. A library whose plug-in writes files exports the hook
// below through PF_MERGE_HOOK; the host refuses to run in shards a chain holding a writer whose
// library does not.

#include <string>
#include <vector>

// Name under which a plug-in library exports its hook.
constexpr const char* kMergeHookName = "zephor_merge_files";

// What a hook may do with the shards' files.
enum class ShardFiles {
    Kept,     // folders of shards that stay as they are (zephor merge): only read
    Scratch,  // the run's own (--jobs), removed after the join: the first shard's file may become
              // the joined one by a rename, the others appended to it
};

// Joins shardFiles (one per shard, in shard order, each as the library's plug-in wrote it) into
// output, written under a temporary name until complete (see PendingFile.h). instance names the
// writer in messages and in reports it prints. False with one line saying what is wrong.
using MergeHook = bool (*)(const std::string& instance, const std::vector<std::string>& shardFiles,
                           ShardFiles use, const std::string& output, std::string& error);

#define PF_MERGE_HOOK(function)                                                                  \
    extern "C" __attribute__((visibility("default"))) bool zephor_merge_files(                   \
        const std::string& instance, const std::vector<std::string>& shardFiles, ShardFiles use, \
        const std::string& output, std::string& error) {                                         \
        return function(instance, shardFiles, use, output, error);                               \
    }
