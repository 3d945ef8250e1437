/*
 * Tests the X display by opening a trial connection and closing it at once.
 */
#include "XDisplayCheck.h"

#include <X11/Xlib.h>

bool canOpenXDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    XCloseDisplay(display);
    return true;
}
