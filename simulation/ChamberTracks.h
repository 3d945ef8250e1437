#pragma once

#include <array>
#include <vector>

#include "ChamberGeometry.h"
#include "SimRandom.h"

// The drawing of true tracks in the chamber and of their hits.

// What the track drawing takes from the simulation's inputs.
struct TrackSettings {
    int minTracks = 4;
    int maxTracks = 4;
    double minAngle = 20.0;  // degrees, absolute angle of dr/dz
    double maxAngle = 70.0;
    double backwardShare = 0.0;  // tracks running toward negative z
    double minVertex = -60.0;    // mm, range of z0
    double maxVertex = 60.0;
    double crossingShare = 0.2;  // tracks along a sector boundary
    double energyPerMm = 0.05;   // ionisation per mm of track
    double energySpread = 0.1;   // relative spread (near Gaussian) of the energy of one pad
    std::array<bool, chamber::kSectors> allowedSectors{true, true, true, true, true, true, true, true};
    bool separateSectors = true;  // tracks of one event keep to sectors of their own while any are free
};

// A true track: the line r = slope (z - z0) in the plane of one sector, or along the boundary of two.
struct TrueTrack {
    double z0;
    double slope;
    double angle;       // degrees, 180 atan(slope) / pi
    short sector;       // sector that holds the track's inner part
    short neighbour;    // the other sector of a track along a boundary, -1 for none
    double innerShare;  // the neighbour's share of the charge on the innermost pad (below one half) ...
    double outerShare;  // ... and on the outermost (above one half), linear along the pads between them
    short pads;         // pads whose centre the track crosses inside the drift region
    short firstPad;     // the first and last of them (padRange); -1 when there are none
    short lastPad;
};

// One pad signal: sector, pad, radius of the track at the pad's centre, energy, true track.
struct SimHit {
    short sector;
    short pad;
    double r;
    double energy;
    short track;
};

namespace chamber {

// A neighbour sector sees a pad's charge when its share reaches this.
constexpr double kShareThreshold = 0.1;

// Draws the true tracks of one event into tracks (emptied first).
void drawTracks(SimRandom& random, const TrackSettings& settings, std::vector<TrueTrack>& tracks);

// The pads (first and last, inclusive) whose centre lies on the track inside the drift region;
// false when there is none.
bool padRange(const TrueTrack& track, int& first, int& last);

// Appends the hits of true track number index: one per pad from firstPad to lastPad, and for a track along a
// boundary one in each sector whose share of that pad reaches kShareThreshold. The energy is the
// track length inside the pad's z slice times the ionisation, spread by SimRandom::RoughGauss.
void depositHits(const TrueTrack& track, short index, const TrackSettings& settings, SimRandom& random,
                 std::vector<SimHit>& hits);

}  // namespace chamber
