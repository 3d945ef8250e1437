#pragma once

// One hit as the track search sees it.
struct ZephorTrackPoint {
    double r;       // drift radius
    double z;       // position along the beam axis
    double energy;  // energy of the hit
    short sector;
    short hit;  // index of the hit in the event's hit columns

    // A default point carries the missing-value marker everywhere.
    ZephorTrackPoint() : r(-999.0), z(-999.0), energy(-999.0), sector(-999), hit(-999) {}
    ZephorTrackPoint(short hit, double r, double z, short sector, double energy)
        : r(r), z(z), energy(energy), sector(sector), hit(hit) {}
};

// The order in which the points of a candidate are sorted; points at equal z stay unordered.
inline bool smallerZ(ZephorTrackPoint a, ZephorTrackPoint b) { return a.z < b.z; }
