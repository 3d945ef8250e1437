// The track search of ZephorTracker: splits the per-sector candidates of the intake at gaps,
// fits them (TrackFit.cpp), joins those that belong to one track, refits the joined ones and
// applies the selection cuts. Lengths are in mm.
#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "ChamberGeometry.h"
#include "TrackerConstants.h"
#include "ZephorTracker.h"

using namespace tracker;

namespace {

constexpr double kMaxZStep = 12.0;  // mm between neighbouring points of one candidate; more splits it
// A split-off piece is numbered by the identifier of the candidate it splits from times this.
constexpr int kSplitIdFactor = 11;
// Candidates are compared only when their start sectors differ by at most this. Without the option
// "ring" there is no wrap-around: sectors 0 and 7 differ by 7.
constexpr int kMaxStartSectorDistance = 1;
// With "ring", the last sector and sector 0 are neighbours around the beam axis.
constexpr int kLastSector = chamber::kSectors - 1;
// Half-width of the band of the line test (mm), per unit of the slope tolerance.
constexpr double kLineBandPerSlopeTolerance = 50.0;
// Share of the point pairs at equal z that must agree in radius in the same-z test.
constexpr double kSameZAgreeingShare = 0.8;
constexpr double kDegreesPerHalfTurn = 180.0;
constexpr double kHalfTurn = 3.14159265;  // radians

double angleOf(double slope) { return kDegreesPerHalfTurn * std::atan(slope) / kHalfTurn; }

// Identifiers are 16-bit values; larger products wrap around.
short wrap16(int value) {
    const int low = value & 0xFFFF;
    return static_cast<short>(low > SHRT_MAX ? low - 0x10000 : low);
}

// Rounds to float; values beyond its range become infinite rather than undefined.
float toFloat(double value) {
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

}  // namespace

void ZephorTracker::track1() {
    radiusCut = 0.0f;
    if (parameters.size() > kMinCorrelation) minCorrelation = parameters[kMinCorrelation];
    if (parameters.size() > kRadiusCut) radiusCut = toFloat(parameters[kRadiusCut]);
    selection = fitSelection();
    forEachCandidateList([](auto& list, Emptied emptied) {
        if (emptied == Emptied::WithSearch) list.clear();
    });

    takeInHits();
    splitAtGaps();
    prepareCandidates();
    fitCandidates();
    matchCandidates();
    refitAbsorbing();
    setAnglesAndDropMarked();
    applySelectionCuts();
    if (calibrate) fillCalibrationRadii();
}

// Sorts each candidate by z and splits it where neighbouring points lie more than 12.0 mm apart;
// split-off pieces are visited in turn and may split again.
void ZephorTracker::splitAtGaps() {
    for (std::size_t j = 0; j < trackPoints.size(); ++j) {
        std::vector<ZephorTrackPoint>& points = trackPoints[j];
        const auto byZ = [](const ZephorTrackPoint& a, const ZephorTrackPoint& b) { return smallerZ(a, b); };
        // Hits in readout order usually arrive sorted already: one walk looks for the gap while
        // the points are in order, and the list is sorted only when some point is not.
        std::size_t k = 1;
        while (k < points.size() && points[k].z >= points[k - 1].z &&
               points[k].z - points[k - 1].z <= kMaxZStep)
            ++k;
        if (k < points.size() &&
            !std::is_sorted(points.begin() + static_cast<std::ptrdiff_t>(k - 1), points.end(), byZ)) {
            std::sort(points.begin(), points.end(), byZ);
            k = 1;
            while (k < points.size() && !(std::fabs(points[k].z - points[k - 1].z) > kMaxZStep)) ++k;
        }
        if (k >= points.size()) continue;

        std::vector<ZephorTrackPoint> piece = takePointList();
        piece.assign(points.begin() + static_cast<std::ptrdiff_t>(k), points.end());
        points.resize(k);
        const short firstSector = piece.front().sector;
        insertCandidate(j + 1, wrap16(trackIds[j] * kSplitIdFactor), firstSector, std::move(piece));
    }
}

void ZephorTracker::prepareCandidates() {
    const std::size_t n = trackPoints.size();
    forEachCandidateList([n](auto& list, Emptied) { list.resize(n, 0); });
    trackRandoms.assign(n, 0);
    dropMarks.assign(n, false);
}

// First fit; drops candidates with too few points to fit and those with a far point.
void ZephorTracker::fitCandidates() {
    const int count = static_cast<int>(trackPoints.size());
    for (int t = 0; t < count; ++t)
        trackRandoms[t] = static_cast<short>(trackRandoms[t] + slopeVertex(t, dropMarks));
    eraseMarkedCandidates();
}

// Joins later candidates into earlier ones. Every test uses the values of the first fit, while
// point lists and sums grow with each merge; an absorbed candidate may still absorb others.
// What an absorbed candidate absorbs also goes to the candidate that holds its points, followed
// up to the one that is not absorbed itself, so that no point ends on a candidate that leaves.
void ZephorTracker::matchCandidates() {
    const int count = static_cast<int>(trackPoints.size());
    dropMarks.assign(trackPoints.size(), false);
    absorbing.clear();
    holderOf.assign(trackPoints.size(), kNotAbsorbed);
    heldPoints.clear();
    for (int j = 0; j < count; ++j) {
        bool absorbed = false;
        for (int k = j + 1; k < count; ++k) {
            if (startSectorDistance(trackStartSector[j], trackStartSector[k]) > kMaxStartSectorDistance)
                continue;
            if (!candidatesMatch(j, k)) continue;
            mergeInto(j, k);
            absorbed = true;
            const int holder = holderOf[j] == kNotAbsorbed ? j : holderOf[j];
            if (holderOf[k] == kNotAbsorbed) holderOf[k] = holder;
            heldPoints.emplace_back(j, k);
            if (holder != j && !holds(holder, k)) {
                addCandidate(holder, k);
                heldPoints.emplace_back(holder, k);
            }
        }
        if (absorbed) absorbing.push_back(j);
    }
}

int ZephorTracker::startSectorDistance(short a, short b) const {
    const int plain = std::abs(a - b);
    if (sectorRing && plain == kLastSector && (a == 0 || b == 0)) return 1;
    return plain;
}

bool ZephorTracker::holds(int holder, int candidate) const {
    return std::find(heldPoints.begin(), heldPoints.end(), std::make_pair(holder, candidate)) !=
           heldPoints.end();
}

bool ZephorTracker::candidatesMatch(int j, int k) {
    if (agreeInSlopeAndVertex(j, k)) return true;
    const bool kIsLonger = trackPoints[k].size() > trackPoints[j].size();
    const int longer = kIsLonger ? k : j;
    const int shorter = kIsLonger ? j : k;
    if (agreeAlongLine(longer, shorter)) return true;
    int agreeing = 0;
    // k's points are still in z order: only a candidate that absorbs others, or holds the points of
    // one that does, gets points appended, and both come before the one that absorbs, which has
    // been compared with every earlier candidate already.
    if (!agreeAtSameZ(k, j, agreeing)) return false;
    if (verbose != 0) std::cout << agreeing << " matching points." << std::endl;
    return true;
}

bool ZephorTracker::agreeInSlopeAndVertex(int j, int k) const {
    return trackSlope[j] < kNoFitSlope &&
           std::fabs((trackSlope[k] - trackSlope[j]) / trackSlope[j]) < parameters[kSlopeTolerance] &&
           std::fabs(trackZ0[k] - trackZ0[j]) < parameters[kVertexTolerance];
}

// At least half of the shorter candidate's points, and at least one, lie in a band around the
// longer one's line.
bool ZephorTracker::agreeAlongLine(int longer, int shorter) const {
    const double slope = trackSlope[longer];
    if (!(slope < kNoFitSlope)) return false;
    const double z0 = trackZ0[longer];
    const double band = kLineBandPerSlopeTolerance * parameters[kSlopeTolerance];
    const std::vector<ZephorTrackPoint>& points = trackPoints[shorter];
    int inside = 0;
    for (const ZephorTrackPoint& point : points)
        if (std::fabs(point.r - slope * (point.z - z0)) < band) ++inside;
    return inside >= 1 && inside >= static_cast<int>(points.size()) / 2;
}

// Points of the two candidates on the same pads agree in radius. The test is symmetric; the
// first candidate's points must be in z order, so that each point of the other finds its equals
// by bisection.
bool ZephorTracker::agreeAtSameZ(int ordered, int other, int& agreeing) const {
    const double tolerance = parameters[kSameZRadiusTolerance];
    const std::vector<ZephorTrackPoint>& inOrder = trackPoints[ordered];
    int equalZ = 0;
    agreeing = 0;
    if (inOrder.empty()) return false;
    const auto zBelow = [](const ZephorTrackPoint& a, double z) { return a.z < z; };
    for (const ZephorTrackPoint& b : trackPoints[other]) {
        if (b.z < inOrder.front().z || b.z > inOrder.back().z) continue;
        for (auto a = std::lower_bound(inOrder.begin(), inOrder.end(), b.z, zBelow);
             a != inOrder.end() && a->z == b.z; ++a) {
            ++equalZ;
            if (std::fabs(a->r - b.r) < tolerance) ++agreeing;
        }
    }
    return agreeing >= 1 && agreeing >= kSameZAgreeingShare * equalZ;
}

void ZephorTracker::printSumsRow(int t) const {
    std::cout << sumZ[t] << "\t" << sumZZ[t] << "\t" << sumZR[t] << "\t" << sumR[t] << "\t" << sumRR[t]
              << std::endl;
}

void ZephorTracker::mergeInto(int j, int k) {
    if (verbose >= 2) {
        std::cout << "==========================================" << std::endl;
        std::cout << "sumz\tsumzz\tsumzr\tsumr\tsumrr\n" << std::endl;
        std::cout << "------------------------------------------" << std::endl;
        printSumsRow(j);
        printSumsRow(k);
        std::cout << "------------------------------------------" << std::endl;
    }
    addCandidate(j, k);
    if (verbose >= 2) printSumsRow(j);

    sectorCrossing = true;
    if (verbose != 0)
        std::cout << "Matched " << k << " to " << j << "( slopes " << trackSlope[k] << " and "
                  << trackSlope[j] << " ) " << trackPoints[j].size() << " points" << std::endl;
    dropMarks[k] = true;
}

// Appends k's points and sectors to j and adds its sums; j takes k's outer end when it lies further out.
void ZephorTracker::addCandidate(int j, int k) {
    const std::vector<ZephorTrackPoint>& absorbed = trackPoints[k];
    trackPoints[j].insert(trackPoints[j].end(), absorbed.begin(), absorbed.end());
    trackSectors[j].insert(trackSectors[j].end(), trackSectors[k].begin(), trackSectors[k].end());

    FitSums merged = fitSumsOf(j);
    merged.add(fitSumsOf(k));
    // The leading points that k's own fit left out take part in the fit of the merged track.
    if (radiusCut < 0.0f) {
        const std::size_t leftOut = std::min(selection.leadingLeftOut, absorbed.size());
        for (std::size_t i = 0; i < leftOut; ++i) merged.add(absorbed[i]);
    }
    keepFitSums(j, merged);
    if (trackREnd[j] < trackREnd[k]) {
        trackREnd[j] = trackREnd[k];
        trackZEnd[j] = trackZEnd[k];
    }
}

// Refits merged tracks from their summed sums.
void ZephorTracker::refitAbsorbing() {
    for (const int j : absorbing) {
        const int n = takingPartCount(trackPoints[j]);
        if (calibrate) dropMarks[j] = true;
        if (verbose != 0) std::cout << "Slope before: " << trackSlope[j] << std::endl;
        const FitSums sums = fitSumsOf(j);
        const double slope = sums.slope(n);
        trackSlope[j] = slope;
        if (verbose != 0) std::cout << "Matched slope: " << slope << " from " << n << " points" << std::endl;
        if (!std::isnan(slope)) trackZ0[j] = sums.vertex(n, slope);
        trackLength[j] = std::fabs(std::sqrt(slope * slope + 1.0) * (trackZEnd[j] - trackZ0[j]));
        trackEndSector[j] = trackPoints[j].back().sector;
        trackCorrelation[j] = sums.mergedCorrelation(n);
    }
}

// Absorbed candidates, and in calibration mode the absorbing ones, leave here.
void ZephorTracker::setAnglesAndDropMarked() {
    trackAngle.resize(trackPoints.size(), 0.0);
    // A candidate that leaves takes its angle with it: only those that stay need one.
    for (std::size_t t = 0; t < trackPoints.size(); ++t)
        if (!dropMarks[t]) trackAngle[t] = angleOf(trackSlope[t]);
    eraseMarkedCandidates();
}

void ZephorTracker::applySelectionCuts() {
    const std::size_t count = trackPoints.size();
    dropMarks.assign(count, false);
    bool anyMarked = false;
    for (std::size_t t = 0; t < count; ++t) {
        const std::size_t points = trackPoints[t].size();
        if (parameters[kMinPads] != 0.0 && static_cast<double>(points) < parameters[kMinPads]) {
            if (verbose != 0) std::cout << "Not enough points: " << points << std::endl;
            dropMarks[t] = true;
        }
        if (parameters.size() > kZ0Max &&
            (trackZ0[t] < parameters[kZ0Min] || trackZ0[t] > parameters[kZ0Max])) {
            if (verbose != 0) std::cout << "z0 out of range: " << trackZ0[t] << std::endl;
            dropMarks[t] = true;
        }
        if (parameters.size() > kAngleMax) {
            const double angle = std::fabs(trackAngle[t]);
            if (angle < parameters[kAngleMin] || angle > parameters[kAngleMax] || std::isnan(angle)) {
                if (verbose != 0) std::cout << "angle out of range: " << trackAngle[t] << std::endl;
                dropMarks[t] = true;
            }
        }
        // The shift applies after the vertex test, to marked tracks as well.
        if (parameters.size() > kVertexShift && parameters[kVertexShift] != 0.0)
            trackZ0[t] += parameters[kVertexShift] / (2.0 * trackSlope[t]);
        anyMarked = anyMarked || dropMarks[t];
    }
    if (anyMarked) eraseMarkedCandidates();
}

// Leaves what erase, from the last marked candidate down to the first, would leave, in one walk
// over each list instead of one shift per candidate.
void ZephorTracker::eraseMarkedCandidates() {
    const std::size_t count = trackPoints.size();
    std::size_t kept = 0;
    for (std::size_t t = 0; t < count; ++t) {
        if (dropMarks[t]) continue;
        if (kept != t) {
            // Swapped, so that the lists of the candidates that leave end up behind the kept ones.
            trackPoints[kept].swap(trackPoints[t]);
            trackSectors[kept].swap(trackSectors[t]);
            trackIds[kept] = trackIds[t];
            forEachCandidateList([kept, t](auto& list, Emptied) { list[kept] = list[t]; });
        }
        ++kept;
    }
    if (kept == count) return;
    for (std::size_t t = kept; t < count; ++t) recycleCandidateLists(static_cast<int>(t));
    trackPoints.resize(kept);
    trackSectors.resize(kept);
    trackIds.resize(kept);
    forEachCandidateList([kept](auto& list, Emptied) { list.resize(kept); });
}

void ZephorTracker::erase(int i) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    recycleCandidateLists(i);
    trackIds.erase(trackIds.begin() + at);
    trackSectors.erase(trackSectors.begin() + at);
    trackPoints.erase(trackPoints.begin() + at);
    forEachCandidateList([at](auto& list, Emptied) { list.erase(list.begin() + at); });
}

// ---------------------------------------------------------------------------------------------
// Candidates: an identifier, a sector list and a point list, made here and removed by erase and
// dropAllCandidates. Their lists are recycled so that the buffers survive from event to event.

void ZephorTracker::insertCandidate(std::size_t at, short id, short firstSector,
                                    std::vector<ZephorTrackPoint> points) {
    const auto position = static_cast<std::ptrdiff_t>(at);
    trackIds.insert(trackIds.begin() + position, id);
    trackSectors.insert(trackSectors.begin() + position, takeSectorList(firstSector));
    trackPoints.insert(trackPoints.begin() + position, std::move(points));
}

std::vector<ZephorTrackPoint> ZephorTracker::takePointList() {
    if (sparePointLists.empty()) return {};
    std::vector<ZephorTrackPoint> list = std::move(sparePointLists.back());
    sparePointLists.pop_back();
    list.clear();
    return list;
}

std::vector<short> ZephorTracker::takeSectorList(short firstSector) {
    std::vector<short> list;
    if (!spareSectorLists.empty()) {
        list = std::move(spareSectorLists.back());
        spareSectorLists.pop_back();
        list.clear();
    }
    list.push_back(firstSector);
    return list;
}

void ZephorTracker::recycleCandidateLists(int i) {
    sparePointLists.push_back(std::move(trackPoints[i]));
    spareSectorLists.push_back(std::move(trackSectors[i]));
}

void ZephorTracker::dropAllCandidates() {
    for (int i = 0; i < static_cast<int>(trackPoints.size()); ++i) recycleCandidateLists(i);
    trackIds.clear();
    trackSectors.clear();
    trackPoints.clear();
}
