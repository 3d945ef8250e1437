#include "ChamberTracks.h"

#include <algorithm>
#include <cmath>

namespace chamber {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegreesPerHalfTurn = 180.0;
constexpr double kHalfPad = 0.5 * kPadPitchMm;
constexpr short kNoNeighbour = -1;
// A boundary track hands its neighbour less than half the charge of its innermost pad and more
// than half of its outermost one.
constexpr double kHalfShare = 0.5;

double radiusAt(const TrueTrack& track, double z) { return track.slope * (z - track.z0); }

bool insideDrift(const TrueTrack& track, int pad) {
    const double r = radiusAt(track, padZMm(pad));
    return r >= kCathodeRadiusMm && r <= kWallRadiusMm;
}

// Sectors as bits of a word, sector s at bit s: the choices among them are a few bit operations.
using SectorBits = unsigned;

SectorBits sectorBit(int sector) { return SectorBits{1} << sector; }

SectorBits bitsOf(const std::array<bool, kSectors>& sectors) {
    SectorBits bits = 0;
    for (int s = 0; s < kSectors; ++s)
        if (sectors[static_cast<std::size_t>(s)]) bits |= sectorBit(s);
    return bits;
}

// Picks one of the sectors in candidates, uniformly, counting them from the lowest; -1 when there is none.
short pickSector(SimRandom& random, SectorBits candidates) {
    const int count = __builtin_popcount(candidates);
    if (count == 0) return kNoNeighbour;
    for (int chosen = random.Integer(0, count - 1); chosen > 0; --chosen) candidates &= candidates - 1;
    return static_cast<short>(__builtin_ctz(candidates));
}

// Neighbour's share of the charge of a pad, linear from the track's innermost pad to its outermost,
// so that a track of two pads or more always leaves hits in both sectors.
double neighbourShare(const TrueTrack& track, int pad, int first, int last) {
    if (first == last) return track.innerShare;
    const int inner = track.slope > 0.0 ? first : last;
    const double along = std::abs(pad - inner) / static_cast<double>(last - first);
    return track.innerShare + (track.outerShare - track.innerShare) * along;
}

// Written field by field into the vector's own element: a hit built aside and copied in is
// read back in wider pieces than it was written, which stalls the processor on every hit.
void addHit(std::vector<SimHit>& hits, short sector, int pad, double r, double energy, short track) {
    SimHit& hit = hits.emplace_back();
    hit.sector = sector;
    hit.pad = static_cast<short>(pad);
    hit.r = r;
    hit.energy = energy;
    hit.track = track;
}

}  // namespace

bool padRange(const TrueTrack& track, int& first, int& last) {
    if (!std::isfinite(track.slope) || track.slope == 0.0 || !std::isfinite(track.z0)) return false;
    const double zCathode = track.z0 + kCathodeRadiusMm / track.slope;
    const double zWall = track.z0 + kWallRadiusMm / track.slope;
    const double zLow = std::min(zCathode, zWall);
    const double zHigh = std::max(zCathode, zWall);
    // Approximate bounds one pad wide on each side; the radius test decides.
    const double lowPad = std::floor((zLow - kZOfPadZeroMm) / kPadPitchMm) - 1.0;
    const double highPad = std::ceil((zHigh - kZOfPadZeroMm) / kPadPitchMm) + 1.0;
    if (highPad < 0.0 || lowPad > kPadsPerSector - 1) return false;
    const int from = static_cast<int>(std::max(lowPad, 0.0));
    const int to = static_cast<int>(std::min(highPad, static_cast<double>(kPadsPerSector - 1)));
    // The first pad inside from below and the last from above: a few tests each, the bounds
    // lying within a pad or two of them.
    first = from;
    while (first <= to && !insideDrift(track, first)) ++first;
    if (first > to) {
        first = -1;
        last = -1;
        return false;
    }
    last = to;
    while (!insideDrift(track, last)) --last;
    return true;
}

void drawTracks(SimRandom& random, const TrackSettings& settings, std::vector<TrueTrack>& tracks) {
    tracks.clear();
    const int count = random.Integer(settings.minTracks, settings.maxTracks);
    const SectorBits allowed = bitsOf(settings.allowedSectors);
    SectorBits used = 0;
    for (int k = 0; k < count; ++k) {
        SectorBits candidates = settings.separateSectors ? allowed & ~used : allowed;
        const bool anyFree = candidates != 0;
        // More tracks than free sectors: the rest share sectors.
        if (!anyFree) candidates = allowed;
        // Drawn in place (see addHit).
        TrueTrack& track = tracks.emplace_back();
        track.sector = pickSector(random, candidates);
        track.neighbour = kNoNeighbour;
        if (random.Chance(settings.crossingShare)) {
            SectorBits neighbours = 0;
            for (int side : {kSectors - 1, 1}) {
                const int s = (track.sector + side) % kSectors;
                if ((allowed & sectorBit(s)) != 0 &&
                    !(settings.separateSectors && (used & sectorBit(s)) != 0 && anyFree))
                    neighbours |= sectorBit(s);
            }
            neighbours &= ~sectorBit(track.sector);
            track.neighbour = pickSector(random, neighbours);
            if (track.neighbour >= 0) {
                track.innerShare = random.Uniform(0.0, kHalfShare);
                track.outerShare = random.Uniform(kHalfShare, 1.0);
            }
        }
        track.z0 = random.Uniform(settings.minVertex, settings.maxVertex);
        const double angle = random.Uniform(settings.minAngle, settings.maxAngle);
        const bool backward = random.Chance(settings.backwardShare);
        track.angle = backward ? -angle : angle;
        track.slope = std::tan(track.angle * kPi / kDegreesPerHalfTurn);
        int first = 0, last = -1;
        const bool crosses = padRange(track, first, last);
        track.pads = crosses ? static_cast<short>(last - first + 1) : 0;
        track.firstPad = static_cast<short>(crosses ? first : -1);
        track.lastPad = static_cast<short>(crosses ? last : -1);

        used |= sectorBit(track.sector);
        if (track.neighbour >= 0) used |= sectorBit(track.neighbour);
    }
}

void depositHits(const TrueTrack& track, short index, const TrackSettings& settings, SimRandom& events,
                 std::vector<SimHit>& hits) {
    const int first = track.firstPad;
    const int last = track.lastPad;
    if (first < 0) return;
    // The generator is drawn from as a local copy, handed back at the end: its state then stays in
    // registers across the pads instead of being stored and loaded again around every hit written.
    SimRandom random = events;
    const double zCathode = track.z0 + kCathodeRadiusMm / track.slope;
    const double zWall = track.z0 + kWallRadiusMm / track.slope;
    const double zLow = std::min(zCathode, zWall);
    const double zHigh = std::max(zCathode, zWall);
    const double lengthPerZ = std::sqrt(1.0 + track.slope * track.slope);
    for (int pad = first; pad <= last; ++pad) {
        const double z = padZMm(pad);
        const double r = radiusAt(track, z);
        // The track's length inside the drift region within this pad's slice of z.
        const double slice = std::min(z + kHalfPad, zHigh) - std::max(z - kHalfPad, zLow);
        const double spread = std::max(0.0, 1.0 + settings.energySpread * random.RoughGauss());
        const double energy = slice * lengthPerZ * settings.energyPerMm * spread;
        if (track.neighbour < 0) {
            addHit(hits, track.sector, pad, r, energy, index);
            continue;
        }
        const double share = std::clamp(neighbourShare(track, pad, first, last), 0.0, 1.0);
        if (1.0 - share >= kShareThreshold) addHit(hits, track.sector, pad, r, energy * (1.0 - share), index);
        if (share >= kShareThreshold) addHit(hits, track.neighbour, pad, r, energy * share, index);
    }
    events = random;
}

}  // namespace chamber
