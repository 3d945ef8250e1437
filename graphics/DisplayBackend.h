#pragma once

#include <string>

struct GuiAccess;

// What the host asks of the graphics library (libzephor_graphics.so). The host
// loads that library only for a chain that holds a display, with RTLD_GLOBAL, so
// that plug-ins find "Coin_createPlotterFactory" by name in the whole process,
// and finds the entry point below with dlsym. Nothing here names Coin or Qt.
struct DisplayOptions {
    std::string mode = "offscreen";  // "offscreen" (pictures in outputFolder) or "window"
    std::string outputFolder = ".";
    int width = 800;
    int height = 600;
    bool writePictures = true;        // off-screen: one PNG per redraw, named by event
    bool writeInventor = false;       // off-screen: the scene as an Open Inventor ASCII file too
    bool pauseBetweenEvents = false;  // window: wait for "next event" after each event
    // Where the camera looks from, toward the chamber's centre: x to the side, y up, z along the
    // beam axis. The default looks from the side, a little above and from the beam's start.
    float viewFrom[3] = {-1.0f, 0.5f, 0.35f};
};

class DisplayBackend {
public:
    virtual ~DisplayBackend() = default;
    // Handed to the plug-ins through their PFManager; owned by the backend.
    virtual GuiAccess* Gui() = 0;
    // Called by the host before it sends event number eventNumber (counting from 1);
    // redraws until the next call belong to that event.
    virtual void BeginEvent(long long eventNumber) = 0;
    // Called instead of BeginEvent for an event that the run passes over (--skip): what is drawn
    // until the next call is neither shown nor written, and EndEvent does not follow.
    virtual void SkipEvent(long long eventNumber) = 0;
    // Called after the event's chain has returned: lets a window update, and waits
    // for the user when pausing. Returns false when the user closed the window.
    virtual bool EndEvent() = 0;
    // End of the run: a window stays open until the user closes it.
    virtual void Finish() = 0;
};

// Exported by the graphics library with C linkage. Returns null and a one-line
// reason in error when the display cannot be opened (no DISPLAY for a window, ...).
extern "C" DisplayBackend* zephorCreateDisplay(const DisplayOptions* options, std::string* error);
typedef DisplayBackend* (*CreateDisplayFunction)(const DisplayOptions*, std::string*);
