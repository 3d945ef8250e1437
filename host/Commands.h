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
};

// The program's commands; each returns the exit status.
int runCommand(const RunOptions& options);
int checkCommand(const RunOptions& options);
int pluginsCommand(const std::string& library);  // empty: list every library

}  // namespace zephor_host
