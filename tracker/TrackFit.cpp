// The fit of ZephorTracker: a straight line r = slope * (z - z0) through the points of one
// candidate, with its correlation, and the removal of aberrant points while the correlation
// stays poor. Lengths are in mm.
#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include "TrackerConstants.h"
#include "ZephorTracker.h"

using namespace tracker;

namespace {

constexpr int kMaxPasses = 3;
// A pass whose correlation reaches this is accepted.
constexpr double kGoodCorrelation = 0.9;
// A point beyond this radius (mm) lies outside the drift region: its candidate is dropped.
constexpr double kFarRadius = 60.0;
// In calibration mode points below this radius (mm) take no part in fits.
constexpr double kCalibrationMinRadius = 14.0;
// A point whose radius lies more than this (mm) off the line fitted without it can be aberrant.
constexpr double kAberrantDeviation = 5.0;

}  // namespace

ZephorTracker::FitSelection ZephorTracker::fitSelection() const {
    FitSelection rule{0, radiusCut > 0.0f, static_cast<double>(radiusCut),
                      calibrate ? kCalibrationMinRadius : -std::numeric_limits<double>::infinity()};
    if (radiusCut < 0.0f) {
        const double count = -static_cast<double>(radiusCut);
        rule.leadingLeftOut =
            count >= static_cast<double>(kMaxHits) ? kMaxHits : static_cast<std::size_t>(count);
    }
    return rule;
}

int ZephorTracker::takingPartCount(const std::vector<ZephorTrackPoint>& points) const {
    if (selection.takesAll()) return static_cast<int>(points.size());
    int n = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (selection.takesPart(i, points[i].r)) ++n;
    return n;
}

short ZephorTracker::slopeVertex(int t, std::vector<bool>& marks) {
    std::vector<ZephorTrackPoint>& points = trackPoints[t];
    int n = takingPartCount(points);
    short farPoints = 0;

    if (n < kMinFitPoints) {
        marks[t] = true;
        trackSlope[t] = kNoFitSlope;
        trackZ0[t] = points.front().z;
        trackEnergySum[t] = points.front().energy;
        trackCorrelation[t] = 0.0;
    } else {
        double correlation = 0.0;
        int triesLeft = kMaxPasses;
        FitSums sums;
        while (correlation < kGoodCorrelation && triesLeft > 0) {
            --triesLeft;
            // Summed apart from sums, which the removal step takes by reference: a local the
            // compiler can keep in registers through the walk.
            FitSums pass;
            farPoints = 0;
            const bool all = selection.takesAll();
            for (std::size_t i = 0; i < points.size(); ++i) {
                const ZephorTrackPoint& p = points[i];
                if (!all && !selection.takesPart(i, p.r)) continue;
                if (p.r > kFarRadius) {
                    if (verbose >= 2) std::cout << "Too large radius: " << p.r << std::endl;
                    ++farPoints;
                }
                pass.add(p);
            }
            // The mark follows the far points of the last pass only.
            marks[t] = farPoints > 0;
            sums = pass;
            correlation = sums.correlation(n);
            if (verbose != 0 && triesLeft <= 1)
                std::cout << "Correlation after fix: " << correlation << ", Tries: " << triesLeft
                          << std::endl;
            if (!(correlation < kGoodCorrelation)) break;
            if (eraseAberrantPoints(t, sums, correlation, n, triesLeft) == 0) break;
        }
        keepFitSums(t, sums);
        const double slope = sums.slope(n);
        trackSlope[t] = slope;
        trackZ0[t] = sums.vertex(n, slope);
        trackCorrelation[t] = correlation;
    }

    const ZephorTrackPoint& first = points.front();
    const ZephorTrackPoint& last = points.back();
    trackE0[t] = first.energy;
    const bool lastIsOuter = last.r > first.r;
    const ZephorTrackPoint& outer = lastIsOuter ? last : first;
    trackStartSector[t] = lastIsOuter ? first.sector : last.sector;
    trackEndSector[t] = outer.sector;
    trackREnd[t] = outer.r;
    trackZEnd[t] = outer.z;
    const double slope = trackSlope[t];
    trackLength[t] =
        slope >= kNoFitSlope ? 0.0 : std::fabs(std::sqrt(slope * slope + 1.0) * (outer.z - trackZ0[t]));
    return farPoints;
}

// Erases, one at a time, points whose leave-one-out fit correlates better than the pass did
// and that lie more than 5.0 mm off that fit's line, taking each out of the sums. Returns how
// many it erased.
int ZephorTracker::eraseAberrantPoints(int t, FitSums& sums, double passCorrelation, int& n, int triesLeft) {
    if (verbose != 0)
        std::cout << "Correlation: " << passCorrelation << ", Tries: " << triesLeft << std::endl;
    std::vector<ZephorTrackPoint>& points = trackPoints[t];
    int erased = 0;
    while (true) {
        std::size_t found = points.size();
        const int m = n - 1;
        const bool all = selection.takesAll();
        const DeviationScreen screen(sums, m, kAberrantDeviation);
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ZephorTrackPoint& p = points[i];
            if (!all && !selection.takesPart(i, p.r)) continue;
            // The deviation is the cheaper test; most points fail it, most of them at a glance.
            if (screen.clearlyWithin(p) || !(sums.deviationWithout(p, m) > kAberrantDeviation)) continue;
            // Fewer than two points left correlate with nothing.
            const double correlation = m < kMinFitPoints ? 0.0 : sums.without(p).correlation(m);
            if (correlation > passCorrelation) {
                found = i;
                break;
            }
        }
        if (found == points.size()) break;

        sums.remove(points[found]);
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(found));
        --n;
        ++erased;
    }
    if (erased > 0) {
        if (verbose != 0) std::cout << "Erased " << erased << " aberrant points." << std::endl;
        if (verbose >= 2) {
            std::cout << "After erasing:" << std::endl;
            for (const ZephorTrackPoint& p : points)
                std::cout << p.z << ", " << p.r << "; " << p.sector << std::endl;
        }
    }
    return erased;
}

FitSums ZephorTracker::fitSumsOf(int t) const {
    return {sumZ[t], sumZZ[t], sumZR[t], sumR[t], sumRR[t], trackEnergySum[t]};
}

void ZephorTracker::keepFitSums(int t, const FitSums& sums) {
    sumZ[t] = sums.z;
    sumZZ[t] = sums.zz;
    sumZR[t] = sums.zr;
    sumR[t] = sums.r;
    sumRR[t] = sums.rr;
    trackEnergySum[t] = sums.energy;
}
