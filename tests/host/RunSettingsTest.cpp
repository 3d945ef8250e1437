// What a run shares among its instances: the chamber conditions, the seed, where relative file
// names lead, which plug-in lines a run shows, and the provenance that its files record.
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

const std::string kSource =
    "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\ninputs = { events = 3 }\n";

std::string probe(const std::string& name, const std::string& inputs = "") {
    return "[[instance]]\nname = \"" + name + "\"\nlibrary = \"TestProbe\"\n" +
           (inputs.empty() ? "" : "inputs = { " + inputs + " }\n");
}

// The lines of one instance that report a setting, in the order they were printed.
std::vector<std::string> settingsOf(const std::string& out, const std::string& name) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ": ", 0) == 0 && line.find(" = ") != std::string::npos) lines.push_back(line);
    return lines;
}

struct ConditionCase {
    std::string name;
    std::string chain;                // after the source
    std::string arguments;            // after "check chain.toml"
    std::vector<std::string> probe;   // the setting lines of "probe"
    std::vector<std::string> probe2;  // ... of "probe2"
    std::string warning;              // the one warning line, "" for none
};

void PrintTo(const ConditionCase& c, std::ostream* os) { *os << c.name; }

class ConditionTest : public ProgramTest, public ::testing::WithParamInterface<ConditionCase> {};

TEST_P(ConditionTest, ReachEveryInstanceWithTheInputInOrder) {
    const ConditionCase& c = GetParam();
    write("chain.toml", kSource + c.chain);
    const ProgramResult run = zephor("check chain.toml " + c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(settingsOf(run.out, "probe"), c.probe) << run.out;
    EXPECT_EQ(settingsOf(run.out, "probe2"), c.probe2) << run.out;
    EXPECT_EQ(linesContaining(run.err, "zephor: warning: "), c.warning.empty() ? 0 : 1) << run.err;
    if (!c.warning.empty()) {
        EXPECT_EQ(linesContaining(run.err, "zephor: warning: " + c.warning), 1) << run.err;
    }
}

const std::string kAllConditions =
    "[conditions]\nhv = 1500\npress = 400.0\ngas = \"IsoB\"\nR6R7 = [1.5, 1]\n";

INSTANTIATE_TEST_SUITE_P(
    Conditions, ConditionTest,
    ::testing::Values(
        // The divider first: it reaches the drift-gas parameters only when another condition follows.
        ConditionCase{
            "AllInTheirOrder",
            kAllConditions + probe("probe") + probe("probe2", "i = 4"),
            "",
            {"probe: R6R7 = [1.5,1]", "probe: gas = <IsoB>", "probe: hv = 1500", "probe: press = 400"},
            {"probe2: R6R7 = [1.5,1]", "probe2: gas = <IsoB>", "probe2: hv = 1500", "probe2: press = 400",
             "probe2: i = 4"},
            ""},
        ConditionCase{"FromTheCommandLine",
                      probe("probe") + probe("probe2"),
                      "--set conditions.hv=1200 --set 'conditions.gas=\"HeCO2\"'",
                      {"probe: gas = <HeCO2>", "probe: hv = 1200"},
                      {"probe2: gas = <HeCO2>", "probe2: hv = 1200"},
                      ""},
        ConditionCase{"CommandLineReplacesTheTable",
                      "[conditions]\nhv = 1500\n" + probe("probe"),
                      "--set conditions.hv=900",
                      {"probe: hv = 900"},
                      {},
                      ""},
        // An instance that sets a condition itself keeps its own value, and the disagreement is named.
        ConditionCase{"AnInstanceOfItsOwnMind",
                      "[conditions]\nhv = 1500\n" + probe("probe") + probe("probe2", "hv = 1000"),
                      "",
                      {"probe: hv = 1500"},
                      {"probe2: hv = 1000"},
                      "chain.toml: the instances disagree on the chamber condition \"hv\": \"probe\" 1500 "
                      "(chain.toml:6), \"probe2\" 1000 (chain.toml:13); set it once in [conditions]"},
        // The way the issue was met: the converter set, the simulation left at its default.
        ConditionCase{
            "OneSetTheOtherAtItsDefault",
            probe("probe", "gas = \"IsoB\"") + probe("probe2"),
            "",
            {"probe: gas = <IsoB>"},
            {},
            "chain.toml: the instances disagree on the chamber condition \"gas\": \"probe\" \"IsoB\" "
            "(chain.toml:8), \"probe2\" its default; set it once in [conditions]"},
        // Two conditions set on one instance alone: still one line, naming both and each instance.
        ConditionCase{"TwoConditionsInOneLine",
                      probe("probe", "gas = \"IsoB\", hv = 1500") + probe("probe2"),
                      "",
                      {"probe: gas = <IsoB>", "probe: hv = 1500"},
                      {},
                      "chain.toml: the instances disagree on the chamber conditions \"gas\": \"probe\" "
                      "\"IsoB\" (chain.toml:8), \"probe2\" its default; \"hv\": \"probe\" 1500 "
                      "(chain.toml:8), \"probe2\" its default; set them once in [conditions]"},
        // The chamber's default given explicitly agrees with an instance left at its default.
        ConditionCase{"TheDefaultGivenAgreesWithTheDefault",
                      probe("probe", "hv = 1000.0, gas = \"HeCO2\", press = 500") + probe("probe2"),
                      "",
                      {"probe: hv = 1000", "probe: gas = <HeCO2>", "probe: press = 500"},
                      {},
                      ""},
        ConditionCase{"EqualNumbersAgree",
                      probe("probe", "hv = 1500") + probe("probe2", "hv = 1500.0"),
                      "",
                      {"probe: hv = 1500"},
                      {"probe2: hv = 1500"},
                      ""}),
    [](const ::testing::TestParamInfo<ConditionCase>& info) { return info.param.name; });

TEST_F(ProgramTest, AConditionThatDoesNotFitAnInputIsAConfigurationError) {
    write("chain.toml", kSource + "[conditions]\nhv = \"high\"\n" + probe("probe"));
    const ProgramResult run = zephor("run chain.toml");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(linesContaining(run.err,
                              "zephor: error: chain.toml:6: instance \"probe\" (TestProbe), condition "
                              "\"hv\": expected float (a number), but got \"high\""),
              1)
        << run.err;
}

// The draws of a plug-in that seeds the C library's generator from the clock in Init.
std::string drawsOf(const ProgramResult& run) {
    const std::vector<std::string> lines = settingsOf(run.out, "probe");
    for (const std::string& line : lines)
        if (line.rfind("probe: draw = ", 0) == 0) return line;
    return "";
}

TEST_F(ProgramTest, ASeededRunRepeatsExactlyAndGivesItsSeedToInstancesWithoutOne) {
    write("chain.toml", kSource + probe("probe", "draw = 4") + probe("probe2", "seed = 9"));
    const ProgramResult first = zephor("run chain.toml --seed 5");
    const ProgramResult second = zephor("run chain.toml --seed 5");
    const ProgramResult other = zephor("run chain.toml --seed 6");
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_FALSE(drawsOf(first).empty()) << first.out;
    EXPECT_EQ(drawsOf(first), drawsOf(second));
    EXPECT_NE(drawsOf(first), drawsOf(other));
    EXPECT_EQ(settingsOf(first.out, "probe"), (std::vector<std::string>{"probe: seed = 5", drawsOf(first)}));
    EXPECT_EQ(settingsOf(first.out, "probe2"), (std::vector<std::string>{"probe2: seed = 9"}));

    // The same from the chain file.
    write("seeded.toml", "[run]\nseed = 5\n" + kSource + probe("probe", "draw = 4"));
    const ProgramResult fromFile = zephor("run seeded.toml");
    EXPECT_EQ(drawsOf(fromFile), drawsOf(first));
}

// "check" takes the options of "run" that change what it checks or shows: the output folder whose
// writing it checks, the run's seed that instances without one get, and -q.
struct CheckOptionCase {
    std::string name;
    std::string arguments;  // after "check chain.toml"
    int status;
    std::string shown;   // a line of standard output or error
    std::string hidden;  // text that must not appear in standard output
};

void PrintTo(const CheckOptionCase& c, std::ostream* os) { *os << c.name; }

class CheckOptionTest : public ProgramTest, public ::testing::WithParamInterface<CheckOptionCase> {};

TEST_P(CheckOptionTest, AreTheRunsOwn) {
    const CheckOptionCase& c = GetParam();
    write("blocked", "a file where a folder should be");
    write("chain.toml", kSource + probe("probe") +
                            "[[instance]]\nname = \"sink\"\nlibrary = \"TextSink\"\n"
                            "inputs = { file = \"seen.txt\" }\n"
                            "[[connection]]\nfrom = \"probe:text\"\nto = \"sink:text\"\n"
                            "[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n");
    const ProgramResult run = zephor("check chain.toml " + c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_EQ(linesContaining(run.out + run.err, c.shown), 1) << run.out << run.err;
    if (!c.hidden.empty()) {
        EXPECT_EQ(run.out.find(c.hidden), std::string::npos) << run.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Check, CheckOptionTest,
    ::testing::Values(CheckOptionCase{"WithoutOptions", "", 0, "probe instantiated", ""},
                      CheckOptionCase{"Quiet", "-q", 0, "chain.toml: ready: 3 instances", "instantiated"},
                      CheckOptionCase{"Seed", "--seed 17", 0, "probe: seed = 17", ""},
                      CheckOptionCase{"AnOutputFolderThatCannotBeMade", "--output blocked/out", 2,
                                      "cannot write blocked/out/seen.txt: ", ""}),
    [](const ::testing::TestParamInfo<CheckOptionCase>& info) { return info.param.name; });

// A file read is named relative to the chain file's folder when the chain file names it, relative to
// the working folder when the command line does; a file written, relative to the output folder.
TEST_F(ProgramTest, RelativeFileNamesFollowWhereTheyAreWritten) {
#ifndef HAVE_SOURCES
    GTEST_SKIP() << "needs the event table plug-ins";
#endif
    write("chains/hits.tsv", "event\tvalue:double\n1\t1.5\n2\t2.5\n");
    write("other.tsv", "event\tvalue:double\n1\t7\n");
    write("chains/chain.toml",
          "[[instance]]\nname = \"r\"\nlibrary = \"EventTableReader\"\ninputs = { file = \"hits.tsv\" }\n" +
              probe("probe") +
              "[[instance]]\nname = \"w\"\nlibrary = \"TextSink\"\ninputs = { file = \"seen.txt\" }\n"
              "[[connection]]\nfrom = \"r:event\"\nto = \"probe:event\"\n"
              "[[connection]]\nfrom = \"probe:text\"\nto = \"w:text\"\n");
    ProgramResult run = zephor("run chains/chain.toml --output out");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read("out/seen.txt"), "probe saw [1.5]\nprobe saw [2.5]\n");

    run = zephor("run chains/chain.toml --output out --set r.file=other.tsv");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read("out/seen.txt"), "probe saw [7]\n");
}

TEST_F(ProgramTest, QuietRunsLeaveOutLifecycleLinesButNotProblems) {
    write("chain.toml", kSource + probe("probe", "refuseFrom = 3") +
                            "[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n");
    const ProgramResult quiet = zephor("run chain.toml -q");
    ASSERT_EQ(quiet.status, 0) << quiet.err;
    EXPECT_EQ(linesContaining(quiet.out, "instantiated"), 0) << quiet.out;
    EXPECT_EQ(linesContaining(quiet.out, "initialized."), 0) << quiet.out;
    EXPECT_EQ(linesContaining(quiet.out, "deleted"), 0) << quiet.out;
    EXPECT_EQ(linesContaining(quiet.out, "probe: event 3 refused"), 1) << quiet.out;

    const ProgramResult loud = zephor("run chain.toml");
    EXPECT_EQ(linesContaining(loud.out, "probe instantiated"), 1) << loud.out;
    EXPECT_EQ(linesContaining(loud.out, "src deleted"), 1) << loud.out;
}

// A line a plug-in prints for every event is shown once, with how often it came when the events end.
TEST_F(ProgramTest, ALineRepeatedForEveryEventIsShownOnceWithItsCount) {
    write("chain.toml",
          std::string("[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\ninputs = { events = 6 }\n") +
              probe("probe", "complain = 1") +
              "[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n");
    const ProgramResult run = zephor("run chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesContaining(run.out, "probe: the same complaint about every event"), 2) << run.out;
    EXPECT_EQ(linesContaining(run.out,
                              "probe: the same complaint about every event  [6 times in this run, "
                              "shown once]"),
              1)
        << run.out;
    // Lines that differ from event to event are all shown.
    write("refusing.toml",
          std::string("[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\ninputs = { events = 4 }\n") +
              probe("probe", "refuseFrom = 1") +
              "[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n");
    const ProgramResult refusing = zephor("run refusing.toml");
    EXPECT_EQ(linesContaining(refusing.out, " refused"), 4) << refusing.out;
}

TEST_F(ProgramTest, FilesRecordTheRunsProvenance) {
#ifndef HAVE_SOURCES
    GTEST_SKIP() << "needs the event table plug-ins";
#endif
    write("hits.tsv", "event\tvalue:double\n1\t1.5\n");
    write("chain.toml",
          "[conditions]\nhv = 1500\n"
          "[[instance]]\nname = \"r\"\nlibrary = \"EventTableReader\"\ninputs = { file = \"hits.tsv\" }\n"
          "[[instance]]\nname = \"w\"\nlibrary = \"EventTableWriter\"\ninputs = { file = \"copy.tsv\" }\n"
          "[[connection]]\nfrom = \"r:event\"\nto = \"w:event\"\n");
    const ProgramResult run = zephor("run chain.toml --output out --seed 12 --set w.columns='[\"value\"]'");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string table = read("out/copy.tsv");
    const std::size_t header = table.find('\n');
    ASSERT_NE(header, std::string::npos) << table;
    const std::string comment = table.substr(header + 1, table.find('\n', header + 1) - header - 1);
    EXPECT_EQ(comment.rfind("# provenance: {\"program\": \"zephor ", 0), 0u) << table;
    for (const char* part :
         {"\"chain_file\": \"chain.toml\"", "\"chain\": \"[conditions]\\nhv = 1500\\n[[instance]]",
          "\"overrides\": [\"w.columns=[\\\"value\\\"]\"]", "\"seed\": 12", "\"conditions\": {\"hv\": 1500}"})
        EXPECT_NE(comment.find(part), std::string::npos) << part << " in\n" << comment;
    // The table reads back as before: the comment carries nothing.
    EXPECT_EQ(table.substr(0, header + 1) + table.substr(table.find('\n', header + 1) + 1),
              "event\tvalue:double\n1\t1.5\n");
}

}  // namespace
