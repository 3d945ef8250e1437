#pragma once

#include <string>

// Writes an RGB picture with 8 bits per channel whose rows run from the bottom up,
// as OpenGL reads them, to a PNG file. Fast compression: a picture per event.
// False and a one-line reason when the file cannot be written.
bool writePng(const std::string& path, const unsigned char* rgbBottomUp, int width, int height,
              std::string* error);
