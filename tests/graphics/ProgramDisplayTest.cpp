// The display as a user meets it: the zephor program runs the example display chain on a machine
// without a screen, and every event becomes a picture with its hits and tracks in their colours.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "DisplayTestSupport.h"

namespace {

TEST(ProgramDisplayTest, TheExampleChainWithoutAScreenDrawsHitsAndTracksIntoPictures) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("zephor_display_program_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    const std::string command = "cd '" + std::string(SOURCE_DIR) +
                                "' && env -u DISPLAY -u ZEPHOR_GRAPHICS_LIBRARY '" + ZEPHOR_PROGRAM +
                                "' run examples/display.toml -n 2 -q --output '" + folder.string() + "' > '" +
                                folder.string() + ".out' 2>&1";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    for (const char* name : {"event_000001.png", "event_000002.png"}) {
        Picture picture;
        ASSERT_TRUE(picture.load((folder / name).string())) << name;
        EXPECT_GT(picture.count(isYellow), 0) << name << ": the hits";
        EXPECT_GT(picture.count(isRed), 0) << name << ": the tracks";
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "event_000003.png"));
    std::filesystem::remove_all(folder);
    std::filesystem::remove(folder.string() + ".out");
}

}  // namespace
