#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "PFBase.h"

// The host's token for a loaded plug-in library, shared by its instances.
struct pluginHandle {
    std::string library;  // as named in the chain, without ".pfp"
    std::string path;
    void* dl = nullptr;
    PFBase* (*create)(std::string&) = nullptr;
    void (*destroy)(void*) = nullptr;
};

namespace zephor_host {

// Folder of the running program (for the build's plug-in and library folders).
std::string programFolder();

// Where plug-in libraries are looked for: the build's plug-in folder, then the
// folders of ZEPHOR_PLUGIN_PATH (colon-separated), each with a note on its origin.
struct SearchFolder {
    std::string path;
    std::string origin;
};
std::vector<SearchFolder> pluginSearchPath();

// "Name" or "Name.pfp" without a folder: the library's name.
std::string libraryName(const std::string& written);

struct FoundLibrary {
    std::string name;
    std::string path;
    bool shadowed;  // a folder earlier in the search path holds a library of that name
};
// Every plug-in file in the search path, in search order.
std::vector<FoundLibrary> listLibraries();

// Loads libraries once each and keeps them loaded until destroyed, last loaded
// closed first.
class PluginLibraries {
public:
    PluginLibraries() = default;
    ~PluginLibraries();
    PluginLibraries(const PluginLibraries&) = delete;
    PluginLibraries& operator=(const PluginLibraries&) = delete;

    // A library named in a chain: a name looked up in the search path, or a path
    // (holding a '/') taken as it is. Null with a one-line reason otherwise.
    pluginHandle* load(const std::string& written, std::string& error);

private:
    std::vector<std::unique_ptr<pluginHandle>> loaded;
    // Libraries by the name a chain gave them, so that many instances of one library cost one
    // search of the plug-in folders.
    std::unordered_map<std::string, pluginHandle*> byWrittenName;
};

// Runs work with the process's standard output sent to /dev/null, so that the
// lifecycle lines of plug-ins made only to be described do not show.
template <class Work>
void withoutStandardOutput(Work work);
void silenceStandardOutput(bool silent);

template <class Work>
void withoutStandardOutput(Work work) {
    silenceStandardOutput(true);
    work();
    silenceStandardOutput(false);
}

}  // namespace zephor_host
