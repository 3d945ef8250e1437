/*
 * Gives the display tests their helpers: reading a PNG back into memory, sorting pixels by colour,
 * a temporary folder that removes itself, and an event that owns its columns. A test adds hits and
 * tracks to the event, lets the display draw it, then loads the picture and counts pixels of a
 * kind. The pixel functions take a pointer to three bytes in the order red, green, blue, which is
 * the layout that load produces.
 */
#include "DisplayTestSupport.h"

#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

bool Picture::load(const std::string& path) {
    png_image image;
    // libpng's simplified interface wants the struct zeroed and its version set before the first
    // call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Must be set between the two reading calls: it makes libpng convert to three bytes per pixel,
    // and the buffer size below depends on it. 640 by 480 gives 921600 bytes.
    image.format = PNG_FORMAT_RGB;
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    rgb.assign(PNG_IMAGE_SIZE(image), 0);
    // A stride of 0 means tightly packed rows from the top down, as Picture::at computes them.
    // After a failure the sizes are already set, so callers must go by the return value.
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    return true;
}

bool isYellow(const unsigned char* p) {
    // Blue must be under half of both others: 200, 200, 90 is yellow, while 200, 200, 110 is not.
    return p[0] > 110 && p[1] > 110 && p[2] * 2 < p[0] && p[2] * 2 < p[1];
}
bool isRed(const unsigned char* p) { return p[0] > 110 && p[1] * 2 < p[0] && p[2] * 2 < p[0]; }
bool isBlank(const unsigned char* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0; }
bool isGuide(const unsigned char* p) {
    const int low = std::min({p[0], p[1], p[2]}), high = std::max({p[0], p[1], p[2]});
    // Bright and nearly grey: 180, 185, 200 passes with a spread of 20.
    return low > 160 && high - low < 48;
}

ScratchFolder::ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zephor-display-XXXXXX").string();
    // mkdtemp replaces the six X in place, hence the writable string. On failure path stays empty,
    // and the destructor then removes nothing.
    if (mkdtemp(&pattern[0]) != nullptr) path = pattern;
}

ScratchFolder::~ScratchFolder() {
    // The overload with an error code does not throw for a failed removal, which a destructor must
    // not let out.
    std::error_code ignored;
    if (!path.empty()) std::filesystem::remove_all(path, ignored);
}

DrawnEvent::DrawnEvent() {
    // The event stores the address of the vector object, so values added later are seen without
    // entering the column again, even when the vector moves its storage.
    event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
    event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &pad);
    event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
    event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
    event["z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &z0);
    event["slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &slope);
    event["StartSec"] = FlowProperty(PF_VSHORT, FlowBinning(), &startSector);
    event["zEnd"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &zEnd);
}

void DrawnEvent::addHit(short hitSector, short hitPad, double radius, double hitEnergy) {
    // All four columns grow together; row i of each describes the same hit.
    sector.push_back(hitSector);
    pad.push_back(hitPad);
    r.push_back(radius);
    energy.push_back(hitEnergy);
}

void DrawnEvent::addTrack(double trackZ0, double trackSlope, short start, double end) {
    z0.push_back(trackZ0);
    slope.push_back(trackSlope);
    startSector.push_back(start);
    zEnd.push_back(end);
}

void DrawnEvent::clear() {
    for (auto* column : {&sector, &pad, &startSector}) column->clear();
    for (auto* column : {&r, &energy, &z0, &slope, &zEnd}) column->clear();
}
