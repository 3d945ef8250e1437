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
    return SbVec3f(static_cast<float>(-y * std::sin(angle)), static_cast<float>(y * std::cos(angle)),
                   static_cast<float>(z));
}
SbVec3f hitCentre(const Hit& hit) {
    return turned(hit.sector * M_PI / 4.0, hit.r / 10.0, (hit.pad - 30) * 0.4);
}
SbVec3f trackPoint(const Track& track, double fraction) {
    const double z = track.z0 + fraction * (track.zEnd - track.z0);
    return turned(track.startSector * M_PI / 4.0, track.slope * (z - track.z0) / 10.0, z / 10.0);
}

class OffscreenDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("DISPLAY");  // as on a batch machine
        ASSERT_FALSE(folder.path.empty());
        options.outputFolder = folder.path;
        options.width = 640;
        options.height = 480;
    }

    void TearDown() override {
        testing::internal::CaptureStdout();
        plotter.reset();
        backend.reset();
        testing::internal::GetCapturedStdout();
    }

    void open() {
        std::string error;
        backend.reset(zephorCreateDisplay(&options, &error));
        ASSERT_NE(backend, nullptr) << error;
        manager.SetGui(backend->Gui());
        plotter = std::make_unique<ZephorPlotter>("display");
        plotter->SetManager(&manager);
        testing::internal::CaptureStdout();
        plotter->Init();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "plotevent not found\nplotDetector not found\n");
        int yes = 1;
        plotter->SetInput("drawDet", &yes);
    }

    void draw(long long number, DrawnEvent& event) {
        backend->BeginEvent(number);
        plotter->SetInput("fevent", &event.event);
        EXPECT_TRUE(backend->EndEvent());
    }

    OffscreenDisplay& offscreen() { return dynamic_cast<OffscreenDisplay&>(*backend); }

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
    open();
    const std::vector<Hit> hits = {
        {0, 10, 30.0, 0.2}, {2, 45, 40.0, 0.2}, {5, 25, 20.0, 0.2}, {6, 55, 45.0, 0.2}};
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
            for (const auto& [cx, cy] : hitPixels)
                near = near || (std::abs(x - cx) < kFar && std::abs(y - cy) < kFar);
            if (!near) ++strayYellow;
        }
    EXPECT_EQ(strayYellow, 0);

    for (const Track& track : tracks)
        for (double fraction : {0.25, 0.5, 0.75}) {
            int column = 0, row = 0;
            ASSERT_TRUE(offscreen().pixelOf(trackPoint(track, fraction), column, row));
            EXPECT_GT(picture.countAround(isRed, column, row, 3), 0)
                << "track from sector " << track.startSector << " at " << fraction << " of its length";
        }
    // A track is a thin line: far less red than a filled area.
    EXPECT_LT(picture.count(isRed), picture.width * picture.height / 50);
}

TEST_F(OffscreenDisplayTest, TheChamberAloneIsDrawnBeforeTheFirstEvent) {
    open();
    backend->Finish();
    Picture picture;
    ASSERT_TRUE(picture.load(folder.path + "/detector.png"));
    EXPECT_EQ(picture.count(isYellow), 0);
    EXPECT_EQ(picture.count(isRed), 0);
    const int drawn = picture.width * picture.height - picture.count(isBlank);
    EXPECT_GT(drawn, picture.width * picture.height / 10) << "the chamber fills a good part of the view";
    // The whole chamber is in view: the picture's border stays empty.
    int borderDrawn = 0;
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
    ASSERT_TRUE(input.openFile((folder.path + "/event_000003.iv").c_str()));
    SoSeparator* scene = SoDB::readAll(&input);
    ASSERT_NE(scene, nullptr);
    scene->ref();
    SoSearchAction search;
    search.setInterest(SoSearchAction::ALL);
    search.setType(SoSphere::getClassTypeId());
    search.apply(scene);
    ASSERT_EQ(search.getPaths().getLength(), 3);
    auto* first = static_cast<SoSphere*>(search.getPaths()[0]->getTail());
    EXPECT_FLOAT_EQ(first->radius.getValue(), 1.0f);
    search.reset();
    search.setType(SoLineSet::getClassTypeId());
    search.setInterest(SoSearchAction::ALL);
    search.apply(scene);
    EXPECT_EQ(search.getPaths().getLength(), 1);
    search.reset();
    search.setType(SoCoordinate3::getClassTypeId());
    search.setInterest(SoSearchAction::FIRST);
    search.apply(scene);
    ASSERT_NE(search.getPath(), nullptr);
    const SoMFVec3f& points = static_cast<SoCoordinate3*>(search.getPath()->getTail())->point;
    ASSERT_EQ(points.getNum(), 2);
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
    draw(8, event);
    event.addHit(1, 20, 30.0, 0.5);
    draw(1234567, event);
    backend->Finish();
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
    offscreen().waitForFiles();  // the chamber's picture
    fs::remove_all(folder.path);
    DrawnEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    testing::internal::CaptureStderr();
    draw(1, event);
    draw(2, event);
    backend->Finish();
    const std::string told = testing::internal::GetCapturedStderr();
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
    unsetenv("DISPLAY");
    DisplayOptions options;
    options.mode = GetParam().mode;
    options.outputFolder = GetParam().folder;
    options.width = GetParam().width;
    std::string error;
    std::unique_ptr<DisplayBackend> display(zephorCreateDisplay(&options, &error));
    EXPECT_EQ(display, nullptr);
    EXPECT_EQ(error.rfind(GetParam().reason, 0), 0u) << error;
}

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
    factory->addChild(group, material.node);
    factory->addChild(group, sphere.node);
    factory->addChild(group, points.node);
    const float xyz[3] = {1.0f, 2.0f, 3.0f};

    testing::internal::CaptureStderr();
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
    EXPECT_FLOAT_EQ(reinterpret_cast<SoSphere*>(sphere.node)->radius.getValue(), 1.0f);
    EXPECT_EQ(reinterpret_cast<SoSeparator*>(group)->getNumChildren(), 3);
}

}  // namespace

namespace {

// Where the camera stands decides which way the chamber's axes run in the picture.
struct CameraCase {
    const char* name;
    float viewFrom[3];
    // Pixel steps from the centre to a point 10 units along +x, +y and +z: -1, 0 or +1 per axis
    // of the picture (column to the right, row downwards); 0 where the point stays on the centre.
    int beamColumn, beamRow;  // +z
    int upColumn, upRow;      // +y
};

void PrintTo(const CameraCase& c, std::ostream* os) { *os << c.name; }

int sign(int value, int tolerance) { return value > tolerance ? 1 : value < -tolerance ? -1 : 0; }

class CameraTest : public OffscreenDisplayTest, public ::testing::WithParamInterface<CameraCase> {};

TEST_P(CameraTest, LooksFromTheChosenSide) {
    const CameraCase& c = GetParam();
    std::copy(c.viewFrom, c.viewFrom + 3, options.viewFrom);
    open();
    int centreColumn = 0, centreRow = 0, column = 0, row = 0;
    ASSERT_TRUE(offscreen().pixelOf(SbVec3f(0.0f, 0.0f, 0.0f), centreColumn, centreRow));
    constexpr int kTolerance = 2;  // pixels
    ASSERT_TRUE(offscreen().pixelOf(SbVec3f(0.0f, 0.0f, 10.0f), column, row));
    EXPECT_EQ(sign(column - centreColumn, kTolerance), c.beamColumn) << "beam axis, column";
    EXPECT_EQ(sign(row - centreRow, kTolerance), c.beamRow) << "beam axis, row";
    ASSERT_TRUE(offscreen().pixelOf(SbVec3f(0.0f, 4.0f, 0.0f), column, row));
    EXPECT_EQ(sign(column - centreColumn, kTolerance), c.upColumn) << "vertical, column";
    EXPECT_EQ(sign(row - centreRow, kTolerance), c.upRow) << "vertical, row";
}

INSTANTIATE_TEST_SUITE_P(Views, CameraTest,
                         ::testing::Values(CameraCase{"Side", {-1.0f, 0.0f, 0.0f}, 1, 0, 0, -1},
                                           CameraCase{"End", {0.0f, 0.0f, -1.0f}, 0, 0, 0, -1},
                                           CameraCase{"Top", {0.0f, 1.0f, 0.0f}, 1, 0, 0, 0}),
                         [](const ::testing::TestParamInfo<CameraCase>& info) {
                             return std::string(info.param.name);
                         });

// Events that the run passes over leave no picture and no trace in the next one's name.
TEST_F(OffscreenDisplayTest, SkippedEventsWriteNothing) {
    open();
    DrawnEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    backend->SkipEvent(1);
    plotter->SetInput("fevent", &event.event);
    backend->SkipEvent(2);
    plotter->SetInput("fevent", &event.event);
    draw(3, event);
    backend->Finish();
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"detector.png", "event_000003.png"}));
}

}  // namespace
