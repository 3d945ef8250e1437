#pragma once

#include <cmath>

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

    // deviationWithout(p, m) > band, decided for most points without a division: the deviation
    // times m * |denominator of the slope| is compared with band times the same. A point within a
    // rounding margin of the band or beyond it, or a fit of fewer than three points, takes the
    // exact computation, so that the decision is always the exact one's.
    bool deviatesMoreThan(const ZephorTrackPoint& p, double m, double band) const {
        constexpr double kMinPointsForShortcut = 3.0;
        // Relative margin, thousands of times the rounding of either computation.
        constexpr double kRoundingMargin = 1e-12;
        if (m >= kMinPointsForShortcut) {
            const FitSums rest = without(p);
            const double numerator = m * rest.zr - rest.r * rest.z;
            const double denominator = m * rest.zz - rest.z * rest.z;
            const double rOff = m * p.r - rest.r;
            const double zOff = m * p.z - rest.z;
            const double scaledDeviation = std::fabs(rOff * denominator - numerator * zOff);
            const double scaledBand = band * m * std::fabs(denominator);
            const double magnitude = (std::fabs(m * p.r) + std::fabs(rest.r)) * std::fabs(denominator) +
                                     std::fabs(numerator) * (std::fabs(m * p.z) + std::fabs(rest.z)) +
                                     scaledBand;
            // Only "within" is decided here: a slope of 0 makes the exact deviation undefined,
            // which never exceeds the band. Not a number, or infinite, goes the exact way.
            if (scaledDeviation + kRoundingMargin * magnitude < scaledBand) return false;
        }
        return deviationWithout(p, m) > band;
    }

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
