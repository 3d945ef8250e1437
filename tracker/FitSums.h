#pragma once

#include <cmath>
#include <limits>

#include "ZephorTrackPoint.h"

// Running sums of a straight-line fit r = slope * (z - z0) in the (z, r) plane, and the
// energy of the points summed. Every fit quantity comes from these sums and the point count n,
// so a point can be added or left out by one addition or subtraction instead of a new walk
// over the points. Additions keep the order in which points arrive, so that results stay
// reproducible to the last bit.
struct FitSums {
    double z = 0.0;   // sum of z, mm
    double zz = 0.0;  // sum of z * z, mm^2
    double zr = 0.0;  // sum of z * r, mm^2
    double r = 0.0;   // sum of r, mm
    double rr = 0.0;  // sum of r * r, mm^2
    double energy = 0.0;

    void add(const ZephorTrackPoint& p) {
        z += p.z;
        zz += p.z * p.z;
        zr += p.z * p.r;
        r += p.r;
        rr += p.r * p.r;
        energy += p.energy;
    }

    void add(const FitSums& other) {
        z += other.z;
        zz += other.zz;
        zr += other.zr;
        r += other.r;
        rr += other.rr;
        energy += other.energy;
    }

    void remove(const ZephorTrackPoint& p) {
        z -= p.z;
        zz -= p.z * p.z;
        zr -= p.z * p.r;
        r -= p.r;
        rr -= p.r * p.r;
        energy -= p.energy;
    }

    FitSums without(const ZephorTrackPoint& p) const {
        FitSums rest = *this;
        rest.remove(p);
        return rest;
    }

    // Slope dr/dz of the line through n points. Points that all share one z give an infinite
    // or undefined slope, by IEEE arithmetic.
    double slope(double n) const { return (n * zr - r * z) / (n * zz - z * z); }

    // z (mm) at which the line with this slope reaches r = 0.
    double vertex(double n, double slope) const { return (z - r / slope) / n; }

    // |r - (z - z0) * slope| of point p against the line fitted through the n = m + 1 points of
    // these sums without p: how far p lies off the line of the others.
    double deviationWithout(const ZephorTrackPoint& p, double m) const {
        const FitSums rest = without(p);
        const double slope = rest.slope(m);
        const double z0 = rest.vertex(m, slope);
        return std::fabs(p.r - (p.z - z0) * slope);
    }

    // deviationWithout(p, m) > band, decided for most points without a division (DeviationScreen),
    // the rest by the exact computation, so that the decision is always the exact one's.
    bool deviatesMoreThan(const ZephorTrackPoint& p, double m, double band) const;

    // Correlation coefficient of z and r over n points; two points always lie on their line.
    double correlation(int n) const {
        if (n == 2) return 1.0;
        const Moments m = moments(n);
        return m.covariance / std::sqrt(std::fabs(m.varianceZ * m.varianceR));
    }

    // The correlation of a track refitted after merging: two points are not taken as a perfect
    // line, and variances whose product rounds below zero give no number.
    double mergedCorrelation(int n) const {
        const Moments m = moments(n);
        return m.covariance / std::sqrt(m.varianceZ * m.varianceR);
    }

private:
    struct Moments {
        double covariance;
        double varianceZ;
        double varianceR;
    };

    Moments moments(double n) const {
        return {zr / n - z * r / (n * n), zz / n - z * z / (n * n), rr / n - r * r / (n * n)};
    }
};

// Tells, without a division, which points certainly lie at most band off the line fitted through
// the other points of a fit of n = m + 1 points: the deviation times m * |denominator of the slope|
// is compared with band times the same, with a margin thousands of times the rounding of either
// computation. Points near the band or beyond it, and every point of a fit of fewer than four
// points, are left to FitSums::deviationWithout.
class DeviationScreen {
public:
    DeviationScreen(const FitSums& sums, double m, double band) : sums(sums), m(m) {
        constexpr double kMinPointsForScreen = 3.0;
        constexpr double kRoundingMargin = 1e-12;  // relative
        // Every |r| and |z| of the points is at most the root of the sum of their squares.
        const double largestR = std::sqrt(sums.rr);
        const double largestZ = std::sqrt(sums.zz);
        const double rMagnitude = (m + 1.0) * largestR + std::fabs(sums.r);
        const double zMagnitude = (m + 1.0) * largestZ + std::fabs(sums.z);
        const double scaledBand = band * m;
        bandPerDenominator = scaledBand - kRoundingMargin * (rMagnitude + scaledBand);
        marginPerNumerator = kRoundingMargin * zMagnitude;
        // Not a number fails every comparison below, which leaves the points to the exact way.
        if (!(m >= kMinPointsForScreen)) bandPerDenominator = std::numeric_limits<double>::quiet_NaN();
    }

    // Only "within" is decided here: a slope of 0 makes the exact deviation undefined, which never
    // exceeds the band.
    bool clearlyWithin(const ZephorTrackPoint& p) const {
        const double restZ = sums.z - p.z;
        const double restR = sums.r - p.r;
        const double numerator = m * (sums.zr - p.z * p.r) - restR * restZ;
        const double denominator = m * (sums.zz - p.z * p.z) - restZ * restZ;
        const double rOff = m * p.r - restR;
        const double zOff = m * p.z - restZ;
        const double scaledDeviation = std::fabs(rOff * denominator - numerator * zOff);
        return scaledDeviation + marginPerNumerator * std::fabs(numerator) <
               bandPerDenominator * std::fabs(denominator);
    }

private:
    const FitSums& sums;
    double m;
    double bandPerDenominator;
    double marginPerNumerator;
};

inline bool FitSums::deviatesMoreThan(const ZephorTrackPoint& p, double m, double band) const {
    return !DeviationScreen(*this, m, band).clearlyWithin(p) && deviationWithout(p, m) > band;
}
