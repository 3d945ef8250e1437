// The display as a user meets it: the zephor program runs the example display chain on a machine
// without a screen, and every event becomes a picture with its hits and tracks in their colours.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "DisplayTestSupport.h"

namespace {

// What the run printed, for the message of a failed check.
std::string printed(const std::string& path) {
    // A file that cannot be opened gives an empty string: the insertion fails, but str() still
    // answers.
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(ProgramDisplayTest, TheExampleChainWithoutAScreenDrawsHitsAndTracksIntoPictures) {
    // The process number keeps test processes running at the same time out of each other's
    // folders.
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("zephor_display_program_" + std::to_string(getpid()));
    // Clears what an earlier process of the same number may have left, so that old pictures cannot
    // satisfy the checks below.
    std::filesystem::remove_all(folder);
    // The cd is needed because the chain is named relative to SOURCE_DIR. The output goes beside
    // the folder, not into it, because the shell opens that file before the program starts and the
    // folder has just been removed.
    const std::string command = "cd '" + std::string(SOURCE_DIR) +
                                "' && env -u DISPLAY -u ZEPHOR_GRAPHICS_LIBRARY '" + ZEPHOR_PROGRAM +
                                "' run examples/display.toml -n 2 -q --output '" + folder.string() + "' > '" +
                                folder.string() + ".out' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = printed(folder.string() + ".out");
    // std::system returns a wait status, not the exit code, hence the macros: on Linux an exit
    // code of 1 arrives as 256.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\nstatus " << status << ":\n" << output;
    for (const char* name : {"event_000001.png", "event_000002.png"}) {
        Picture picture;
        ASSERT_TRUE(picture.load((folder / name).string())) << name << "\n" << output;
        EXPECT_GT(picture.count(isYellow), 0) << name << ": the hits\n" << output;
        EXPECT_GT(picture.count(isRed), 0) << name << ": the tracks\n" << output;
    }
    // The run was limited to two events by -n 2, so a third picture would mean the limit was not
    // kept.
    EXPECT_FALSE(std::filesystem::exists(folder / "event_000003.png"));
    // Reached only if no ASSERT stopped the test, so a run that failed one leaves its pictures and
    // output to look at. The output file lies outside the folder and needs its own removal.
    std::filesystem::remove_all(folder);
    std::filesystem::remove(folder.string() + ".out");
}

// The guides are chosen in the chain's [display] table: on unless turned off.
struct GuideChoice {
    const char* name;
    // Inserted as it stands in front of the table's remaining lines, so each line in it must end
    // with a newline.
    const char* displayLines;  // in the example's [display] table, instead of its own guide lines
    bool guides;
};

void PrintTo(const GuideChoice& c, std::ostream* os) { *os << c.name; }

class ProgramGuides : public ::testing::TestWithParam<GuideChoice> {};

TEST_P(ProgramGuides, FollowTheChainsDisplayTable) {
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("zephor_display_guides_" + std::to_string(getpid()));
    std::filesystem::remove_all(folder);
    // Needed before the run, since both the chain file and the redirected output are written into
    // this folder.
    std::filesystem::create_directories(folder);
    std::ifstream example(std::string(SOURCE_DIR) + "/examples/display.toml");
    std::stringstream text;
    text << example.rdbuf();
    // The example's own guide lines go; the case's take their place.
    std::string chain;
    // rfind with position 0 tests whether the line starts with the key. Old lines have to go
    // because TOML does not allow a key twice in one table; getline strips the newline, so it is
    // put back.
    for (std::string line; std::getline(text, line);)
        if (line.rfind("axes =", 0) != 0 && line.rfind("sector_numbers =", 0) != 0 &&
            line.rfind("event_number =", 0) != 0)
            chain += line + "\n";
    const std::string table = "[display]\n";
    // Without this check a missing header would go unnoticed: npos plus the header's 10 characters
    // wraps round to 9, and the lines would land in the middle of other text.
    ASSERT_NE(chain.find(table), std::string::npos);
    // Directly after the header, the keys surely belong to [display]; at the end of the file they
    // would join whichever table comes last.
    chain.insert(chain.find(table) + table.size(), GetParam().displayLines);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the program reads it.
    std::ofstream((folder / "chain.toml").string()) << chain;
    const std::string command = "env -u DISPLAY -u ZEPHOR_GRAPHICS_LIBRARY '" + std::string(ZEPHOR_PROGRAM) +
                                "' run '" + (folder / "chain.toml").string() + "' -n 1 -q --output '" +
                                (folder / "pictures").string() + "' > '" + (folder / "run.out").string() +
                                "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = printed((folder / "run.out").string());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command << "\nstatus " << status << ":\n" << output;
    Picture picture;
    ASSERT_TRUE(picture.load((folder / "pictures" / "event_000001.png").string())) << output;
    // The corner is the left third of the top eighth: a picture of 1200 by 800 would give 400 and
    // 100.
    const int cornerRight = picture.width / 3, cornerBottom = picture.height / 8;
    if (GetParam().guides) {
        EXPECT_GT(picture.count(isGuide, 0, 0, cornerRight, cornerBottom), 20) << "the event's number";
        // Starts one row below the corner, so pixels of the event's number cannot make up for
        // missing scales; the top strip right of the corner is counted by neither check.
        EXPECT_GT(picture.count(isGuide, 0, cornerBottom + 1, picture.width - 1, picture.height - 1), 200)
            << "the scales and sector numbers";
    } else {
        EXPECT_EQ(picture.count(isGuide), 0);
    }
    // Checked in every case, so an empty picture cannot pass as one with its guides turned off.
    EXPECT_GT(picture.count(isYellow), 0) << "the hits, with or without guides";
    std::filesystem::remove_all(folder);
}

// The three guides are switched together, so these cases do not show that each key works on its
// own.
INSTANTIATE_TEST_SUITE_P(
    Chains, ProgramGuides,
    ::testing::Values(
        GuideChoice{"ByDefault", "", true},
        GuideChoice{"TurnedOn", "axes = true\nsector_numbers = true\nevent_number = true\n", true},
        GuideChoice{"TurnedOff", "axes = false\nsector_numbers = false\nevent_number = false\n", false}),
    [](const ::testing::TestParamInfo<GuideChoice>& info) { return std::string(info.param.name); });

}  // namespace
