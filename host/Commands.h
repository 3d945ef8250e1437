#pragma once

#include <optional>
#include <string>
#include <vector>

namespace zephor_host {

struct RunOptions {
    std::string chainFile;
    std::optional<long long> events;
    long long skip = 0;
    std::optional<std::string> output;
    bool quiet = false;
    std::optional<long long> seed;       // replaces [run] seed
    std::vector<std::string> overrides;  // "instance.input=value"
    std::optional<std::string> shard;    // "I/N": run only shard I of N
    int jobs = 1;                        // shards run at once on this machine, joined at the end
    int progressFd = -1;                 // a shard run by --jobs keeps its event count in this memory
};

// The program's commands; each returns the exit status.
int runCommand(const RunOptions& options);
int checkCommand(const RunOptions& options);
int pluginsCommand(const std::string& library);  // empty: list every library
int mergeCommand(const std::vector<std::string>& folders, const std::string& output, bool quiet);
// --jobs: runs the shards as child processes of this program and joins their folders.
int runJobs(const RunOptions& options, const char* program);

}  // namespace zephor_host
