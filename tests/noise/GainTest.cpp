/*
 * Checks how the noise stage fills its table of one gain per sector and pad, from random draws or
 * from a gain file, and how it multiplies hit energies by it. Each test gives a NoiseChain its
 * settings and then compares the gain table, gainsApplied(), the lines caught by printedBy() or
 * the energies of a sent event. Expected draws are rebuilt by seeding std::rand() with kSeed and
 * repeating the draws in the same order, so the order of calls after a seed matters. File tests
 * name their files after the running test, which keeps cases from sharing one.
 */
#include <fstream>
#include <sstream>

#include "NoiseFixture.h"

using namespace noise_test;

namespace {

// Works only inside a running test, since GoogleTest has no current test info elsewhere.
// Parameterized names contain slashes, which would be taken for folders: "Files/GainFileContent"
// becomes "Files_GainFileContent".
std::string tempPath(const std::string& leaf) {
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "_" + info->name() + "_" + leaf;
    for (char& c : name)
        if (c == '/') c = '_';
    return testing::TempDir() + name;
}

void writeFile(const std::string& path, const std::string& content) {
    // Replaces any earlier content. The stream closes on return, so the whole text is in the file
    // before a chain reads it.
    std::ofstream out(path);
    out << content;
}

std::vector<std::string> readLines(const std::string& path) {
    // A file that can't be opened gives an empty vector, so callers notice it by the line count.
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Every gain except those listed is exactly 1.0.
void expectGainsOneExcept(const ZephorNoise::GainTable& gains, const std::vector<Hit>& others) {
    for (int s = 0; s < chamber::kSectors; ++s) {
        for (int p = 0; p < chamber::kPadsPerSector; ++p) {
            double expected = 1.0;
            for (const Hit& h : others) {
                // The energy field of a Hit carries the expected gain here, and its last field is
                // ignored. If a channel is listed twice, the later entry counts.
                if (h.sector == s && h.pad == p) expected = h.energy;
            }
            // Compares doubles exactly, so a gain read from a file must be the very number its
            // literal in the test gives.
            EXPECT_EQ(gains[s][p], expected) << "sector " << s << " pad " << p;
        }
    }
}

// ---------------------------------------------------------------------------------------
// Random gains

struct RandomGainCase {
    const char* name;
    // The first is the spread of single pads. An optional second is the spread of the offsets
    // shared by the 30 pads of a half sector.
    std::vector<double> sigmas;
};

// GoogleTest finds this by argument type and shows the case's name in messages instead of the raw
// bytes of the struct.
void PrintTo(const RandomGainCase& c, std::ostream* os) { *os << c.name; }

class RandomGains : public testing::TestWithParam<RandomGainCase> {};

// Offsets first (one pair per sector), then one pool over sector 0-7 and pad 0-59.
TEST_P(RandomGains, FollowTheDocumentedDrawOrder) {
    const std::vector<double>& sigmas = GetParam().sigmas;
    NoiseChain chain;
    chain.setSigmaGain(sigmas);

    // Goes back to the seed so that the reference below repeats the numbers the chain has just
    // used.
    std::srand(kSeed);
    std::array<double, 16> offsets{};
    if (sigmas.size() == 2)
        for (int k = 0; k < 8; ++k) {
            // One pair serves one sector: the first number goes to pads 0-29, the second to pads
            // 30-59. Sector 3, pad 40 thus uses offsets[7].
            const auto pair = polarPair(sigmas[1]);
            offsets[2 * k] = pair[0];
            offsets[2 * k + 1] = pair[1];
        }
    // Created after the pairs, because the offsets take their numbers from the generator before
    // the pads do.
    ReferencePool pool(sigmas[0]);
    const auto& gains = chain.noise.gainTable();
    for (int s = 0; s < 8; ++s)
        for (int p = 0; p < 60; ++p) {
            // The sums are compared exactly, so the order of adding matters: 1 plus the pad's
            // number first, then the offset. Grouping them differently could change the last bit.
            double expected = 1.0 + pool.next();
            if (sigmas.size() == 2) expected += offsets[2 * s + (p < 30 ? 0 : 1)];
            ASSERT_EQ(gains[s][p], expected) << "sector " << s << " pad " << p;
        }
    EXPECT_TRUE(chain.noise.gainsApplied());
}

INSTANTIATE_TEST_SUITE_P(Sigmas, RandomGains,
                         testing::Values(RandomGainCase{"PadOnly", {0.05}},
                                         RandomGainCase{"PadAndPreamp", {0.05, 0.02}}),
                         [](const testing::TestParamInfo<RandomGainCase>& info) { return info.param.name; });

TEST(RandomGainsStatistics, SpreadAroundOneWithTheGivenSigma) {
    NoiseChain chain;
    const double sigma = 0.05;
    chain.setSigmaGain({sigma});
    double sum = 0.0, sumSquares = 0.0;
    for (const auto& sector : chain.noise.gainTable())
        for (double gain : sector) {
            sum += gain;
            sumSquares += (gain - 1.0) * (gain - 1.0);
        }
    // Eight sectors of 60 pads.
    const double n = 480.0;
    // Five standard errors: the mean of 480 draws, and the spread estimated from them.
    EXPECT_NEAR(sum / n, 1.0, 5.0 * sigma / std::sqrt(n));
    // The spread is taken around the nominal 1.0, not the sample mean, so the sum is divided by n
    // and not n - 1. The tolerance is about 0.008, which accepts values from roughly 0.042 to
    // 0.058; for the mean above it is about 0.011.
    EXPECT_NEAR(std::sqrt(sumSquares / n), sigma, 5.0 * sigma / std::sqrt(2.0 * n));
}

TEST(RandomGainsPreamps, HalvesOfASectorShareTheirOffset) {
    NoiseChain chain;
    chain.setSigmaGain({1e-9, 0.05});  // pad spread negligible beside the preamplifier offsets
    const auto& gains = chain.noise.gainTable();
    for (int s = 0; s < 8; ++s) {
        // Pads of one half differ only by their own spread of 1e-9, far below the 1e-7 allowed, so
        // a pad given the wrong half's offset stands out.
        for (int p = 1; p < 30; ++p) EXPECT_NEAR(gains[s][p], gains[s][0], 1e-7) << s << " " << p;
        for (int p = 31; p < 60; ++p) EXPECT_NEAR(gains[s][p], gains[s][30], 1e-7) << s << " " << p;
        // The two halves, and below the first halves of neighbouring sectors, must have offsets of
        // their own. With a spread of 0.05, two separate draws are very unlikely to come within
        // 1e-6 of each other.
        EXPECT_GT(std::fabs(gains[s][0] - gains[s][30]), 1e-6) << "sector " << s;
        if (s > 0) {
            EXPECT_GT(std::fabs(gains[s][0] - gains[s - 1][0]), 1e-6) << "sector " << s;
        }
    }
}

struct SwitchOffCase {
    const char* name;
    std::vector<double> sigmas;
    // With two sigmas the eight pairs, one per sector, are drawn even though the gains end up
    // switched off; with one sigma nothing is drawn.
    int pairsDrawn;  // preamplifier pairs drawn and dropped
};

void PrintTo(const SwitchOffCase& c, std::ostream* os) { *os << c.name; }

class GainsSwitchedOff : public testing::TestWithParam<SwitchOffCase> {};

TEST_P(GainsSwitchedOff, AllGainsOneAndEnergiesUntouched) {
    const SwitchOffCase& c = GetParam();
    NoiseChain chain;
    // Starts with gains active, so that the checks below show a real change and not the initial
    // state.
    chain.setSigmaGain({0.1});
    ASSERT_TRUE(chain.noise.gainsApplied());

    std::srand(kSeed);
    chain.setSigmaGain(c.sigmas);
    // The next number reveals how far the generator has moved. The same seed followed by
    // pairsDrawn pairs must lead to the same number; one draw more or less would shift it.
    const int nextRand = std::rand();
    std::srand(kSeed);
    // The values are dropped; only the numbers they use up matter.
    for (int k = 0; k < c.pairsDrawn; ++k) polarPair(1.0);
    EXPECT_EQ(nextRand, std::rand()) << "numbers drawn while switching off";

    EXPECT_FALSE(chain.noise.gainsApplied());
    expectGainsOneExcept(chain.noise.gainTable(), {});
    HitColumns columns({{2, 7, 3.5, 20.0}});
    // printedBy() is used here just to keep the stage's output out of the test log; its result is
    // ignored.
    printedBy([&] { chain.send(columns.event); });
    EXPECT_EQ(columns.energy[0], 3.5);
}

INSTANTIATE_TEST_SUITE_P(FirstSigmaNotPositive, GainsSwitchedOff,
                         testing::Values(SwitchOffCase{"Zero", {0.0}, 0},
                                         SwitchOffCase{"Negative", {-1.0}, 0},
                                         SwitchOffCase{"ZeroWithPreamp", {0.0, 0.02}, 8},
                                         SwitchOffCase{"NegativeWithPreamp", {-0.5, 0.02}, 8}),
                         [](const testing::TestParamInfo<SwitchOffCase>& info) { return info.param.name; });

TEST(RandomGainsInput, WithoutNumbersLeavesGainsAsTheyAre) {
    NoiseChain chain;
    chain.setSigmaGain({0.05});
    // A copy, since the comparison needs the table as it was before the second call. Unlike a
    // first sigma of zero, an empty list must neither reset the gains nor switch them off.
    const ZephorNoise::GainTable before = chain.noise.gainTable();
    const std::string printed = printedBy([&] { chain.setSigmaGain({}); });
    EXPECT_EQ(printed, "noise: sigma_gain needs one or two numbers, gains unchanged\n");
    EXPECT_EQ(chain.noise.gainTable(), before);
    EXPECT_TRUE(chain.noise.gainsApplied());
}

TEST(RandomGainsInput, MoreThanTwoNumbersActLikeTheFirstAlone) {
    NoiseChain three;
    const std::string printed = printedBy([&] { three.setSigmaGain({0.05, 0.02, 0.01}); });
    EXPECT_EQ(printed, "noise: sigma_gain takes one or two numbers, only the first is used\n");
    NoiseChain one;
    one.setSigmaGain({0.05});
    // Exact equality shows that the second number is ignored too: no preamplifier offsets are
    // drawn. It also needs both chains to start from the same generator state.
    EXPECT_EQ(three.noise.gainTable(), one.noise.gainTable());
}

TEST(RandomGainsApplied, EnergyTimesGainOfItsChannel) {
    NoiseChain chain;
    chain.setSigmaGain({0.2});
    const auto& gains = chain.noise.gainTable();
    // Hits outside the detector's channels keep their energy.
    HitColumns columns({{0, 0, 2.0, 20},
                        {7, 59, 3.0, 21},
                        {99, -1, 4.0, -1},
                        {3, 60, 5.0, 22},
                        {-1, 5, 6.0, 23},
                        {8, 0, 7.0, 24}});
    printedBy([&] { chain.send(columns.event); });
    // Computed as the same single product, so the energies can be compared without a tolerance.
    const std::vector<double> expected{gains[0][0] * 2.0, gains[7][59] * 3.0, 4.0, 5.0, 6.0, 7.0};
    EXPECT_EQ(columns.energy, expected);
}

// ---------------------------------------------------------------------------------------
// Gain files read

TEST(GainFileRead, CommentsAndOneDataLine) {
    const std::string path = tempPath("gains.dat");
    writeFile(path, "## relative gains\n# Sector\tPad\tMean\n3 17 1.2\n");
    NoiseChain chain;
    chain.setSigmaGain({0.1});  // reading replaces drawn gains
    const std::string printed = printedBy([&] { chain.setGainFile(path); });
    EXPECT_EQ(printed, "noise: relative gains set.\n");
    expectGainsOneExcept(chain.noise.gainTable(), {{3, 17, 1.2, 0}});
    EXPECT_TRUE(chain.noise.gainsApplied());

    HitColumns columns({{3, 17, 2.0, 20}, {3, 18, 2.0, 20}});
    printedBy([&] { chain.send(columns.event); });
    // Pad 18 isn't in the file, so its energy stays 2.0: reading clears the gains drawn before and
    // doesn't merely overwrite the listed channels.
    EXPECT_EQ(columns.energy, (std::vector<double>{1.2 * 2.0, 2.0}));
}

struct FileCase {
    const char* name;
    std::string content;
    std::vector<Hit> gains;  // sector, pad, gain (the other fields unused)
    std::string printed;     // with FILE standing for the path
};

void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

class GainFileContent : public testing::TestWithParam<FileCase> {};

TEST_P(GainFileContent, GivesTheseGainsAndLines) {
    const FileCase& c = GetParam();
    const std::string path = tempPath("gains.dat");
    writeFile(path, c.content);
    NoiseChain chain;
    std::string expected = c.printed;
    // Each search starts again from the beginning, so the path itself must not contain "FILE" in
    // capitals, or the loop would never end. Mind this when naming cases, since their names become
    // part of the path.
    for (std::size_t at; (at = expected.find("FILE")) != std::string::npos;) expected.replace(at, 4, path);
    EXPECT_EQ(printedBy([&] { chain.setGainFile(path); }), expected);
    expectGainsOneExcept(chain.noise.gainTable(), c.gains);
    // Holds for the empty file as well: gains count as applied after a successful read, even if
    // each of them is 1.0.
    EXPECT_TRUE(chain.noise.gainsApplied());
}

const std::string kLongComment = "#" + std::string(300, 'x') + "\n";

// A line without three numbers ends the reading but keeps the gains read so far, while a channel
// out of range is reported and skipped. Line numbers start at 1. In the long data line the
// trailing "9 9 9" is a trap: taken for a line of its own, it would report sector 9 as out of
// range. The 5000 blanks push the numbers past the first 4096 characters, so that line counts as
// having none.
INSTANTIATE_TEST_SUITE_P(
    Files, GainFileContent,
    testing::Values(
        FileCase{"Empty", "", {}, "noise: relative gains set.\n"},
        FileCase{"RestOfLineIgnored",
                 "1 2 0.5 trailing words\n4\t5\t1.5e+00\n",
                 {{1, 2, 0.5, 0}, {4, 5, 1.5, 0}},
                 "noise: relative gains set.\n"},
        FileCase{"LastLineWithoutNewline", "0 59 0.75", {{0, 59, 0.75, 0}}, "noise: relative gains set.\n"},
        FileCase{"LaterLineForSameChannelWins",
                 "2 2 0.5\n2 2 0.25\n",
                 {{2, 2, 0.25, 0}},
                 "noise: relative gains set.\n"},
        FileCase{"BlankLinesAndLongCommentsDoNotStopReading",
                 "\n# a\n\n" + kLongComment + "6 6 0.5\n",
                 {{6, 6, 0.5, 0}},
                 "noise: relative gains set.\n"},
        FileCase{"LongDataLineReadAndItsRestSkipped",
                 "1 2 0.5" + std::string(10000, ' ') + "9 9 9\n3 3 0.25\n",
                 {{1, 2, 0.5, 0}, {3, 3, 0.25, 0}},
                 "noise: relative gains set.\n"},
        FileCase{"HugeCommentLineSkippedWhole",
                 "#" + std::string(100000, '7') + "\n4 4 0.5\n",
                 {{4, 4, 0.5, 0}},
                 "noise: relative gains set.\n"},
        FileCase{"NumbersMustBeginWithinTheFirst4096Characters",
                 std::string(5000, ' ') + "1 1 0.5\n",
                 {},
                 "noise: gain file FILE line 1: no sector, pad and gain, rest of file ignored\n"
                 "noise: relative gains set.\n"},
        FileCase{"ReadingStopsAtALineWithoutThreeNumbers",
                 "1 1 0.5\n1 two 0.5\n2 2 0.5\n",
                 {{1, 1, 0.5, 0}},
                 "noise: gain file FILE line 2: no sector, pad and gain, rest of file ignored\n"
                 "noise: relative gains set.\n"},
        FileCase{"OutOfRangeChannelsSkipped",
                 "8 0 2\n0 60 2\n-1 3 2\n2 -1 2\n99 -1 2\n7 59 1.5\n",
                 {{7, 59, 1.5, 0}},
                 "noise: gain file FILE line 1: sector or pad out of range, skipped\n"
                 "noise: gain file FILE line 2: sector or pad out of range, skipped\n"
                 "noise: gain file FILE line 3: sector or pad out of range, skipped\n"
                 "noise: gain file FILE line 4: sector or pad out of range, skipped\n"
                 "noise: gain file FILE line 5: sector or pad out of range, skipped\n"
                 "noise: relative gains set.\n"}),
    [](const testing::TestParamInfo<FileCase>& info) { return info.param.name; });

// A file without line ends is read in bounded memory: its first line is no data line, and the
// reading stops there instead of growing a line without end.
TEST(GainFileRead, DeviceWithoutLineEndsStopsAtItsFirstLine) {
    NoiseChain chain;
    // The device delivers zero bytes without end, so this test would hang or run out of memory if
    // the reader waited for a line end.
    EXPECT_EQ(printedBy([&] { chain.setGainFile("/dev/zero"); }),
              "noise: gain file /dev/zero line 1: no sector, pad and gain, rest of file ignored\n"
              "noise: relative gains set.\n");
    expectGainsOneExcept(chain.noise.gainTable(), {});
}

// ---------------------------------------------------------------------------------------
// Gain files written

TEST(GainFileSave, WrittenAtOnceWhenGainsAreActiveAndReadBackAlike) {
    const std::string path = tempPath("saved.dat");
    NoiseChain chain;
    chain.setSigmaGain({0.05, 0.02});
    // The leading ">" asks for saving instead of reading, and the blanks after it are not part of
    // the file name.
    const std::string printed = printedBy([&] { chain.setGainFile(">  " + path); });
    EXPECT_EQ(printed, "noise: Saved randomized gains to file " + path + "\n");

    const std::vector<std::string> lines = readLines(path);
    // Two header lines and 8 x 60 channels.
    ASSERT_EQ(lines.size(), 482u);
    EXPECT_EQ(lines[0], "## Saved randomized gains");
    EXPECT_EQ(lines[1], "# Sector\tPad\tMean");
    const auto& gains = chain.noise.gainTable();
    // Default stream formatting, six significant digits, is what the file is expected to use. The
    // last channel is at index 2 + 7 x 60 + 59 = 481.
    std::ostringstream third, last;
    third << "0\t0\t" << gains[0][0];
    last << "7\t59\t" << gains[7][59];
    EXPECT_EQ(lines[2], third.str());
    EXPECT_EQ(lines[481], last.str());

    NoiseChain reader;
    EXPECT_EQ(printedBy([&] { reader.setGainFile(path); }), "noise: relative gains set.\n");
    for (int s = 0; s < 8; ++s)
        for (int p = 0; p < 60; ++p)  // six significant digits of a number near 1
            EXPECT_NEAR(reader.noise.gainTable()[s][p], gains[s][p], 5e-6) << s << " " << p;
}

TEST(GainFileSave, NamedBeforeDrawingIsWrittenWhenGainsAreDrawn) {
    const std::string path = tempPath("later.dat");
    // A file left by an earlier run would make the check for its absence fail.
    std::remove(path.c_str());
    NoiseChain chain;
    // Nothing is printed because no gains are active yet; the name is kept until a draw provides
    // some.
    EXPECT_EQ(printedBy([&] { chain.setGainFile(">" + path); }), "");
    EXPECT_FALSE(std::ifstream(path).good()) << "written before any gains were drawn";
    EXPECT_EQ(printedBy([&] { chain.setSigmaGain({0.05}); }),
              "noise: Saved randomized gains to file " + path + "\n");
    EXPECT_EQ(readLines(path).size(), 482u);
    // Every new draw writes the file again.
    EXPECT_EQ(printedBy([&] { chain.setSigmaGain({0.05}); }),
              "noise: Saved randomized gains to file " + path + "\n");
}

TEST(GainFileSave, NameOfOnlyMarksAndBlanksSavesNothing) {
    const std::string path = tempPath("dropped.dat");
    std::remove(path.c_str());
    NoiseChain chain;
    chain.setGainFile(">" + path);
    // Marks and blanks are stripped in any mixture, which leaves no name. That also drops the name
    // given just before, so the draw below writes no file.
    EXPECT_EQ(printedBy([&] { chain.setGainFile("> \t>"); }), "");
    EXPECT_EQ(printedBy([&] { chain.setSigmaGain({0.05}); }), "");
    EXPECT_FALSE(std::ifstream(path).good());
}

TEST(GainFileSave, EmptyNameDoesNothing) {
    NoiseChain chain;
    chain.setSigmaGain({0.05});
    const ZephorNoise::GainTable before = chain.noise.gainTable();
    // An empty name must not be treated as a file that can't be read, which would switch the gains
    // off.
    EXPECT_EQ(printedBy([&] { chain.setGainFile(""); }), "");
    EXPECT_EQ(chain.noise.gainTable(), before);
    EXPECT_TRUE(chain.noise.gainsApplied());
}

struct UnusableFileCase {
    const char* name;
    std::string gainfile;
    std::string printed;
    bool gainsAfter;  // gains still active afterwards
};

void PrintTo(const UnusableFileCase& c, std::ostream* os) { *os << c.name; }

class UnusableFile : public testing::TestWithParam<UnusableFileCase> {};

TEST_P(UnusableFile, ReportsIt) {
    const UnusableFileCase& c = GetParam();
    NoiseChain chain;
    chain.setSigmaGain({0.05});
    // Copied before the file is named, to tell a kept table from one that was reset.
    const ZephorNoise::GainTable drawn = chain.noise.gainTable();
    EXPECT_EQ(printedBy([&] { chain.setGainFile(c.gainfile); }), c.printed);
    EXPECT_EQ(chain.noise.gainsApplied(), c.gainsAfter);
    // A failed save keeps the drawn gains in use, while a failed read leaves them switched off
    // with the table back at 1.0.
    if (c.gainsAfter) {
        EXPECT_EQ(chain.noise.gainTable(), drawn);
    } else {
        expectGainsOneExcept(chain.noise.gainTable(), {});
    }
}

// The cases fail at different steps. The missing folder already fails on opening, whereas "/"
// opens for reading and fails at the first read. On Linux /dev/full also opens normally and
// refuses the data once it is written out, so the save must check the stream after writing, not
// just after opening.
INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFile,
    testing::Values(
        UnusableFileCase{"ReadMissing", "/nonexistent/gains.dat",
                         "noise: Couldn't open file /nonexistent/gains.dat\n", false},
        UnusableFileCase{"ReadAFolder", "/", "noise: Couldn't read file /: Is a directory\n", false},
        UnusableFileCase{"SaveInMissingFolder", ">/nonexistent/gains.dat",
                         "noise: Couldn't open file /nonexistent/gains.dat\n", true},
        UnusableFileCase{"SaveOnFullDisk", ">/dev/full", "noise: Couldn't write file /dev/full\n", true}),
    [](const testing::TestParamInfo<UnusableFileCase>& info) { return info.param.name; });

}  // namespace
