#pragma once

#include <memory>
#include <string>

#include "DisplayBackend.h"

namespace zephor_host {

// The graphics library, loaded only for a chain that shows events. It is
// <program folder>/../lib/libzephor_graphics.so, or the file named by
// ZEPHOR_GRAPHICS_LIBRARY (for tests and installations elsewhere).
class DisplayLibrary {
public:
    DisplayLibrary() = default;
    ~DisplayLibrary();  // deletes the backend, then unloads the library
    DisplayLibrary(const DisplayLibrary&) = delete;
    DisplayLibrary& operator=(const DisplayLibrary&) = delete;

    bool open(const DisplayOptions& options, std::string& error);
    DisplayBackend* backend() const { return display; }

private:
    void* library = nullptr;
    DisplayBackend* display = nullptr;
};

}  // namespace zephor_host
