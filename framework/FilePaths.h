#pragma once

// Where the files that a plug-in's inputs name are: a file it reads relative to the folder the
// host names while the input is set (the chain file's folder for a value written there), a file
// it writes relative to the run's output folder. Absolute names, "-" (standard output) and names
// set without a host stay as they are.

#include <filesystem>
#include <string>
#include <vector>

#include "EventSource.h"
#include "PFManager.h"

namespace file_paths {

inline std::string resolvedAgainst(const char* key, const std::string& file) {
    if (file.empty() || file == "-" || std::filesystem::path(file).is_absolute()) return file;
    const std::vector<char*> folder = PFManager::GetArgs(key);
    if (folder.empty() || folder[0] == nullptr || folder[0][0] == '\0') return file;
    return (std::filesystem::path(folder[0]) / file).lexically_normal().string();
}

// For a setter: a file the input names to be read.
inline std::string inputPath(const std::string& file) { return resolvedAgainst(kSettingFolderKey, file); }

// A file to be written in the run's output folder.
inline std::string outputPath(const std::string& file) { return resolvedAgainst(kOutputFolderKey, file); }

}  // namespace file_paths
