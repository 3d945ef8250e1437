// The example chains of the simulation, as the zephor program reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "TextLines.h"

namespace {

// status is the program's exit code, or -1 if it did not exit by itself, for example when a signal
// ended it.
struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

class ExampleChains : public testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side apart. The folder is emptied
        // first because an id can come round again and a failed test leaves its files behind.
        folder = std::filesystem::path(testing::TempDir()) / ("zephor_examples_" + std::to_string(getpid()));
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // After a failure the folder stays, so that the program's output can be looked at.
        if (!HasFailure()) std::filesystem::remove_all(folder);
    }
    // Runs the program from the repository's top folder, as the examples expect.
    ProgramRun Zephor(const std::string& arguments) const {
        // Each run overwrites these two files. The result holds their text, so an earlier
        // ProgramRun stays valid after the next call.
        const std::string out = (folder / "stdout").string(), err = (folder / "stderr").string();
        // The paths are quoted here, but the arguments go to the shell as they are: a test must
        // quote its own values where they hold spaces, brackets or double quotes.
        const std::string command = "cd '" + std::string(SOURCE_DIR) + "' && '" +
                                    std::string(ZEPHOR_PROGRAM) + "' " + arguments + " >'" + out + "' 2>'" +
                                    err + "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status, not the exit code, so it has to be unpacked before it
        // can be compared with 0 or 1.
        return ProgramRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(out), Read(err)};
    }
    // A file that cannot be opened gives an empty string. A check for non-empty text thus covers a
    // missing file too, but comparing two files needs a separate check that there is something in
    // them.
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::filesystem::path folder;
};

struct CheckCase {
    const char* chain;
    const char* reads;  // the input naming a file another example writes, "" for none
};

void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.chain; }

// Takes the parameter through WithParamInterface because TestWithParam would bring in a second
// testing::Test base beside the fixture's.
class ExampleCheck : public ExampleChains, public testing::WithParamInterface<CheckCase> {};

// A chain that reads what another example writes is checked with a file that is there: a check
// refuses an input file that is missing.
TEST_P(ExampleCheck, LoadsConfiguresAndConnects) {
    const CheckCase& c = GetParam();
    std::string arguments;
    if (c.reads[0] != '\0') {
        const std::string stand_in = (folder / "written-by-another-example").string();
        // The temporary stream closes at the end of the statement, so the file is complete on disk
        // before the program starts.
        std::ofstream(stand_in) << "\n";
        arguments = " --set '" + std::string(c.reads) + "=" + stand_in + "'";
    }
    const ProgramRun run = Zephor("check examples/" + std::string(c.chain) + ".toml" + arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    // The exit code alone does not show that the chain was connected; the ready line on the error
    // stream does.
    EXPECT_NE(run.err.find(": ready: "), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleCheck,
                         testing::Values(CheckCase{"default", ""}, CheckCase{"ukmidas", ""},
                                         CheckCase{"noise", ""}, CheckCase{"calibration", ""},
                                         CheckCase{"save-raw", ""}, CheckCase{"read-raw", "raw.file"},
                                         CheckCase{"simulate-ukmidas", ""},
                                         CheckCase{"read-ukmidas", "reader.file"},
                                         CheckCase{"simulate-midas", ""}, CheckCase{"midas", "reader.file"},
                                         CheckCase{"table", ""}),
                         [](const testing::TestParamInfo<CheckCase>& info) {
                             std::string name = info.param.chain;
                             // Test names may hold only letters, digits and underscores, so
                             // save-raw becomes save_raw.
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

TEST_F(ExampleChains, TheMainJobEndsWithTheQualityReportAndItsFigures) {
    const ProgramRun run = Zephor("run examples/default.toml -n 300 --output '" + folder.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // The position of the heading is the start of the searches below, so that a similar line
    // printed earlier in the run cannot satisfy them.
    const std::size_t report = run.out.find("Track quality (quality)\n");
    ASSERT_NE(report, std::string::npos) << run.out;
    // The spaces belong to the match: a change in the report's column width has to be made here as
    // well.
    EXPECT_NE(run.out.find("  events                             300", report), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  efficiency ", report), std::string::npos);
    EXPECT_NE(run.err.find("Events read: 300 in "), std::string::npos) << run.err;
    const std::string json = Read(folder / "quality.json");
    EXPECT_NE(json.find("\"events\": 300,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"efficiency\": "), std::string::npos) << json;
    // Read gives an empty string for a missing file too, so this covers both a file never written
    // and one left empty.
    EXPECT_FALSE(Read(folder / "events.smelk").empty());
    EXPECT_FALSE(Read(folder / "events.h5").empty());
}

// A UK MIDAS event file made by one example chain reads back through the other, truth and all.
TEST_F(ExampleChains, AUKMidasFileReadsBackThroughTheChain) {
    // The name run.ebye comes from the example chain; the test only chooses the folder.
    const std::string file = (folder / "run.ebye").string();
    const ProgramRun written =
        Zephor("run examples/simulate-ukmidas.toml -n 300 --output '" + folder.string() + "'");
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.out.find("writer: wrote 300 events in "), std::string::npos) << written.out;

    // The reading chain is pointed at the new file through --set, which leaves the example file
    // itself untouched.
    const ProgramRun read = Zephor("run examples/read-ukmidas.toml --output '" + folder.string() +
                                   "' --set reader.file='" + file + "'");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("reader: read 300 events in "), std::string::npos) << read.out;
    const std::size_t report = read.out.find("Track quality (quality)\n");
    ASSERT_NE(report, std::string::npos) << read.out;
    EXPECT_NE(read.out.find("  events                             300", report), std::string::npos)
        << read.out;
    // The event count alone would not tell whether the truth survived the file; a report that
    // cannot score says so in this line.
    EXPECT_EQ(read.out.find("cannot score"), std::string::npos) << read.out;
    EXPECT_FALSE(Read(folder / "events.smelk").empty());
}

TEST_F(ExampleChains, ASimulatedMidasRunReadsBackWithItsTruthAndACutOneFailsNamingTheFault) {
    const std::string out = folder.string();
    const ProgramRun written = Zephor("run examples/simulate-midas.toml -n 200 --output '" + out + "'");
    ASSERT_EQ(written.status, 0) << written.err;
    const std::string file = (folder / "run.mid.lz4").string();
    ASSERT_TRUE(std::filesystem::exists(file));

    const ProgramRun read =
        Zephor("run examples/midas.toml --set reader.file='" + file + "' --output '" + out + "/read'");
    ASSERT_EQ(read.status, 0) << read.err;
    EXPECT_NE(read.out.find("reader: run 1 started "), std::string::npos) << read.out;
    const std::size_t report = read.out.find("Track quality (quality)\n");
    ASSERT_NE(report, std::string::npos) << read.out;
    EXPECT_NE(read.out.find("  events                             200", report), std::string::npos)
        << read.out;
    // The file's truth scores the tracks found: nearly all of them.
    const std::size_t efficiency = read.out.find("  efficiency ", report);
    ASSERT_NE(efficiency, std::string::npos) << read.out;
    // stod skips the padding after the label and stops at the first character that is not part of
    // the number.
    EXPECT_GE(std::stod(read.out.substr(efficiency + std::string("  efficiency ").size())), 0.9) << read.out;
    EXPECT_FALSE(Read(folder / "read" / "events.smelk").empty());

    // Cut after its first quarter: the events before the cut go through, then the run fails.
    const std::string whole = Read(file);
    const std::string cut = out + "/cut.mid.lz4";
    // Written in binary so that the bytes stay as they are; a file of 4000 bytes would keep its
    // first 1000.
    std::ofstream(cut, std::ios::binary) << whole.substr(0, whole.size() / 4);
    const ProgramRun broken =
        Zephor("run examples/midas.toml --set reader.file='" + cut + "' --output '" + out + "/cut'");
    EXPECT_EQ(broken.status, 1);
    // The message must name the instance, the file and a byte position. The position itself is not
    // compared, as it depends on how the data were compressed.
    EXPECT_NE(broken.err.find("zephor: error: reader: " + cut + ": at byte "), std::string::npos)
        << broken.err;
    EXPECT_NE(broken.err.find(": the LZ4 data ends in the middle of a stream: the file is cut short\n"),
              std::string::npos)
        << broken.err;
}

// Reads a number from the printed report. The offset is the label plus three characters, two
// spaces before it and one after: "fake rate" has 9 characters, so the number is read from 12 on.
// A label that is not there gives -1, which lies below each lower limit used in this file.
double figure(const std::string& out, const std::string& name) {
    const std::size_t at = out.find("  " + name + " ");
    return at == std::string::npos ? -1.0 : std::stod(out.substr(at + name.size() + 3));
}

// The main job's figures that the README quotes (from 10,000 events), at 2,000 events: each within
// a band a little wider than their spread at that size, so that a change of the finder, the
// converter or the simulation that moves one shows here.
TEST_F(ExampleChains, TheMainJobsFiguresStayWhereTheReadmeSaysAt2000Events) {
    const ProgramRun run = Zephor("run examples/default.toml -n 2000 -q --output '" + folder.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    struct Band {
        const char* figure;
        double lowest, highest;
    };
    // A lower limit of 0 is not idle: it still rejects the -1 that figure returns for a line
    // missing from the report.
    const Band bands[] = {{"efficiency", 0.995, 1.0},         {"fake rate", 0.002, 0.012},
                          {"duplicate rate", 0.0, 0.002},     {"mixed rate", 0.07, 0.10},
                          {"merge rate", 0.975, 0.995},       {"z0 68 % core (mm)", 0.09, 0.14},
                          {"slope 68 % core", 0.0035, 0.0050}};
    for (const Band& band : bands) {
        const double value = figure(run.out, band.figure);
        // EXPECT rather than ASSERT, so one run shows all figures that moved and not just the
        // first.
        EXPECT_GE(value, band.lowest) << band.figure << "\n" << run.out;
        EXPECT_LE(value, band.highest) << band.figure << "\n" << run.out;
    }
}

// The simulation and the converter must see one chamber: set once in [conditions], they do; set on
// the converter alone, the run says that they disagree.
struct ConditionRun {
    const char* name;
    // Goes into the command line unchanged, with its shell quotes.
    const char* settings;
    bool warned;
    double lowestEfficiency;
    double highestEfficiency;
};

void PrintTo(const ConditionRun& c, std::ostream* os) { *os << c.name; }

class ExampleConditions : public ExampleChains, public testing::WithParamInterface<ConditionRun> {};

TEST_P(ExampleConditions, ReachTheSimulationAndTheConverterAlike) {
    const ConditionRun& c = GetParam();
    const ProgramRun run = Zephor("run examples/default.toml -n 400 " + std::string(c.settings) +
                                  " --output '" + folder.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // One line for the chain, naming both conditions and both instances.
    EXPECT_EQ(linesContaining(run.err, "zephor: warning: "), c.warned ? 1 : 0) << run.err;
    // Compares the presence of the text with the expectation, so one statement covers both cases:
    // the warning must be there for one and absent for the other.
    EXPECT_EQ(run.err.find("zephor: warning: examples/default.toml: the instances disagree on the chamber "
                           "conditions \"gas\": \"sim\" its default, \"vf48\" \"IsoB\" (--set); \"hv\": "
                           "\"sim\" its default, \"vf48\" 1500 (--set); set them once in [conditions]\n") !=
                  std::string::npos,
              c.warned)
        << run.err;
    const double efficiency = figure(run.out, "efficiency");
    EXPECT_GE(efficiency, c.lowestEfficiency) << run.out;
    EXPECT_LE(efficiency, c.highestEfficiency) << run.out;
}

// Both cases set the same gas and voltage and differ only in who receives them. Set for the whole
// chain, the efficiency must stay at 0.95 or more; set on the converter alone, its radii no longer
// fit the simulated times and the efficiency must drop to 0.5 or less.
INSTANTIATE_TEST_SUITE_P(
    Examples, ExampleConditions,
    testing::Values(
        ConditionRun{"OnceForTheChain", "--set 'conditions.gas=\"IsoB\"' --set conditions.hv=1500", false,
                     0.95, 1.0},
        ConditionRun{"OnTheConverterAlone", "--set 'vf48.gas=\"IsoB\"' --set vf48.hv=1500", true, 0.0, 0.5}),
    [](const testing::TestParamInfo<ConditionRun>& info) { return std::string(info.param.name); });

// The noise plug-in seeds the C library's generator from the clock; with the run's seed the same
// command gives the same gains, hits and figures, and its gain file lands in the output folder.
TEST_F(ExampleChains, ASeededNoisyRunRepeatsExactly) {
    // Two output folders, so the second run cannot overwrite what it is compared with.
    const std::string first = (folder / "first").string(), second = (folder / "second").string();
    const ProgramRun one = Zephor("run examples/noise.toml -n 300 --seed 11 --output '" + first + "'");
    const ProgramRun two = Zephor("run examples/noise.toml -n 300 --seed 11 --output '" + second + "'");
    ASSERT_EQ(one.status, 0) << one.err;
    ASSERT_EQ(two.status, 0) << two.err;
    const std::string gains = Read(folder / "first" / "gains.dat");
    // Must come before the comparison: two missing files would both read as empty text and count
    // as equal.
    EXPECT_NE(gains.find("## Saved randomized gains\n"), std::string::npos) << gains;
    EXPECT_EQ(gains, Read(folder / "second" / "gains.dat"));
    const std::string json = Read(folder / "first" / "quality.json");
    EXPECT_NE(json.find("\"seed\": 11"), std::string::npos) << json;
    // The two runs had different output folders, so equality also demands that the report does not
    // contain the folder's path.
    EXPECT_EQ(json, Read(folder / "second" / "quality.json"));
}

// Every file of a seeded run with the noise plug-in repeats byte for byte, the events included; the
// simulation, which sets no seed of its own here, takes the run's, so another seed gives other
// events and other noise.
TEST_F(ExampleChains, ASeededRunWithNoiseWritesTheSameBytesAndAnotherSeedOthers) {
    const std::filesystem::path chain = folder / "noisy.toml";
    // Hits go from the simulation through noise and tracker into a text table, and p_Noise and
    // sigma_gain make both the hits and the gains depend on random numbers. The chain sets no
    // seed, so the one on the command line is the only one.
    std::ofstream(chain)
        << "[run]\nevents = 200\n"
           "[[instance]]\nname = \"sim\"\nlibrary = \"ZephorSim\"\n"
           "[[instance]]\nname = \"noise\"\nlibrary = \"ZephorNoise\"\n"
           "inputs = { sigma_E = 0.02, sigma_r = 0.3, p_Noise = 0.002, sigma_gain = [0.05, 0.02], "
           "gainfile = \">gains.dat\" }\n"
           "[[instance]]\nname = \"tracker\"\nlibrary = \"ZephorTracker\"\n"
           "[[instance]]\nname = \"table\"\nlibrary = \"EventTableWriter\"\n"
           "inputs = { file = \"events.tsv\" }\n"
           "[[connection]]\nfrom = \"sim:hits\"\nto = \"noise:fevent\"\n"
           "[[connection]]\nfrom = \"noise:fevent\"\nto = \"tracker:fevent\"\n"
           "[[connection]]\nfrom = \"tracker:fevent\"\nto = \"table:event\"\n";
    // The runs differ in nothing but the seed and the output folder. A failed EXPECT in here does
    // not stop the test, so the files are still compared afterwards.
    auto runWithSeed = [&](const std::string& seed, const std::string& into) {
        const ProgramRun run = Zephor("run -q '" + chain.string() + "' --seed " + seed + " --output '" +
                                      (folder / into).string() + "'");
        EXPECT_EQ(run.status, 0) << run.err;
    };
    runWithSeed("11", "first");
    runWithSeed("11", "second");
    runWithSeed("12", "other");
    const std::string events = Read(folder / "first" / "events.tsv");
    // Makes sure that the comparison below really covers random noise hits and not just the
    // simulated ones.
    ASSERT_NE(events.find("\tnoise"), std::string::npos) << "spurious hits are in the table";
    // Shows that the run's seed reached the simulation and was recorded under its instance name.
    // The failure message is limited to the first 2000 characters, as the table can be long.
    EXPECT_NE(events.find("\"seeds\": {\"sim\": 11}"), std::string::npos) << events.substr(0, 2000);
    EXPECT_EQ(events, Read(folder / "second" / "events.tsv"));
    EXPECT_EQ(Read(folder / "first" / "gains.dat"), Read(folder / "second" / "gains.dat"));
    // Without these two checks a program that ignored the seed and used a fixed one would pass.
    EXPECT_NE(events, Read(folder / "other" / "events.tsv"));
    EXPECT_NE(Read(folder / "first" / "gains.dat"), Read(folder / "other" / "gains.dat"));
}

// Each result file of the main job records its run: two runs that differ only in a --set and the
// seed are told apart from quality.json and from the HDF5 file alone (its root attribute, stored
// as written, so found in the file's bytes).
TEST_F(ExampleChains, TwoRunsAreToldApartFromEachResultFile) {
    struct Run {
        const char* options;
        const char* folder;
        // Pieces of the run record that must appear literally in both files, including their
        // spacing.
        std::vector<const char*> recorded;
    };
    // The first run has no --set, so its list of overrides is empty. The second must list its two
    // in the order given; the seed has a field of its own and is not among them.
    const std::vector<Run> runs = {
        {"--seed 5", "plain", {"\"overrides\": []", "\"seed\": 5", "\"seeds\": {\"sim\": 5}"}},
        {"--seed 6 --set 'sim.tracks=[1,2]' --set conditions.hv=1200",
         "changed",
         {"\"overrides\": [\"sim.tracks=[1,2]\", \"conditions.hv=1200\"]", "\"seed\": 6",
          "\"seeds\": {\"sim\": 6}", "\"conditions\": {\"hv\": 1200}"}}};
    for (const Run& run : runs) {
        const ProgramRun done = Zephor("run examples/default.toml -n 20 -q " + std::string(run.options) +
                                       " --output '" + (folder / run.folder).string() + "'");
        ASSERT_EQ(done.status, 0) << done.err;
        for (const char* file : {"quality.json", "events.h5"}) {
            // The HDF5 file is searched as plain bytes, without the HDF5 library. This works only
            // as long as the record is stored uncompressed and in one piece.
            const std::string bytes = Read(folder / run.folder / file);
            EXPECT_NE(bytes.find("{\"program\": \"zephor "), std::string::npos) << file;
            EXPECT_NE(bytes.find("\"chain_file\": \"examples/default.toml\""), std::string::npos) << file;
            for (const char* part : run.recorded)
                EXPECT_NE(bytes.find(part), std::string::npos) << run.folder << " " << file << ": " << part;
        }
    }
}

TEST_F(ExampleChains, AQuietRunShowsNoLifecycleLines) {
    const ProgramRun run = Zephor("run examples/default.toml -n 20 -q --output '" + folder.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // These lines are looked for in the standard output only.
    for (const char* line : {"instantiated", "initialized.", "deleted", "BGO module is"})
        EXPECT_EQ(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    // Quiet must not mean silent: the report is a result and still has to be printed.
    EXPECT_NE(run.out.find("Track quality (quality)"), std::string::npos) << run.out;
}

// Every example chain with -q: no plug-in's lifecycle or set-up line (the converters' channel map,
// the UK MIDAS converter's column addresses, the noise plug-in's gain file notes, the display's
// look-ups), while a problem line that the run provokes still shows.
struct QuietCase {
    const char* chain;
    // Passed to the shell as it stands. The setting must be one that the program accepts with a
    // message, since the run has to end with status 0.
    const char* problem;  // --set that provokes one
    const char* problemLine;
};

void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.chain; }

class QuietExample : public ExampleChains, public testing::WithParamInterface<QuietCase> {};

TEST_P(QuietExample, ShowsProblemsButNoSetUpLines) {
    const QuietCase& c = GetParam();
    const ProgramRun run = Zephor("run examples/" + std::string(c.chain) + " -n 3 -q " + c.problem +
                                  " --output '" + folder.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    for (const char* line :
         {" instantiated\n", " initialized.\n", " deleted\n", "BGO module is", "plotevent", "plotDetector",
          "relative gains set.", "Saved randomized gains", "0x", "MultiSec on."})
        EXPECT_EQ(run.out.find(line), std::string::npos) << line << " in\n" << run.out;
    // Exactly one line: none would mean that -q hides problems too, and more than one that the
    // same problem is repeated.
    EXPECT_EQ(linesContaining(run.out, c.problemLine), 1) << run.out;
}

// Each row provokes a problem that its own chain can have. The first also sets multiSec, so that
// the \"MultiSec on.\" line has a reason to appear if -q fails to hold it back.
INSTANTIATE_TEST_SUITE_P(
    Examples, QuietExample,
    testing::Values(QuietCase{"default.toml", "--set 'vf48.gas=\"Xe\"' --set tracker.multiSec=1",
                              "vf48: Gas Xe unknown, assuming HeCO2."},
                    QuietCase{"noise.toml", "--set 'noise.sigma_gain=[0.05, 0.02, 0.01]'",
                              "noise: sigma_gain takes one or two numbers, only the first is used"},
                    QuietCase{"ukmidas.toml", "--set 'ukm.gas=\"Xe\"'", ": Gas Xe unknown, assuming HeCO2."},
                    QuietCase{"display.toml", "--set 'vf48.gas=\"Xe\"'",
                              "vf48: Gas Xe unknown, assuming HeCO2."}),
    [](const testing::TestParamInfo<QuietCase>& info) {
        std::string name = info.param.chain;
        // The names here include the extension; cutting at the dot turns default.toml into
        // default, which is valid as a test name.
        return name.substr(0, name.find('.'));
    });

// The line of a printed table that starts with the given first field.
std::string rowOf(const std::string& text, const std::string& first) {
    std::istringstream lines(text);
    std::string line;
    // rfind with position 0 matches only at the start of the line. The space after the field keeps
    // a short name such as r from matching a longer one that begins with it. No match gives an
    // empty string.
    while (std::getline(lines, line))
        if (line.rfind("  " + first + " ", 0) == 0) return line;
    return "";
}

struct DescribedColumn {
    const char* library;
    const char* column;
    std::vector<const char*> fields;  // in the order they stand in its row
};

void PrintTo(const DescribedColumn& c, std::ostream* os) { *os << c.library << " " << c.column; }

class PluginDescription : public ExampleChains, public testing::WithParamInterface<DescribedColumn> {};

TEST_P(PluginDescription, NamesTheColumnsAPluginReadsAndWrites) {
    const DescribedColumn& c = GetParam();
    const ProgramRun run = Zephor("plugins " + std::string(c.library));
    ASSERT_EQ(run.status, 0) << run.err;
    // Only the text from this heading on is searched, so a row with the same first field in an
    // earlier section is not taken for the column.
    const std::size_t columns = run.out.find("\nColumns:\n");
    ASSERT_NE(columns, std::string::npos) << run.out;
    const std::string row = rowOf(run.out.substr(columns), c.column);
    std::size_t at = 0;
    for (const char* field : c.fields) {
        // Each search starts where the last field was found, so the fields must stand in the
        // listed order. A column without a row gives an empty string, and the first field then
        // fails.
        at = row.find(field, at);
        ASSERT_NE(at, std::string::npos) << field << " in\n" << row << "\nof\n" << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Columns, PluginDescription,
    testing::Values(DescribedColumn{"ZephorFromVF", "Drifttime", {"double", "hit", "microseconds", "writes"}},
                    DescribedColumn{"ZephorFromVF", "Time", {"uint64", "hit", "reads"}},
                    DescribedColumn{"ZephorTracker", "z0", {"double", "track", "mm", "writes"}},
                    DescribedColumn{"ZephorTracker", "r", {"double", "hit", "mm", "reads"}},
                    DescribedColumn{"ZephorNoise", "PointPart_s", {"string", "hit", "changes if present"}}),
    [](const testing::TestParamInfo<DescribedColumn>& info) {
        // The column is part of the name because one plug-in has several rows here, and test names
        // within a suite must differ.
        return std::string(info.param.library) + "_" + info.param.column;
    });

TEST_F(ExampleChains, PluginsShowEachInputsDefaultAndUnit) {
    const ProgramRun run = Zephor("plugins ZephorFromVF");
    ASSERT_EQ(run.status, 0) << run.err;
    // The input's number is part of the match, so a new input placed before hv changes what has to
    // be written here.
    const std::size_t hv = run.out.find("\n  3   hv ");
    ASSERT_NE(hv, std::string::npos) << run.out;
    // Cuts out the entry of hv up to the next input, so that the default and the unit found below
    // belong to hv and not to one of its neighbours.
    const std::string entry = run.out.substr(hv, run.out.find("\n  4   press", hv) - hv);
    EXPECT_NE(entry.find("Total high voltage\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("(default: 1000; unit: V)"), std::string::npos) << entry;
}

}  // namespace
