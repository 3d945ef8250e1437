/*
 * Checks how the tracker takes in events: grouping hits into candidates, attaching result lists to
 * the event, and refusing bad input. Most tests drive a TrackerRig, which feeds its own event
 * object to the tracker and counts in a sink what is forwarded. The event's properties refer to
 * lists that the tracker keeps, so their contents change with the next event, and several tests
 * run the same rig twice to show this. A title written on the "slope" property serves as a probe
 * for re-attachment, since attaching replaces the property and clears it. The tests of bad input
 * compare the printed line and require that nothing reaches the sink.
 */
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "TrackerTestSupport.h"

namespace {

// Reduces points to their hit numbers, so that a candidate's membership and order can be compared
// in one step.
std::vector<short> hitsOf(const std::vector<ZephorTrackPoint>& points) {
    std::vector<short> hits;
    for (const ZephorTrackPoint& p : points) hits.push_back(p.hit);
    return hits;
}

// Candidates follow the order in which sectors first appear (3, 1, 5), not the sector numbers. The
// hit without pad joins no candidate but still uses up a number, so the hit in sector 5 is number
// 4.
TEST(Intake, GroupsHitsIntoOneCandidatePerSectorInOrderOfFirstHit) {
    TrackerProbe tracker;
    tracker.Init();
    HitEvent event;
    tracker.takeIn(event.fill({{3, 10, 20.0, 1.0},
                               {1, 11, 21.0, 2.0},
                               {3, 12, 22.0, 3.0},
                               {99, -1, -1.0, -1.0},
                               {5, 13, 23.0, 4.0}}),
                   false);
    EXPECT_EQ(tracker.trackIds, (std::vector<short>{0, 1, 2}));
    ASSERT_EQ(tracker.trackSectors.size(), 3u);
    EXPECT_EQ(tracker.trackSectors[0], std::vector<short>{3});
    EXPECT_EQ(tracker.trackSectors[1], std::vector<short>{1});
    EXPECT_EQ(tracker.trackSectors[2], std::vector<short>{5});
    ASSERT_EQ(tracker.trackPoints.size(), 3u);
    EXPECT_EQ(hitsOf(tracker.trackPoints[0]), (std::vector<short>{0, 2}));
    EXPECT_EQ(hitsOf(tracker.trackPoints[1]), std::vector<short>{1});
    EXPECT_EQ(hitsOf(tracker.trackPoints[2]), std::vector<short>{4});
    // The second point of the first candidate comes from the third hit of the event, which shows
    // that values and hit number stay together.
    const ZephorTrackPoint& p = tracker.trackPoints[0][1];
    EXPECT_EQ(p.r, 22.0);
    EXPECT_EQ(p.z, zOfPad(12));
    EXPECT_EQ(p.energy, 3.0);
    EXPECT_EQ(p.sector, 3);
}

// Every hit gets a z, on a track or not. Pads are 4 apart and pad 0 lies at -118, so pad 20 is at
// -118 + 80 = -38 and pad 59 at 118. A hit without pad gets 240, outside that range.
TEST(Intake, GivesEachHitItsZAndLeavesHitsWithoutPadOffTracks) {
    TrackerRig rig;
    // A straight track in sector 2, a scintillator hit without pad, and the two end pads alone.
    std::vector<Hit> hits = lineHits(2, 20, 29, 0.5, -100.0);
    hits.push_back({99, -1, -1.0, -1.0});
    hits.push_back({6, 0, 30.0, 1.0});
    hits.push_back({7, 59, 30.0, 1.0});
    rig.run(hits);
    const std::vector<double>& z = rig.event().doubles("z");
    ASSERT_EQ(z.size(), hits.size());
    EXPECT_EQ(z[0], -38.0);
    EXPECT_EQ(z[10], 240.0);
    EXPECT_EQ(z[11], -118.0);
    EXPECT_EQ(z[12], 118.0);
    const std::vector<short>& trackNo = rig.event().shorts("trackNo");
    // Hits alone in their sector get -1 just like the one without pad, as a single point forms no
    // track.
    EXPECT_EQ(trackNo, (std::vector<short>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, -1}));
}

// The first run fills the lists and the second must empty them again; otherwise the event would
// show the results of the one before. The count staying at 1 shows that an event without tracks is
// not forwarded.
TEST(Intake, EventWithoutHitsHasNoCandidateAndIsNotSent) {
    TrackerRig rig;
    rig.run(lineHits(2, 20, 29, 0.5, -100.0));
    ASSERT_EQ(rig.sink.normalCount, 1);
    rig.run({});
    EXPECT_TRUE(rig.tracker.trackIds.empty());
    EXPECT_TRUE(rig.event().doubles("z").empty());
    EXPECT_TRUE(rig.event().doubles("slope").empty());
    EXPECT_TRUE(rig.event().shorts("randoms").empty());
    EXPECT_EQ(rig.sink.normalCount, 1);
}

// Range and calibration are set before the run, so their properties (z0_0to2 and the like, and
// rcalib) are attached as well. One track of ten hits tells the two kinds of list apart: per-hit
// lists have 10 entries, per-track lists 1.
TEST(Attach, ResultPropertiesReferToFilledListsWithTheirTypesAndBinnings) {
    TrackerRig rig;
    rig.ranges({"0-2"});
    rig.calibrate({1.0f});
    rig.run(lineHits(2, 20, 29, 0.5, -100.0));
    // A binning of 0, 0, 0 is expected for the properties that carry no binning of their own.
    struct Expected {
        const char* name;
        pf_type type;
        double lower, upper;
        int bins;
        std::size_t entries;
    };
    const std::vector<Expected> expected{
        {"z", PF_VDOUBLE, -120, 120, 60, 10},    {"r_track", PF_VDOUBLE, 0, 70, 140, 10},
        {"dr", PF_VDOUBLE, 0, 0, 0, 10},         {"slope", PF_VDOUBLE, 0, 0, 0, 1},
        {"angle", PF_VDOUBLE, 0, 0, 0, 1},       {"length", PF_VDOUBLE, 0, 0, 0, 1},
        {"zEnd", PF_VDOUBLE, -120, 120, 60, 1},  {"rEnd", PF_VDOUBLE, 0, 70, 140, 1},
        {"ESum", PF_VDOUBLE, 0, 0, 0, 1},        {"E0", PF_VDOUBLE, 0, 0, 0, 1},
        {"trackNo", PF_VSHORT, 0, 0, 0, 10},     {"StartSec", PF_VSHORT, 0, 0, 0, 1},
        {"EndSec", PF_VSHORT, 0, 0, 0, 1},       {"z0", PF_VDOUBLE, 0, 0, 0, 1},
        {"correl", PF_VDOUBLE, 0, 0, 0, 1},      {"randoms", PF_VSHORT, 0, 0, 0, 1},
        {"z0_0to2", PF_VDOUBLE, 0, 0, 0, 1},     {"slope_0to2", PF_VDOUBLE, 0, 0, 0, 1},
        {"correl_0to2", PF_VDOUBLE, 0, 0, 0, 1}, {"rcalib", PF_VDOUBLE, 0, 70, 140, 10},
    };
    FlowEvent& event = rig.event().event;
    for (const Expected& e : expected) {
        // Stops at a missing property by name, before its type, binning and contents are looked
        // at.
        ASSERT_TRUE(rig.event().has(e.name)) << e.name;
        const FlowProperty& property = event[e.name];
        EXPECT_EQ(property.type, e.type) << e.name;
        EXPECT_EQ(property.binning.lower, e.lower) << e.name;
        EXPECT_EQ(property.binning.upper, e.upper) << e.name;
        EXPECT_EQ(property.binning.bins, e.bins) << e.name;
        // The list has to be read through the accessor for its element type, so the expected type
        // chooses between them.
        const std::size_t entries =
            e.type == PF_VSHORT ? rig.event().shorts(e.name).size() : rig.event().doubles(e.name).size();
        EXPECT_EQ(entries, e.entries) << e.name;
    }
}

// One change of input between two runs on the same event object, and whether it makes the tracker
// attach its properties again.
struct ReattachCase {
    const char* name;
    std::function<void(TrackerRig&)> change;
    bool reattached;
    // A property that must exist after the second run, or nullptr when the change adds none.
    const char* newProperty;
};

void PrintTo(const ReattachCase& c, std::ostream* os) { *os << c.name; }

class Reattach : public testing::TestWithParam<ReattachCase> {};

// A property the tracker attached loses a mark set on it only when it is attached again.
TEST_P(Reattach, SameEventObjectIsAttachedAgainOnlyAfterRangeOrCalibrationInput) {
    TrackerRig rig;
    const std::vector<Hit> track = lineHits(2, 20, 29, 0.5, -100.0);
    rig.run(track);
    // The title survives the second run unless the property is replaced, so an empty title
    // afterwards means it was attached again.
    rig.event().event["slope"].title = "mark";
    GetParam().change(rig);
    rig.runCapturing(track);
    EXPECT_EQ(rig.event().event["slope"].title.empty(), GetParam().reattached);
    if (GetParam().newProperty != nullptr) {
        EXPECT_TRUE(rig.event().has(GetParam().newProperty));
    }
    // Both runs are forwarded in every case; re-attachment has no influence on sending.
    EXPECT_EQ(rig.sink.normalCount, 2);
}

// Only partial ranges and calibration count as a reason to attach again, and these are the two
// inputs that bring new properties, here slope_1to3 and rcalib.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Reattach,
    testing::Values(ReattachCase{"nothing", [](TrackerRig&) {}, false, nullptr},
                    ReattachCase{"parameters",
                                 [](TrackerRig& r) {
                                     r.parameters({1.0, 0.2, 4.0, 0.0});
                                 },
                                 false, nullptr},
                    ReattachCase{"multiSec", [](TrackerRig& r) { r.multiSec(0); }, false, nullptr},
                    ReattachCase{"options", [](TrackerRig& r) { r.options({"v"}); }, false, nullptr},
                    ReattachCase{"partials", [](TrackerRig& r) { r.ranges({"1-3"}); }, true, "slope_1to3"},
                    ReattachCase{"calibrate", [](TrackerRig& r) { r.calibrate({1.0f}); }, true, "rcalib"}),
    ByCaseName());

// A different event object is enough to trigger attaching, with no change of input. The tracker is
// called directly because the rig would pass its own event.
TEST(Attach, NewEventObjectIsAttached) {
    TrackerRig rig;
    rig.run(lineHits(2, 20, 29, 0.5, -100.0));
    HitEvent other;
    rig.tracker.track(other.fill(lineHits(4, 20, 29, 0.5, -100.0)));
    EXPECT_EQ(rig.sink.last, &other.event);
    EXPECT_EQ(other.shorts("StartSec"), std::vector<short>{4});
    EXPECT_EQ(rig.event().shorts("StartSec"), std::vector<short>{4});  // the same lists behind both
}

// Switching calibration off neither removes rcalib nor clears it. The second event has only 4
// hits, so a list filled anew could not have the 10 old entries.
TEST(Attach, RcalibStaysWithItsLastContentsAfterCalibrationIsSwitchedOff) {
    TrackerRig rig;
    rig.calibrate({1.0f});
    rig.run(lineHits(2, 20, 29, 0.5, -100.0));
    // This has to be a copy, since the property refers to the tracker's own list and a reference
    // would be compared with itself.
    const std::vector<double> calibrated = rig.event().doubles("rcalib");
    ASSERT_EQ(calibrated.size(), 10u);
    rig.calibrate({0.0f});
    rig.run(lineHits(3, 30, 33, 0.5, -100.0));
    ASSERT_TRUE(rig.event().has("rcalib"));
    EXPECT_EQ(rig.event().doubles("rcalib"), calibrated);
}

// An event keeps the properties of ranges that are no longer asked for, so the lists behind them
// must stay alive and be emptied, or a reader would meet a dangling pointer or old values.
TEST(Attach, PropertiesOfDroppedRangesKeepPointingAtEmptyLists) {
    TrackerRig rig;
    rig.ranges({"0-2", "3-5"});
    const std::vector<Hit> track = lineHits(2, 20, 29, 0.5, -100.0);
    rig.run(track);
    ASSERT_EQ(rig.event().doubles("slope_3to5").size(), 1u);
    rig.ranges({"1-4"});
    rig.run(track);
    // A second run with the new range shows that the dropped lists also stay empty in later
    // events.
    rig.run(track);
    for (const char* dropped :
         {"z0_0to2", "slope_0to2", "correl_0to2", "z0_3to5", "slope_3to5", "correl_3to5"})
        EXPECT_TRUE(rig.event().doubles(dropped).empty()) << dropped;
    EXPECT_EQ(rig.event().doubles("slope_1to4").size(), 1u);
    EXPECT_NEAR(rig.event().doubles("slope_1to4")[0], 0.5, 1e-9);
}

struct SetupCase {
    short verbose;
    std::string printed;
};

void PrintTo(const SetupCase& c, std::ostream* os) { *os << "verbose " << c.verbose; }

class SetupPass : public testing::TestWithParam<SetupCase> {};

// A set-up pass attaches and forwards the event but searches no tracks, so the lists end up empty
// although the same hits gave a track just before.
TEST_P(SetupPass, IsAttachedAndForwardedWithoutSearch) {
    TrackerRig rig;
    const std::vector<Hit> track = lineHits(2, 20, 29, 0.5, -100.0);
    rig.run(track);
    ASSERT_EQ(rig.sink.normalCount, 1);
    // The mark is lost although no input changed, which shows that a set-up pass attaches again
    // every time.
    rig.event().event["slope"].title = "mark";
    rig.tracker.verbose = GetParam().verbose;
    rig.event().event.setupPass = true;
    EXPECT_EQ(rig.runCapturing(track), GetParam().printed);
    EXPECT_EQ(rig.sink.normalCount, 2);
    EXPECT_EQ(rig.sink.specialCount, 0);
    EXPECT_TRUE(rig.event().event["slope"].title.empty());
    for (const char* emptied : {"z", "slope", "z0", "correl", "dr", "r_track"})
        EXPECT_TRUE(rig.event().doubles(emptied).empty()) << emptied;
    EXPECT_TRUE(rig.event().shorts("trackNo").empty());
}

// Only the printed line depends on the level: silent at 0, one line at 1. Attaching and forwarding
// are the same for both.
INSTANTIATE_TEST_SUITE_P(Verbosity, SetupPass,
                         testing::Values(SetupCase{0, ""}, SetupCase{1, "trk processed dummy event\n"}),
                         [](const testing::TestParamInfo<SetupCase>& info) {
                             // SetupCase has no name field, so the test name is built from the
                             // level.
                             return "Verbose" + std::to_string(info.param.verbose);
                         });

// Bad input is reported in one line and nothing is sent; nothing is read that is not there.
// Columns that the test puts in place of the event's own.
struct SpareColumns {
    std::vector<double> doubles{1.0, 2.0};
    // Written with parentheses on purpose: braces would make a list of the two values 11 and 2
    // instead of eleven entries of 2.
    std::vector<short> elevenSectors = std::vector<short>(11, 2);
};

struct BadInputCase {
    const char* name;
    // Damages the rig before its first run, either through the tracker's inputs or through the
    // event's properties.
    std::function<void(TrackerRig&, SpareColumns&)> spoil;
    std::string printed;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, IsReportedAndNotProcessed) {
    TrackerRig rig;
    SpareColumns spare;
    GetParam().spoil(rig, spare);
    // The hits themselves are good, so the printed line and the missing results come from the
    // damage alone.
    EXPECT_EQ(rig.runCapturing(lineHits(2, 20, 29, 0.5, -100.0)), GetParam().printed);
    // The sum covers both outputs, so the event may be sent neither as normal nor as special.
    EXPECT_EQ(rig.sink.normalCount + rig.sink.specialCount, 0);
    EXPECT_TRUE(rig.event().doubles("slope").empty());
    EXPECT_TRUE(rig.event().shorts("trackNo").empty());
    EXPECT_TRUE(rig.event().shorts("randoms").empty());
}

// Each message names the property and what was found, and ends with the event not being processed.
// MissingEnergy prints two lines, the first from the failed lookup of the property and the second
// from the tracker.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadInput,
    testing::Values(
        BadInputCase{"TooFewParameters",
                     [](TrackerRig& r, SpareColumns&) {
                         r.parameters({1.0, 0.15, 4.0});
                     },
                     "trk: need at least 4 tracking parameters, have 3; event not processed\n"},
        BadInputCase{
            "MissingEnergy", [](TrackerRig& r, SpareColumns&) { r.event().event.erase("Energy"); },
            "FlowProperty Energy not found.\ntrk: hit property Energy is missing; event not processed\n"},
        BadInputCase{"PadOfAnotherType",
                     [](TrackerRig& r, SpareColumns& spare) {
                         // The data pointer is valid and the declared type matches it, so only the
                         // check of the type can refuse this column.
                         r.event().event["Pad"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &spare.doubles);
                     },
                     "trk: hit property Pad has type vector<double> instead of vector<short>; event not "
                     "processed\n"},
        BadInputCase{"RadiusWithoutData",
                     [](TrackerRig& r, SpareColumns&) { r.event().event["r"].data = nullptr; },
                     "trk: hit property r has no data; event not processed\n"},
        BadInputCase{"UnequalColumns",
                     [](TrackerRig& r, SpareColumns& spare) {
                         r.event().event["Sector"].data = &spare.elevenSectors;  // the others hold ten
                     },
                     "trk: hit columns differ in length (Sector 11, Pad 10, r 10, Energy 10); event not "
                     "processed\n"}),
    ByCaseName());

// A failed binding of the hit columns is remembered for the event object. Putting the property
// back is not enough; a set-up pass has to follow before events are processed again.
TEST(BadInputRecovery, ColumnsAreBoundAgainWithTheNextSetupPass) {
    TrackerRig rig;
    const std::vector<Hit> track = lineHits(2, 20, 29, 0.5, -100.0);
    FlowEvent& event = rig.event().event;
    event.erase("Energy");
    rig.runCapturing(track);
    event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &rig.event().energy);
    // The lookup message is absent this time, which shows that the columns were not looked up
    // again and the earlier result was reused.
    EXPECT_EQ(rig.runCapturing(track), "trk: hit property Energy is missing; event not processed\n");
    EXPECT_EQ(rig.sink.normalCount, 0);

    event.setupPass = true;
    rig.run(track);
    // The flag has to be cleared, or the next run would be another set-up pass without a track
    // search.
    event.setupPass = false;
    EXPECT_EQ(rig.runCapturing(track), "");
    EXPECT_EQ(rig.sink.normalCount, 2);  // the set-up pass and the event
}

// The call goes straight to the tracker, as the rig passes its own event and could not hand over a
// null one.
TEST(BadInputRecovery, NullEventIsReported) {
    TrackerRig rig;
    testing::internal::CaptureStdout();
    rig.tracker.track(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "trk: no event given; nothing processed\n");
    EXPECT_EQ(rig.sink.normalCount + rig.sink.specialCount, 0);
}

}  // namespace
