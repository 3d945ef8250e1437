/*
 * Finds plug-in libraries on disk, loads them on request and hands out one shared handle per file.
 * A chain's name is turned into a file name and tried in each search folder in order, so the first
 * folder that holds it wins; listing walks the same folders and marks later files of the same name
 * as shadowed. Handles belong to the PluginLibraries object, and the pointers it returns are valid
 * only while it lives. Standard output can also be switched off and on again at the level of the
 * file descriptor.
 */
#include "PluginLibraries.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <set>

#include "Messages.h"

namespace fs = std::filesystem;

namespace zephor_host {

namespace {
constexpr const char* kPluginEnding = ".pfp";
constexpr const char* kPluginPathVariable = "ZEPHOR_PLUGIN_PATH";

// The size test comes first because the subtraction would wrap around for a text shorter than the
// ending.
bool endsWith(const std::string& text, const std::string& ending) {
    return text.size() >= ending.size() &&
           text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

std::vector<std::string> librariesIn(const std::string& folder) {
    std::vector<std::string> files;
    std::error_code ec;
    // With an error code, a folder that is missing or unreadable gives an empty loop instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        if (endsWith(name, kPluginEnding) && entry.is_regular_file(ec)) files.push_back(name);
    }
    // Directory order is unspecified; sorting makes listings and messages repeatable.
    std::sort(files.begin(), files.end());
    return files;
}
}  // namespace

std::string programFolder() {
    std::error_code ec;
    const fs::path program = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : program.parent_path().string();
}

std::vector<SearchFolder> pluginSearchPath() {
    std::vector<SearchFolder> folders;
    folders.push_back(
        {(fs::path(programFolder()).parent_path() / "plugins").string(), "the build's plug-in folder"});
    if (const char* variable = std::getenv(kPluginPathVariable)) {
        std::string list = variable;
        std::size_t begin = 0;
        // Empty pieces are skipped: ":/a::/b" gives "/a" and "/b". The last piece has no colon, so
        // the end of the list stands in for one, and begin then moves past the size and ends the
        // loop.
        while (begin <= list.size()) {
            std::size_t colon = list.find(':', begin);
            if (colon == std::string::npos) colon = list.size();
            if (colon > begin) folders.push_back({list.substr(begin, colon - begin), kPluginPathVariable});
            begin = colon + 1;
        }
    }
    return folders;
}

std::string libraryName(const std::string& written) {
    std::string name = fs::path(written).filename().string();
    if (endsWith(name, kPluginEnding)) name.resize(name.size() - std::string(kPluginEnding).size());
    return name;
}

std::vector<FoundLibrary> listLibraries() {
    std::vector<FoundLibrary> found;
    std::set<std::string> seen;
    for (const SearchFolder& folder : pluginSearchPath()) {
        for (const std::string& file : librariesIn(folder.path)) {
            const std::string name = libraryName(file);
            // The shadowed flag is worked out before the name is inserted, or every file would
            // count as shadowed by itself.
            found.push_back({name, (fs::path(folder.path) / file).string(), seen.count(name) > 0});
            seen.insert(name);
        }
    }
    return found;
}

PluginLibraries::~PluginLibraries() {
    for (auto it = loaded.rbegin(); it != loaded.rend(); ++it)
        if ((*it)->dl != nullptr) dlclose((*it)->dl);
}

// Tries the cheapest answer first: the name as written before, then the file it leads to, then a
// handle already open for that file, and only then dlopen. Failures are not remembered, so a later
// call with the same name searches again.
pluginHandle* PluginLibraries::load(const std::string& written, std::string& error) {
    const auto known = byWrittenName.find(written);
    if (known != byWrittenName.end()) return known->second;
    std::string path;
    if (written.find('/') != std::string::npos) {
        path = written;
        if (!fs::is_regular_file(path)) {
            error = "no plug-in file " + written;
            return nullptr;
        }
    } else {
        // Stripping the ending and adding it back lets "Gain" and "Gain.pfp" lead to the same
        // file.
        const std::string file = libraryName(written) + kPluginEnding;
        std::vector<std::string> looked;
        for (const SearchFolder& folder : pluginSearchPath()) {
            const fs::path candidate = fs::path(folder.path) / file;
            looked.push_back(folder.path);
            if (fs::is_regular_file(candidate)) {
                path = candidate.string();
                break;
            }
        }
        if (path.empty()) {
            std::vector<std::string> names;
            for (const FoundLibrary& library : listLibraries())
                if (!library.shadowed) names.push_back(library.name);
            std::string folders;
            for (const std::string& folder : looked) folders += (folders.empty() ? "" : ", ") + folder;
            error = "no plug-in library " + quote(written) + " in " + folders +
                    "; libraries found: " + joinNames(names);
            return nullptr;
        }
    }
    // One file can be reached by several spellings or symbolic links; comparing resolved paths
    // gives them all the same handle.
    const std::string canonical = fs::weakly_canonical(path).string();
    for (const auto& handle : loaded) {
        if (handle->path == canonical) {
            byWrittenName[written] = handle.get();
            return handle.get();
        }
    }

    // Each library keeps its own symbols, so that plug-ins never bind to one another's.
    void* dl = dlopen(canonical.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (dl == nullptr) {
        const char* reason = dlerror();
        error = "cannot load " + canonical + ": " + (reason != nullptr ? reason : "unknown reason");
        return nullptr;
    }
    auto handle = std::make_unique<pluginHandle>();
    handle->library = libraryName(written);
    handle->path = canonical;
    handle->dl = dl;
    handle->create = reinterpret_cast<PFBase* (*)(std::string&)>(dlsym(dl, "newObject"));
    handle->destroy = reinterpret_cast<void (*)(void*)>(dlsym(dl, "delObject"));
    // The handle is not yet in the loaded list, so the destructor would not close this library; it
    // is closed here.
    if (handle->create == nullptr || handle->destroy == nullptr) {
        error = canonical + " is not a plug-in: it does not export newObject and delObject";
        dlclose(dl);
        return nullptr;
    }
    loaded.push_back(std::move(handle));
    // The map can hold plain pointers because each handle is allocated on its own and does not
    // move when the vector grows.
    byWrittenName[written] = loaded.back().get();
    return loaded.back().get();
}

// The saved descriptor doubles as the state: -1 means output is showing. Repeated calls with the
// same argument change nothing, so nested use does not stack and the first call with false
// restores output. Both buffers are flushed before the switch so that text already written goes
// where it was meant to; std::cout comes first because its text can pass through the C buffer.
void silenceStandardOutput(bool silent) {
    static int saved = -1;
    std::cout.flush();
    std::fflush(stdout);
    if (silent && saved < 0) {
        saved = dup(STDOUT_FILENO);
        const int nowhere = open("/dev/null", O_WRONLY);
        if (nowhere >= 0) {
            dup2(nowhere, STDOUT_FILENO);
            close(nowhere);
        }
    } else if (!silent && saved >= 0) {
        dup2(saved, STDOUT_FILENO);
        close(saved);
        saved = -1;
    }
}

}  // namespace zephor_host
