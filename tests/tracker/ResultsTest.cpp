/*
 * Checks what the tracker delivers after a search: values per hit and per track, the choice
 * between the normal and special outputs, fits over ranges of points, and calibration radii. The
 * tests build hits, mostly exact lines from lineHits(), run them through a TrackerRig and read the
 * lists back from the event or the counts from the sink. Inputs such as parameters, ranges and
 * calibration are set before the run, because they apply to the event processed next. Since the
 * lines are known exactly, expected values follow from r = slope * (z - z0).
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "TrackerTestSupport.h"

namespace {

const double kInf = std::numeric_limits<double>::infinity();

// Tracks in sectors far enough apart never to be compared.
std::vector<Hit> goodTrack() { return lineHits(0, 20, 29, 0.5, -100.0); }  // correlation 1
// The radii swing by 1 around 31, giving 2 / sqrt(10 * 4) = 0.316. That is low enough to fail a
// threshold of 0.9, while the track keeps all its points.
std::vector<Hit> poorTrack() {  // correlation 0.316, no point far enough off to be erased
    return {{3, 20, 30, 1}, {3, 21, 32, 1}, {3, 22, 30, 1}, {3, 23, 32, 1}, {3, 24, 31, 1}};
}
// Radii fall from 29 at pad 20 to 11 at pad 29. A perfect line still counts as poor here, because
// the sign of the correlation matters.
std::vector<Hit> fallingTrack() { return lineHits(6, 20, 29, -0.5, 20.0); }  // correlation -1
// Uses the same sector as fallingTrack(), so the two must not be joined in one event: hits of one
// sector start out in one candidate.
std::vector<Hit> flatTrack() {  // all radii equal: correlation undefined
    return {{6, 20, 30, 1}, {6, 21, 30, 1}, {6, 22, 30, 1}, {6, 23, 30, 1}, {6, 24, 30, 1}};
}

// The per-hit lists keep one entry for each hit and carry fixed marks: -1 as track number, -1.0 as
// radius and 1000.0 as residual. The per-track lists are empty, and the event goes to neither
// output.
TEST(HitResults, HitsOnNoTrackAreMarked) {
    TrackerRig rig;
    rig.run({{1, 10, 30.0, 1.0}, {4, 30, 20.0, 1.0}, {99, -1, -1.0, -1.0}});
    EXPECT_EQ(rig.event().shorts("trackNo"), std::vector<short>(3, -1));
    EXPECT_EQ(rig.event().doubles("r_track"), std::vector<double>(3, -1.0));
    EXPECT_EQ(rig.event().doubles("dr"), std::vector<double>(3, 1000.0));
    for (const char* perTrack : {"slope", "angle", "length", "zEnd", "rEnd", "ESum", "E0", "z0", "correl"})
        EXPECT_TRUE(rig.event().doubles(perTrack).empty()) << perTrack;
    EXPECT_EQ(rig.sink.normalCount + rig.sink.specialCount, 0);
}

// Follows one track from unsorted hits to all attached results. Per-hit values must come back in
// the order of the event, although the track itself starts at the hit with the lowest z.
TEST(HitResults, TrackValuesAndResidualsAreAttached) {
    TrackerRig rig;
    // Hits in falling pad order, with energies 1 to 10 from pad 29 down to pad 20; one hit
    // 2.0 above the line and one without pad.
    std::vector<Hit> hits;
    // An energy of 30 - pad makes each hit recognisable and gives the sum 55. The last of these
    // hits, pad 20, carries 10 and is the one E0 must report.
    for (int pad = 29; pad >= 20; --pad)
        hits.push_back({2, static_cast<short>(pad), 0.5 * (zOfPad(pad) + 100.0), 30.0 - pad});
    // The shift gives the residuals something to show without being large enough for removal. It
    // changes the slope by about 0.003, within the 0.01 allowed below.
    hits[4].r += 2.0;  // pad 25
    hits.push_back({99, -1, -1.0, -1.0});
    rig.run(hits);
    HitEvent& e = rig.event();
    ASSERT_EQ(e.doubles("slope").size(), 1u);
    const double slope = e.doubles("slope")[0];
    const double z0 = e.doubles("z0")[0];
    EXPECT_NEAR(slope, 0.5, 0.01);
    // The shortened value of pi is needed: with full precision the angle of about 26.6 degrees
    // would differ by some 3e-8, far more than the tolerance.
    EXPECT_NEAR(e.doubles("angle")[0], 180.0 * std::atan(slope) / 3.14159265, 1e-12);
    EXPECT_EQ(e.doubles("zEnd")[0], zOfPad(29));
    EXPECT_EQ(e.doubles("rEnd")[0], 49.0);
    // Uses the fitted slope and vertex instead of 0.5 and -100, as the shifted hit moves both
    // slightly.
    EXPECT_NEAR(e.doubles("length")[0], std::sqrt(slope * slope + 1.0) * (zOfPad(29) - z0), 1e-9);
    EXPECT_EQ(e.doubles("ESum")[0], 55.0);
    EXPECT_EQ(e.doubles("E0")[0], 10.0);  // the hit of pad 20
    EXPECT_EQ(e.shorts("StartSec"), std::vector<short>{2});
    EXPECT_EQ(e.shorts("EndSec"), std::vector<short>{2});
    EXPECT_EQ(e.shorts("randoms"), std::vector<short>{0});
    // Covers the ten hits of the track only; the hit without pad is checked after the loop.
    for (std::size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(e.shorts("trackNo")[i], 0);
        EXPECT_NEAR(e.doubles("r_track")[i], (e.doubles("z")[i] - z0) * slope, 1e-12);
        // The residual is measured radius minus line radius, so a hit above the line gets a
        // positive value.
        EXPECT_NEAR(e.doubles("dr")[i], hits[i].r - e.doubles("r_track")[i], 1e-12);
    }
    EXPECT_EQ(e.shorts("trackNo")[10], -1);
    EXPECT_EQ(e.doubles("r_track")[10], -1.0);
    EXPECT_EQ(e.doubles("dr")[10], 1000.0);
    EXPECT_EQ(e.doubles("z")[10], 240.0);
}

struct RoutingCase {
    const char* name;
    std::vector<double> parameters;
    std::vector<Hit> hits;
    int normal;
    int special;
    // Whether the text "Rejected: 2" must appear; the cases expect it exactly when the event goes
    // to special.
    bool rejectedLine;
};

void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class Routing : public testing::TestWithParam<RoutingCase> {};

// One track below the minimum correlation sends the whole event to special, even if the others are
// good.
TEST_P(Routing, SendsEventsWithAPoorTrackToSpecial) {
    TrackerRig rig;
    // The rejection line is looked for in the output, so the level has to be raised before the
    // run.
    rig.tracker.verbose = 1;
    rig.parameters(GetParam().parameters);
    const std::string printed = rig.runCapturing(GetParam().hits);
    EXPECT_EQ(rig.sink.normalCount, GetParam().normal);
    EXPECT_EQ(rig.sink.specialCount, GetParam().special);
    // Without a send the sink has received nothing that could be compared.
    if (GetParam().normal + GetParam().special > 0) {
        EXPECT_EQ(rig.sink.last, &rig.event().event);
    }
    // Compares presence with expectation, so an unexpected line fails as well as a missing one.
    EXPECT_EQ(printed.find("Rejected: 2\n") != std::string::npos, GetParam().rejectedLine);
}

// The ninth value is the minimum correlation. Cases that give only four parameters use the
// tracker's default instead.
const std::vector<double> kMinCorrelation09{1, 0.15, 4, 0, -kInf, kInf, 0, 90, 0.9};

INSTANTIATE_TEST_SUITE_P(
    Events, Routing,
    testing::Values(RoutingCase{"OneTrackBelowThreshold", kMinCorrelation09,
                                joined({goodTrack(), poorTrack()}), 0, 1, true},
                    RoutingCase{"FallingTrackBelowThreshold", kMinCorrelation09,
                                joined({goodTrack(), fallingTrack()}), 0, 1, true},
                    RoutingCase{"AllTracksAboveThreshold", kMinCorrelation09,
                                joined({goodTrack(), lineHits(4, 20, 29, 0.4, -90.0)}), 1, 0, false},
                    RoutingCase{"UndefinedCorrelationNeverCounts", kMinCorrelation09,
                                joined({goodTrack(), flatTrack()}), 1, 0, false},
                    RoutingCase{"DefaultThresholdPassesPoorTracks",
                                {1, 0.15, 4, 0},
                                joined({goodTrack(), poorTrack()}),
                                1,
                                0,
                                false},
                    RoutingCase{"DefaultThresholdCatchesFallingTracks",
                                {1, 0.15, 4, 0},
                                joined({goodTrack(), fallingTrack()}),
                                0,
                                1,
                                true},
                    // A two-point track correlates exactly 1.0: not below a threshold of 1.0.
                    RoutingCase{"CorrelationAtThresholdIsUsual",
                                {1, 0.15, 4, 0, -kInf, kInf, 0, 90, 1.0},
                                lineHits(0, 20, 21, 0.5, -100.0),
                                1,
                                0,
                                false},
                    RoutingCase{"NoTrackNoSend", kMinCorrelation09, {{1, 10, 30.0, 1.0}}, 0, 0, false}),
    ByCaseName());

// An event and whether it is sent while the multi-sector input is on.
struct MultiSecCase {
    const char* name;
    bool calibrate;
    std::vector<Hit> hits;
    bool sent;
};

void PrintTo(const MultiSecCase& c, std::ostream* os) { *os << c.name; }

class MultiSecRouting : public testing::TestWithParam<MultiSecCase> {};

// With this input set, an event needs at least one merge of candidates to be forwarded; a good
// track alone is not enough.
TEST_P(MultiSecRouting, SendsOnlyEventsWithAMerge) {
    TrackerRig rig;
    rig.multiSec(1);
    if (GetParam().calibrate) rig.calibrate({1.0f});
    rig.run(GetParam().hits);
    EXPECT_EQ(rig.sink.normalCount, GetParam().sent ? 1 : 0);
}

// The pieces to be merged lie on one line, r = 0.3 (z + 130), so they fit together. Within sector
// 3 the pieces end at pad 14 and begin again at pad 19, which leaves four empty pads between them.
// CalibrationMergeAlone is not sent because no track remains once the merged one has left, while
// the extra track in the case before it keeps the event alive.
INSTANTIATE_TEST_SUITE_P(
    Events, MultiSecRouting,
    testing::Values(
        MultiSecCase{"NoMerge", false, goodTrack(), false},
        MultiSecCase{"MergeAcrossSectors", false,
                     joined({lineHits(3, 10, 19, 0.3, -130.0), lineHits(4, 20, 29, 0.3, -130.0)}), true},
        MultiSecCase{"MergeWithinOneSector", false,
                     joined({lineHits(3, 10, 14, 0.3, -130.0), lineHits(3, 19, 23, 0.3, -130.0)}), true},
        // In calibration mode the merged track leaves, but the merge still counts.
        MultiSecCase{
            "CalibrationMergePlusAnotherTrack", true,
            joined({lineHits(3, 10, 19, 0.3, -130.0), lineHits(4, 20, 29, 0.3, -130.0), goodTrack()}), true},
        MultiSecCase{"CalibrationMergeAlone", true,
                     joined({lineHits(3, 10, 19, 0.3, -130.0), lineHits(4, 20, 29, 0.3, -130.0)}), false}),
    ByCaseName());

// Per-range fits over a track of 4 points (sector 2) and one of 10 (sector 5), both on
// r = 0.5 (z + 100).
struct RangeFitCase {
    // First and last point index, counted from 0 with both ends included, so "0-1" selects two
    // points.
    const char* word;
    std::vector<double> slope, z0, correlation;  // per track
};

void PrintTo(const RangeFitCase& c, std::ostream* os) { *os << c.word; }

class RangeFits : public testing::TestWithParam<RangeFitCase> {};

// Each range gives one entry per track, also for a track too short to be fitted, so the entries
// stay in step with the track numbers.
TEST_P(RangeFits, FitTheSelectedPointsOfEachTrack) {
    TrackerRig rig;
    rig.ranges({GetParam().word});
    rig.run(joined({lineHits(2, 20, 23, 0.5, -100.0), lineHits(5, 20, 29, 0.5, -100.0)}));
    // The name is built from the range the tracker has parsed, with a guard so that an unparsed
    // word does not lead to reading an empty list.
    const std::string range = rig.tracker.partials.empty()
                                  ? std::string()
                                  : std::to_string(rig.tracker.partials[0].first) + "to" +
                                        std::to_string(rig.tracker.partials[0].second);
    const std::vector<double>& slope = rig.event().doubles("slope_" + range);
    const std::vector<double>& z0 = rig.event().doubles("z0_" + range);
    const std::vector<double>& correlation = rig.event().doubles("correl_" + range);
    // These checks stop the test before the loop could index past the end of a short list.
    ASSERT_EQ(slope.size(), 2u);
    ASSERT_EQ(z0.size(), 2u);
    ASSERT_EQ(correlation.size(), 2u);
    for (std::size_t t = 0; t < 2; ++t) {
        EXPECT_NEAR(slope[t], GetParam().slope[t], 1e-9) << t;
        EXPECT_NEAR(z0[t], GetParam().z0[t], 1e-6) << t;
        EXPECT_NEAR(correlation[t], GetParam().correlation[t], 1e-9) << t;
    }
}

// The short track has the points 0 to 3. "5-9" selects none of them and "3-4" just one, so both
// give -999.0 for slope and vertex and 0.0 for the correlation. "0-40" reaches past the end of
// both tracks and simply uses the points there are.
INSTANTIATE_TEST_SUITE_P(Ranges, RangeFits,
                         testing::Values(
                             // Beyond the short track: marked for it only.
                             RangeFitCase{"5-9", {-999.0, 0.5}, {-999.0, -100.0}, {0.0, 1.0}},
                             // Two points: correlation 1 without computing.
                             RangeFitCase{"0-1", {0.5, 0.5}, {-100.0, -100.0}, {1.0, 1.0}},
                             // One point of the short track: no line, marked as without points.
                             RangeFitCase{"3-4", {-999.0, 0.5}, {-999.0, -100.0}, {0.0, 1.0}},
                             RangeFitCase{"0-40", {0.5, 0.5}, {-100.0, -100.0}, {1.0, 1.0}}),
                         [](const testing::TestParamInfo<RangeFitCase>& info) {
                             std::string name = std::string("Points") + info.param.word;
                             // GoogleTest names may hold only letters, digits and underscores, so
                             // "5-9" becomes Points5To9.
                             name.replace(name.find('-'), 1, "To");
                             return name;
                         });

// In pad order the points are 20, 21, 22, 22, 23, 24. Range 2-3 picks the two on pad 22, which
// share one z and define no slope, so it is marked like an empty range. Range 1-3 adds pad 21 and
// gives the line again.
TEST(RangeFits, PointsAllAtOneZGiveNoLine) {
    TrackerRig rig;
    rig.ranges({"2-3", "1-3"});
    std::vector<Hit> hits = lineHits(2, 20, 24, 0.5, -100.0);
    hits.push_back(hits[2]);  // a second hit on pad 22
    rig.run(hits);
    EXPECT_EQ(rig.event().doubles("slope_2to3"), std::vector<double>{-999.0});
    EXPECT_EQ(rig.event().doubles("z0_2to3"), std::vector<double>{-999.0});
    EXPECT_EQ(rig.event().doubles("correl_2to3"), std::vector<double>{0.0});
    ASSERT_EQ(rig.event().doubles("slope_1to3").size(), 1u);
    EXPECT_NEAR(rig.event().doubles("slope_1to3")[0], 0.5, 1e-9);
}

struct CalibrationCase {
    const char* name;
    std::vector<float> calibrate;
    std::vector<Hit> hits;
    // The z at which the predicted radius is zero: the fitted vertex, or the given source position
    // if there is one.
    double zRef;          // NaN when no hit is calibrated
    // The value 99 lies beyond the hits of every case and so means that no hit is skipped.
    std::size_t skipHit;  // a hit that keeps -999.0 although on the track
};

void PrintTo(const CalibrationCase& c, std::ostream* os) { *os << c.name; }

class CalibrationRadii : public testing::TestWithParam<CalibrationCase> {};

// Hits without a prediction keep -999.0: those on no track, those on a track that is too short,
// and a second hit on a pad already served.
TEST_P(CalibrationRadii, PredictRadiiOfLongTracks) {
    const CalibrationCase& c = GetParam();
    TrackerRig rig;
    rig.calibrate(c.calibrate);
    rig.run(c.hits);
    const std::vector<double>& rcalib = rig.event().doubles("rcalib");
    ASSERT_EQ(rcalib.size(), c.hits.size());
    const std::vector<short>& trackNo = rig.event().shorts("trackNo");
    for (std::size_t i = 0; i < c.hits.size(); ++i) {
        // NaN is tested first, as a reference of NaN stands for a case where even hits on the
        // track have no prediction.
        if (std::isnan(c.zRef) || trackNo[i] < 0 || i == c.skipHit) {
            EXPECT_EQ(rcalib[i], -999.0) << i;
        } else {
            const double slope = rig.event().doubles("slope")[trackNo[i]];
            // From the vertex, pad 20 at z = -38 gives 0.5 * (-38 + 100) = 31. From a source at
            // 12.5 it gives 0.5 * (-38 - 12.5) = -25.25, so negative radii are expected as they
            // are.
            EXPECT_NEAR(rcalib[i], slope * (zOfPad(c.hits[i].pad) - c.zRef), 1e-9) << i;
        }
    }
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Seven points are enough for a prediction and six are not. The added hit on pad 23 lies exactly
// on the line: 31 at pad 20 plus 3 pads * 4 * 0.5 = 37. It therefore belongs to the track, yet as
// hit 7 it keeps -999.0, because the search by pad stops at the earlier hit 3.
INSTANTIATE_TEST_SUITE_P(
    Tracks, CalibrationRadii,
    testing::Values(CalibrationCase{"SevenPointsFromTheVertex",
                                    {1.0f},
                                    joined({lineHits(2, 20, 26, 0.5, -100.0), {{5, 3, 30, 1}}}),
                                    -100.0,
                                    99},
                    CalibrationCase{"SixPointsGetNone", {1.0f}, lineHits(2, 20, 25, 0.5, -100.0), kNaN, 99},
                    CalibrationCase{
                        "FromTheAlphaSource", {1.0f, 12.5f}, lineHits(2, 20, 26, 0.5, -100.0), 12.5, 99},
                    // Two hits on pad 23: the first is found for both points.
                    CalibrationCase{"DuplicatePadOnlyFirst",
                                    {1.0f},
                                    joined({lineHits(2, 20, 26, 0.5, -100.0), {{2, 23, 31 + 6.0, 1}}}),
                                    -100.0,
                                    7}),
    ByCaseName());

}  // namespace
