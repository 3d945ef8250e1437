#pragma once

#include <climits>
#include <cstddef>

// Values that more than one stage of the track finder uses: the plug-in, the search and the
// fit. Constants of a single stage live in its own file. Lengths are in mm.
namespace tracker {

// Positions in the tracking parameters.
enum ParameterIndex : std::size_t {
    kSameZRadiusTolerance = 0,  // mm
    kSlopeTolerance = 1,        // relative slope difference
    kVertexTolerance = 2,       // mm
    kMinPads = 3,               // points of a track; 0 for no cut
    kZ0Min = 4,                 // mm
    kZ0Max = 5,                 // mm
    kAngleMin = 6,              // degrees, absolute
    kAngleMax = 7,              // degrees, absolute
    kMinCorrelation = 8,
    kRadiusCut = 9,     // mm above 0; below 0, how many leading points
    kVertexShift = 11,  // mm; z0 moves by this / (2 * slope)
};
// Parameters 0 to 3 are read for every event.
constexpr std::size_t kRequiredParameters = 4;

// The slope that marks a candidate without a fit.
constexpr double kNoFitSlope = 1000000.0;
// Fewest points that make a line.
constexpr int kMinFitPoints = 2;
// A track point indexes its hit with a short.
constexpr std::size_t kMaxHits = static_cast<std::size_t>(SHRT_MAX) + 1;

}  // namespace tracker
