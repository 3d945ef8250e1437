#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "FlowEvent.h"

// A PNG picture read back as RGB rows from the top down.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;

    bool load(const std::string& path);
    const unsigned char* at(int column, int row) const { return &rgb[3 * (row * width + column)]; }
    // Pixels of the kind in the rectangle from (left, top) to (right, bottom), both included.
    template <class Kind>
    int count(Kind kind, int left, int top, int right, int bottom) const {
        int found = 0;
        for (int y = std::max(top, 0); y <= std::min(bottom, height - 1); ++y)
            for (int x = std::max(left, 0); x <= std::min(right, width - 1); ++x)
                if (kind(at(x, y))) ++found;
        return found;
    }
    template <class Kind>
    int count(Kind kind) const {
        return count(kind, 0, 0, width - 1, height - 1);
    }
    template <class Kind>
    int countAround(Kind kind, int column, int row, int radius) const {
        return count(kind, column - radius, row - radius, column + radius, row + radius);
    }
};

// Colour kinds, loose enough for shading and the see-through chamber over them.
bool isYellow(const unsigned char* p);
bool isRed(const unsigned char* p);
bool isBlank(const unsigned char* p);
// The light grey of the scales, sector numbers and event number, which nothing else in a picture
// has; a guide behind the see-through chamber shows a little darker and bluer.
bool isGuide(const unsigned char* p);

// A fresh folder under the system's temporary folder, removed with the object.
struct ScratchFolder {
    ScratchFolder();
    ~ScratchFolder();
    std::string path;
};

// An event whose columns are backed by its own vectors.
struct DrawnEvent {
    std::vector<short> sector, pad, startSector;
    std::vector<double> r, energy, z0, slope, zEnd;
    FlowEvent event;

    DrawnEvent();
    DrawnEvent(const DrawnEvent&) = delete;
    DrawnEvent& operator=(const DrawnEvent&) = delete;
    void addHit(short hitSector, short hitPad, double radius, double hitEnergy);
    void addTrack(double trackZ0, double trackSlope, short start, double end);
    void clear();
};
