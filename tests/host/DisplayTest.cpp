// The graphics library is loaded only for chains that show events; a stand-in
// library records how the host drives it.
#include <string>

#include "ProgramRun.h"

namespace {

// Appended to the chain files of these tests. src is given no inputs, so it sends its default
// number of events, which the display log shows to be three.
const std::string kChain =
    "[args]\nONX_ARGS = [\"zephor\", \"-x\"]\n"
    "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\n"
    "[[instance]]\nname = \"probe\"\nlibrary = \"TestProbe\"\n"
    "[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n";

class DisplayTest : public ProgramTest {
protected:
    ProgramResult runWithDisplay(const std::string& command, const std::string& extra = "") {
        // This text lands on a shell command line between env and the program, hence the quoted
        // paths. zephor() first unsets ZEPHOR_GRAPHICS_LIBRARY, and the assignment here then names
        // the fake library. The log lies in the test's own folder, where read() finds it.
        return zephor(command, std::string("ZEPHOR_GRAPHICS_LIBRARY='") + FAKE_DISPLAY_LIBRARY +
                                   "' FAKE_DISPLAY_LOG='" + path("display.log") + "' " + extra);
    }
};

TEST_F(DisplayTest, OpensBeforeInitDrivesEveryEventAndGoesAfterThePlugins) {
    // Only the width is given, so the log must show 640x600, with the default height.
    write("chain.toml", "[display]\nmode = \"window\"\nwidth = 640\npause = true\n" + kChain);
    const ProgramResult run = runWithDisplay("run chain.toml --output pictures");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesContaining(run.out, "probe: gui yes"), 1) << run.out;
    // The source is asked for a fourth event before it says it has none.
    EXPECT_EQ(read("display.log"),
              "create window 640x600 pictures=yes inventor=no pause=yes folder=pictures\n"
              "openGui probe zephor -x\n"
              "begin 1\nend 1\nbegin 2\nend 2\nbegin 3\nend 3\nbegin 4\n"
              "finish\nrelease\ndelete\n");
}

// Events passed over go through the chain, but the display neither shows nor waits for them;
// the event limit counts the events after them.
TEST_F(DisplayTest, SkippedEventsAreNotShownAndTheLimitCountsAfterThem) {
    write("chain.toml", "[display]\npause = true\n" + kChain);
    // Two events skipped and one counted towards the limit make three read. No "begin 4" follows,
    // because the limit ends the run first.
    const ProgramResult run = runWithDisplay("run chain.toml --skip 2 -n 1");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesContaining(run.err, "Events read: 3 in"), 1) << run.err;
    const std::string log = read("display.log");
    EXPECT_NE(log.find("openGui probe zephor -x\nskip 1\nskip 2\nbegin 3\nend 3\nfinish\n"),
              std::string::npos)
        << log;
}

TEST_F(DisplayTest, ClosingTheWindowEndsTheRunCleanly) {
#ifndef HAVE_SOURCES
    // GTEST_SKIP returns from the test, so in such a build the rest is compiled but not run.
    GTEST_SKIP() << "needs TextSink to show the events the probe saw";
#endif
    // The probe's text goes to standard output, so that the events it saw can be counted.
    write("chain.toml", "[display]\n" + kChain +
                            "[[instance]]\nname = \"sink\"\nlibrary = \"TextSink\"\n"
                            "[[connection]]\nfrom = \"probe:text\"\nto = \"sink:text\"\n");
    // The window closes at event 2: the probe has seen both events, the stages stop in the
    // ordinary way, and the status is 0.
    const ProgramResult run = runWithDisplay("run chain.toml", "FAKE_DISPLAY_CLOSE_AT=2");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesContaining(run.out, "probe saw"), 2) << run.out;
    EXPECT_EQ(linesContaining(run.err, "Events read: 2 in"), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "The display window was closed"), 1) << run.err;
    EXPECT_EQ(linesContaining(run.out, "src stopped"), 1);
    EXPECT_EQ(read("display.log").find("begin 3"), std::string::npos);
}

TEST_F(DisplayTest, CheckOpensTheDisplayOffScreenWritingNothing) {
    write("chain.toml", "[display]\nmode = \"window\"\ninventor = true\n" + kChain);
    const ProgramResult run = runWithDisplay("check chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    // check overrides the window and inventor settings. With no events there is no begin, end or
    // finish, yet release and delete still come.
    EXPECT_EQ(read("display.log"),
              "create offscreen 800x600 pictures=no inventor=no pause=no folder=.\n"
              "openGui probe zephor -x\nrelease\ndelete\n");
}

TEST_F(DisplayTest, ADisplayPluginAloneAsksForTheDisplay) {
    // There is no [display] table, and view is connected to nothing: naming its library is enough
    // to bring up the display.
    write("chain.toml", kChain + "[[instance]]\nname = \"view\"\nlibrary = \"" + FAKE_PLOTTER_FILE + "\"\n");
    const ProgramResult run = runWithDisplay("run chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    // rfind from position 0 can match only at the start, so this tests what the log begins with.
    EXPECT_EQ(read("display.log").rfind("create offscreen 800x600 pictures=yes", 0), 0u)
        << read("display.log");
}

TEST_F(DisplayTest, ChainsWithoutDisplayLoadNothingGraphical) {
    write("chain.toml", kChain);
    // The library variable is set even here, so the absent log shows that the host left the
    // library alone.
    const ProgramResult run = runWithDisplay("run chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesContaining(run.out, "probe: gui no"), 1);
    EXPECT_FALSE(std::filesystem::exists(path("display.log")));
}

struct DisplayProblem {
    std::string name;
    std::string environment;
    std::string message;
};

// GoogleTest finds this through the argument's type and prints the case name instead of the
// struct's bytes.
void PrintTo(const DisplayProblem& c, std::ostream* os) { *os << c.name; }

class DisplayProblemTest : public ProgramTest, public ::testing::WithParamInterface<DisplayProblem> {};

TEST_P(DisplayProblemTest, IsAConfigurationError) {
    // [display] stands on the first line, and the error must point there, hence chain.toml:1
    // below.
    write("chain.toml", "[display]\n" + kChain);
    const ProgramResult run = zephor("run chain.toml", GetParam().environment);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(linesContaining(run.err, "zephor: error: "), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "zephor: error: chain.toml:1: "), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, GetParam().message), 1) << run.err;
}

// The cases follow the order of loading: the file is not there, it lacks the factory function, or
// opening the display fails. The empty [display] table leaves the mode at its default, offscreen,
// which the last message quotes.
INSTANTIATE_TEST_SUITE_P(
    Loading, DisplayProblemTest,
    ::testing::Values(
        DisplayProblem{"LibraryMissing", "ZEPHOR_GRAPHICS_LIBRARY=/nowhere/libzephor_graphics.so",
                       "the chain shows events, but the graphics library cannot be loaded: /nowhere/"},
        DisplayProblem{"NotTheGraphicsLibrary",
                       std::string("ZEPHOR_GRAPHICS_LIBRARY=") + TEST_PLUGIN_DIR + "/TestProbe.pfp",
                       "does not export zephorCreateDisplay"},
        DisplayProblem{
            "CannotOpen",
            std::string("ZEPHOR_GRAPHICS_LIBRARY=") + FAKE_DISPLAY_LIBRARY + " FAKE_DISPLAY_FAIL=1",
            "cannot open the display (mode \"offscreen\"): no screen here"}),
    [](const ::testing::TestParamInfo<DisplayProblem>& info) { return info.param.name; });

}  // namespace
