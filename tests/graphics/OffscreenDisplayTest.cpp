// The display plug-in over the real Coin back end, rendering without any screen.
#include <Inventor/SoDB.h>
#include <Inventor/SoInput.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSphere.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "DisplayBackend.h"
#include "DisplayTestSupport.h"
#include "OffscreenDisplay.h"
#include "PFManager.h"
#include "PictureGuides.h"
#include "PlotterFactory.h"
#include "ZephorPlotter.h"

namespace {

namespace fs = std::filesystem;

struct Hit {
    short sector, pad;
    double r, energy;
};
struct Track {
    double z0, slope;
    short startSector;
    double zEnd;
};

// Where the drawing puts things: lengths over ten, 45 degrees per sector about the
// beam axis (z), pads centred on pad 30 with 4 length units each.
SbVec3f turned(double angle, double y, double z) {
    // Turns the point (0, y, z) about the z axis: angle 0 leaves it on +y, and 90 degrees takes it
    // to (-y, 0, z).
    return SbVec3f(static_cast<float>(-y * std::sin(angle)), static_cast<float>(y * std::cos(angle)),
                   static_cast<float>(z));
}
SbVec3f hitCentre(const Hit& hit) {
    // Sector 2, pad 45, r 40 gives 90 degrees, a distance of 4 and z = 15 * 0.4 = 6, so the centre
    // is at (-4, 0, 6).
    return turned(hit.sector * M_PI / 4.0, hit.r / 10.0, (hit.pad - 30) * 0.4);
}
SbVec3f trackPoint(const Track& track, double fraction) {
    // For z0 -100, slope 0.2, zEnd 100 and fraction 0.5, z is 0 and the distance from the axis is
    // 0.2 * 100 / 10 = 2, before the turn by the start sector.
    const double z = track.z0 + fraction * (track.zEnd - track.z0);
    return turned(track.startSector * M_PI / 4.0, track.slope * (z - track.z0) / 10.0, z / 10.0);
}

class OffscreenDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");  // as on a batch machine
        // The folder's constructor reports a failure just by an empty path, so it is checked
        // before any file goes there.
        ASSERT_FALSE(folder.path.empty());
        options.outputFolder = folder.path;
        options.width = 640;
        options.height = 480;
    }

    void TearDown() override {
        testing::internal::CaptureStdout();
        // The plotter goes before the backend, because it was set up with the Gui obtained from
        // that backend. What both print on the way is kept out of the test's output.
        plotter.reset();
        backend.reset();
        testing::internal::GetCapturedStdout();
    }

    // A test sets its options before this call, since the display is created from them here.
    void open() {
        std::string error;
        backend.reset(zephorCreateDisplay(&options, &error));
        ASSERT_NE(backend, nullptr) << error;
        // The order matters: the manager gets the Gui and the plotter gets the manager before Init
        // runs.
        manager.SetGui(backend->Gui());
        plotter = std::make_unique<ZephorPlotter>("display");
        plotter->SetManager(&manager);
        testing::internal::CaptureStdout();
        plotter->Init();
        // The manager was given neither plotevent nor plotDetector, and Init says so in exactly
        // these two lines.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "plotevent not found\nplotDetector not found\n");
        int yes = 1;
        // Switches the chamber's drawing on; a test that only calls open() and Finish() already
        // finds the chamber's file. The flag is passed by address and lives no longer than this
        // function.
        plotter->SetInput("drawDet", &yes);
    }

    // One whole event: its number is told first because the files are named by it, setting the
    // input draws it, and EndEvent closes it. A true result does not mean that a picture is on
    // disk yet; that is certain after Finish or waitForFiles.
    void draw(long long number, DrawnEvent& event) {
        backend->BeginEvent(number);
        plotter->SetInput("fevent", &event.event);
        EXPECT_TRUE(backend->EndEvent());
    }

    // A cast to a reference throws when the backend is of another kind, so there is no null to
    // test for.
    OffscreenDisplay& offscreen() { return dynamic_cast<OffscreenDisplay&>(*backend); }

    // Returned as a set because a directory is listed in no particular order.
    std::set<std::string> filesWritten() const {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path)) names.insert(entry.path().filename());
        return names;
    }

    ScratchFolder folder;
    DisplayOptions options;
    std::unique_ptr<DisplayBackend> backend;
    PFManager manager;
    std::unique_ptr<ZephorPlotter> plotter;
};

TEST_F(OffscreenDisplayTest, PaintsHitsYellowAndTracksRedWhereTheyBelong) {
    // The guides around the chamber make it smaller in the picture; the sizes below are the
    // chamber's own (the guides are tested on their own below).
    options.drawAxes = options.drawSectorNumbers = options.drawEventNumber = false;
    open();
    const std::vector<Hit> hits = {
        {0, 10, 30.0, 0.2}, {2, 45, 40.0, 0.2}, {5, 25, 20.0, 0.2}, {6, 55, 45.0, 0.2}};
    // The tracks start in sectors 1 and 4, where there is no hit, so the red and yellow checks
    // look at different parts of the chamber.
    const std::vector<Track> tracks = {{-100.0, 0.2, 1, 100.0}, {-50.0, 0.3, 4, 80.0}};
    DrawnEvent event;
    for (const Hit& h : hits) event.addHit(h.sector, h.pad, h.r, h.energy);
    for (const Track& t : tracks) event.addTrack(t.z0, t.slope, t.startSector, t.zEnd);
    draw(1, event);
    backend->Finish();  // pictures are compressed behind the run

    Picture picture;
    ASSERT_TRUE(picture.load(folder.path + "/event_000001.png"));
    ASSERT_EQ(picture.width, 640);
    ASSERT_EQ(picture.height, 480);

    const int kHitWindow = 4;
    std::vector<std::pair<int, int>> hitPixels;
    for (const Hit& hit : hits) {
        int column = 0, row = 0;
        ASSERT_TRUE(offscreen().pixelOf(hitCentre(hit), column, row));
        hitPixels.emplace_back(column, row);
        // The window is 9 by 9, that is 81 pixels, so more than 40 asks for about half of it to be
        // yellow; a slight misplacement passes, a wrong pad or sector does not.
        EXPECT_GT(picture.countAround(isYellow, column, row, kHitWindow), 40)
            << "sector " << hit.sector << " pad " << hit.pad << " at " << column << "," << row;
    }
    // Nothing yellow far from every hit.
    const int kFar = 40;
    int strayYellow = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (!isYellow(picture.at(x, y))) continue;
            bool near = false;
            // A pixel is near a hit when it is within 40 pixels both across and down, a square
            // around the centre.
            for (const auto& [cx, cy] : hitPixels)
                near = near || (std::abs(x - cx) < kFar && std::abs(y - cy) < kFar);
            if (!near) ++strayYellow;
        }
    EXPECT_EQ(strayYellow, 0);

    for (const Track& track : tracks)
        for (double fraction : {0.25, 0.5, 0.75}) {
            int column = 0, row = 0;
            ASSERT_TRUE(offscreen().pixelOf(trackPoint(track, fraction), column, row));
            // One red pixel among the 49 of the window is enough, because the line is thin and may
            // run a pixel beside the computed point.
            EXPECT_GT(picture.countAround(isRed, column, row, 3), 0)
                << "track from sector " << track.startSector << " at " << fraction << " of its length";
        }
    // A track is a thin line: far less red than a filled area.
    EXPECT_LT(picture.count(isRed), picture.width * picture.height / 50);
}

TEST_F(OffscreenDisplayTest, TheChamberAloneIsDrawnBeforeTheFirstEvent) {
    // No event is begun, so the one picture to load is the chamber's.
    open();
    backend->Finish();
    Picture picture;
    ASSERT_TRUE(picture.load(folder.path + "/detector.png"));
    EXPECT_EQ(picture.count(isYellow), 0);
    EXPECT_EQ(picture.count(isRed), 0);
    // Counts whatever is not pure black. For 640 by 480 the limit is 30720 pixels.
    const int drawn = picture.width * picture.height - picture.count(isBlank);
    EXPECT_GT(drawn, picture.width * picture.height / 10) << "the chamber fills a good part of the view";
    // The whole chamber is in view: the picture's border stays empty.
    int borderDrawn = 0;
    // Comparisons add up as 0 or 1. The corners are counted twice, which does not matter when the
    // sum must be 0.
    for (int x = 0; x < picture.width; ++x)
        borderDrawn += !isBlank(picture.at(x, 0)) + !isBlank(picture.at(x, picture.height - 1));
    for (int y = 0; y < picture.height; ++y)
        borderDrawn += !isBlank(picture.at(0, y)) + !isBlank(picture.at(picture.width - 1, y));
    EXPECT_EQ(borderDrawn, 0);
}

TEST_F(OffscreenDisplayTest, TheInventorFileHoldsTheSceneAsDrawn) {
    options.writePictures = false;
    options.writeInventor = true;
    open();
    DrawnEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.addHit(3, 12, 41.0, 0.25);
    event.addHit(4, 50, 33.0, 0.75);
    event.addTrack(-15.0, 0.25, 2, 105.0);
    draw(3, event);

    SoInput input;
    // Read straight after draw without Finish, so the Inventor file has to be complete when
    // EndEvent returns, unlike the pictures.
    ASSERT_TRUE(input.openFile((folder.path + "/event_000003.iv").c_str()));
    SoSeparator* scene = SoDB::readAll(&input);
    ASSERT_NE(scene, nullptr);
    // A freshly read node has a count of zero, and an action that refers to it and lets go would
    // delete it. This reference keeps the scene until the unref at the end.
    scene->ref();
    SoSearchAction search;
    search.setInterest(SoSearchAction::ALL);
    search.setType(SoSphere::getClassTypeId());
    search.apply(scene);
    // One sphere for each of the three hits, and none for the track.
    ASSERT_EQ(search.getPaths().getLength(), 3);
    auto* first = static_cast<SoSphere*>(search.getPaths()[0]->getTail());
    EXPECT_FLOAT_EQ(first->radius.getValue(), 1.0f);
    // reset puts the search back to its defaults, so both type and interest have to be set again
    // before the next one.
    search.reset();
    search.setType(SoLineSet::getClassTypeId());
    search.setInterest(SoSearchAction::ALL);
    search.apply(scene);
    EXPECT_EQ(search.getPaths().getLength(), 1);
    search.reset();
    search.setType(SoCoordinate3::getClassTypeId());
    // With FIRST the result is a single path from getPath, whereas ALL fills the list from
    // getPaths.
    search.setInterest(SoSearchAction::FIRST);
    search.apply(scene);
    ASSERT_NE(search.getPath(), nullptr);
    const SoMFVec3f& points = static_cast<SoCoordinate3*>(search.getPath()->getTail())->point;
    ASSERT_EQ(points.getNum(), 2);
    // The track's end: 0.25 * (105 + 15) / 10 = 3.0 away from the axis and 105 / 10 = 10.5 along
    // it. x is 0 although the track starts in sector 2, so the turn is not part of these points.
    EXPECT_EQ(points[1], SbVec3f(0.0f, 3.0f, 10.5f));
    search.reset();
    search.setType(SoPerspectiveCamera::getClassTypeId());
    search.setInterest(SoSearchAction::FIRST);
    search.apply(scene);
    EXPECT_NE(search.getPath(), nullptr) << "a viewer opens the file at the display's view";
    scene->unref();
}

// Files by event number; an event without hits leaves the drawing and writes nothing.
struct FilesCase {
    const char* name;
    bool pictures;
    bool inventor;
    std::set<std::string> files;
};

void PrintTo(const FilesCase& c, std::ostream* os) { *os << c.name; }

class OffscreenFiles : public OffscreenDisplayTest, public ::testing::WithParamInterface<FilesCase> {};

TEST_P(OffscreenFiles, AreNamedByEvent) {
    options.writePictures = GetParam().pictures;
    options.writeInventor = GetParam().inventor;
    open();
    DrawnEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    draw(7, event);
    event.clear();
    // The emptied event is still begun and ended like any other, and EndEvent must return true for
    // it; no expected list names event 8.
    draw(8, event);
    event.addHit(1, 20, 30.0, 0.5);
    // Numbers are padded to six digits, so 7 becomes 000007, and a seven-digit number is written
    // in full and not cut.
    draw(1234567, event);
    backend->Finish();
    // Compares the whole folder, so an unexpected extra file, such as a leftover temporary one,
    // fails as well.
    EXPECT_EQ(filesWritten(), GetParam().files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OffscreenFiles,
    ::testing::Values(
        FilesCase{"Pictures", true, false, {"detector.png", "event_000007.png", "event_1234567.png"}},
        FilesCase{"Inventor", false, true, {"detector.iv", "event_000007.iv", "event_1234567.iv"}},
        FilesCase{"Both",
                  true,
                  true,
                  {"detector.png", "detector.iv", "event_000007.png", "event_000007.iv", "event_1234567.png",
                   "event_1234567.iv"}},
        FilesCase{"Neither", false, false, {}}),
    [](const ::testing::TestParamInfo<FilesCase>& info) { return std::string(info.param.name); });

TEST_F(OffscreenDisplayTest, AFolderThatGoesAwayIsToldOnceAndCountedAtTheEnd) {
    open();
    // The chamber's picture must be finished before the folder goes; otherwise its failure would
    // be the one that is told first and would add to the count.
    offscreen().waitForFiles();  // the chamber's picture
    fs::remove_all(folder.path);
    DrawnEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    testing::internal::CaptureStderr();
    draw(1, event);
    draw(2, event);
    // Waits for the pictures still being written and then prints the total, so it has to be inside
    // the capture.
    backend->Finish();
    const std::string told = testing::internal::GetCapturedStderr();
    // Position 0 means that nothing was printed before the first failure. The second failure is
    // not named and shows just in the total of 2.
    EXPECT_EQ(told.find("zephor display: cannot write " + folder.path + "/event_000001.png"), 0u) << told;
    EXPECT_EQ(told.find("event_000002"), std::string::npos) << told;
    EXPECT_NE(told.find("2 files could not be written"), std::string::npos) << told;
}

struct RefusalCase {
    const char* name;
    const char* mode;
    const char* folder;
    int width;
    const char* reason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class DisplayRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(DisplayRefusal, GivesNoDisplayAndSaysWhy) {
    // Without this the window case would depend on whether the tests run on a desktop.
    unsetenv("DISPLAY");
    DisplayOptions options;
    options.mode = GetParam().mode;
    options.outputFolder = GetParam().folder;
    options.width = GetParam().width;
    std::string error;
    std::unique_ptr<DisplayBackend> display(zephorCreateDisplay(&options, &error));
    EXPECT_EQ(display, nullptr);
    // Looks at the start of the message, since further detail may follow the reason.
    EXPECT_EQ(error.rfind(GetParam().reason, 0), 0u) << error;
}

// The last case sets the width to 0 and leaves the height at its default, hence 0x600. /dev/null
// is not a folder, so none can be made below it, whoever runs the test.
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayRefusal,
    ::testing::Values(RefusalCase{"WindowWithoutDesktop", "window", ".", 800, "no DISPLAY is set"},
                      RefusalCase{"UnknownMode", "hologram", ".", 800,
                                  "display mode \"hologram\" is neither \"offscreen\" nor \"window\""},
                      RefusalCase{"FolderUnderAFile", "offscreen", "/dev/null/pictures", 800,
                                  "cannot make the output folder \"/dev/null/pictures\""},
                      RefusalCase{"NoWidth", "offscreen", ".", 0, "picture size 0x600"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Handles of the wrong kind are the caller's mistake: told, and the scene stays whole.
TEST(CoinPlotterFactory, RefusesHandlesOfTheWrongKind) {
    PlotterFactory* factory = Coin_createPlotterFactory();
    ASSERT_NE(factory, nullptr);
    PlotterMaterial material = factory->newMaterial();
    PlotterSphere sphere = factory->newSphere();
    PlotterCoordinates points = factory->newCoordinates();
    PlotterNode* group = factory->newGroup();
    factory->keep(group);
    // The group gets three children in all; the last check counts them to see that the refused
    // calls changed nothing.
    factory->addChild(group, material.node);
    factory->addChild(group, sphere.node);
    factory->addChild(group, points.node);
    const float xyz[3] = {1.0f, 2.0f, 3.0f};

    testing::internal::CaptureStderr();
    // Five wrong calls follow, and each must add one line in this order: a float for a colour
    // field, a colour for a float field, a child for a sphere, a negative start index, and no
    // field at all. The lines name the Coin type that was really behind the handle.
    factory->setFloat(material.color, 2.0f);
    factory->setColor(sphere.radius, 1.0f, 0.0f, 0.0f);
    factory->addChild(sphere.node, group);
    factory->setPoints(points.points, -1, 1, xyz);
    factory->setEnum(nullptr, 1);
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_EQ(told,
              "zephor display: setFloat on MFColor ignored\n"
              "zephor display: setColor on SFFloat ignored\n"
              "zephor display: addChild on Sphere ignored\n"
              "zephor display: setPoints from -1 for 1 points ignored\n"
              "zephor display: setEnum on no field ignored\n");
    // The handles are Coin nodes under another type, so they are cast back to look at the scene
    // directly. 1.0 is a sphere's default radius.
    EXPECT_FLOAT_EQ(reinterpret_cast<SoSphere*>(sphere.node)->radius.getValue(), 1.0f);
    EXPECT_EQ(reinterpret_cast<SoSeparator*>(group)->getNumChildren(), 3);
}

}  // namespace

namespace {

// Where the camera stands decides which way the chamber's axes run in the picture.
struct CameraCase {
    const char* name;
    // Direction from the chamber's centre towards the camera.
    float viewFrom[3];
    // Pixel steps from the centre to a point 10 units along +x, +y and +z: -1, 0 or +1 per axis
    // of the picture (column to the right, row downwards); 0 where the point stays on the centre.
    int beamColumn, beamRow;  // +z
    int upColumn, upRow;      // +y
};

void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

// Steps within the tolerance count as none: with a tolerance of 2, a step of 3 gives 1 and a step
// of -2 gives 0. This absorbs rounding to whole pixels.
int sign(int value, int tolerance) { return value > tolerance ? 1 : value < -tolerance ? -1 : 0; }

class CameraTest : public OffscreenDisplayTest, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraTest, LooksFromTheChosenSide) {
    const CameraCase& c = GetParam();
    // Copied before open(), which places the camera.
    std::copy(c.viewFrom, c.viewFrom + 3, options.viewFrom);
    open();
    int centreColumn = 0, centreRow = 0, column = 0, row = 0;
    // The centre's pixel is the reference; the signs below come from differences to it and do not
    // depend on the picture's size.
    ASSERT_TRUE(offscreen().pixelOf(SbVec3f(0.0f, 0.0f, 0.0f), centreColumn, centreRow));
    constexpr int kTolerance = 2;  // pixels
    ASSERT_TRUE(offscreen().pixelOf(SbVec3f(0.0f, 0.0f, 10.0f), column, row));
    EXPECT_EQ(sign(column - centreColumn, kTolerance), c.beamColumn) << "beam axis, column";
    EXPECT_EQ(sign(row - centreRow, kTolerance), c.beamRow) << "beam axis, row";
    ASSERT_TRUE(offscreen().pixelOf(SbVec3f(0.0f, 4.0f, 0.0f), column, row));
    EXPECT_EQ(sign(column - centreColumn, kTolerance), c.upColumn) << "vertical, column";
    EXPECT_EQ(sign(row - centreRow, kTolerance), c.upRow) << "vertical, row";
}

// From -x with y upwards, +z runs to the right (1) and +y goes up, where row numbers fall (-1).
// From -z the beam axis points along the view and stays on the centre; from above the same happens
// to the y axis.
INSTANTIATE_TEST_SUITE_P(Views, CameraTest,
                         ::testing::Values(CameraCase{"Side", {-1.0f, 0.0f, 0.0f}, 1, 0, 0, -1},
                                           CameraCase{"End", {0.0f, 0.0f, -1.0f}, 0, 0, 0, -1},
                                           CameraCase{"Top", {0.0f, 1.0f, 0.0f}, 1, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<CameraCase>& info) {
                             return std::string(info.param.name);
                         });

// The guides' texts (scale numbers and names, sector numbers) must each stay readable from every
// side: no drawn box covers or touches another, seen from the named views, the default one, and
// from between them (azimuth and elevation in degrees, as a chain's [display] gives them).
struct ReadableCase {
    const char* name;
    double azimuth, elevation;  // unused when fromDefault
    bool fromDefault;
};

void PrintTo(const ReadableCase& c, std::ostream* os) { *os << c.name; }

class GuideTexts : public OffscreenDisplayTest, public ::testing::WithParamInterface<ReadableCase> {};

TEST_P(GuideTexts, StandApartFromEachOther) {
    const ReadableCase& c = GetParam();
    // For the default case viewFrom keeps the value that DisplayOptions starts with.
    if (!c.fromDefault) {
        // Angles become a direction: 0 and 0 give (-1, 0, 0), the side view; azimuth 90 gives (0,
        // 0, -1), the end view; elevation 90 gives (0, 1, 0), the top view, each up to rounding.
        const double a = c.azimuth * M_PI / 180.0, e = c.elevation * M_PI / 180.0;
        options.viewFrom[0] = static_cast<float>(-std::cos(e) * std::cos(a));
        options.viewFrom[1] = static_cast<float>(std::sin(e));
        options.viewFrom[2] = static_cast<float>(-std::cos(e) * std::sin(a));
    }
    open();
    // The guides stand as soon as the display is open, so no event is drawn here.
    const std::vector<OffscreenDisplay::TextBox> boxes = offscreen().guideTextBoxes();
    std::vector<std::string> texts;
    for (const OffscreenDisplay::TextBox& box : boxes) texts.push_back(box.text);
    for (const char* expected : {"0", "7", "x [mm]", "y [mm]", "z [mm]"})
        EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << expected;
    for (const OffscreenDisplay::TextBox& box : boxes) {
        // Measured as drawn: a 12-pixel font, whole on the picture.
        EXPECT_GT(box.right - box.left, 3.0f) << box.text;
        EXPECT_GT(box.bottom - box.top, 6.0f) << box.text;
        EXPECT_LT(box.bottom - box.top, 30.0f) << box.text;
        EXPECT_GE(box.left, 0.0f) << box.text;
        EXPECT_LE(box.right, static_cast<float>(options.width)) << box.text;
        EXPECT_GE(box.top, 0.0f) << box.text;
        EXPECT_LE(box.bottom, static_cast<float>(options.height)) << box.text;
    }
    constexpr float kGap = 1.0f;  // pixels of dark between two texts
    // The inner loop starts after i, so a pair is compared once and a box is not compared with
    // itself.
    for (std::size_t i = 0; i < boxes.size(); ++i)
        for (std::size_t j = i + 1; j < boxes.size(); ++j) {
            const OffscreenDisplay::TextBox &a = boxes[i], &b = boxes[j];
            // Two boxes are apart when a gap of at least one pixel separates them in one
            // direction: right edge 100 and left edge 101 pass, 100 and 100.5 do not unless they
            // are clear of each other vertically.
            const bool apart = a.right + kGap <= b.left || b.right + kGap <= a.left ||
                               a.bottom + kGap <= b.top || b.bottom + kGap <= a.top;
            EXPECT_TRUE(apart) << "\"" << a.text << "\" at (" << a.left << ", " << a.top << ")-(" << a.right
                               << ", " << a.bottom << ") and \"" << b.text << "\" at (" << b.left << ", "
                               << b.top << ")-(" << b.right << ", " << b.bottom << ")";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Views, GuideTexts,
    ::testing::Values(ReadableCase{"Default", 0, 0, true}, ReadableCase{"Side", 0, 0, false},
                      ReadableCase{"End", 90, 0, false}, ReadableCase{"Top", 0, 90, false},
                      ReadableCase{"Azimuth30Elevation20", 30, 20, false},
                      ReadableCase{"Azimuth45Elevation30", 45, 30, false},
                      ReadableCase{"FromBehind", 200, 15, false}),
    [](const ::testing::TestParamInfo<ReadableCase>& info) { return std::string(info.param.name); });

// Events that the run passes over leave no picture and no trace in the next one's name.
TEST_F(OffscreenDisplayTest, SkippedEventsWriteNothing) {
    open();
    DrawnEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    // The plotter still receives the event after this call, so it is the backend that must leave
    // no file for it; there is no EndEvent for a skipped event.
    backend->SkipEvent(1);
    plotter->SetInput("fevent", &event.event);
    backend->SkipEvent(2);
    plotter->SetInput("fevent", &event.event);
    // The same display goes on to draw event 3, which shows that skipping does not disturb what
    // follows.
    draw(3, event);
    backend->Finish();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path))
        names.push_back(entry.path().filename().string());
    // Directory order is not defined, so the names are sorted before the comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"detector.png", "event_000003.png"}));
}

// The guides drawn around the event: each where it belongs in their own colour (see isGuide),
// and gone when its option is off.
struct GuideCase {
    const char* name;
    bool axes, sectorNumbers;
};

void PrintTo(const GuideCase& c, std::ostream* os) { *os << c.name; }

class PictureGuides : public OffscreenDisplayTest, public ::testing::WithParamInterface<GuideCase> {};

TEST_P(PictureGuides, StandWhereTheyBelongAndOnlyWhenAskedFor) {
    const GuideCase& c = GetParam();
    options.drawAxes = c.axes;
    options.drawSectorNumbers = c.sectorNumbers;
    // With the number off, guide-coloured pixels can come just from the scales and the sector
    // numbers that the case switches.
    options.drawEventNumber = false;
    open();
    backend->Finish();
    Picture picture;
    ASSERT_TRUE(picture.load(folder.path + "/detector.png"));
    // A tick, the scale through it and the tick's number.
    const int kAroundTick = 12;
    // Walks the same tick positions that the drawing code publishes, so the test follows a change
    // of range or step.
    for (picture_guides::Axis axis : {picture_guides::kX, picture_guides::kY, picture_guides::kZ})
        for (float mm = picture_guides::kFirstTickMm[axis]; mm <= picture_guides::kLastTickMm[axis];
             mm += picture_guides::kTickStepMm[axis]) {
            int column = 0, row = 0;
            ASSERT_TRUE(offscreen().pixelOf(picture_guides::tickPoint(axis, mm), column, row));
            const int found = picture.countAround(isGuide, column, row, kAroundTick);
            // Nothing is asserted without the scales, because a window around a tick may then
            // still catch part of a sector number.
            if (c.axes) {
                EXPECT_GT(found, 10) << "axis " << axis << " tick at " << mm << " mm";
            }
        }
    const int kAroundNumber = 8;
    // Eight sectors of 45 degrees fill the circle.
    for (int sector = 0; sector < 8; ++sector) {
        int column = 0, row = 0;
        // The camera frames the numbers it draws; one it does not draw may lie outside the picture.
        if (!offscreen().pixelOf(picture_guides::sectorNumberPoint(sector, options.viewFrom), column, row)) {
            EXPECT_FALSE(c.sectorNumbers) << "sector " << sector << " lies outside the picture";
            // Without a pixel there is no window to count in.
            continue;
        }
        const int found = picture.countAround(isGuide, column, row, kAroundNumber);
        if (c.sectorNumbers) {
            // A digit covers little of the 17 by 17 window, so a few pixels suffice.
            EXPECT_GT(found, 4) << "sector " << sector;
        }
    }
    if (!c.axes && !c.sectorNumbers) {
        // Also shows that the chamber itself has no pixel of the guide colour, on which the counts
        // above rely.
        EXPECT_EQ(picture.count(isGuide), 0);
    }
    // The chamber stays whole in view with its guides: the picture's border stays empty.
    int borderDrawn = 0;
    // Checked again with guides, since they reach beyond the chamber and the camera has to step
    // back for them.
    for (int x = 0; x < picture.width; ++x)
        borderDrawn += !isBlank(picture.at(x, 0)) + !isBlank(picture.at(x, picture.height - 1));
    for (int y = 0; y < picture.height; ++y)
        borderDrawn += !isBlank(picture.at(0, y)) + !isBlank(picture.at(picture.width - 1, y));
    EXPECT_EQ(borderDrawn, 0);
}

INSTANTIATE_TEST_SUITE_P(Options, PictureGuides,
                         ::testing::Values(GuideCase{"Axes", true, false},
                                           GuideCase{"SectorNumbers", false, true},
                                           GuideCase{"Both", true, true}, GuideCase{"Neither", false, false}),
                         [](const ::testing::TestParamInfo<GuideCase>& info) {
                             return std::string(info.param.name);
                         });

// The sector numbers stand at the end of the chamber nearer the camera, also seen along the beam.
TEST_F(OffscreenDisplayTest, SectorNumbersStandAtTheEndNearerTheCamera) {
    options.drawAxes = options.drawEventNumber = false;
    for (float z : {-1.0f, 1.0f}) {
        const float from[3] = {0.0f, 0.0f, z};
        const SbVec3f point = picture_guides::sectorNumberPoint(0, from);
        // Multiplying by z folds both views into one check: seen from z = -1, a number at -13
        // gives 13, which is above 12.
        EXPECT_GT(point[2] * z, 12.0f) << "beyond the end at z " << (z > 0 ? "> 0" : "< 0");
        EXPECT_GT(point[1], 5.0f) << "outside the wall, above the beam axis for sector 0";
    }
    const float fromSide[3] = {-1.0f, 0.0f, 0.0f};
    const SbVec3f sector2 = picture_guides::sectorNumberPoint(2, fromSide);
    // This hit's centre is at (-4.5, 0, 0), so a number below -5 lies on the same side and further
    // out.
    const Hit hit{2, 30, 45.0, 0.5};
    EXPECT_LT(sector2[0], -5.0f) << "turned as sector 2's hits are: toward " << hitCentre(hit)[0];
    // The cosine of 90 degrees is not exactly 0 in floating point, hence the tolerance.
    EXPECT_NEAR(sector2[1], 0.0f, 1e-5f);
}

struct EventNumberCase {
    const char* name;
    bool drawn;
};

void PrintTo(const EventNumberCase& c, std::ostream* os) { *os << c.name; }

class EventNumberInPicture : public OffscreenDisplayTest,
                             public ::testing::WithParamInterface<EventNumberCase> {};

// The same event drawn as two numbers differs only where the number is written: the top left corner.
TEST_P(EventNumberInPicture, DiffersBetweenEventsOnlyInTheCorner) {
    options.drawAxes = options.drawSectorNumbers = false;
    options.drawEventNumber = GetParam().drawn;
    open();
    DrawnEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.addTrack(-15.0, 0.25, 2, 105.0);
    // The same event object is drawn three times, so the number is the one thing that changes
    // between the pictures.
    draw(7, event);
    draw(8, event);
    draw(1234567, event);
    backend->Finish();
    Picture seven, eight, large, chamber;
    ASSERT_TRUE(seven.load(folder.path + "/event_000007.png"));
    ASSERT_TRUE(eight.load(folder.path + "/event_000008.png"));
    ASSERT_TRUE(large.load(folder.path + "/event_1234567.png"));
    ASSERT_TRUE(chamber.load(folder.path + "/detector.png"));
    // For 640 by 480 the corner is 213 columns wide and 60 rows high.
    const int cornerRight = options.width / 3, cornerBottom = options.height / 8;
    // Counts pixels whose three bytes differ, either inside the corner or outside it as inCorner
    // says. Both pictures come from one display and have the same size, so a's bounds serve for b.
    auto differences = [&](const Picture& a, const Picture& b, bool inCorner) {
        int found = 0;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x)
                if ((x < cornerRight && y < cornerBottom) == inCorner &&
                    !std::equal(a.at(x, y), a.at(x, y) + 3, b.at(x, y)))
                    ++found;
        return found;
    };
    // Also shows that drawing an event again leaves nothing of the one before it.
    EXPECT_EQ(differences(seven, eight, false), 0);
    EXPECT_EQ(differences(seven, large, false), 0);
    // The chamber's picture before the first event carries no number.
    EXPECT_EQ(chamber.count(isGuide, 0, 0, cornerRight, cornerBottom), 0);
    if (GetParam().drawn) {
        // Between 7 and 8 a single digit changes, while 1234567 adds six more, so the second
        // difference must be the larger.
        EXPECT_GT(differences(seven, eight, true), 0);
        EXPECT_GT(differences(seven, large, true), differences(seven, eight, true))
            << "more digits, more ink";
        EXPECT_GT(seven.count(isGuide, 0, 0, cornerRight, cornerBottom), 20);
    } else {
        // Without the number the pictures are equal in the corner too, and with the other guides
        // off no guide colour is left anywhere.
        EXPECT_EQ(differences(seven, eight, true), 0);
        EXPECT_EQ(seven.count(isGuide), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Options, EventNumberInPicture,
                         ::testing::Values(EventNumberCase{"Drawn", true},
                                           EventNumberCase{"NotDrawn", false}),
                         [](const ::testing::TestParamInfo<EventNumberCase>& info) {
                             return std::string(info.param.name);
                         });

TEST(PictureGuideTexts, NameTheEvent) {
    // The label shows the plain number, without the zeros that pad the file names.
    EXPECT_EQ(picture_guides::eventLabel(42), "Event 42");
    EXPECT_EQ(picture_guides::eventLabel(1234567), "Event 1234567");
}

}  // namespace
