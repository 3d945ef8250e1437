/*
 * Checks the straight-line fit of one track candidate: slope, vertex, correlation, sums, outer end
 * and length, and the removal of points that lie off the line. Rows of points become
 * ZephorTrackPoint lists, fitAlone() loads them as the only candidate and runs slopeVertex() on
 * it, and the tests read the results from entry 0 of the probe's arrays. Each fit gets a new
 * TrackerProbe, so settings such as radiusCut and verbose have to be set between its construction
 * and the call. Where printed text is part of the expectation, the capture of stdout starts before
 * the fit and is read after it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "TrackerTestSupport.h"

namespace {

// Expected value for the flat line, whose vertex and length have no finite value.
const double kInf = std::numeric_limits<double>::infinity();

// A point of a candidate: z, r, sector and energy (hit numbers follow the order).
struct P {
    double z;
    double r;
    short sector;
    double energy;
};

// Turns table rows into track points. The rows give z before r, while the point constructor takes
// r before z, so the two are swapped here.
std::vector<ZephorTrackPoint> pointsOf(const std::vector<P>& ps) {
    std::vector<ZephorTrackPoint> points;
    // The size is read before the new point is added, so the first point gets hit number 0 and the
    // numbers run without gaps.
    for (const P& p : ps)
        points.emplace_back(static_cast<short>(points.size()), p.r, p.z, p.sector, p.energy);
    return points;
}

// Fits one candidate alone; returns the far-point count and leaves the results in the probe.
short fitAlone(TrackerProbe& tracker, const std::vector<P>& ps, std::vector<bool>& marks) {
    tracker.loadCandidates({pointsOf(ps)});
    marks.assign(1, false);
    return tracker.slopeVertex(0, marks);
}

// One row of input, settings and expected results. The points are given in rising z, and the
// expected ends depend on their radii, not on their place in the list.
struct FitCase {
    const char* name;
    std::vector<P> points;
    // A positive value leaves out points with r at or below it, a negative one leaves out that
    // many points from the front (-2 drops two), and 0 drops none.
    float radiusCut;
    bool calibrate;
    // expected
    bool marked;
    // Number of points with r above 60. It is separate from the mark: a candidate with too few
    // points left for a fit is marked although this count is 0.
    short farPoints;
    double slope, z0, correlation, sumR, energySum;
    // The start is the end with the smaller radius, so on a falling line the start sector belongs
    // to the last point.
    short startSector, endSector;
    // The outer end, and the distance along the line from the vertex to it: sqrt(slope^2 + 1) *
    // |zEnd - z0|.
    double rEnd, zEnd, length;
};

// GoogleTest calls this to show the parameter in its messages; without it a failing case would be
// shown as raw bytes.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class Fit : public testing::TestWithParam<FitCase> {};

// Compares with a tolerance that grows with the expected value: 1e-9 up to a magnitude of 1, and
// 1e-3 for the slope 1000000. Infinite values need the exact comparison, because inf - inf is NaN
// and no tolerance accepts that.
void expectClose(double actual, double expected, const char* what) {
    if (std::isinf(expected))
        EXPECT_EQ(actual, expected) << what;
    else
        EXPECT_NEAR(actual, expected, 1e-9 * std::max(1.0, std::fabs(expected))) << what;
}

// Runs the fit first, since the call fills both the marks and the probe's arrays that the later
// lines read.
TEST_P(Fit, GivesLineEndsAndMarks) {
    const FitCase& c = GetParam();
    TrackerProbe tracker;
    tracker.radiusCut = c.radiusCut;
    tracker.calibrate = c.calibrate;
    std::vector<bool> marks;
    EXPECT_EQ(fitAlone(tracker, c.points, marks), c.farPoints);
    EXPECT_EQ(marks[0], c.marked);
    expectClose(tracker.trackSlope[0], c.slope, "slope");
    expectClose(tracker.trackZ0[0], c.z0, "z0");
    expectClose(tracker.trackCorrelation[0], c.correlation, "correlation");
    expectClose(tracker.sumR[0], c.sumR, "sumR");
    expectClose(tracker.trackEnergySum[0], c.energySum, "energy sum");
    // Energy, sectors and end coordinates are taken over from points without arithmetic, so they
    // are compared exactly. E0 is the energy of the first point even when that point is left out
    // of the fit.
    EXPECT_EQ(tracker.trackE0[0], c.points.front().energy);
    EXPECT_EQ(tracker.trackStartSector[0], c.startSector);
    EXPECT_EQ(tracker.trackEndSector[0], c.endSector);
    EXPECT_EQ(tracker.trackREnd[0], c.rEnd);
    EXPECT_EQ(tracker.trackZEnd[0], c.zEnd);
    expectClose(tracker.trackLength[0], c.length, "length");
}

const double kRoot125 = std::sqrt(1.25);  // sqrt(slope^2 + 1) for slopes of +-0.5

// Neighbouring cases pin down limits. A radius of 60 is not far, 60.5 is. With a cut of 10 the
// point at 10.0 is dropped and the one at 10.1 stays, so sumR is 10.1 + 20 + 30 = 60.1. In
// calibration 13.9 is dropped and 14.0 stays, giving 14 + 20 + 30 = 64. FallingLine has its outer
// end at z = -10 and its vertex at 50, so the length is sqrt(1.25) * 60 although zEnd - z0 is
// negative.
INSTANTIATE_TEST_SUITE_P(
    Candidates, Fit,
    testing::Values(
        // Two points: correlation 1 without computing, the line through both.
        FitCase{"TwoPoints",
                {{-10, 20, 2, 1.0}, {10, 30, 2, 2.0}},
                0.0f,
                false,
                false,
                0,
                0.5,
                -50.0,
                1.0,
                50.0,
                3.0,
                2,
                2,
                30.0,
                10.0,
                kRoot125 * 60.0},
        // Falling line: correlation -1 is not accepted, but no point lies off the line.
        FitCase{"FallingLine",
                {{-10, 30, 4, 1.0}, {0, 25, 4, 1.0}, {10, 20, 5, 1.0}},
                0.0f,
                false,
                false,
                0,
                -0.5,
                50.0,
                -1.0,
                75.0,
                3.0,
                5,
                4,
                30.0,
                -10.0,
                kRoot125 * 60.0},
        FitCase{"RadiusSixtyIsNotFar",
                {{-20, 40, 1, 1.0}, {0, 50, 1, 1.0}, {20, 60, 1, 1.0}},
                0.0f,
                false,
                false,
                0,
                0.5,
                -100.0,
                1.0,
                150.0,
                3.0,
                1,
                1,
                60.0,
                20.0,
                kRoot125 * 120.0},
        FitCase{"FarPointMarks",
                {{-20, 40.5, 1, 1.0}, {0, 50.5, 1, 1.0}, {20, 60.5, 1, 1.0}},
                0.0f,
                false,
                true,
                1,
                0.5,
                -101.0,
                1.0,
                151.5,
                3.0,
                1,
                1,
                60.5,
                20.0,
                kRoot125 * 121.0},
        // Two of three points left out: no fit, and the sums keep what they held.
        FitCase{"LeadingPointsLeftOut",
                {{-20, 40, 1, 3.0}, {0, 50, 1, 1.0}, {20, 60, 1, 1.0}},
                -2.0f,
                false,
                true,
                0,
                1000000.0,
                -20.0,
                0.0,
                0.0,
                3.0,
                1,
                1,
                60.0,
                20.0,
                0.0},
        FitCase{"RadiusCutLeavesOutPointsAtTheCut",
                {{-20, 10.0, 1, 1.0}, {-19.8, 10.1, 1, 1.0}, {0, 20, 1, 1.0}, {20, 30, 1, 1.0}},
                10.0f,
                false,
                false,
                0,
                0.5,
                -40.0,
                1.0,
                60.1,
                3.0,
                1,
                1,
                30.0,
                20.0,
                kRoot125 * 60.0},
        FitCase{"CalibrationLeavesOutSmallRadii",
                {{-12.2, 13.9, 1, 1.0}, {-12, 14.0, 1, 1.0}, {0, 20, 1, 1.0}, {20, 30, 1, 1.0}},
                0.0f,
                true,
                false,
                0,
                0.5,
                -40.0,
                1.0,
                64.0,
                3.0,
                1,
                1,
                30.0,
                20.0,
                kRoot125 * 60.0},
        FitCase{"OuterEndLast",
                {{-10, 20, 2, 1.0}, {10, 30, 2, 1.0}, {30, 40, 3, 1.0}},
                0.0f,
                false,
                false,
                0,
                0.5,
                -50.0,
                1.0,
                90.0,
                3.0,
                2,
                3,
                40.0,
                30.0,
                kRoot125 * 80.0},
        FitCase{"OuterEndFirst",
                {{-10, 40, 2, 1.0}, {10, 30, 2, 1.0}, {30, 20, 3, 1.0}},
                0.0f,
                false,
                false,
                0,
                -0.5,
                70.0,
                -1.0,
                90.0,
                3.0,
                3,
                2,
                40.0,
                -10.0,
                kRoot125 * 80.0},
        // Equal radii: the first point is the outer end; the flat line has its vertex at infinity.
        FitCase{"OuterEndEqualRadii",
                {{-10, 30, 2, 1.0}, {10, 30, 3, 1.0}},
                0.0f,
                false,
                false,
                0,
                0.0,
                -kInf,
                1.0,
                60.0,
                2.0,
                3,
                2,
                30.0,
                -10.0,
                kInf}),
    ByCaseName());

// A plain TEST may share the name with the parameterised suite, because that one is registered as
// Candidates/Fit.
TEST(Fit, FarPointIsReportedAtDetailedLevel) {
    TrackerProbe tracker;
    tracker.verbose = 2;
    std::vector<bool> marks;
    testing::internal::CaptureStdout();
    fitAlone(tracker, {{-20, 40.5, 1, 1.0}, {0, 50.5, 1, 1.0}, {20, 60.5, 1, 1.0}}, marks);
    // Only the point above 60 is named; 40.5 and 50.5 print nothing, and neither does the fit
    // itself.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Too large radius: 60.5\n");
}

// Aberrant point removal inside the fit passes.
struct AberrantCase {
    const char* name;
    std::vector<P> points;
    // Same meaning as in FitCase: a point that the cut leaves out takes no part in the fit but
    // stays in the candidate.
    float radiusCut;
    short verbose;
    std::vector<double> keptZ;  // z of the points left in the candidate
    double slope;
    double correlation;
    std::string printed;
};

void PrintTo(const AberrantCase& c, std::ostream* os) { *os << c.name; }

class AberrantRemoval : public testing::TestWithParam<AberrantCase> {};

// Checks the removal through three views of one fit: the text, the points left in the candidate
// and the final line.
TEST_P(AberrantRemoval, ErasesPointsOffTheLineOfTheOthers) {
    const AberrantCase& c = GetParam();
    TrackerProbe tracker;
    tracker.verbose = c.verbose;
    tracker.radiusCut = c.radiusCut;
    std::vector<bool> marks;
    testing::internal::CaptureStdout();
    fitAlone(tracker, c.points, marks);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
    std::vector<double> keptZ;
    // Read after the fit, because removal erases points from the candidate's own list.
    for (const ZephorTrackPoint& p : tracker.trackPoints[0]) keptZ.push_back(p.z);
    EXPECT_EQ(keptZ, c.keptZ);
    EXPECT_NEAR(tracker.trackSlope[0], c.slope, 1e-12);
    // The tables give correlations to six or seven decimals, hence the wider tolerance; 0.816497
    // stands for 0.8164966.
    EXPECT_NEAR(tracker.trackCorrelation[0], c.correlation, 1e-6);
}

// Removal is tried when the correlation is below 0.9, and a point must also lie more than 5.0 off
// the line of the others: at z = 0 that line gives 30, so 35.0 stays and 35.01 goes. In
// TwoErasedInOnePass the line is r = 0.5 z + 30, and the points at z = -12 and z = 0 both lie 8
// above it. Slopes given as fractions are (n*Szr - Sz*Sr) / (n*Szz - Sz*Sz): for four points with
// Sz = 0, Szr = -72 and Szz = 224 this is -288/896. ThreePointsEraseTheFirst ends with correlation
// 1 on a falling line because two points get 1 without computing.
INSTANTIATE_TEST_SUITE_P(
    Candidates, AberrantRemoval,
    testing::Values(
        // The middle point lies exactly 5.0 above the line through the others: it stays.
        AberrantCase{"FiveOffStays",
                     {{-8, 26, 1, 1}, {-4, 28, 1, 1}, {0, 35.0, 1, 1}, {4, 32, 1, 1}, {8, 34, 1, 1}},
                     0.0f,
                     1,
                     {-8, -4, 0, 4, 8},
                     0.5,
                     0.816497,
                     "Correlation: 0.816497, Tries: 2\n"},
        AberrantCase{"FivePointZeroOneOffIsErased",
                     {{-8, 26, 1, 1}, {-4, 28, 1, 1}, {0, 35.01, 1, 1}, {4, 32, 1, 1}, {8, 34, 1, 1}},
                     0.0f,
                     1,
                     {-8, -4, 4, 8},
                     0.5,
                     1.0,
                     "Correlation: 0.815952, Tries: 2\nErased 1 aberrant points.\n"
                     "Correlation after fix: 1, Tries: 1\n"},
        // Every leave-one-out of three points correlates perfectly: the first point goes, although
        // the last one spoils the fit.
        AberrantCase{"ThreePointsEraseTheFirst",
                     {{0, 20, 1, 1}, {4, 22, 1, 1}, {8, 10, 1, 1}},
                     0.0f,
                     1,
                     {4, 8},
                     -3.0,
                     1.0,
                     "Correlation: -0.777714, Tries: 2\nErased 1 aberrant points.\n"
                     "Correlation after fix: 1, Tries: 1\n"},
        AberrantCase{"PointListAtDetailedLevel",
                     {{-4, 5, 3, 1}, {0, 20, 1, 1}, {4, 22, 1, 1}, {8, 10, 2, 1}},
                     -1.0f,
                     2,
                     {-4, 4, 8},
                     -3.0,
                     1.0,
                     "Correlation: -0.777714, Tries: 2\nErased 1 aberrant points.\nAfter erasing:\n"
                     "-4, 5; 3\n4, 22; 1\n8, 10; 2\nCorrelation after fix: 1, Tries: 1\n"},
        // Leaving out the last point gives exactly the pass correlation: not enough, although
        // the point lies 8.0 off the line of the others.
        AberrantCase{"EqualCorrelationIsNotEnough",
                     {{-8, 35, 1, 1}, {-4, 38, 1, 1}, {0, 29, 1, 1}, {12, 30, 1, 1}},
                     0.0f,
                     1,
                     {-8, -4, 0, 12},
                     -288.0 / 896.0,
                     -0.6546537,
                     "Correlation: -0.654654, Tries: 2\n"},
        AberrantCase{"TwoErasedInOnePass",
                     {{-16, 22, 1, 1},
                      {-12, 32, 1, 1},
                      {-8, 26, 1, 1},
                      {-4, 28, 1, 1},
                      {0, 38, 1, 1},
                      {4, 32, 1, 1},
                      {8, 34, 1, 1},
                      {12, 36, 1, 1}},
                     0.0f,
                     1,
                     {-16, -8, -4, 4, 8, 12},
                     0.5,
                     1.0,
                     "Correlation: 0.741941, Tries: 2\nErased 2 aberrant points.\n"
                     "Correlation after fix: 1, Tries: 1\n"},
        // The second pass is still below 0.9 but finds nothing more to erase: its correlation
        // stands, with the line of the points that are left.
        AberrantCase{"SecondPassFindsNothing",
                     {{-12, 43, 1, 1}, {-8, 32, 1, 1}, {-4, 28, 1, 1}, {8, 30, 1, 1}, {16, 29, 1, 1}},
                     0.0f,
                     1,
                     {-8, -4, 8, 16},
                     -84.0 / 1456.0,
                     -0.3721042,
                     "Correlation: -0.631813, Tries: 2\nErased 1 aberrant points.\n"
                     "Correlation after fix: -0.372104, Tries: 1\nCorrelation: -0.372104, Tries: 1\n"}),
    ByCaseName());

// Four equal radii have no spread in r, so the correlation is NaN, unlike the flat two-point case,
// which gets 1. Nothing is printed even at level 1, and the candidate is not marked.
TEST(AberrantRemoval, UndefinedCorrelationEndsThePassesWithoutRemoval) {
    TrackerProbe tracker;
    tracker.verbose = 1;
    std::vector<bool> marks;
    testing::internal::CaptureStdout();
    fitAlone(tracker, {{-8, 30, 1, 1}, {-4, 30, 1, 1}, {0, 30, 1, 1}, {4, 30, 1, 1}}, marks);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // NaN compares unequal even to itself, so an equality check could not be used here.
    EXPECT_TRUE(std::isnan(tracker.trackCorrelation[0]));
    EXPECT_EQ(tracker.trackSlope[0], 0.0);
    EXPECT_FALSE(marks[0]);
}

// A point left out of the fit must not be erased either, however far off it lies. The same points
// are fitted under three cuts.
TEST(AberrantRemoval, NeverErasesPointsThatTakeNoPart) {
    // The first point lies 19.0 below the line of the others.
    const std::vector<P> points{{0, 11, 1, 1}, {4, 32, 1, 1}, {8, 34, 1, 1}, {12, 36, 1, 1}, {16, 38, 1, 1}};
    struct Row {
        float radiusCut;
        std::size_t kept;
    };
    // With cut 0 the first point takes part and is erased, leaving 4. With -1 it is left out by
    // count, and with 12 by its radius of 11, so all 5 stay. The slope is 0.5 each time, since the
    // bad point never shapes the final line.
    for (const Row& row : {Row{0.0f, 4}, Row{-1.0f, 5}, Row{12.0f, 5}}) {
        TrackerProbe tracker;
        tracker.radiusCut = row.radiusCut;
        std::vector<bool> marks;
        fitAlone(tracker, points, marks);
        EXPECT_EQ(tracker.trackPoints[0].size(), row.kept) << row.radiusCut;
        EXPECT_NEAR(tracker.trackSlope[0], 0.5, 1e-12) << row.radiusCut;
    }
}

}  // namespace
