#pragma once

// True when the X display named by DISPLAY accepts a connection. Kept apart from
// the Qt code, whose headers clash with Xlib's macros.
bool canOpenXDisplay();
