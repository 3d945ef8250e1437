#pragma once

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
    // Pixels of the kind within radius of (column, row) (a square), all of them when radius < 0.
    template <class Kind>
    int count(Kind kind, int column = 0, int row = 0, int radius = -1) const {
        int found = 0;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                if (radius >= 0 &&
                    (x < column - radius || x > column + radius || y < row - radius || y > row + radius))
                    continue;
                if (kind(at(x, y))) ++found;
            }
        return found;
    }
};

// Colour kinds, loose enough for shading and the see-through chamber over them.
bool isYellow(const unsigned char* p);
bool isRed(const unsigned char* p);
bool isBlank(const unsigned char* p);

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
