#include "PngFile.h"

#include <png.h>

#include <cstring>

bool writePng(const std::string& path, const unsigned char* rgbBottomUp, int width, int height,
              std::string* error) {
    if (rgbBottomUp == nullptr || width <= 0 || height <= 0) {
        if (error != nullptr) *error = "no picture to write";
        return false;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    image.flags = PNG_IMAGE_FLAG_FAST;
    const png_int_32 bottomUp = -3 * width;  // a negative stride reads the rows from the last one up
    if (png_image_write_to_file(&image, path.c_str(), 0, rgbBottomUp, bottomUp, nullptr)) return true;
    if (error != nullptr) *error = image.message;
    png_image_free(&image);
    return false;
}
