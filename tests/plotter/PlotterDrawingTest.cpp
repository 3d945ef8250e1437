// The display against a recording plotter factory that the test program exports
// as "Coin_createPlotterFactory"; the optional drawing functions are absent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlotterFixture.h"

namespace {

using Lines = std::vector<std::string>;

// The detector drawing: nodes n0 (detector) to n5, n1 being the event root.
const Lines kDetectorDrawing = {
    "newGroup n0",
    "keep n0",
    "newGroup n1",
    "keep n1",
    "addChild n0 n1",
    "newAxisRotation n2",
    "setEnum n2.axis 0",
    "setFloat n2.angle 1.57079637",
    "addChild n0 n2",
    "newCylinder n3",
    "setFloat n3.radius 5",
    "setFloat n3.height 24",
    "addChild n0 n3",
    "newDrawStyle n4",
    "setEnum n4.style 1",
    "addChild n0 n4",
    "newCylinder n5",
    "setFloat n5.radius 1.20000005",
    "setFloat n5.height 24",
    "setEnum n5.parts 1",
    "addChild n0 n5",
    "showScene n0",
    "redraw",
};

TEST(PlotterRegistration, DescribesItselfAndItsTwoInputs) {
    // The capture spans the whole life of the object, so comparing the complete text also shows
    // that construction prints nothing.
    testing::internal::CaptureStdout();
    {
        ZephorPlotter plotter("viewer");
        EXPECT_EQ(plotter.GetName(), "viewer");
        EXPECT_EQ(plotter.GetDescription(), "Plot tracks from ZEPHOR event");
        const std::vector<PFBase::Input>& inputs = plotter.GetInputs();
        ASSERT_EQ(inputs.size(), 2u);
        EXPECT_EQ(inputs[0].name, "drawDet");
        EXPECT_EQ(inputs[0].type, PF_INT);
        EXPECT_EQ(inputs[0].description, "Plot detector volume by default");
        EXPECT_EQ(inputs[1].name, "fevent");
        EXPECT_EQ(inputs[1].type, PF_EVENT);
        EXPECT_EQ(inputs[1].description, "ZEPHOR FlowEvent to plot");
        EXPECT_TRUE(plotter.GetOutputs().empty());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "viewer deleted\n");
}

using PlotterInit = PlotterFixture;

TEST_F(PlotterInit, OpensTheGuiShowsTracksAndLooksUpItsFunctions) {
    EXPECT_EQ(init(), "plotevent not found\nplotDetector not found\n");
    // The order matters here: the GUI is opened, the widget is found, the interface is released
    // and only then is the widget shown. The inner parentheses keep the commas of the list from
    // splitting the macro's arguments.
    EXPECT_EQ(gui.log, (Lines{"openGui 3 zephor -geometry 800x600 (end) '' ''", "findWidget Tracks",
                              "release", "show"}));
    EXPECT_EQ(globalDrawing().factoryRequests, 1);
}

TEST_F(PlotterInit, PassesAnEmptyArgumentVectorWhenNoneIsKept) {
    // Init reads the arguments when it runs, so they are emptied before it. The GUI is still
    // opened, with a count of 0.
    PFManager::SetArgs("ONX_ARGS", {});
    init();
    ASSERT_FALSE(gui.log.empty());
    EXPECT_EQ(gui.log[0], "openGui 0 (end) '' ''");
}

// Without any of the GUI parts Init stops quietly, and nothing is ever drawn.
struct MissingGuiCase {
    const char* what;
    bool hasManager;
    bool hasGui;
    bool givesInterface;
    bool givesWidget;
    // Shows how far Init came: no entry if it never reached the GUI, and up to the release if the
    // widget was missing, so the interface is given back on that path too.
    Lines guiCalls;
};

// GoogleTest prints the case through this function; otherwise it would show the bytes of the
// struct.
void PrintTo(const MissingGuiCase& c, std::ostream* os) { *os << c.what; }

class PlotterWithoutGui : public PlotterFixture, public ::testing::WithParamInterface<MissingGuiCase> {};

TEST_P(PlotterWithoutGui, StopsInitQuietlyAndDrawsNothing) {
    const MissingGuiCase& c = GetParam();
    gui.givesInterface = c.givesInterface;
    gui.givesWidget = c.givesWidget;
    // Both pointers are cleared before init, because Init is the step that looks for the manager
    // and its GUI.
    if (!c.hasGui) manager.SetGui(nullptr);
    if (!c.hasManager) plotter.SetManager(nullptr);

    // The empty text also shows that Init returned before the look-ups of the optional functions,
    // which would each have printed a line.
    EXPECT_EQ(init(), "");
    EXPECT_EQ(gui.log, c.guiCalls);
    EXPECT_EQ(globalDrawing().factoryRequests, 0);

    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.attachHitColumns();
    drawDetector();
    send(event);
    EXPECT_TRUE(factoryLog().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlotterWithoutGui,
    ::testing::Values(
        MissingGuiCase{"NoManager", false, true, true, true, {}},
        MissingGuiCase{"NoGuiAccess", true, false, true, true, {}},
        MissingGuiCase{
            "NoInterface", true, true, false, true, {"openGui 3 zephor -geometry 800x600 (end) '' ''"}},
        MissingGuiCase{"NoWidget",
                       true,
                       true,
                       true,
                       false,
                       {"openGui 3 zephor -geometry 800x600 (end) '' ''", "findWidget Tracks", "release"}}),
    [](const ::testing::TestParamInfo<MissingGuiCase>& info) { return std::string(info.param.what); });

class PlotterDetector : public PlotterFixture, public ::testing::WithParamInterface<int> {};

// The value sent to drawDet does not switch the drawing on or off: 0 and -7 build the same scene
// as 1, so sending the input is what counts.
TEST_P(PlotterDetector, BuildsTheChamberWhateverTheValue) {
    init();
    drawDetector(GetParam());
    EXPECT_EQ(factoryLog(), kDetectorDrawing);
}

INSTANTIATE_TEST_SUITE_P(Values, PlotterDetector, ::testing::Values(1, 0, -7));

// This is a plain TEST_F on the fixture of the value tests, so it has no parameter and must not
// call GetParam.
TEST_F(PlotterDetector, DrawingAgainBuildsAFreshSceneWhoseRootTakesTheEvents) {
    init();
    drawDetector();
    drawDetector();
    // One drawing creates six nodes, n0 to n5, so the second starts at n6. Its event root is the
    // second group, two lines further on, which makes it n7.
    ASSERT_EQ(factoryLog().size(), 2 * kDetectorDrawing.size());
    EXPECT_EQ(factoryLog()[kDetectorDrawing.size()], "newGroup n6");
    EXPECT_EQ(factoryLog()[kDetectorDrawing.size() + 2], "newGroup n7");

    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.attachHitColumns();
    send(event);
    ASSERT_GT(factoryLog().size(), 2 * kDetectorDrawing.size() + 1);
    // The first line after the two drawings is beginUpdate and the next one clears the event root.
    // Naming n7 here proves that events no longer go to n1 of the old scene.
    EXPECT_EQ(factoryLog()[2 * kDetectorDrawing.size() + 1], "clearChildren n7");
}

using PlotterEvent = PlotterFixture;

TEST_F(PlotterEvent, DrawsAHitAsASphereAndATrackAsALine) {
    init();
    drawDetector();
    // Clearing the log drops the detector lines, but node numbers run on, so the first node of the
    // event is n6.
    factoryLog().clear();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);  // sphere of radius 1 at (0, 2.5, 0), turned by 90 degrees
    event.addTrack(-15.0, 0.25, 2, 105.0);
    event.attachHitColumns();
    event.attachTrackColumns();

    EXPECT_EQ(send(event), "");
    // The event root is emptied and refilled within one update, so earlier events disappear. The
    // hit uses five nodes, n6 to n10, and the track six, n11 to n16. In each group the rotation is
    // added ahead of the geometry, so it turns what follows. The track runs from z = -15 / 10 =
    // -1.5 to 105 / 10 = 10.5, and its outer radius is 0.25 * (105 + 15) / 10 = 3.
    const Lines expected = {
        "beginUpdate",
        "clearChildren n1",
        "newGroup n6",
        "newRotation n7",
        "setRotation n7.rotation 0 0 1 1.57079637",
        "addChild n6 n7",
        "newTranslation n8",
        "setVector n8.translation 0 2.5 0",
        "newMaterial n9",
        "setColor n9.color 1 1 0",
        "addChild n6 n8",
        "addChild n6 n9",
        "newSphere n10",
        "setFloat n10.radius 1",
        "addChild n6 n10",
        "addChild n1 n6",
        "newGroup n11",
        "newRotation n12",
        "newMaterial n13",
        "setColor n13.color 1 0 0",
        "setColor n13.secondColor 1 0 0",
        "setRotation n12.rotation 0 0 1 1.57050002",  // 3.141 for tracks, not pi
        "addChild n11 n12",
        "newCoordinates n14",
        "setPoints n14.points 0 2: 0 0 -1.5 0 3 10.5",
        "newDrawStyle n15",
        "setFloat n15.lineWidth 2",
        "newLineSet n16",
        "setCount n16.vertexCounts 2",
        "addChild n11 n14",
        "addChild n11 n15",
        "addChild n11 n13",
        "addChild n11 n16",
        "addChild n1 n11",
        "endUpdate",
        "redraw",
    };
    EXPECT_EQ(factoryLog(), expected);
}

// Values reach the factory as floats rounded once from double arithmetic; the
// comments give what float arithmetic or whole-number division would give instead.
struct HitCase {
    const char* name;
    short sector, pad;
    double r, energy;
    // The expected numbers are texts as the log prints them, with up to nine significant digits.
    // That is enough to tell neighbouring floats apart, so 3.37 appears as 3.36999989.
    const char* rotation;
    const char* translation;
    const char* radius;
};

void PrintTo(const HitCase& c, std::ostream* os) { *os << c.name; }

class PlotterHitValues : public PlotterFixture, public ::testing::WithParamInterface<HitCase> {};

TEST_P(PlotterHitValues, PlacesTurnsAndSizesTheSphere) {
    const HitCase& c = GetParam();
    init();
    drawDetector();
    factoryLog().clear();
    TestEvent event;
    event.addHit(c.sector, c.pad, c.r, c.energy);
    event.attachHitColumns();
    send(event);
    // Comparing with a list of one line checks the count as well as the value: one hit gives one
    // rotation, one translation and one radius.
    EXPECT_EQ(globalDrawing().factory.linesOf("setRotation"),
              Lines{std::string("setRotation n7.rotation 0 0 1 ") + c.rotation});
    EXPECT_EQ(globalDrawing().factory.linesOf("setVector"),
              Lines{std::string("setVector n8.translation ") + c.translation});
    EXPECT_EQ(globalDrawing().factory.linesOf("setFloat"),
              Lines{std::string("setFloat n10.radius ") + c.radius});
}

// The angle is sector * pi / 4, y is r / 10, z is (pad - 30) * 4 / 10 and the sphere's radius is
// twice the energy. For sector 7 and pad 59 this gives 5.497787, 4.99, 11.6 and 2.2.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotterHitValues,
    ::testing::Values(
        HitCase{"Sector2Pad30", 2, 30, 25.0, 0.5, "1.57079637", "0 2.5 0", "1"},
        // float arithmetic: angle 3.92699099; whole-number division: (7-30)*4/10 = -9
        HitCase{"Sector5Pad7", 5, 7, 33.7, 0.3, "3.92699075", "0 3.36999989 -9.19999981", "0.600000024"},
        HitCase{"Sector7Pad59", 7, 59, 49.9, 1.1, "5.497787", "0 4.98999977 11.6000004", "2.20000005"},
        HitCase{"Sector0Pad0", 0, 0, 50.0, 0.0, "0", "0 5 -12", "0"},
        // an unmapped pad is drawn where the formula puts it
        HitCase{"UnmappedPad", 3, -1, 12.3, 0.7, "2.3561945", "0 1.23000002 -12.3999996", "1.39999998"}),
    [](const ::testing::TestParamInfo<HitCase>& info) { return std::string(info.param.name); });

struct TrackCase {
    const char* name;
    double z0, slope;
    short startSector;
    double zEnd;
    const char* rotation;
    const char* points;
};

void PrintTo(const TrackCase& c, std::ostream* os) { *os << c.name; }

class PlotterTrackValues : public PlotterFixture, public ::testing::WithParamInterface<TrackCase> {};

TEST_P(PlotterTrackValues, RunsTheLineFromTheVertexToTheOuterEnd) {
    const TrackCase& c = GetParam();
    init();
    drawDetector();
    factoryLog().clear();
    TestEvent event;
    // An event without hits is not drawn at all, so the track needs one hit beside it.
    event.addHit(0, 30, 20.0, 0.5);
    event.addTrack(c.z0, c.slope, c.startSector, c.zEnd);
    event.attachHitColumns();
    event.attachTrackColumns();
    send(event);
    const Lines rotations = globalDrawing().factory.linesOf("setRotation");
    // The hit turns first and the track second. The count is asserted because the next line reads
    // index 1.
    ASSERT_EQ(rotations.size(), 2u);
    EXPECT_EQ(rotations[1], std::string("setRotation n12.rotation 0 0 1 ") + c.rotation);
    EXPECT_EQ(globalDrawing().factory.linesOf("setPoints"),
              Lines{std::string("setPoints n14.points 0 2: ") + c.points});
}

// The angle is startSector * 3.141 / 4, the ends lie at z0 / 10 and zEnd / 10, and the outer
// radius is slope * (zEnd - z0) / 10. For sector 7 that is 0.13 * (113.9 + 13.7) / 10 = 1.6588. A
// negative slope gives a negative radius, which is passed on as it is.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotterTrackValues,
    ::testing::Values(TrackCase{"FromSector2", -15.0, 0.25, 2, 105.0, "1.57050002", "0 0 -1.5 0 3 10.5"},
                      // float arithmetic: outer radius 1.65879989
                      TrackCase{"FromSector7", -13.7, 0.13, 7, 113.9, "5.49674988",
                                "0 0 -1.37 0 1.65880001 11.3900003"},
                      TrackCase{"FallingFromSector0", 7.9, -0.17, 0, 87.1, "0",
                                "0 0 0.790000021 0 -1.34640002 8.71000004"}),
    [](const ::testing::TestParamInfo<TrackCase>& info) { return std::string(info.param.name); });

TEST_F(PlotterEvent, DrawsEveryHitAndTrackInOrderUnderTheEventRoot) {
    init();
    drawDetector();
    factoryLog().clear();
    TestEvent event;
    for (short i = 0; i < 5; ++i) event.addHit(i, static_cast<short>(10 + i), 20.0 + i, 0.5);
    for (short j = 0; j < 3; ++j) event.addTrack(-10.0 * j, 0.1, j, 100.0);
    event.attachHitColumns();
    event.attachTrackColumns();
    send(event);
    const Lines vectors = globalDrawing().factory.linesOf("setVector");
    ASSERT_EQ(vectors.size(), 5u);
    // With five nodes for each hit from n6 on, the fifth hit starts at n26 and its translation is
    // n28. Its r of 24 gives 2.4 and its pad 14 gives (14 - 30) * 4 / 10 = -6.4.
    EXPECT_EQ(vectors[4], "setVector n28.translation 0 2.4000001 -6.4000001");
    EXPECT_EQ(globalDrawing().factory.linesOf("setPoints").size(), 3u);
    // five hit groups and three track groups, each added to the event root once
    EXPECT_EQ(globalDrawing().factory.linesOf("addChild n1").size(), 8u);
    EXPECT_EQ(factoryLog().front(), "beginUpdate");
    // The update is closed before the redraw is asked for, and both happen once for the whole
    // event, not once per hit or track.
    EXPECT_EQ(factoryLog()[factoryLog().size() - 2], "endUpdate");
    EXPECT_EQ(factoryLog().back(), "redraw");
}

TEST_F(PlotterEvent, AnEventWithoutHitsLeavesThePreviousDrawing) {
    init();
    drawDetector();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.addTrack(-15.0, 0.25, 2, 105.0);
    event.attachHitColumns();
    event.attachTrackColumns();
    send(event);
    const std::size_t drawn = factoryLog().size();

    // The vectors are emptied in place, so the same event object stays bound and only the lengths
    // change. The track is still there, yet without a hit it is not drawn again either.
    event.sector.clear();
    event.pad.clear();
    event.r.clear();
    event.energy.clear();
    EXPECT_EQ(send(event), "");
    EXPECT_EQ(factoryLog().size(), drawn);  // not even a cleared event root
}

TEST_F(PlotterEvent, NothingIsDrawnBeforeTheDetectorHasBuiltTheScene) {
    init();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.attachHitColumns();
    send(event);
    // Init asks for the factory but builds no node. The event root comes from the detector
    // drawing, so that has to happen before the first event to be seen.
    EXPECT_TRUE(factoryLog().empty());
}

TEST_F(PlotterEvent, AnEventWithoutTrackColumnsDrawsItsHitsOnly) {
    init();
    drawDetector();
    factoryLog().clear();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.attachHitColumns();
    // Each missing track column is reported by its look-up, but the display adds no complaint of
    // its own and goes on with the hits.
    EXPECT_EQ(send(event),
              "FlowProperty z0 not found.\nFlowProperty slope not found.\nFlowProperty StartSec not found.\n"
              "FlowProperty zEnd not found.\n");
    EXPECT_EQ(globalDrawing().factory.linesOf("newSphere").size(), 1u);
    EXPECT_TRUE(globalDrawing().factory.linesOf("newLineSet").empty());
}

// Binding: set-up passes and Reset bind anew and draw nothing.
class PlotterBinding : public PlotterFixture {
protected:
    // Neither event is sent here, so each test decides for itself which send binds the columns.
    void SetUp() override {
        PlotterFixture::SetUp();
        init();
        drawDetector();
        first.addHit(1, 10, 20.0, 0.5);
        first.addTrack(-10.0, 0.2, 1, 90.0);
        first.attachHitColumns();
        first.attachTrackColumns();
        second.addHit(6, 50, 40.0, 1.0);
        second.addTrack(5.0, 0.3, 6, 110.0);
        second.attachHitColumns();
        second.attachTrackColumns();
    }

    // Points first's columns at the vectors of second, as a converter that
    // replaced its columns would.
    void repointColumnsOfFirst() {
        // Only the data pointers change. The event object and the column types stay the same, so
        // the new vectors show up only if the plotter looks the columns up again.
        for (const char* column : {"Sector", "Pad", "r", "Energy", "z0", "slope", "StartSec", "zEnd"})
            first.event[column].data = second.event[column].data;
    }

    // The translation of the one hit drawn last.
    std::string lastTranslation() {
        const Lines vectors = globalDrawing().factory.linesOf("setVector");
        // The search starts at position 10, behind the space after "setVector", and so finds the
        // space after the node's field name. What follows is the three coordinates without the
        // node number, which differs between tests.
        return vectors.empty() ? "" : vectors.back().substr(vectors.back().find(' ', 10) + 1);
    }

    // These are members and not locals of a helper, because the events point at the vectors inside
    // them, which have to stay valid while the plotter is bound.
    TestEvent first, second;
};

// Pad 10 at r = 20 gives y = 2 and z = (10 - 30) * 4 / 10 = -8, and pad 50 at r = 40 gives 4 and
// 8. The two hits are thus told apart by their translation alone.
const char* const kFirstHit = "0 2 -8";
const char* const kSecondHit = "0 4 8";

TEST_F(PlotterBinding, ASetUpPassOnlyBinds) {
    const std::size_t before = factoryLog().size();
    EXPECT_EQ(send(first, true), "");
    EXPECT_EQ(factoryLog().size(), before);
    send(first);
    EXPECT_EQ(lastTranslation(), kFirstHit);
}

// Binding goes by the event object, so sending it again does not look at its columns. Whoever
// replaces the vectors of a known event needs a set-up pass or Reset before the change is seen.
TEST_F(PlotterBinding, TheSameObjectIsReadThroughTheBoundColumns) {
    send(first);
    repointColumnsOfFirst();
    send(first);
    EXPECT_EQ(lastTranslation(), kFirstHit);
}

// The order of the three sends matters: the set-up pass after the change picks up the new vectors,
// and the last send draws from them.
TEST_F(PlotterBinding, ASetUpPassBindsTheColumnsAnew) {
    send(first);
    repointColumnsOfFirst();
    send(first, true);
    send(first);
    EXPECT_EQ(lastTranslation(), kSecondHit);
}

TEST_F(PlotterBinding, ResetBindsAnewWithTheNextEventAndDrawsNothing) {
    send(first);
    repointColumnsOfFirst();
    const std::size_t before = factoryLog().size();
    plotter.Reset();
    // Reset only drops the binding. The scene on display stays until the next event replaces it.
    EXPECT_EQ(factoryLog().size(), before);
    send(first);
    EXPECT_EQ(lastTranslation(), kSecondHit);
}

TEST_F(PlotterBinding, AnotherEventObjectIsReadThroughItsOwnColumns) {
    send(first);
    send(second);
    EXPECT_EQ(lastTranslation(), kSecondHit);
}

// The failed look-ups leave the pointers to the track vectors of first in place, so the next
// drawing combines the new hit with the old track. Those vectors must therefore still exist when
// hitsOnly is drawn.
TEST_F(PlotterBinding, TrackColumnsThatAreNotFoundKeepTheirBinding) {
    send(first);
    TestEvent hitsOnly;
    hitsOnly.addHit(6, 50, 40.0, 1.0);
    hitsOnly.attachHitColumns();
    send(hitsOnly, true);
    factoryLog().clear();
    send(hitsOnly);
    // the track of the first event, from the vectors still bound
    const Lines points = globalDrawing().factory.linesOf("setPoints");
    ASSERT_EQ(points.size(), 1u);
    // The text is cut at the colon to leave out the node number. The points follow from z0 = -10,
    // slope 0.2 and zEnd = 90: -1, 0.2 * 100 / 10 = 2, and 9.
    EXPECT_EQ(points[0].substr(points[0].find(':')), ": 0 0 -1 0 2 9");
}

// Columns that cannot be read draw nothing, and say why.
struct BadColumnCase {
    const char* what;
    const char* column;
    pf_type type;  // PF_NONE with no data: removed
    // Chooses between a vector of floats and a null pointer as the column's data.
    bool withData;
    const char* message;
};

void PrintTo(const BadColumnCase& c, std::ostream* os) { *os << c.what; }

class PlotterBadColumns : public PlotterFixture, public ::testing::WithParamInterface<BadColumnCase> {};

TEST_P(PlotterBadColumns, DrawNothingAndSayWhy) {
    const BadColumnCase& c = GetParam();
    init();
    drawDetector();
    factoryLog().clear();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.attachHitColumns();
    // The track columns are attached, though empty, so that no message about them mixes with the
    // one expected for the spoiled hit column.
    event.attachTrackColumns();
    std::vector<float> floats(1, 1.0f);
    if (c.type == PF_NONE && !c.withData)
        event.event.erase(c.column);
    else
        event.event[c.column] = FlowProperty(c.type, FlowBinning(), c.withData ? &floats : nullptr);
    EXPECT_EQ(send(event), c.message);
    // The hit columns are checked before the update begins, so a bad one leaves even the previous
    // event's drawing uncleared.
    EXPECT_TRUE(factoryLog().empty());
}

// The three cases are a column that is absent, one with the wrong type and data present, and one
// with the right type but a null pointer. Each has its own message.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlotterBadColumns,
    ::testing::Values(BadColumnCase{"Missing", "Energy", PF_NONE, false, "FlowProperty Energy not found.\n"},
                      BadColumnCase{"WrongType", "r", PF_VFLOAT, true,
                                    "display: \"r\" is vector<float>, expected vector<double>; not drawn.\n"},
                      BadColumnCase{"NoData", "Sector", PF_VSHORT, false,
                                    "display: \"Sector\" has no data; not drawn.\n"}),
    [](const ::testing::TestParamInfo<BadColumnCase>& info) { return std::string(info.param.what); });

TEST_F(PlotterEvent, ColumnsOfDifferentLengthsAreDrawnAsFarAsAllReach) {
    init();
    drawDetector();
    factoryLog().clear();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.addHit(3, 31, 26.0, 0.5);
    event.addTrack(-15.0, 0.25, 2, 105.0);
    event.addTrack(-5.0, 0.25, 3, 105.0);
    // Hits and tracks are cut separately, each to the shortest of its own columns: min(2, 1, 2, 2)
    // = 1 hit and min(2, 2, 2, 1) = 1 track. Reading by the length of Sector or z0 would run past
    // the end of Pad or zEnd.
    event.pad.pop_back();
    event.zEnd.pop_back();
    event.attachHitColumns();
    event.attachTrackColumns();
    EXPECT_EQ(
        send(event),
        "display: hit columns differ in length (Sector 2, Pad 1, r 2, Energy 2); drawing 1 hits.\n"
        "display: track columns differ in length (z0 2, slope 2, StartSec 2, zEnd 1); drawing 1 tracks.\n");
    EXPECT_EQ(globalDrawing().factory.linesOf("newSphere").size(), 1u);
    EXPECT_EQ(globalDrawing().factory.linesOf("newLineSet").size(), 1u);
}

TEST_F(PlotterEvent, AVertexColumnWithoutTheOtherTrackColumnsDrawsNoTrack) {
    init();
    drawDetector();
    factoryLog().clear();
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.addTrack(-15.0, 0.25, 2, 105.0);
    event.attachHitColumns();
    // Only z0 is attached. Unlike an event with no track column at all, this half-present set
    // earns a message of the display's own after the three look-up lines, while the hit is drawn
    // as usual.
    event.event["z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &event.z0);
    EXPECT_EQ(
        send(event),
        "FlowProperty slope not found.\nFlowProperty StartSec not found.\nFlowProperty zEnd not found.\n"
        "display: \"z0\" without \"slope\", \"StartSec\" or \"zEnd\"; tracks not drawn.\n");
    EXPECT_EQ(globalDrawing().factory.linesOf("newSphere").size(), 1u);
    EXPECT_TRUE(globalDrawing().factory.linesOf("newLineSet").empty());
}

}  // namespace
