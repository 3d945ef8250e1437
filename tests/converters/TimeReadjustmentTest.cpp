#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "VFTestSupport.h"

namespace {

using Hit = DecoderEvent::Hit;

const std::string kCaution =
    "vf: ************************** CAUTION *************************\n"
    "vf: * You switched on time readjustment.                       *\n"
    "vf: * This means that drift times are adjusted                 *\n"
    "vf: * - to align upstream/downstream parts of one sector       *\n"
    "vf: * - to align crossing tracks in neighbouring sectors       *\n"
    "vf: * - to push coincident tracks down to start at the cathode *\n"
    "vf: * This could produce spurious coincidences and should      *\n"
    "vf: * never be used if the VF48s were properly synchronized.   *\n"
    "vf: ************************************************************\n";

TEST_F(VFConverterTest, SwitchingReadjustmentOnPrintsTheCaution) {
    EXPECT_EQ(set(&ZephorFromVF::setTAdjust, short{1}), kCaution);
    EXPECT_EQ(set(&ZephorFromVF::setTAdjust, short{-4}), kCaution);
    EXPECT_EQ(set(&ZephorFromVF::setTAdjust, short{0}), "");
}

// A hit on a pad of the built-in map, or (sector -1) on a raw channel.
struct PadHit {
    int sector;
    int pad;  // the channel when sector is -1
    unsigned long long time;
};

struct ReadjustCase {
    const char* what;
    std::vector<PadHit> hits;
    std::vector<unsigned long long> expected;  // time stamps afterwards, per hit
    std::string output;                        // after the caution
    bool sent;
};

void PrintTo(const ReadjustCase& c, std::ostream* os) { *os << c.what; }

class TimeReadjustmentTest : public VFConverterTest, public ::testing::WithParamInterface<ReadjustCase> {
protected:
    void SetUp() override {
        VFConverterTest::SetUp();
        set(&ZephorFromVF::setTAdjust, short{1});
    }
    void load(const std::vector<PadHit>& hits) {
        for (const PadHit& h : hits) {
            const short channel = h.sector < 0 ? static_cast<short>(h.pad) : channelOf(h.sector, h.pad);
            decoder.add(Hit{channel, 500, 0, h.time});
        }
    }
};

TEST_P(TimeReadjustmentTest, RealignsTimeStamps) {
    const ReadjustCase& c = GetParam();
    load(c.hits);
    EXPECT_EQ(send(), c.output);
    EXPECT_EQ(decoder.time, c.expected);
    EXPECT_EQ(sink.deliveries.size(), c.sent ? 1u : 0u);
}

constexpr int kBGOChannel = 580;
constexpr int kLeftoverChannel = 14;

INSTANTIATE_TEST_SUITE_P(
    Stages, TimeReadjustmentTest,
    ::testing::Values(
        // Stage 2: pads 13-15 of module 9 climb 10 units per pad, so module 0's first hit on
        // pad 16 belongs at 1030; the hits arrive out of order, BGO and unmapped hits stay.
        ReadjustCase{"secondModuleFollowsTheFirst",
                     {{0, 16, 5000},
                      {0, 14, 1010},
                      {-1, kBGOChannel, 7000},
                      {0, 13, 1000},
                      {-1, kLeftoverChannel, 6000},
                      {0, 17, 5010},
                      {0, 15, 1020}},
                     {1030, 1010, 7000, 1000, 6000, 1040, 1020},
                     "vf adjusted 2\n",
                     true},
        // Equal pads keep their arrival order: the later pad-14 hit is the one before pad 15.
        ReadjustCase{"equalPadsKeepArrivalOrder",
                     {{0, 14, 1000}, {0, 14, 1100}, {0, 15, 1020}, {0, 16, 5000}},
                     {1000, 1100, 1020, 940},
                     "vf adjusted 1\n",
                     true},
        ReadjustCase{"gapOfThreePads",
                     {{0, 13, 1000}, {0, 14, 1010}, {0, 15, 1020}, {0, 18, 5000}},
                     {1000, 1010, 1020, 5000},
                     "",
                     false},
        ReadjustCase{"singleHitOfTheFirstModule",
                     {{0, 15, 1000}, {0, 16, 5000}, {0, 17, 5010}},
                     {1000, 5000, 5010},
                     "",
                     false},
        ReadjustCase{"firstModuleEndsWithEqualPads",
                     {{0, 14, 1000}, {0, 15, 1010}, {0, 15, 1020}, {0, 16, 5000}},
                     {1000, 1010, 1020, 5000},
                     "",
                     false},
        ReadjustCase{
            "oneModuleOnly", {{0, 20, 1000}, {0, 21, 1010}, {0, 22, 1300}}, {1000, 1010, 1300}, "", false},
        ReadjustCase{"noHits", {}, {}, "", false},
        ReadjustCase{"onlyBGO", {{-1, kBGOChannel, 7000}}, {7000}, "", false},
        // Stage 3: no common pad, no offset, each sector its own group and nothing to align.
        ReadjustCase{"neighboursWithoutCommonPad",
                     {{0, 20, 1000}, {0, 21, 1010}, {1, 30, 1500}, {1, 31, 1510}},
                     {1000, 1010, 1500, 1510},
                     "",
                     false},
        // The offset is a running mean: ((100 + 200) / 2 + 400) / 2 = 275.
        ReadjustCase{
            "runningMeanOfOffsets",
            {{0, 20, 1000}, {0, 21, 1010}, {0, 22, 1020}, {1, 20, 1100}, {1, 21, 1210}, {1, 22, 1420}},
            {1000, 1010, 1020, 825, 935, 1145},
            "vf adjusted 3\n",
            true},
        // An offset of 100.5 (or -99.5) leaves the integer part of the moved time stamp.
        ReadjustCase{"fractionalOffset",
                     {{0, 20, 1000}, {0, 21, 1010}, {1, 20, 1100}, {1, 21, 1111}},
                     {1000, 1010, 999, 1010},
                     "vf adjusted 2\n",
                     true},
        ReadjustCase{"negativeFractionalOffset",
                     {{0, 20, 1000}, {0, 21, 1010}, {1, 20, 900}, {1, 21, 911}},
                     {1000, 1010, 999, 1010},
                     "vf adjusted 2\n",
                     true},
        // Sector 0 aligns sector 7 (its neighbour across the wrap) and sector 1 to itself.
        ReadjustCase{
            "sevenAndZeroAreNeighbours",
            {{0, 20, 1000}, {0, 21, 1010}, {7, 20, 1500}, {7, 21, 1510}, {1, 20, 1300}, {1, 21, 1310}},
            {1000, 1010, 1000, 1010, 1000, 1010},
            "\"Tracks\": \n0 1 \n0 7 \nvf adjusted 4\n",
            true},
        // Sector 2 is aligned to sector 1 after sector 1 was moved; stage 4 then lifts {0, 1}
        // to the latest time of {1, 2}.
        ReadjustCase{
            "crossingThreeSectors",
            {{0, 20, 1000}, {0, 21, 1010}, {1, 21, 1400}, {1, 22, 1410}, {2, 22, 1900}, {2, 23, 1910}},
            {1010, 1020, 1020, 1030, 1020, 1030},
            "\"Tracks\": \n0 1 \n1 2 \nvf adjusted 8\n",
            true},
        // Stage 4: a separate track in sector 4 ends latest; the aligned pair moves up to it.
        ReadjustCase{
            "coincidentTracks",
            {{0, 20, 1000}, {0, 21, 1010}, {1, 20, 1100}, {1, 21, 1110}, {4, 20, 3000}, {4, 21, 3010}},
            {3000, 3010, 3000, 3010, 3000, 3010},
            "\"Tracks\": \n0 1 \n4 \nvf adjusted 6\n",
            true},
        // A sector in two groups receives both shifts.
        ReadjustCase{"sectorInTwoGroups",
                     {{0, 20, 1000},
                      {0, 21, 1010},
                      {1, 21, 1400},
                      {1, 22, 1410},
                      {2, 22, 1900},
                      {2, 23, 1910},
                      {5, 20, 2000},
                      {5, 21, 2010}},
                     {1990, 2000, 2980, 2990, 2000, 2010, 2000, 2010},
                     "\"Tracks\": \n0 1 \n1 2 \n5 \nvf adjusted 12\n",
                     true}),
    [](const ::testing::TestParamInfo<ReadjustCase>& info) { return std::string(info.param.what); });

// The reference time is taken before the readjustment; a hit moved past it gets a drift
// time beyond the longest one, from a negative difference, never a wrapped-around one.
TEST_P(TimeReadjustmentTest, DriftTimesUseTheReferenceTakenBefore) {
    const ReadjustCase& c = GetParam();
    load(c.hits);
    unsigned long long reference = 0;
    for (std::size_t i = 0; i < c.hits.size(); ++i)
        if (c.hits[i].sector >= 0 || c.hits[i].pad == kBGOChannel)
            reference = std::max(reference, c.hits[i].time);
    send();
    ASSERT_EQ(driftTimes().size(), c.hits.size());
    for (std::size_t i = 0; i < c.hits.size(); ++i) {
        if (c.hits[i].sector < 0) {
            EXPECT_EQ(driftTimes()[i], -99.0);
            continue;
        }
        const double delay = (static_cast<double>(reference) - static_cast<double>(c.expected[i])) / 40.0;
        EXPECT_NEAR(driftTimes()[i], longestDrift() - delay, 1e-5) << "hit " << i;
    }
}

TEST_F(VFConverterTest, ReadjustmentCanBeSwitchedOffBetweenEvents) {
    set(&ZephorFromVF::setTAdjust, short{1});
    decoder.add(Hit{0, 500, 0, 1000});
    send();
    EXPECT_TRUE(sink.deliveries.empty());
    set(&ZephorFromVF::setTAdjust, short{0});
    send();
    EXPECT_EQ(sink.deliveries.size(), 1u);
}

}  // namespace

namespace {

TEST_F(VFConverterTest, ReadjustmentWithoutAnEventChangesNothing) {
    EXPECT_EQ(stdoutOf([&] { EXPECT_EQ(converter->TAdjust(), 0); }), "");
}

}  // namespace
