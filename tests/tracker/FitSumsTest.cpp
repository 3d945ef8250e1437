#include <gtest/gtest.h>

#include <cmath>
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

}  // namespace
