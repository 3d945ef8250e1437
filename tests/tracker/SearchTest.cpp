/*
 * Exercises the track search stage by stage: cutting candidates at gaps in z, dropping them after
 * a first fit, deciding whether two of them match, merging with a refit, and the final cuts. Tests
 * of a single stage use a bare TrackerProbe, fed through takeIn or given hand-set points, slopes
 * and vertices. Whole-search tests use a TrackerRig, whose run hands one event to the tracker, and
 * read the outcome from the tracker's lists, the event's columns and the sink's counter.
 * Candidates are addressed by position, in the order the hits bring in their sectors, so the order
 * of hits in a case matters. Pads lie 4.0 apart in z starting at -118, which is where the expected
 * z values come from.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TrackerTestSupport.h"

namespace {

// Results are compared with exact equality, which works because pad positions are small whole
// numbers that a double holds without rounding.
std::vector<double> zOf(const std::vector<ZephorTrackPoint>& points) {
    std::vector<double> z;
    for (const ZephorTrackPoint& p : points) z.push_back(p.z);
    return z;
}

// Radius and energy are the same for every such hit, so only sector and pad can influence how the
// candidates are cut.
Hit single(short sector, short pad) { return {sector, pad, 30.0, 1.0}; }

// One event with the identifiers and pieces expected after the split. The pieces are given as z
// values in ascending order, whatever the order of the hits.
struct SplitCase {
    const char* name;
    std::vector<Hit> hits;
    // Expected identifier of each piece, over all candidates. The whole list is compared, so its
    // length also fixes the number of pieces.
    std::vector<short> ids;
    std::vector<std::vector<double>> pieceZ;  // of the candidates listed first
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the type. Without it a failing case would be printed as raw bytes.
void PrintTo(const SplitCase& c, std::ostream* os) { *os << c.name; }

class Splitting : public testing::TestWithParam<SplitCase> {};

TEST_P(Splitting, CutsCandidatesAtGapsAndNumbersThePieces) {
    TrackerProbe tracker;
    tracker.Init();
    HitEvent event;
    // Stops after the intake and the split, so the identifiers and pieces are seen before any fit
    // or merge can change them.
    tracker.takeIn(event.fill(GetParam().hits), true);
    EXPECT_EQ(tracker.trackIds, GetParam().ids);
    // The loop below indexes trackPoints by the expected pieces, so a shorter list must end the
    // test here. More pieces than listed are allowed: IdentifiersWrap lists none and checks the
    // identifiers alone.
    ASSERT_GE(tracker.trackPoints.size(), GetParam().pieceZ.size());
    for (std::size_t j = 0; j < GetParam().pieceZ.size(); ++j)
        EXPECT_EQ(zOf(tracker.trackPoints[j]), GetParam().pieceZ[j]);
    // Each piece must carry exactly one sector, that of its own first point, including pieces
    // created by a cut.
    for (std::size_t j = 0; j < tracker.trackSectors.size(); ++j)
        EXPECT_EQ(tracker.trackSectors[j], std::vector<short>{tracker.trackPoints[j][0].sector});
}

// An identifier starts as the candidate's position, not its sector: sector 4 alone gets 0. Each
// further cut multiplies the previous piece's identifier by 11, so the candidate at position 2 cut
// twice gives 2, 22 and 242. Position 0 yields 0 for every piece, so identifiers need not be
// unique. The step limit lies between 12, which keeps pads 10, 13 and 16 together, and 16, which
// cuts pads 10 and 14.
INSTANTIATE_TEST_SUITE_P(
    Events, Splitting,
    testing::Values(
        // Hits out of z order: sorted first, then split at the step of 20.0.
        SplitCase{"GapOfTwenty",
                  {single(0, 8), single(0, 0), single(0, 7), single(0, 1), single(0, 2)},
                  {0, 0},
                  {{-118, -114, -110}, {-90, -86}}},
        SplitCase{"StepOfTwelveKeeps", {single(4, 10), single(4, 13), single(4, 16)}, {0}, {{-78, -66, -54}}},
        SplitCase{"StepOfSixteenSplits", {single(4, 10), single(4, 14)}, {0, 0}, {{-78}, {-62}}},
        SplitCase{"PiecesSplitAgain",
                  {single(0, 0), single(1, 0), single(2, 0), single(2, 1), single(2, 10), single(2, 11),
                   single(2, 20), single(2, 21)},
                  {0, 1, 2, 22, 242},
                  {{-118}, {-118}, {-118, -114}, {-78, -74}, {-38, -34}}},
        // Identifiers are 16-bit values: 1 * 11^5 = 161051 wraps to 29979.
        SplitCase{"IdentifiersWrap",
                  {single(0, 0), single(1, 0), single(1, 5), single(1, 10), single(1, 15), single(1, 20),
                   single(1, 25)},
                  {0, 1, 11, 121, 1331, 14641, 29979},
                  {}}),
    ByCaseName());

// Pads 20 to 29 end at z = -2 and pad 45 lies at z = 62, so the step of 64 cuts off a piece with
// one point. That piece leaves the candidate lists, but its hit stays in the event's columns.
TEST(Splitting, SinglePointPieceIsDroppedByTheFirstFit) {
    TrackerRig rig;
    std::vector<Hit> hits = lineHits(2, 20, 29, 0.5, -100.0);
    hits.push_back({2, 45, 50.0, 1.0});
    rig.run(hits);
    EXPECT_EQ(rig.tracker.trackIds, std::vector<short>{0});
    EXPECT_EQ(rig.event().doubles("slope").size(), 1u);
    EXPECT_EQ(rig.event().shorts("randoms"), (std::vector<short>{0, 0}));  // one entry per piece
    // Indexes 0 to 9 are the hits of the line, so index 10 is the lone hit. A hit that ends on no
    // track is marked -1.
    EXPECT_EQ(rig.event().shorts("trackNo")[10], -1);
}

TEST(FirstFit, CandidateWithFarPointIsDroppedAndCounted) {
    TrackerRig rig;
    std::vector<Hit> hits = lineHits(2, 20, 29, 0.5, -100.0);
    std::vector<Hit> far = lineHits(5, 40, 44, 1.0, -10.0);  // radii 52 to 68
    // Placed in front, the far candidate takes position 0. Its removal therefore also has to move
    // the good candidate and all its per-candidate values down by one.
    hits.insert(hits.begin(), far.begin(), far.end());
    rig.run(hits);
    EXPECT_EQ(rig.event().shorts("StartSec"), std::vector<short>{2});
    // The entries keep the positions from before the removal: the dropped candidate has 2 and the
    // kept one 0. The far candidate has five points, so the entry is not simply its point count.
    EXPECT_EQ(rig.event().shorts("randoms"), (std::vector<short>{2, 0}));
}

// Tests that decide whether two candidates belong to one track, with hand-set first fits.
class MatchTests : public testing::Test {
protected:
    // Loading two empty candidates sizes the per-candidate lists for two entries. The tests then
    // overwrite points, slopes and vertices and call the match functions with positions 0 and 1.
    void SetUp() override {
        tracker.Init();
        tracker.loadCandidates({{}, {}});
    }
    // Takes z before r, while the point's constructor is given r before z. The list r must be at
    // least as long as z, because it is indexed by the positions of z without a check.
    static std::vector<ZephorTrackPoint> points(const std::vector<double>& z, const std::vector<double>& r) {
        std::vector<ZephorTrackPoint> list;
        for (std::size_t i = 0; i < z.size(); ++i)
            list.emplace_back(static_cast<short>(i), r[i], z[i], 3, 1.0);
        return list;
    }
    TrackerProbe tracker;
};

TEST_F(MatchTests, SlopeAndVertex) {
    struct Row {
        double slopeJ, slopeK, z0J, z0K;
        bool match;
    };
    // With slope 0.50, a difference of 0.06 matches and 0.10 does not; a vertex distance of 1
    // matches and 4 does not. Slopes of 0.0 and 1000000.0 are refused even when both candidates
    // are identical, so equality alone is not enough.
    const std::vector<Row> rows{
        {0.50, 0.56, 10.0, 11.0, true},       {0.50, 0.60, 10.0, 11.0, false},
        {0.50, 0.56, 10.0, 14.0, false},      {-0.50, -0.56, 10.0, 11.0, true},
        {0.0, 0.0, 10.0, 10.0, false},        {1000000.0, 1000000.0, 10.0, 10.0, false},
        {0.50, 1000000.0, 10.0, 10.0, false},
    };
    for (const Row& row : rows) {
        tracker.trackSlope = {row.slopeJ, row.slopeK};
        tracker.trackZ0 = {row.z0J, row.z0K};
        EXPECT_EQ(tracker.agreeInSlopeAndVertex(0, 1), row.match)
            << row.slopeJ << " " << row.slopeK << " " << row.z0K;
    }
}

TEST_F(MatchTests, LineBand) {
    struct Row {
        double slope;
        std::vector<double> offsets;  // of the shorter candidate's points from the longer one's line
        bool match;
    };
    // Two of five points within the band are enough and one of five is not, while a single point
    // on the line counts as one of one. The band is open at its edge: an offset of 7.4 lies
    // inside, 7.5 outside. A slope of 1000000.0 is refused even with all offsets zero.
    const std::vector<Row> rows{
        {0.5, {0, 0, 20, 20, 20}, true},
        {0.5, {0, 20, 20, 20, 20}, false},
        {0.5, {7.5, 7.5, 20, 20, 20}, false},
        {0.5, {-7.4, 7.4, -20, 20, 20}, true},
        {0.5, {0}, true},
        {1000000.0, {0, 0, 0, 0, 0}, false},
    };
    for (const Row& row : rows) {
        std::vector<double> z, r;
        // Builds r from the line through z0 = 0 plus the offset. With slope 0.5, the first point
        // at z = 20 and offset 7.5 gets r = 17.5, exact in binary, so the edge of the band is met
        // without rounding.
        for (std::size_t i = 0; i < row.offsets.size(); ++i) {
            z.push_back(20.0 + 4.0 * static_cast<double>(i));
            r.push_back(row.slope * z.back() + row.offsets[i]);
        }
        // Six points against at most five make candidate 0 the longer one, so its line is the one
        // tested. Candidate 1 gets a different slope, 0.1, to tell the two lines apart.
        tracker.trackPoints = {points({0, 4, 8, 12, 16, 20}, {0, 2, 4, 6, 8, 10}), points(z, r)};
        tracker.trackSlope = {row.slope, 0.1};
        tracker.trackZ0 = {0.0, 0.0};
        EXPECT_EQ(tracker.agreeAlongLine(0, 1), row.match) << testing::PrintToString(row.offsets);
    }
}

TEST_F(MatchTests, SameZ) {
    struct Row {
        std::vector<double> zL;
        std::vector<double> zS;
        std::vector<double> rS;
        // Number of pairs at equal z whose radii agree, which is reported whether or not the
        // candidates match.
        int agreeing;
        bool match;
    };
    const std::vector<double> zL{0, 4, 8, 12, 16};
    // The longer candidate after absorbing points of lower z: no longer in z order.
    const std::vector<double> zMerged{0, 4, 8, 12, 16, -8, -4};
    // Radii agree when they differ by less than 1: 30.99 agrees with 30, 31.0 does not. At least
    // 0.8 of the pairs at equal z must agree, so 4 of 5 passes and 3 of 4 fails. Without a shared
    // z there is no match. For the repeated z, two points against two give four pairs, of which
    // the one at r = 30 supplies two; z = 8 adds one more, hence 3 of 5.
    const std::vector<Row> rows{
        {zL, zL, {30, 30.5, 29.5, 30, 35}, 4, true},
        {zL, zL, {30, 30, 30, 35, 35}, 3, false},
        {zL, {2, 6, 10, 14, 18}, {30, 30, 30, 30, 30}, 0, false},
        {zL, {20, 24}, {30, 30}, 0, false},
        {zL, {8}, {30.99}, 1, true},
        {zL, {8}, {31.0}, 0, false},
        {zL, {0, 4, 8, 12}, {30, 30, 30, 35}, 3, false},    // 3 of 4 is below 0.8
        {{0, 4, 4, 8}, {4, 4, 8}, {30, 35, 30}, 3, false},  // runs of equal z pair up: 3 of 5
        {zMerged, {-8, -4, 0}, {30, 30, 30}, 3, true},
        {zMerged, {-4, 0, 4, 8}, {30, 35, 35, 35}, 1, false},
    };
    for (const Row& row : rows) {
        tracker.trackPoints = {points(row.zL, std::vector<double>(row.zL.size(), 30.0)),
                               points(row.zS, row.rS)};
        // The test is symmetric; the first candidate named must be the one in z order.
        std::vector<std::pair<int, int>> orders{{1, 0}};
        // Rows with zMerged run only with the shorter candidate first, since the merged list
        // breaks the z order demanded of the first argument.
        if (std::is_sorted(row.zL.begin(), row.zL.end())) orders.emplace_back(0, 1);
        for (const auto& order : orders) {
            // Starts at a value no count can have, so a call that returns false without writing
            // the count is noticed, also where 0 is expected.
            int agreeing = -1;
            EXPECT_EQ(tracker.agreeAtSameZ(order.first, order.second, agreeing), row.match)
                << testing::PrintToString(row.zL) << testing::PrintToString(row.rS) << order.first;
            EXPECT_EQ(agreeing, row.agreeing) << testing::PrintToString(row.rS) << order.first;
        }
    }
}

// With equal point counts the line test uses the earlier candidate's line: here only that line
// passes through the other's points.
TEST_F(MatchTests, LineTestUsesTheEarlierLineOnEqualCounts) {
    // The z ranges do not overlap, so the comparison at equal z finds no pairs, and slopes of 0.5
    // and 0.1 fail the slope test. That leaves the line test to decide alone. In the first round,
    // candidate 0's line gives r = 10 at z = 20, just where candidate 1 has its point; in the
    // second it gives 2 against a point at 40.
    const std::vector<double> zJ{0, 4, 8, 12}, zK{20, 24, 28, 32};
    for (const bool earlierHasTheLine : {true, false}) {
        std::vector<double> rJ, rK;
        for (double z : zJ) rJ.push_back(earlierHasTheLine ? 40.0 : 0.5 * z);
        for (double z : zK) rK.push_back(earlierHasTheLine ? 0.5 * z : 40.0);
        tracker.trackPoints = {points(zJ, rJ), points(zK, rK)};
        tracker.trackSlope =
            earlierHasTheLine ? std::vector<double>{0.5, 0.1} : std::vector<double>{0.1, 0.5};
        tracker.trackZ0 = {0.0, 0.0};
        EXPECT_EQ(tracker.candidatesMatch(0, 1), earlierHasTheLine);
    }
}

TEST_F(MatchTests, SameZDecidesAfterTheOtherTestsAndIsAnnounced) {
    // Flat first fits fail the slope test and put the line far below the points.
    tracker.trackPoints = {points({0, 4, 8, 12, 16}, {30, 30, 30, 30, 30}),
                           points({0, 4, 8, 12, 16}, {30, 30, 30, 30, 35})};
    tracker.trackSlope = {0.0, 0.0};
    tracker.trackZ0 = {0.0, 0.0};
    tracker.verbose = 1;
    testing::internal::CaptureStdout();
    EXPECT_TRUE(tracker.candidatesMatch(0, 1));
    // The radii agree at four of the five shared z values, which just reaches 0.8. The count in
    // the message is that of agreeing pairs, not of points held.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "4 matching points.\n");
}

// The sector named first supplies the first hits and the pads at lower z, so its candidate has
// position 0 and is the one that absorbs.
struct SectorPairCase {
    short first, second;
    bool ring;
    bool merged;
};

void PrintTo(const SectorPairCase& c, std::ostream* os) {
    *os << c.first << " and " << c.second << (c.ring ? " with ring" : "");
}

class SectorNeighbours : public testing::TestWithParam<SectorPairCase> {};

// One straight line whose hits lie in two sectors: joined only when the sectors are neighbours
// by number, or are 7 and 0 and the option "ring" closes the ring.
TEST_P(SectorNeighbours, JoinPiecesOfOneLine) {
    TrackerRig rig;
    if (GetParam().ring) rig.options({"ring"});
    rig.run(joined(
        {lineHits(GetParam().first, 10, 19, 0.3, -130.0), lineHits(GetParam().second, 20, 29, 0.3, -130.0)}));
    const std::size_t tracks = GetParam().merged ? 1 : 2;
    EXPECT_EQ(rig.event().doubles("slope").size(), tracks);
    // The flag follows an actual merge: it stays false when the event has hits in two sectors but
    // the tracks remain separate.
    EXPECT_EQ(rig.tracker.sectorCrossing, GetParam().merged);
    if (GetParam().merged) {
        // Start and end follow the candidates' positions, not the sector numbers: the pair 4 and 3
        // gives start 4 and end 3.
        EXPECT_EQ(rig.event().shorts("StartSec"), std::vector<short>{GetParam().first});
        EXPECT_EQ(rig.event().shorts("EndSec"), std::vector<short>{GetParam().second});
        EXPECT_EQ(rig.event().shorts("trackNo"), std::vector<short>(20, 0));
        EXPECT_NEAR(rig.event().doubles("slope")[0], 0.3, 1e-9);
        EXPECT_NEAR(rig.event().doubles("z0")[0], -130.0, 1e-6);
        EXPECT_NEAR(rig.event().doubles("correl")[0], 1.0, 1e-9);
        // The outer end of the joined track is the later candidate's.
        EXPECT_EQ(rig.event().doubles("zEnd"), std::vector<double>{zOfPad(29)});
        EXPECT_NEAR(rig.event().doubles("rEnd")[0], 0.3 * (zOfPad(29) + 130.0), 1e-12);
        // The length runs along the line from the vertex at r = 0 to the outer end. Pad 29 lies at
        // z = -2, 128 from the vertex, and sqrt(1 + 0.3 * 0.3) * 128 is about 133.6.
        EXPECT_NEAR(rig.event().doubles("length")[0], std::sqrt(1.09) * (zOfPad(29) + 130.0), 1e-6);
    }
}

// Closing the ring makes only 7 and 0 neighbours: 6 and 0, or 1 and 7, are two steps apart around
// it and stay separate. Pair 3 and 4 runs with and without the option to show that ordinary
// neighbours are unaffected.
INSTANTIATE_TEST_SUITE_P(Pairs, SectorNeighbours,
                         testing::Values(SectorPairCase{3, 4, false, true}, SectorPairCase{4, 3, false, true},
                                         SectorPairCase{0, 7, false, false},
                                         SectorPairCase{7, 0, false, false},
                                         SectorPairCase{2, 4, false, false}, SectorPairCase{0, 7, true, true},
                                         SectorPairCase{7, 0, true, true}, SectorPairCase{3, 4, true, true},
                                         SectorPairCase{6, 0, true, false},
                                         SectorPairCase{1, 7, true, false}),
                         [](const testing::TestParamInfo<SectorPairCase>& info) {
                             // Test names must be unique and may not contain spaces or
                             // punctuation. The suffix separates cases that differ only in the
                             // option, such as Sectors3And4 and Sectors3And4Ring.
                             return "Sectors" + std::to_string(info.param.first) + "And" +
                                    std::to_string(info.param.second) + (info.param.ring ? "Ring" : "");
                         });

struct MergeMessageCase {
    short verbose;
    std::string printed;
};

void PrintTo(const MergeMessageCase& c, std::ostream* os) { *os << "verbose " << c.verbose; }

class MergeMessages : public testing::TestWithParam<MergeMessageCase> {};

TEST_P(MergeMessages, TraceTheMergeAndTheRefit) {
    TrackerRig rig;
    rig.tracker.verbose = GetParam().verbose;
    // Two points each on r = 0.5 (z + 130); all sums are whole numbers.
    EXPECT_EQ(rig.runCapturing(joined({lineHits(3, 10, 11, 0.5, -130.0), lineHits(4, 12, 13, 0.5, -130.0)})),
              GetParam().printed);
}

// The table shows the sums of the absorbing candidate, of the absorbed one, and their total. For z
// = -78 and -74 with r = 26 and 28, sumz is -152 and sumzr is -4100. The refit from the totals
// gives (4 * -8312 + 288 * 116) / (4 * 20816 - 288 * 288) = 160 / 320 = 0.5. Level 2 prints the
// table in addition to the lines of level 1.
INSTANTIATE_TEST_SUITE_P(Levels, MergeMessages,
                         testing::Values(MergeMessageCase{0, ""},
                                         MergeMessageCase{1,
                                                          "Matched 1 to 0( slopes 0.5 and 0.5 ) 4 points\n"
                                                          "Slope before: 0.5\n"
                                                          "Matched slope: 0.5 from 4 points\n"},
                                         MergeMessageCase{2,
                                                          "==========================================\n"
                                                          "sumz\tsumzz\tsumzr\tsumr\tsumrr\n\n"
                                                          "------------------------------------------\n"
                                                          "-152\t11560\t-4100\t54\t1460\n"
                                                          "-136\t9256\t-4212\t62\t1924\n"
                                                          "------------------------------------------\n"
                                                          "-288\t20816\t-8312\t116\t3384\n"
                                                          "Matched 1 to 0( slopes 0.5 and 0.5 ) 4 points\n"
                                                          "Slope before: 0.5\n"
                                                          "Matched slope: 0.5 from 4 points\n"}),
                         [](const testing::TestParamInfo<MergeMessageCase>& info) {
                             // The cases have no name field, so the level serves as the name and
                             // each level can appear only once.
                             return "Verbose" + std::to_string(info.param.verbose);
                         });

TEST(Merging, ThreeCandidatesThatAllMeetEndAsOneTrackHoldingEachPointOnce) {
    TrackerRig rig;
    rig.tracker.verbose = 1;
    // Sector 2 splits into pieces at positions 0 and 1; sector 3 is position 2.
    const std::string printed = rig.runCapturing(joined(
        {lineHits(2, 0, 4, 0.5, -130.0), lineHits(2, 15, 19, 0.5, -130.0), lineHits(3, 7, 11, 0.5, -130.0)}));
    EXPECT_NE(printed.find("Matched 1 to 0("), std::string::npos);
    EXPECT_NE(printed.find("Matched 2 to 0("), std::string::npos);
    // Candidate 1 has already been absorbed by 0 but still absorbs 2. The points of candidate 2
    // thus have two ways into the surviving track and must be added only once.
    EXPECT_NE(printed.find("Matched 2 to 1("), std::string::npos);
    ASSERT_EQ(rig.tracker.trackPoints.size(), 1u);
    // Own points in z order, then the absorbed ones in the order of the merges.
    std::vector<double> expected;
    // The merged list is not sorted again: pads 15 to 19 come before 7 to 11. Code that uses a
    // track after a merge cannot rely on its points being in z order.
    for (int pad : {0, 1, 2, 3, 4, 15, 16, 17, 18, 19, 7, 8, 9, 10, 11}) expected.push_back(zOfPad(pad));
    EXPECT_EQ(zOf(rig.tracker.trackPoints[0]), expected);
    EXPECT_EQ(rig.event().shorts("trackNo"), std::vector<short>(15, 0));
    EXPECT_NEAR(rig.event().doubles("slope")[0], 0.5, 1e-9);
    EXPECT_EQ(rig.sink.normalCount, 1);
}

// Pieces of one line with the outer end expected for the joined track. The start sector is not
// listed, because it is taken from the first hit.
struct ChainCase {
    const char* name;
    std::vector<std::vector<Hit>> candidates;  // in the order of their positions
    short endSector;
    double zEnd;
};

void PrintTo(const ChainCase& c, std::ostream* os) { *os << c.name; }

class MergeChains : public testing::TestWithParam<ChainCase> {};

// Pieces of one line in neighbouring sectors, where each piece is compared only with its
// neighbours: a candidate that was absorbed absorbs the next, and what it takes in reaches the
// candidate that survives. Every hit ends on the one track, once, and the track's sums, outer
// end and end sector include every piece.
TEST_P(MergeChains, EndAsOneTrackHoldingEveryHitOnce) {
    TrackerRig rig;
    const std::vector<Hit> hits = joined(GetParam().candidates);
    rig.run(hits);
    ASSERT_EQ(rig.event().doubles("slope").size(), 1u);
    // Together with the trackNo check this rules out both errors of a chain: a lost piece makes
    // the list shorter, and one added over two paths makes it longer.
    EXPECT_EQ(rig.tracker.trackPoints[0].size(), hits.size());
    EXPECT_EQ(rig.event().shorts("trackNo"), std::vector<short>(hits.size(), 0));
    EXPECT_EQ(rig.event().doubles("dr"), std::vector<double>(hits.size(), 0.0));
    EXPECT_NEAR(rig.event().doubles("slope")[0], 0.5, 1e-9);
    EXPECT_NEAR(rig.event().doubles("z0")[0], -130.0, 1e-6);
    EXPECT_NEAR(rig.event().doubles("correl")[0], 1.0, 1e-9);
    // Every hit has the default energy 1.0, so the sum equals the number of hits and reveals a
    // piece whose energy was added twice or not at all.
    EXPECT_DOUBLE_EQ(rig.event().doubles("ESum")[0], static_cast<double>(hits.size()));
    EXPECT_EQ(rig.event().shorts("StartSec"), std::vector<short>{hits.front().sector});
    EXPECT_EQ(rig.event().shorts("EndSec"), std::vector<short>{GetParam().endSector});
    EXPECT_EQ(rig.event().doubles("zEnd"), std::vector<double>{GetParam().zEnd});
    // For the chain ending at pad 19, z is -42 and r is 0.5 * 88 = 44; for those ending at pad 27,
    // z is -10 and r is 60.
    EXPECT_NEAR(rig.event().doubles("rEnd")[0], 0.5 * (GetParam().zEnd + 130.0), 1e-12);
    EXPECT_EQ(rig.sink.normalCount, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sectors, MergeChains,
    testing::Values(
        // Start sectors 1 and 3 are never compared.
        ChainCase{"ThreeInSectors1To3",
                  {lineHits(1, 0, 4, 0.5, -130.0), lineHits(2, 7, 11, 0.5, -130.0),
                   lineHits(3, 15, 19, 0.5, -130.0)},
                  3,
                  zOfPad(19)},
        // The third piece reaches the first through the second, the fourth through the third.
        ChainCase{"FourInSectors1To4",
                  {lineHits(1, 0, 4, 0.5, -130.0), lineHits(2, 7, 11, 0.5, -130.0),
                   lineHits(3, 15, 19, 0.5, -130.0), lineHits(4, 23, 27, 0.5, -130.0)},
                  4,
                  zOfPad(27)},
        // Sector 2 splits into two pieces that the first absorbs both; both absorb the sector-3
        // piece, whose points reach the first only once.
        ChainCase{"FourWithTwoPathsToTheLast",
                  {lineHits(1, 0, 4, 0.5, -130.0), lineHits(2, 7, 11, 0.5, -130.0),
                   lineHits(2, 15, 19, 0.5, -130.0), lineHits(3, 23, 27, 0.5, -130.0)},
                  3,
                  zOfPad(27)}),
    ByCaseName());

// With the first point of every candidate left out, the first point of the absorbed one takes
// part in the refit of the joined track: its sums must hold it as the point count does.
TEST(Merging, LeadingPointsOfTheAbsorbedCandidateJoinTheRefit) {
    TrackerRig rig;
    const double inf = std::numeric_limits<double>::infinity();
    // The infinite vertex limits and the angle range from 0 to 90 keep both range cuts open, so
    // neither can drop the track before its fit is checked.
    rig.parameters({1, 0.15, 4, 0, -inf, inf, 0, 90, 0, -1});
    rig.tracker.verbose = 1;
    const std::string printed =
        rig.runCapturing(joined({lineHits(3, 10, 19, 0.3, -130.0), lineHits(4, 20, 29, 0.3, -130.0)}));
    // Of the 20 hits only the first of the joined track is left out. A count of 18 would mean that
    // the absorbed candidate's first point had been left out as well.
    EXPECT_NE(printed.find("from 19 points"), std::string::npos);
    ASSERT_EQ(rig.event().doubles("slope").size(), 1u);
    EXPECT_NEAR(rig.event().doubles("slope")[0], 0.3, 1e-9);
    EXPECT_NEAR(rig.event().doubles("z0")[0], -130.0, 1e-6);
}

TEST(Merging, CalibrationModeKeepsNoMergedTrack) {
    TrackerRig rig;
    rig.calibrate({1.0f});
    // The line in sector 6 is two sectors away from 4 and merges with nothing. It shows that only
    // the merged track is dropped, while the crossing flag still records the merge.
    rig.run(joined({lineHits(3, 10, 19, 0.3, -130.0), lineHits(4, 20, 29, 0.3, -130.0),
                    lineHits(6, 20, 29, 0.5, -100.0)}));
    EXPECT_TRUE(rig.tracker.sectorCrossing);
    EXPECT_EQ(rig.event().shorts("StartSec"), std::vector<short>{6});
}

struct CutCase {
    const char* name;
    // The number of values matters as much as the values themselves: a vertex range takes effect
    // with six, an angle range with eight and the vertex shift with twelve.
    std::vector<double> parameters;
    bool kept;
    // Read only when the track is kept; dropped cases carry 0.0 as a filler.
    double z0;
    std::string printed;
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class SelectionCuts : public testing::TestWithParam<CutCase> {};

// A track of ten points with slope 0.5 (angle 26.5651 degrees) and vertex at z -100.
TEST_P(SelectionCuts, DropTracksOutsideTheConfiguredRanges) {
    TrackerRig rig;
    rig.tracker.verbose = 1;
    rig.parameters(GetParam().parameters);
    EXPECT_EQ(rig.runCapturing(lineHits(2, 20, 29, 0.5, -100.0)), GetParam().printed);
    // The column must exist even when the track is dropped; it is then empty. Such an event does
    // not reach the normal output, as the counter below confirms.
    ASSERT_EQ(rig.event().doubles("z0").size(), GetParam().kept ? 1u : 0u);
    if (GetParam().kept) {
        EXPECT_NEAR(rig.event().doubles("z0")[0], GetParam().z0, 1e-6);
    }
    EXPECT_EQ(rig.sink.normalCount, GetParam().kept ? 1 : 0);
}

// A lower angle limit without its upper partner is ignored: seven values with a limit of 30 keep
// the track at 26.5651 degrees, while the complete range from 30 to 60 drops it. The fourth value
// is an inclusive minimum, so 10 keeps a track of ten points and 11 drops it. The shift is added
// to the fitted vertex: -100 + 2 = -98.
INSTANTIATE_TEST_SUITE_P(
    Parameters, SelectionCuts,
    testing::Values(
        CutCase{"FourApplyNoRangeCut", {1, 0.15, 4, 0}, true, -100.0, ""},
        CutCase{"SixCutTheVertex", {1, 0.15, 4, 0, -90, 90}, false, 0.0, "z0 out of range: -100\n"},
        CutCase{"SixKeepAVertexInRange", {1, 0.15, 4, 0, -110, -90}, true, -100.0, ""},
        CutCase{"SevenAddNoAngleCut", {1, 0.15, 4, 0, -110, -90, 30}, true, -100.0, ""},
        CutCase{"EightCutTheAngle",
                {1, 0.15, 4, 0, -110, -90, 30, 60},
                false,
                0.0,
                "angle out of range: 26.5651\n"},
        CutCase{"EightKeepAnAngleInRange", {1, 0.15, 4, 0, -110, -90, 20, 30}, true, -100.0, ""},
        CutCase{"TwelveShiftTheVertex", {1, 0.15, 4, 0, -110, -90, 20, 30, 0, 0, 0, 2.0}, true, -98.0, ""},
        CutCase{"TwelveWithoutShift", {1, 0.15, 4, 0, -110, -90, 20, 30, 0, 0, 0, 0.0}, true, -100.0, ""},
        CutCase{"MinPadsAboveTheCount", {1, 0.15, 4, 11}, false, 0.0, "Not enough points: 10\n"},
        CutCase{"MinPadsAtTheCount", {1, 0.15, 4, 10}, true, -100.0, ""}),
    ByCaseName());

TEST(SelectionCuts, MinPadsFiveDropsAFourPointTrack) {
    for (const double minPads : {5.0, 0.0}) {
        // A new rig for each value, because the sink's counter would otherwise carry over from the
        // first round to the second.
        TrackerRig rig;
        rig.tracker.verbose = 1;
        rig.parameters({1, 0.15, 4, minPads});
        const std::string printed = rig.runCapturing(lineHits(2, 20, 23, 0.5, -100.0));
        EXPECT_EQ(printed, minPads == 5.0 ? "Not enough points: 4\n" : "");
        EXPECT_EQ(rig.sink.normalCount, minPads == 5.0 ? 0 : 1);
    }
}

}  // namespace
