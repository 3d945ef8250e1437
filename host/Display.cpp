/*
 * Loads the graphics library at run time and asks it for the backend that displays a chain's
 * events. Each stage of opening can fail with false and a one-line reason: loading the file,
 * finding its factory function, creating the display. Whatever was obtained by then stays in the
 * object's two pointers, and the destructor releases it.
 */
#include "Display.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

#include "Messages.h"
#include "PluginLibraries.h"

namespace zephor_host {

namespace {
constexpr const char* kGraphicsLibraryVariable = "ZEPHOR_GRAPHICS_LIBRARY";
constexpr const char* kGraphicsLibraryFile = "libzephor_graphics.so";
constexpr const char* kCreateDisplaySymbol = "zephorCreateDisplay";
}  // namespace

// The backend goes first because its destructor's code can lie in the library, which must still be
// mapped when it runs.
DisplayLibrary::~DisplayLibrary() {
    delete display;
    if (library != nullptr) dlclose(library);
}

bool DisplayLibrary::open(const DisplayOptions& options, std::string& error) {
    std::string path;
    if (const char* variable = std::getenv(kGraphicsLibraryVariable);
        variable != nullptr && *variable != '\0')
        path = variable;
    else
        path = (std::filesystem::path(programFolder()).parent_path() / "lib" / kGraphicsLibraryFile).string();

    // Global, so that the display plug-in finds the library's drawing functions by name.
    library = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
    if (library == nullptr) {
        const char* reason = dlerror();
        error = "the chain shows events, but the graphics library cannot be loaded: " +
                std::string(reason != nullptr ? reason : path);
        return false;
    }
    auto create = reinterpret_cast<CreateDisplayFunction>(dlsym(library, kCreateDisplaySymbol));
    if (create == nullptr) {
        error = path + " is not the graphics library: it does not export " + kCreateDisplaySymbol;
        return false;
    }
    std::string reason;
    display = create(&options, &reason);
    // The library stays loaded on this failure too; the destructor unloads it.
    if (display == nullptr) {
        error = "cannot open the display (mode " + quote(options.mode) +
                "): " + (reason.empty() ? std::string("no reason given") : reason);
        return false;
    }
    return true;
}

}  // namespace zephor_host
