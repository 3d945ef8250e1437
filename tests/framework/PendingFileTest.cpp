// A file takes its own name only when it is complete: under that name there is never a file cut
// short, whatever ends the run.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "EventSource.h"
#include "PFManager.h"
#include "PendingFile.h"

namespace {

namespace fs = std::filesystem;

class PendingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time out of each other's folder;
        // what an earlier process with the same id left there is removed first.
        folder = fs::path(::testing::TempDir()) / ("pending_file_" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override {
        // These arguments are static and outlive the test, so they are emptied here; otherwise one
        // test's run end or scratch setting would steer the next.
        PFManager::SetArgs(kRunEndKey, {});
        PFManager::SetArgs(kScratchOutputKey, {});
        fs::remove_all(folder);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }
    // The stream is a temporary and closes at the end of the statement, so the text is in the file
    // when put returns.
    static void put(const std::string& file, const std::string& text) { std::ofstream(file) << text; }
    static std::string read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Every file of the folder, with the temporary ones.
    std::size_t entries() const {
        // Directory iteration includes names that begin with a dot, so a leftover temporary file
        // would be counted.
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    fs::path folder;
};

TEST_F(PendingFileTest, IsWrittenBesideItsNameAndTakesItWhenKept) {
    PendingFile file;
    std::string error;
    // The folder deeper does not exist yet; Begin has to make it.
    ASSERT_TRUE(file.Begin(path("deeper/run.txt"), error)) << error;
    EXPECT_FALSE(file.Direct());
    EXPECT_EQ(fs::path(file.WritePath()).parent_path(), folder / "deeper");
    // With process id 4711 this is .run.txt.4711.part. Being in the same folder as the final name
    // keeps both on one file system, which a rename needs.
    EXPECT_EQ(fs::path(file.WritePath()).filename().string(),
              ".run.txt." + std::to_string(getpid()) + ".part");
    put(file.WritePath(), "whole");
    EXPECT_FALSE(fs::exists(path("deeper/run.txt"))) << "no file under its name while it is written";

    ASSERT_TRUE(file.Keep(error)) << error;
    EXPECT_EQ(read(path("deeper/run.txt")), "whole");
    // A single entry shows that the temporary file was renamed and not copied.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder / "deeper"), fs::directory_iterator()), 1);
}

struct EndCase {
    const char* name;
    const char* told;  // "" when the host told nothing
    bool written;      // the writer finished the file without error
    bool kept;
};

// GoogleTest finds this function by the argument's type and prints the case's name instead of its
// bytes.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class PendingFileEnd : public PendingFileTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(PendingFileEnd, IsKeptUnlessTheRunOrItsWriterFailed) {
    const EndCase& c = GetParam();
    // A file from before is in place, so the test can tell that a discarded run leaves it
    // untouched.
    put(path("run.txt"), "an earlier run's");
    PFManager::SetArgs(kRunEndKey,
                       c.told[0] != '\0' ? std::vector<std::string>{c.told} : std::vector<std::string>{});
    PendingFile file;
    std::string error;
    ASSERT_TRUE(file.Begin(path("run.txt"), error));
    put(file.WritePath(), "this run's");
    // Discarding a file is a normal outcome: Finish returns false and still leaves error empty.
    EXPECT_EQ(file.Finish(c.written, error), c.kept);
    EXPECT_EQ(error, "");
    EXPECT_EQ(read(path("run.txt")), c.kept ? "this run's" : "an earlier run's");
    EXPECT_EQ(entries(), 1u) << "the temporary file is gone either way";
}

// An interrupted run keeps its file just as a complete one does. A failed run discards a file that
// was written well, and a failed writer discards it although the run was complete.
INSTANTIATE_TEST_SUITE_P(RunEnds, PendingFileEnd,
                         ::testing::Values(EndCase{"NothingTold", "", true, true},
                                           EndCase{"Complete", "complete", true, true},
                                           EndCase{"Interrupted", "interrupted", true, true},
                                           EndCase{"RunFailed", "failed", true, false},
                                           EndCase{"WriterFailed", "complete", false, false}),
                         [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// Descriptors this process holds open.
std::size_t openDescriptors() {
    // The iterator itself holds a descriptor while it counts. That adds the same amount to each
    // call, so it cancels out when two counts are compared.
    return static_cast<std::size_t>(
        std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// A file sent to the disk while written keeps every byte and holds no descriptor once kept; a
// shard's file that is removed once joined is never sent (no descriptor is opened for it).
struct PushedRun {
    const char* name;
    const char* scratch;  // kScratchOutputKey's value, nullptr for a plain run
    bool sent;
};
class PendingFilePush : public PendingFileTest, public ::testing::WithParamInterface<PushedRun> {};

TEST_P(PendingFilePush, KeepsEveryByteAndNoDescriptor) {
    // Set before Begin, so that the file is begun under this setting.
    if (GetParam().scratch != nullptr) PFManager::SetArgs(kScratchOutputKey, {GetParam().scratch});
    const std::size_t before = openDescriptors();
    PendingFile file;
    std::string error;
    ASSERT_TRUE(file.Begin(path("big.txt"), error)) << error;
    std::string expected;
    {
        // The stream lives in its own block so that its descriptor is closed before the
        // descriptors are counted again.
        std::ofstream out(file.WritePath(), std::ios::binary);
        // 3 << 20 is 3145728 bytes. Five stretches with one mark each make 15728645 bytes, and the
        // differing marks reveal a stretch that was lost, doubled or swapped.
        const std::string stretch(3 << 20, 'x');
        for (char mark : {'a', 'b', 'c', 'd', 'e'}) {
            out << mark << stretch;
            expected += mark + stretch;
            // Moves the bytes from the stream's buffer to the system; without it PushWritten could
            // not reach them.
            out.flush();
            file.PushWritten();
        }
    }
    // A file that is sent to the disk has one descriptor of its own open until Keep closes it.
    EXPECT_EQ(openDescriptors(), before + (GetParam().sent ? 1 : 0));
    ASSERT_TRUE(file.Keep(error)) << error;
    EXPECT_EQ(openDescriptors(), before);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two texts of 15 MB.
    EXPECT_TRUE(read(path("big.txt")) == expected);
    EXPECT_FALSE(fs::exists(TemporaryNameOf(path("big.txt"))));
}

INSTANTIATE_TEST_SUITE_P(Runs, PendingFilePush,
                         ::testing::Values(PushedRun{"Plain", nullptr, true},
                                           PushedRun{"FirstShard", kScratchTakenOver, true},
                                           PushedRun{"OtherShard", kScratchRemoved, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PendingFileTest, AFileNeitherKeptNorDiscardedIsRemovedWithItsWriter) {
    // Kept outside the block, because the path is needed after the PendingFile has been destroyed.
    std::string written;
    {
        PendingFile file;
        std::string error;
        ASSERT_TRUE(file.Begin(path("run.txt"), error));
        written = file.WritePath();
        put(written, "half");
    }
    EXPECT_FALSE(fs::exists(written));
    EXPECT_EQ(entries(), 0u);
}

// What a second signal's handler calls: the files still being written go, the finished stay.
TEST_F(PendingFileTest, RemovingUnfinishedFilesLeavesFinishedOnes) {
    PendingFile finished, unfinished;
    std::string error;
    ASSERT_TRUE(finished.Begin(path("a.txt"), error));
    put(finished.WritePath(), "a");
    ASSERT_TRUE(finished.Keep(error));
    ASSERT_TRUE(unfinished.Begin(path("b.txt"), error));
    put(unfinished.WritePath(), "b, half");
    // Takes no argument, so the unfinished files have to be known to the whole process and not
    // just to their objects.
    RemoveUnfinishedFiles();
    EXPECT_EQ(read(path("a.txt")), "a");
    // The object still exists here; its destructor later runs with its file already gone.
    EXPECT_FALSE(fs::exists(unfinished.WritePath()));
    EXPECT_EQ(entries(), 1u);
}

// Renaming over a device or a pipe would replace it: such names are written in place.
TEST_F(PendingFileTest, ANameThatIsNoRegularFileIsWrittenInPlace) {
    for (const std::string name : {"/dev/null", "-"}) {
        PendingFile file;
        std::string error;
        ASSERT_TRUE(file.Begin(name, error));
        EXPECT_TRUE(file.Direct());
        // The name itself is the write path, so Keep has nothing to rename and just succeeds.
        EXPECT_EQ(file.WritePath(), name);
        EXPECT_TRUE(file.Keep(error)) << error;
    }
    // If a file had been renamed over the device, a regular file would stand here now.
    EXPECT_TRUE(fs::exists("/dev/null"));
    EXPECT_FALSE(fs::is_regular_file("/dev/null"));
}

// A folder holds names of at most 255 bytes; the temporary name of a long one must fit too.
TEST_F(PendingFileTest, ALongNameGetsATemporaryNameThatFits) {
    // The usual pattern adds two dots, the process id and .part: 250 + 7 + 4 digits makes 261
    // bytes, over the limit, so the name has to be shortened.
    const std::string name(250, 'n');
    PendingFile file;
    std::string error;
    ASSERT_TRUE(file.Begin(path(name), error));
    EXPECT_LE(fs::path(file.WritePath()).filename().string().size(), 255u);
    put(file.WritePath(), "long");
    ASSERT_TRUE(file.Keep(error)) << error;
    EXPECT_EQ(read(path(name)), "long");
}

TEST_F(PendingFileTest, AFolderThatCannotBeMadeIsSaid) {
    // A regular file takes the name that Begin needs for a folder, so the folder cannot be made.
    put(path("blocked"), "a file where a folder should be");
    PendingFile file;
    std::string error;
    EXPECT_FALSE(file.Begin(path("blocked/run.txt"), error));
    // rfind from position 0 compares just the start of the message; what follows the colon is the
    // system's own reason and may vary.
    EXPECT_EQ(error.rfind("cannot create folder " + path("blocked") + ": ", 0), 0u) << error;
}

}  // namespace
