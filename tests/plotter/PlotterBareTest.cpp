// The test program exports no graphics function: the display runs and draws nothing.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "PlotterFixture.h"

namespace {

using PlotterAlone = PlotterFixture;

TEST_F(PlotterAlone, FindsNothingAndDrawsNothingQuietly) {
    EXPECT_EQ(init(), "plotevent not found\nplotDetector not found\n");
    EXPECT_EQ(gui.log.back(), "show");  // Init went through to the look-ups
    testing::internal::CaptureStdout();
    drawDetector();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    TestEvent event;
    event.addHit(2, 30, 25.0, 0.5);
    event.addTrack(-15.0, 0.25, 2, 105.0);
    event.attachHitColumns();
    event.attachTrackColumns();
    EXPECT_EQ(send(event), "");
}

// A run without a display must not pay for graphics: loading the plug-in file
// brings in no scene, GUI or OpenGL library.
TEST(PlotterPluginFile, LoadsNoGraphicsLibrary) {
    void* library = dlopen(PLOTTER_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "newObject"), nullptr);
    std::ifstream maps("/proc/self/maps");
    std::stringstream loaded;
    loaded << maps.rdbuf();
    ASSERT_NE(loaded.str().find("ZephorPlotter.pfp"), std::string::npos);
    for (const char* graphics : {"libCoin", "libSoQt", "libQt5", "libGL", "libEGL", "libpng"})
        EXPECT_EQ(loaded.str().find(graphics), std::string::npos) << graphics << " was loaded";
    dlclose(library);
}

}  // namespace
