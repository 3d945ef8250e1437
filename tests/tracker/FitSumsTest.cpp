#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "FitSums.h"
#include "TrackerTestSupport.h"

namespace {

// Points given as (z, r); energies follow the order: 1, 2, 3, ...
std::vector<ZephorTrackPoint> points(const std::vector<std::pair<double, double>>& zr) {
    std::vector<ZephorTrackPoint> list;
    for (const auto& p : zr)
        list.emplace_back(static_cast<short>(list.size()), p.second, p.first, 0, 1.0 + list.size());
    return list;
}

FitSums sumsOf(const std::vector<ZephorTrackPoint>& list) {
    FitSums sums;
    for (const ZephorTrackPoint& p : list) sums.add(p);
    return sums;
}

struct LineCase {
    const char* name;
    std::vector<std::pair<double, double>> zr;
    double slope, vertex, correlation, mergedCorrelation;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class FitSumsLine : public testing::TestWithParam<LineCase> {};

TEST_P(FitSumsLine, GiveSlopeVertexAndCorrelation) {
    const LineCase& c = GetParam();
    const FitSums sums = sumsOf(points(c.zr));
    const int n = static_cast<int>(c.zr.size());
    const double slope = sums.slope(n);
    EXPECT_NEAR(slope, c.slope, 1e-12);
    EXPECT_NEAR(sums.vertex(n, slope), c.vertex, 1e-9);
    EXPECT_NEAR(sums.correlation(n), c.correlation, 1e-6);
    EXPECT_NEAR(sums.mergedCorrelation(n), c.mergedCorrelation, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Points, FitSumsLine,
    testing::Values(LineCase{"RisingLine", {{-10, 20}, {0, 25}, {10, 30}}, 0.5, -50.0, 1.0, 1.0},
                    LineCase{"FallingLine", {{-10, 30}, {0, 25}, {10, 20}}, -0.5, 50.0, -1.0, -1.0},
                    // Two points count as a perfect line for a fit, not for a merged track's refit.
                    LineCase{"FallingPair", {{-10, 30}, {10, 20}}, -0.5, 50.0, 1.0, -1.0},
                    LineCase{
                        "Scattered", {{0, 20}, {4, 22}, {8, 10}}, -1.25, 53.6 / 3.0, -0.7777137, -0.7777137}),
    ByCaseName());

TEST(FitSums, PointsAtOneZGiveNoFiniteSlope) {
    const FitSums sums = sumsOf(points({{4, 20}, {4, 30}, {4, 25}}));
    EXPECT_FALSE(std::isfinite(sums.slope(3)));
}

// Merging adds the sums of two candidates, and an aberrant point is taken out of them: both
// must give the sums of the points that are left, energy included.
TEST(FitSums, AddingAndRemovingGiveTheSumsOfThePointsLeft) {
    const std::vector<ZephorTrackPoint> first = points({{-8, 26}, {-4, 28}, {0, 35}});
    const std::vector<ZephorTrackPoint> second = points({{4, 32}, {8, 34}});
    std::vector<ZephorTrackPoint> all = first;
    all.insert(all.end(), second.begin(), second.end());
    const FitSums expected = sumsOf(all);

    FitSums merged = sumsOf(first);
    merged.add(sumsOf(second));
    std::vector<ZephorTrackPoint> rest = all;
    rest.erase(rest.begin() + 1);
    const FitSums left = sumsOf(rest);
    const FitSums without = expected.without(all[1]);

    for (const auto& row : {std::make_pair(merged, expected), std::make_pair(without, left)}) {
        EXPECT_EQ(row.first.z, row.second.z);
        EXPECT_EQ(row.first.zz, row.second.zz);
        EXPECT_EQ(row.first.zr, row.second.zr);
        EXPECT_EQ(row.first.r, row.second.r);
        EXPECT_EQ(row.first.rr, row.second.rr);
        EXPECT_EQ(row.first.energy, row.second.energy);
    }
}

// The removal of aberrant points decides "more than 5.0 off the line of the others" mostly without
// dividing; the decision must be the one of the exact deviation for every point, also for points
// a few roundings from the band and for lines whose slope is 0 or tiny.
struct DeviationCase {
    const char* name;
    double slope;     // of the line through the other points
    double rAtZero;   // mm
    double noise;     // mm, alternating up and down on the other points
    double tested_z;  // mm
};

void PrintTo(const DeviationCase& c, std::ostream* os) { *os << c.name; }

class FitSumsDeviation : public testing::TestWithParam<DeviationCase> {};

TEST_P(FitSumsDeviation, DecidesAsTheExactDeviationDoesAtTheBand) {
    const DeviationCase& c = GetParam();
    constexpr double kBand = 5.0;
    std::vector<std::pair<double, double>> zr;
    double sign = 1.0;
    for (double z : {-30.0, -18.0, -6.0, 6.0, 18.0}) {
        zr.emplace_back(z, c.rAtZero + c.slope * z + sign * c.noise);
        sign = -sign;
    }
    const double onLine = c.rAtZero + c.slope * c.tested_z;
    std::vector<double> offsets = {0.0,
                                   1.0,
                                   -1.0,
                                   4.999,
                                   5.001,
                                   -4.999,
                                   -5.001,
                                   5.0 * (1 + 1e-12),
                                   5.0 * (1 - 1e-12),
                                   5.0 * (1 + 1e-10),
                                   5.0 * (1 - 1e-10)};
    // The offsets at which the exact deviation crosses the band, and the neighbouring doubles.
    for (double side : {1.0, -1.0}) {
        double offset = side * kBand;
        for (int step = 0; step < 40; ++step) offset = std::nextafter(offset, 0.0);
        for (int step = 0; step < 80; ++step) {
            offsets.push_back(offset);
            offset = std::nextafter(offset, side * std::numeric_limits<double>::infinity());
        }
    }
    int decidedAbove = 0;
    for (double offset : offsets) {
        std::vector<std::pair<double, double>> all = zr;
        all.emplace_back(c.tested_z, onLine + offset);
        const std::vector<ZephorTrackPoint> list = points(all);
        const FitSums sums = sumsOf(list);
        const double m = static_cast<double>(list.size() - 1);
        const bool exact = sums.deviationWithout(list.back(), m) > kBand;
        EXPECT_EQ(sums.deviatesMoreThan(list.back(), m, kBand), exact) << "offset " << offset;
        if (exact) ++decidedAbove;
    }
    // The sweep reaches both sides of the band, unless the line leaves the deviation undefined.
    if (c.slope != 0.0) {
        EXPECT_GT(decidedAbove, 0);
        EXPECT_LT(decidedAbove, static_cast<int>(offsets.size()));
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, FitSumsDeviation,
                         testing::Values(DeviationCase{"Rising", 0.45, 35.0, 0.0, 30.0},
                                         DeviationCase{"Falling", -0.6, 30.0, 0.0, -42.0},
                                         DeviationCase{"Scattered", 0.3, 32.0, 0.7, 54.0},
                                         DeviationCase{"Steep", 40.0, 20.0, 0.2, 2.0},
                                         DeviationCase{"NearlyFlat", 1e-9, 25.0, 0.0, 30.0},
                                         // The line of the others has slope 0: no deviation is defined.
                                         DeviationCase{"Flat", 0.0, 25.0, 0.0, 30.0}),
                         ByCaseName());

}  // namespace
