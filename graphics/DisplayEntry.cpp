/*
 * Picks the display that the mode string names and returns it, or returns null and passes on the
 * reason when the mode is unknown or the chosen display cannot be made.
 */
#include "DisplayBackend.h"
#include "OffscreenDisplay.h"
#include "WindowDisplay.h"

extern "C" __attribute__((visibility("default"))) DisplayBackend* zephorCreateDisplay(
    const DisplayOptions* options, std::string* error) {
    std::string reason;
    DisplayBackend* display = nullptr;
    // Null options mean the defaults, hence an off-screen display.
    const DisplayOptions chosen = options != nullptr ? *options : DisplayOptions();
    if (chosen.mode == "offscreen")
        display = OffscreenDisplay::create(chosen, &reason);
    else if (chosen.mode == "window")
        display = WindowDisplay::create(chosen, &reason);
    else
        reason = "display mode \"" + chosen.mode + "\" is neither \"offscreen\" nor \"window\"";
    if (display == nullptr && error != nullptr) *error = reason;
    return display;
}
