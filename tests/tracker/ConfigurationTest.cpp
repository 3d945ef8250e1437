/*
 * Checks how the tracker takes its configuration: the ports it registers, what each setter changes
 * and prints, and when the numeric parameters take effect. Most tests put a TrackerProbe into a
 * known state, call a setter and read the members directly. Where a message is checked, the
 * capture starts after construction, because the constructor prints a line of its own; the
 * creation test captures earlier on purpose. The last two tests go through TrackerRig and run a
 * search, since the entries they check are not read before that.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "TrackerTestSupport.h"

namespace {

TEST(TrackerPlugin, RegistersInputsAndOutputsInOrder) {
    TrackerProbe tracker;
    struct Port {
        std::string name;
        pf_type type;
        std::string description;
    };
    // The order is part of the contract, because inputs can also be set by position: options is
    // entry 4 counted from 0, and SetInput(4, ...) relies on that. A new input placed before it
    // would shift the number.
    const std::vector<Port> inputs{
        {"fevent", PF_EVENT, "ZEPHOR FlowEvent to analyze"},
        {"parameters", PF_VDOUBLE,
         "Tracking parameters (i.e. dSlope/Slope dz0 minpads z0min z0max angmin angmax)"},
        {"multiSec", PF_SHORT,
         "Set to 1 to only transmit FlowEvents with tracks crossing sector boundaries."},
        {"calibrate", PF_VFLOAT,
         "Set to 1 to calibrate inner radius formula, second parameter can be the z position of the alpha "
         "source."},
        {"options", PF_VSTRING, "Options: currently only v for verbose"},
        {"partials", PF_VSTRING,
         "track parts to analyze separately (i.e. \"0-2 3-6 4-7\", no spaces around '-')"},
    };
    const std::vector<Port> outputs{
        {"fevent", PF_EVENT, "Enriched ZEPHOR FlowEvent"},
        {"special", PF_EVENT, "unusual ZEPHOR FlowEvent"},
    };
    // Asserted rather than expected, so the loop below cannot read past the end of a shorter list.
    ASSERT_EQ(tracker.GetInputs().size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        EXPECT_EQ(tracker.GetInputs()[i].name, inputs[i].name);
        EXPECT_EQ(tracker.GetInputs()[i].type, inputs[i].type) << inputs[i].name;
        EXPECT_EQ(tracker.GetInputs()[i].description, inputs[i].description);
    }
    ASSERT_EQ(tracker.GetOutputs().size(), outputs.size());
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        EXPECT_EQ(tracker.GetOutputs()[i].name, outputs[i].name);
        EXPECT_EQ(tracker.GetOutputs()[i].type, outputs[i].type);
        EXPECT_EQ(tracker.GetOutputs()[i].description, outputs[i].description);
    }
    EXPECT_EQ(tracker.GetDescription(), "TODO: Physical analysis of track (vertex, energy, angle, ...)");
}

TEST(TrackerPlugin, AnnouncesCreationAndDeletionAndInitPutsDefaults) {
    // The capture starts before the probe exists and is fetched after the inner block has
    // destroyed it, so it holds both the creation and the deletion message.
    testing::internal::CaptureStdout();
    {
        TrackerProbe tracker("tracker7");
        // The constructor leaves the list empty; the four defaults come from Init, so a test that
        // needs them has to call it.
        EXPECT_TRUE(tracker.parameters.empty());
        tracker.Init();
        EXPECT_EQ(tracker.parameters, (std::vector<double>{1.0, 0.15, 4.0, 0.0}));
        EXPECT_EQ(tracker.GetName(), "tracker7");
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tracker7 instantiated\ntracker7 deleted\n");
}

TEST(TrackerPlugin, InputsReachTheirSettersByName) {
    TrackerProbe tracker;
    tracker.Init();
    std::vector<double> values{2.0, 0.3, 5.0, 6.0};
    tracker.SetInput("parameters", &values);
    EXPECT_EQ(tracker.parameters, values);
    std::vector<std::string> words{"v"};
    // The same call by position: entry 4 is options, and the word v shows up as verbose level 1.
    tracker.SetInput(4, &words);
    EXPECT_EQ(tracker.verbose, 1);
}

TEST(TrackerPlugin, InputWithoutValueChangesNothingAndIsReported) {
    TrackerProbe tracker("trk");
    tracker.Init();
    // A range that is no default and a cleared change mark make it visible if a null pointer were
    // treated like an empty list, which clears the ranges and sets the mark.
    tracker.partials = {{1, 9}};
    tracker.configChanged = false;
    testing::internal::CaptureStdout();
    tracker.SetParameters(nullptr);
    tracker.SetMulti(nullptr);
    tracker.SetCalib(nullptr);
    tracker.SetOpt(nullptr);
    tracker.SetPart(nullptr);
    // One capture covers the five calls, so it checks the order of the messages as well and that
    // nothing else is printed.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "trk: no value given for parameters; ignored\n"
              "trk: no value given for multiSec; ignored\n"
              "trk: no value given for calibrate; ignored\n"
              "trk: no value given for options; ignored\n"
              "trk: no value given for partials; ignored\n");
    EXPECT_EQ(tracker.parameters, (std::vector<double>{1.0, 0.15, 4.0, 0.0}));
    EXPECT_EQ(tracker.partials, (std::vector<std::pair<short, short>>{{1, 9}}));
    EXPECT_FALSE(tracker.configChanged);
}

struct RangeCase {
    const char* name;
    std::vector<std::string> words;
    std::vector<std::pair<short, short>> ranges;
    // The exact output, line ends included; an empty text means that the setter must stay silent.
    std::string printed;
};

// GoogleTest finds this overload by its name and uses it to show the case in its output; without
// it, the struct would appear as raw bytes.
void PrintTo(const RangeCase& c, std::ostream* os) { *os << testing::PrintToString(c.words); }

class RangeParsing : public testing::TestWithParam<RangeCase> {};

TEST_P(RangeParsing, KeepsValidRangesAndReportsTheOthers) {
    TrackerProbe tracker("trk");
    // This range is in none of the expected lists, so it must be gone afterwards: the setter
    // replaces the old selection and does not add to it.
    tracker.partials = {{1, 9}};
    tracker.configChanged = false;
    // SetPart gets a pointer to a modifiable list, while GetParam returns a const reference, hence
    // the copy.
    std::vector<std::string> words = GetParam().words;
    testing::internal::CaptureStdout();
    tracker.SetPart(&words);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(tracker.partials, GetParam().ranges);
    // The mark is set even when no range survives, as with the single word 3-3, because the old
    // selection is dropped in that case too.
    EXPECT_TRUE(tracker.configChanged);
}

// Words fail in two ways. One that cannot be split into two numbers is quoted as written; one that
// can, but whose second number is not bigger, is reported with the parsed numbers. In
// GoodAndBadWords, x has no dash, 1-4 is kept and 4-1 fails because 1 is not above 4; the messages
// follow the order of the words. Ranges may overlap: 3-6 and 4-7 both stay.
INSTANTIATE_TEST_SUITE_P(
    Words, RangeParsing,
    testing::Values(
        RangeCase{"OverlappingRanges", {"0-2", "3-6", "4-7"}, {{0, 2}, {3, 6}, {4, 7}}, ""},
        RangeCase{"NoWords", {}, {}, ""},
        RangeCase{
            "EqualEnds", {"3-3"}, {}, "trk: ignoring pad selection (3 - 3) because 3 is not bigger than 3\n"},
        RangeCase{"FallingEnds",
                  {"5-2"},
                  {},
                  "trk: ignoring pad selection (5 - 2) because 2 is not bigger than 5\n"},
        RangeCase{"DashFirst", {"-3"}, {}, "trk: I don't understand (-3), skipping.\n"},
        RangeCase{"DashLast", {"3-"}, {}, "trk: I don't understand (3-), skipping.\n"},
        RangeCase{"NoDash", {"3"}, {}, "trk: I don't understand (3), skipping.\n"},
        // A side that does not begin with a number, or does not fit a short.
        RangeCase{"FirstSideNoNumber", {"a-3"}, {}, "trk: I don't understand (a-3), skipping.\n"},
        RangeCase{"SecondSideNoNumber", {"2-x"}, {}, "trk: I don't understand (2-x), skipping.\n"},
        RangeCase{"SideBeyondShort", {"1-40000"}, {}, "trk: I don't understand (1-40000), skipping.\n"},
        // The number ends at the first character that cannot belong to it.
        RangeCase{"NumbersEndAtOtherCharacters", {"2-5th", " 1- 4"}, {{2, 5}, {1, 4}}, ""},
        RangeCase{"NegativeSecondSide",
                  {"0--3"},
                  {},
                  "trk: ignoring pad selection (0 - -3) because -3 is not bigger than 0\n"},
        RangeCase{"GoodAndBadWords",
                  {"x", "1-4", "4-1"},
                  {{1, 4}},
                  "trk: I don't understand (x), skipping.\n"
                  "trk: ignoring pad selection (4 - 1) because 1 is not bigger than 4\n"}),
    ByCaseName());

struct OptionCase {
    const char* name;
    short before;
    bool ringBefore;
    std::vector<std::string> words;
    short after;
    bool ringAfter;
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    *os << c.before << (c.ringBefore ? " ring " : " ") << testing::PrintToString(c.words);
}

class Options : public testing::TestWithParam<OptionCase> {};

// The two settings follow different rules. The verbose level survives words that do not concern it
// and drops to 0 for an empty list, whereas the ring is decided anew on each call and is open
// unless the word ring is present.
TEST_P(Options, SetTheVerboseLevelAndTheRing) {
    TrackerProbe tracker;
    tracker.verbose = GetParam().before;
    tracker.sectorRing = GetParam().ringBefore;
    std::vector<std::string> words = GetParam().words;
    tracker.SetOpt(&words);
    EXPECT_EQ(tracker.verbose, GetParam().after);
    EXPECT_EQ(tracker.sectorRing, GetParam().ringAfter);
}

// Rows that expect a setting to go off start with it on, and rows that expect a level to stay
// start from 1 or 2, so a setter that ignored the list or always reset the level would fail. Words
// are matched with their case: V and Ring change nothing here.
INSTANTIATE_TEST_SUITE_P(Words, Options,
                         testing::Values(OptionCase{"VTurnsVerboseOn", 0, false, {"v"}, 1, false},
                                         OptionCase{"EmptyListTurnsItOff", 2, false, {}, 0, false},
                                         OptionCase{"OtherWordKeepsLevelOne", 1, false, {"x"}, 1, false},
                                         OptionCase{"OtherWordKeepsLevelTwo", 2, false, {"x"}, 2, false},
                                         OptionCase{"VvTurnsDetailOn", 0, false, {"vv"}, 2, false},
                                         OptionCase{"VAmongOtherWords", 0, false, {"x", "v", "y"}, 1, false},
                                         OptionCase{"CapitalVIsAnotherWord", 0, false, {"V"}, 0, false},
                                         OptionCase{"RingClosesTheRing", 0, false, {"ring"}, 0, true},
                                         OptionCase{"RingBesideVerbose", 0, false, {"v", "ring"}, 1, true},
                                         OptionCase{"WordsWithoutRingOpenIt", 1, true, {"v"}, 1, false},
                                         OptionCase{"EmptyListOpensIt", 0, true, {}, 0, false},
                                         OptionCase{
                                             "CapitalRingIsAnotherWord", 0, false, {"Ring"}, 0, false}),
                         ByCaseName());

struct CalibrateCase {
    const char* name;
    std::vector<float> values;
    bool calibrate;
    // A fresh tracker holds -1000 here as long as no second value has been given.
    float alphaSourceZ;
};

void PrintTo(const CalibrateCase& c, std::ostream* os) { *os << testing::PrintToString(c.values); }

class Calibrate : public testing::TestWithParam<CalibrateCase> {};

TEST_P(Calibrate, SetsModeAndSourcePositionAndMarksTheChange) {
    TrackerProbe tracker;
    std::vector<float> values = GetParam().values;
    tracker.SetCalib(&values);
    EXPECT_EQ(tracker.calibrate, GetParam().calibrate);
    EXPECT_EQ(tracker.alphaSourceZ, GetParam().alphaSourceZ);
    EXPECT_TRUE(tracker.configChanged);
}

// The second value is stored even when the first turns the mode off, and a third one is ignored:
// 0, 12.5, 3 gives mode off with the source at 12.5.
INSTANTIATE_TEST_SUITE_P(Values, Calibrate,
                         testing::Values(CalibrateCase{"OnWithoutSource", {1.0f}, true, -1000.0f},
                                         CalibrateCase{"OnWithSource", {1.0f, 12.5f}, true, 12.5f},
                                         CalibrateCase{
                                             "OffWithSourceAndMore", {0.0f, 12.5f, 3.0f}, false, 12.5f},
                                         CalibrateCase{"EmptyList", {}, false, -1000.0f}),
                         ByCaseName());

TEST(Calibrate, EmptyListKeepsTheMode) {
    TrackerProbe tracker;
    std::vector<float> on{1.0f, 7.0f};
    tracker.SetCalib(&on);
    // Cleared after the first call, so the mark found at the end can only come from the empty
    // list. Unlike a null pointer, an empty list counts as a change although mode and position
    // stay as they were.
    tracker.configChanged = false;
    std::vector<float> none;
    tracker.SetCalib(&none);
    EXPECT_TRUE(tracker.calibrate);
    EXPECT_EQ(tracker.alphaSourceZ, 7.0f);
    EXPECT_TRUE(tracker.configChanged);
}

// Any value but 0 turns the mode on, negative ones included; turning it off prints nothing.
struct MultiSecCase {
    short value;
    bool multiSec;
    std::string printed;
};

void PrintTo(const MultiSecCase& c, std::ostream* os) { *os << c.value; }

class MultiSec : public testing::TestWithParam<MultiSecCase> {};

TEST_P(MultiSec, FollowsTheValueAndAnnouncesIt) {
    TrackerProbe tracker;
    // Starting from the opposite state means that a setter which did nothing would fail in each
    // row.
    tracker.multiSec = !GetParam().multiSec;
    short value = GetParam().value;
    testing::internal::CaptureStdout();
    tracker.SetMulti(&value);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), GetParam().printed);
    EXPECT_EQ(tracker.multiSec, GetParam().multiSec);
}

INSTANTIATE_TEST_SUITE_P(Values, MultiSec,
                         testing::Values(MultiSecCase{1, true, "MultiSec on.\n"}, MultiSecCase{0, false, ""},
                                         MultiSecCase{-2, true, "MultiSec on.\n"}),
                         [](const testing::TestParamInfo<MultiSecCase>& info) {
                             // Test names may not contain a minus sign, so -2 becomes ValueMinus2
                             // and 1 becomes Value1.
                             const short value = info.param.value;
                             return (value < 0 ? "ValueMinus" : "Value") + std::to_string(std::abs(value));
                         });

// Parameters 8 and 9 are read at the start of each search; without them minCorrelation keeps
// its last value and the radius cut is off.
TEST(TrackingParameters, CorrelationThresholdPersistsAndRadiusCutResets) {
    TrackerRig rig;
    const std::vector<Hit> track = lineHits(2, 20, 29, 0.5, -100.0);
    const double inf = std::numeric_limits<double>::infinity();
    // Counted from 0, entry 8 is 0.5 and entry 9 is 3.0; they reach minCorrelation and radiusCut
    // when the search below starts.
    rig.parameters({1.0, 0.15, 4.0, 0.0, -inf, inf, 0.0, 90.0, 0.5, 3.0});
    rig.run(track);
    EXPECT_EQ(rig.tracker.minCorrelation, 0.5);
    EXPECT_EQ(rig.tracker.radiusCut, 3.0f);

    // This list ends at entry 6, so neither value is given: 0.5 has to survive from the first
    // search, while 3.0 has to fall back to 0. The hits are the same, so only the parameters
    // differ.
    rig.parameters({1.0, 0.15, 4.0, 0.0, -inf, inf, 0.0});
    rig.run(track);
    EXPECT_EQ(rig.tracker.minCorrelation, 0.5);
    EXPECT_EQ(rig.tracker.radiusCut, 0.0f);
}

TEST(TrackingParameters, RadiusCutBeyondFloatRangeBecomesInfinite) {
    TrackerRig rig;
    // The last entry is an ordinary double but far beyond the float range of about 3.4e38 either
    // way. As radiusCut is a float, the value must end as infinity with its sign kept.
    rig.parameters({1.0, 0.15, 4.0, 0.0, -1e9, 1e9, 0.0, 90.0, 0.0, -1e300});
    rig.run(lineHits(2, 20, 29, 0.5, -100.0));
    EXPECT_EQ(rig.tracker.radiusCut, -std::numeric_limits<float>::infinity());
    EXPECT_EQ(rig.sink.normalCount + rig.sink.specialCount, 0);  // every point left out: no track
}

}  // namespace
