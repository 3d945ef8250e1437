// TrackQuality as a plug-in: what it reads from the events, what it prints and writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "EventSource.h"
#include "PFManager.h"
#include "SimTestSupport.h"
#include "TrackQuality.h"

namespace {

// An event as the track finder sends it, with the simulation's truth: two true tracks, one
// reconstructed track holding all six hits of true track 0.
struct TrackedEvent {
    // Index i is the same hit in `sector`, `trackNo`, `trueTrack` and `labels`, so these four must
    // keep equal lengths unless a test wants them out of line.
    std::vector<short> sector{1, 1, 1, 1, 1, 1, 3, 3, 3, 3};
    // Six hits carry 0, the index of their reconstructed track in `z0` and `slope`; the four with
    // -1 belong to no reconstructed track.
    std::vector<short> trackNo{0, 0, 0, 0, 0, 0, -1, -1, -1, -1};
    // One entry per reconstructed track. Against the true 2.0 this 2.5 gives the z0 offset of 0.5
    // that the tests expect.
    std::vector<double> z0{2.5}, slope{0.8};
    std::vector<double> trueZ0{2.0, -9.0}, trueSlope{0.8, 1.2};
    // One entry per true track. The pad counts 6 and 4 match the hits each track has above, and
    // both exceed the default minimum of 3, so an event adds two true tracks to the figures.
    std::vector<short> trueSector{1, 3}, trueNeighbour{-1, -1}, truePads{6, 4};
    std::vector<short> trueTrack{0, 0, 0, 0, 0, 0, 1, 1, 1, 1};
    // The same truth as `trueTrack`, written as text: hit 6 has 1 there and "track1" here.
    std::vector<std::string> labels{"track0", "track0", "track0", "track0", "track0",
                                    "track0", "track1", "track1", "track1", "track1"};
    FlowEvent event;

    // The properties hold pointers to the vectors, not copies. A test can therefore change a
    // member after construction and the event shows it, but a copied TrackedEvent would still
    // point into the one it was copied from.
    TrackedEvent() {
        event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
        event["trackNo"] = FlowProperty(PF_VSHORT, FlowBinning(), &trackNo);
        event["z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &z0);
        event["slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &slope);
        event["true_z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &trueZ0);
        event["true_slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &trueSlope);
        event["true_sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &trueSector);
        event["true_sector2"] = FlowProperty(PF_VSHORT, FlowBinning(), &trueNeighbour);
        event["true_pads"] = FlowProperty(PF_VSHORT, FlowBinning(), &truePads);
        event["true_track"] = FlowProperty(PF_VSHORT, FlowBinning(), &trueTrack);
        event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &labels);
    }
};

// Gives each test a newly built and started plug-in and an output folder of its own. The folder is
// only removed here, not created, so a test that reads a file back also shows that the plug-in
// makes the folder.
class TrackQualityTest : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes running side by side out of each other's folder.
        folder = std::filesystem::path(testing::TempDir()) / ("track_quality_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        // The arguments are static state of the manager, so they are set before the plug-in exists
        // and emptied again in TearDown().
        PFManager::SetArgs(kOutputFolderKey, {folder.string()});
        StdoutOf([&] { quality = std::make_unique<TrackQuality>("quality"); });
        quality->Start();
    }
    void TearDown() override {
        // The plug-in goes first, while its output folder is still set and present; the capture
        // keeps anything it prints out of the test log.
        StdoutOf([&] { quality.reset(); });
        PFManager::SetArgs(kOutputFolderKey, {});
        std::filesystem::remove_all(folder);
    }
    // A file that cannot be opened reads as an empty string, so the check on its text fails
    // instead of the helper.
    std::string Read(const std::string& file) const {
        std::ifstream in(folder / file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path folder;
    std::unique_ptr<TrackQuality> quality;
};

// The set-up pass adds nothing. The two scored events bring 2 x 2 = 4 true tracks, of which 2 are
// found, hence 2 / 4 = 0.5; both are off by 2.5 - 2.0 in z0, so the mean is 0.5 as well.
TEST_F(TrackQualityTest, ScoresEventsOfBothOutputsAndIgnoresSetUpPasses) {
    TrackedEvent e;
    e.event.setupPass = true;
    quality->scoreNormal(&e.event);
    e.event.setupPass = false;
    quality->scoreNormal(&e.event);
    quality->scoreSpecial(&e.event);
    const QualityFigures f = quality->Figures();
    EXPECT_EQ(f.eventsReconstructed, 2);
    EXPECT_EQ(f.eventsSpecial, 1);
    EXPECT_EQ(f.trueTracks, 4);
    EXPECT_EQ(f.foundTracks, 2);
    EXPECT_NEAR(f.efficiency, 0.5, 1e-12);
    EXPECT_NEAR(f.z0Mean, 0.5, 1e-12);
}

// The noise plug-in adds and removes hits and keeps only the labels in line: they win.
TEST_F(TrackQualityTest, ReadsTheTruthFromTheLabelsWhenTheyLineUpWithTheHits) {
    TrackedEvent e;
    e.trueTrack.pop_back();  // no longer in line with the hits
    // Five of the six hits of the reconstructed track still come from track0, which is enough for
    // it to count as found.
    e.labels[2] = "noise";   // a hit replaced by a spurious one
    quality->scoreNormal(&e.event);
    QualityFigures f = quality->Figures();
    EXPECT_EQ(f.eventsUnscored, 0);
    EXPECT_EQ(f.foundTracks, 1);
    // The labels gone out of line too: the event cannot be scored.
    e.labels.pop_back();
    // Nine labels now face ten hits, and `true_track` is also one short, so neither source of
    // truth fits.
    const std::string out = StdoutOf([&] { quality->scoreNormal(&e.event); });
    EXPECT_NE(out.find("quality: cannot score an event: the per-hit truth"), std::string::npos) << out;
    // The count is 1 and not 2 because the first event was scored.
    f = quality->Figures();
    EXPECT_EQ(f.eventsUnscored, 1);
}

TEST_F(TrackQualityTest, FallsBackOnTheTrackNumbersWithoutLabels) {
    TrackedEvent e;
    e.event.erase("PointPart_s");
    quality->scoreNormal(&e.event);
    EXPECT_EQ(quality->Figures().foundTracks, 1);
}

struct MissingCase {
    const char* name;
    // Names the property to erase; `message` is what must follow "cannot score events: " in the
    // output.
    const char* column;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// MissingCase; without it a failure would show the parameter as raw bytes.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class TrackQualityMissing : public TrackQualityTest, public testing::WithParamInterface<MissingCase> {};

// Comparing the whole output, not searching it, is what proves that the second event prints
// nothing more, while both are counted.
TEST_P(TrackQualityMissing, SaysWhatIsMissingOnceAndCountsTheEventsAsNotScored) {
    TrackedEvent e;
    e.event.erase(GetParam().column);
    // With the labels alone gone the plug-in would fall back on `true_track` and score the event.
    if (std::string(GetParam().column) == "PointPart_s") e.event.erase("true_track");
    const std::string out = StdoutOf([&] {
        quality->scoreNormal(&e.event);
        quality->scoreNormal(&e.event);
    });
    EXPECT_EQ(out, "quality: cannot score events: " + std::string(GetParam().message) + "\n");
    EXPECT_EQ(quality->Figures().eventsUnscored, 2);
}

// The case names become part of the test names, so they must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Columns, TrackQualityMissing,
    testing::Values(MissingCase{"TrackNumbers", "trackNo", "event has no property \"trackNo\""},
                    MissingCase{"TrueVertex", "true_z0", "event has no property \"true_z0\""},
                    MissingCase{"TruePads", "true_pads", "event has no property \"true_pads\""},
                    MissingCase{"NoPerHitTruth", "PointPart_s",
                                "event has neither \"true_track\" nor \"PointPart_s\""}),
    [](const testing::TestParamInfo<MissingCase>& info) { return info.param.name; });

TEST_F(TrackQualityTest, SaysWhenAColumnHasAnotherType) {
    TrackedEvent e;
    std::vector<double> wrong(e.trueTrack.begin(), e.trueTrack.end());
    e.event["true_sector"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &wrong);
    const std::string out = StdoutOf([&] { quality->scoreNormal(&e.event); });
    EXPECT_NE(out.find("property \"true_sector\" has type vector<double>, expected vector<short>"),
              std::string::npos)
        << out;
}

// Three events at the source and one from the finder leave 2 without output. True tracks are
// counted for all three, 3 x 2 = 6, so events that got lost still weigh on the total.
TEST_F(TrackQualityTest, CountsTheSourceEventsTheFinderDidNotSend) {
    TrackedEvent e;
    for (int i = 0; i < 3; ++i) quality->countSource(&e.event);
    quality->scoreNormal(&e.event);
    const QualityFigures f = quality->Figures();
    EXPECT_TRUE(f.countedAtSource);
    EXPECT_EQ(f.events, 3);
    EXPECT_EQ(f.eventsWithoutOutput, 2);
    EXPECT_EQ(f.trueTracks, 6);
}

// An event seen both at the source and at the finder's output counts its true tracks once: 2, not
// 4.
TEST_F(TrackQualityTest, PrintsTheReportAndWritesTheFiguresIntoTheOutputFolder) {
    TrackedEvent e;
    quality->countSource(&e.event);
    quality->scoreNormal(&e.event);
    const std::string out = StdoutOf([&] { quality->Stop(); });
    EXPECT_NE(out.find("Track quality (quality)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("  efficiency                      0.5000   1 of 2 found\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("quality: figures written to " + (folder / "quality.json").string()),
              std::string::npos)
        << out;
    EXPECT_TRUE(quality->StageFailure().empty());
    const std::string json = Read("quality.json");
    // The comma and line end belong to the pattern so that a longer number such as 0.51 does not
    // match.
    EXPECT_NE(json.find("\"efficiency\": 0.5,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"true_tracks\": 2,\n"), std::string::npos) << json;
    EXPECT_NE(json.find("\"z0_mean\": 0.5,\n"), std::string::npos) << json;
}

TEST_F(TrackQualityTest, ReportsAFileItCannotWriteAsAFailureOfTheRun) {
    // A folder in the file's place makes the write fail whatever rights the user running the tests
    // has.
    std::filesystem::create_directories(folder / "taken");
    std::string file = "taken";  // a folder of that name is in the way
    quality->setFile(&file);
    const std::string out = StdoutOf([&] { quality->Stop(); });
    EXPECT_FALSE(quality->StageFailure().empty());
    EXPECT_NE(out.find("quality: " + quality->StageFailure()), std::string::npos) << out;
}

// Figures of a run that ended early are written all the same, and say so, so that they are never
// taken for those of a whole run.
struct RunEndCase {
    const char* name;
    // The values stored under the run-end key; an empty list stands for a run that was complete.
    std::vector<std::string> told;
    std::string keys;  // the first keys of the file
    std::string printed;
};

void PrintTo(const RunEndCase& c, std::ostream* os) { *os << c.name; }

class TrackQualityRunEnd : public TrackQualityTest, public testing::WithParamInterface<RunEndCase> {};

TEST_P(TrackQualityRunEnd, SaysWhetherTheRunWasComplete) {
    const RunEndCase& c = GetParam();
    TrackedEvent e;
    quality->scoreNormal(&e.event);
    // Has to be set before Stop(), which writes the file, and is emptied afterwards so that later
    // tests do not inherit it.
    PFManager::SetArgs(kRunEndKey, c.told);
    const std::string out = StdoutOf([&] { quality->Stop(); });
    PFManager::SetArgs(kRunEndKey, {});
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the file begins with these keys, directly followed by the event count.
    EXPECT_EQ(Read("quality.json").rfind("{\n" + c.keys + "  \"events\": 1,\n", 0), 0u)
        << Read("quality.json");
    EXPECT_EQ(out.find("quality: the run"), c.printed.empty() ? std::string::npos : out.find(c.printed))
        << out;
}

INSTANTIATE_TEST_SUITE_P(
    RunEnds, TrackQualityRunEnd,
    testing::Values(RunEndCase{"Complete", {}, "  \"complete\": true,\n  \"run_end\": \"complete\",\n", ""},
                    RunEndCase{
                        "Interrupted",
                        {"interrupted"},
                        "  \"complete\": false,\n  \"run_end\": \"interrupted\",\n",
                        "quality: the run was interrupted; these figures cover only the events before that"},
                    RunEndCase{"Failed",
                               {"failed"},
                               "  \"complete\": false,\n  \"run_end\": \"failed\",\n",
                               "quality: the run failed; these figures cover only the events before that"}),
    [](const testing::TestParamInfo<RunEndCase>& info) { return info.param.name; });

TEST_F(TrackQualityTest, WritesNoFileWhenTheNameIsEmptyAndRefusesAnAcceptanceBelowOnePad) {
    std::string none;
    quality->setFile(&none);
    short zero = 0;
    // The setter prints nothing about the bad value; the reason waits in TakeRefusal(), and the
    // minimum stays at 3.
    const std::string refused = StdoutOf([&] { quality->setMinPads(&zero); });
    EXPECT_EQ(refused, "");
    EXPECT_EQ(quality->TakeRefusal(), "a number of pads, 1 or more");
    StdoutOf([&] { quality->Stop(); });
    EXPECT_FALSE(std::filesystem::exists(folder / "quality.json"));
    EXPECT_EQ(quality->Figures().minPads, 3);
}

}  // namespace
