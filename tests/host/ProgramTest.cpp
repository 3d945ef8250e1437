/*
 * Runs the zephor program as a separate process on small chain files and checks its exit status,
 * its two output streams and the files it leaves behind. A test writes a chain into its own
 * folder, calls zephor(), and compares the captured text. TestSource and TestProbe report on
 * standard output what the host does with them, while the event summary and errors are looked for
 * on standard error. Status 0 means success, 1 a failure during the run, 2 a chain or command that
 * is refused, and 130 an end by SIGINT. Tests that need the real reader, writer or sink are
 * compiled only with HAVE_SOURCES.
 */
#include <zlib.h>

#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

// The probe is named with its .pfp ending and the other libraries without, so both spellings are
// exercised. Tests also edit this text or put a [run] table before it.
const char* const kSourceProbeSink = R"(
[[instance]]
name = "src"
library = "TestSource"
inputs = { events = 3 }

[[instance]]
name = "probe"
library = "TestProbe.pfp"
inputs = { d = 2.5 }

[[instance]]
name = "sink"
library = "TextSink"
inputs = { file = "texts/seen.txt" }

[[connection]]
from = "src:event"
to = "probe:event"

[[connection]]
from = "probe:text"
to = "sink:text"
)";

using ChainRunTest = ProgramTest;

#ifdef HAVE_SOURCES
// Event n carries the value n / 2, so the three events give 0.5, 1 and 1.5 in the text file. The
// relative file name in the chain is taken from the folder given by --output.
TEST_F(ChainRunTest, EventsFlowThroughEveryStageIntoTheOutputFolder) {
    write("chain.toml", kSourceProbeSink);
    const ProgramResult run = zephor("run chain.toml --output out");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read("out/texts/seen.txt"), "probe saw [1,0.5]\nprobe saw [2,1]\nprobe saw [3,1.5]\n");

    // Created and initialised before configuration, in file order; stages start
    // before the source sends its set-up pass; deleted in reverse order.
    const std::string lifecycle =
        "src instantiated\nsrc initialized.\n"
        "probe instantiated\nprobe initialized.\nprobe: ONX_ARGS\nprobe: gui no\nprobe: d = 2.5\n"
        "probe started\nsrc started\nprobe: set-up pass\n"
        "src stopped\nprobe stopped\nprobe deleted\nsrc deleted\n";
    // The whole of standard output can be compared because the sink writes to a file here. A stray
    // line from the host or a plug-in would fail the test.
    EXPECT_EQ(run.out, lifecycle);

    // The summary goes to standard error. It counts src:label as well, although nothing is
    // connected to that output.
    EXPECT_NE(run.err.find("Events read: 3 in "), std::string::npos) << run.err;
    for (const char* sent : {"src:event    3", "src:label    3", "probe:event  3", "probe:text   3"})
        EXPECT_EQ(linesContaining(run.err, sent), 1) << sent << " in\n" << run.err;
}

TEST_F(ChainRunTest, TextSinkWritesToStandardOutputByDefault) {
    std::string chain = kSourceProbeSink;
    // 36 is the length of the text searched for, so exactly the sink's inputs are cut out. If the
    // wording in the chain changes, change both here; when find fails, replace throws
    // std::out_of_range.
    chain.replace(chain.find("inputs = { file = \"texts/seen.txt\" }"), 36, "");
    write("chain.toml", chain);
    const ProgramResult run = zephor("run chain.toml --quiet");
    ASSERT_EQ(run.status, 0) << run.err;
    // The probe's own lines and the sink's share one stream now, and their order must still be
    // that of the events.
    EXPECT_NE(run.out.find(
                  "src started\nprobe: set-up pass\nprobe saw [1,0.5]\nprobe saw [2,1]\nprobe saw [3,1.5]\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "");
}
#endif

// The order i, d, s matters to the test of file order. No connection is given, so tests that need
// events to reach the probe append one.
const char* const kProbeOnly = R"(
[[instance]]
name = "src"
library = "TestSource"

[[instance]]
name = "probe"
library = "TestProbe"
inputs = { i = 1, d = 2.5, s = 3 }
)";

// Keeps the lines that report an input being set, in the order they were printed. It relies on " =
// " not occurring in the lifecycle lines, so a plug-in message containing it would appear as an
// extra setting.
std::vector<std::string> settingLines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.find(" = ") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST_F(ChainRunTest, InputsAreSetInFileOrderAndOverridesReplaceOrFollowThem) {
    write("chain.toml", kProbeOnly);
    ProgramResult run = zephor("check chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(settingLines(run.out),
              (std::vector<std::string>{"probe: i = 1", "probe: d = 2.5", "probe: s = 3"}));

    // d keeps its place between i and s but takes the new value, while f and str, which the file
    // does not set, follow in command-line order. In probe.str=a=b the first equals sign ends the
    // input's name and the second belongs to the value.
    run = zephor("check chain.toml --set probe.d=7 --set probe.f=1.5 --set 'probe.str=a=b'");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(settingLines(run.out), (std::vector<std::string>{"probe: i = 1", "probe: d = 7", "probe: s = 3",
                                                               "probe: f = 1.5", "probe: str = <a=b>"}));
}

struct ValueCase {
    std::string setting;  // as written in inputs = { ... }, or "--set ..." on the command line
    std::string printed;
};

void PrintTo(const ValueCase& c, std::ostream* os) { *os << c.setting; }

class ValueConversionTest : public ProgramTest, public ::testing::WithParamInterface<ValueCase> {};

TEST_P(ValueConversionTest, ReachesTheInputAsItsType) {
    const ValueCase& c = GetParam();
    // True if the setting begins with --set. Such a case leaves the inputs out of the file, so the
    // value can come only from the command line.
    const bool commandLine = c.setting.rfind("--set", 0) == 0;
    write("chain.toml", std::string("[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\n\n"
                                    "[[instance]]\nname = \"probe\"\nlibrary = \"TestProbe\"\n") +
                            (commandLine ? "" : "inputs = { " + c.setting + " }\n"));
    const ProgramResult run = zephor("check chain.toml " + (commandLine ? c.setting : ""));
    ASSERT_EQ(run.status, 0) << run.err;
    // Comparing the whole list also shows that no other input was set along the way.
    EXPECT_EQ(settingLines(run.out), std::vector<std::string>{"probe: " + c.printed});
}

// The numbers include limits of their types: -32768 for a short and 2147483647 for a 32-bit int.
// 9223372036854775807 is the largest signed 64-bit integer, TOML's usual range, so
// 18446744073709551615, or 2^64 - 1, is tried through --set. 0.1 is printed with 17 significant
// digits. In the --set cases the shell removes the outer quotes and the program sees the inner
// ones. The index keeps test names distinct once signs and spaces are dropped: "d = 3" becomes
// d3_4.
INSTANTIATE_TEST_SUITE_P(
    EveryType, ValueConversionTest,
    ::testing::Values(
        ValueCase{"s = -32768", "s = -32768"}, ValueCase{"i = 2147483647", "i = 2147483647"},
        ValueCase{"f = 0.25", "f = 0.25"}, ValueCase{"d = 0.1", "d = 0.10000000000000001"},
        ValueCase{"d = 3", "d = 3"}, ValueCase{"d = -1e-300", "d = -1e-300"},
        ValueCase{"c = \"two words\"", "c = <two words>"}, ValueCase{"str = \"\"", "str = <>"},
        ValueCase{"vs = [1, -2, 300]", "vs = [1,-2,300]"},
        ValueCase{"vu = [0, 9223372036854775807]", "vu = [0,9223372036854775807]"},
        ValueCase{"vf = [0.5, 2]", "vf = [0.5,2]"}, ValueCase{"vd = []", "vd = []"},
        // Dots in texts and numbers are no dotted keys, however many there are.
        ValueCase{"str = \"a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.0.1.2.3.4.5.6.7\"",
                  "str = <a.b.c.d.e.f.g.h.i.j.k.l.m.n.o.p.q.r.s.t.u.v.w.x.y.z.0.1.2.3.4.5.6.7>"},
        ValueCase{"vd = [0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5, 9.5, 10.5, 11.5, 12.5, 13.5, "
                  "14.5, 15.5, 16.5, 17.5, 18.5, 19.5, 20.5, 21.5, 22.5, 23.5, 24.5, 25.5, 26.5, "
                  "27.5, 28.5, 29.5, 30.5, 31.5, 32.5]",
                  "vd = [0.5,1.5,2.5,3.5,4.5,5.5,6.5,7.5,8.5,9.5,10.5,11.5,12.5,13.5,14.5,15.5,16.5,"
                  "17.5,18.5,19.5,20.5,21.5,22.5,23.5,24.5,25.5,26.5,27.5,28.5,29.5,30.5,31.5,"
                  "32.5]"},
        ValueCase{"vstr = [\"a b\", \"c\"]", "vstr = <a b><c>"},
        ValueCase{"--set probe.vd='1 2.5'", "vd = [1,2.5]"},
        ValueCase{"--set probe.vu=18446744073709551615", "vu = [18446744073709551615]"},
        ValueCase{"--set probe.vstr='x y'", "vstr = <x><y>"}, ValueCase{"--set probe.s=-7", "s = -7"},
        ValueCase{"--set 'probe.vs=[4, -5]'", "vs = [4,-5]"},
        ValueCase{"--set 'probe.vstr=[\"a b\", \"c\"]'", "vstr = <a b><c>"},
        // A text in quotes is taken as a chain file takes it, without them.
        ValueCase{"--set 'probe.str=\"a b\"'", "str = <a b>"}, ValueCase{"--set \"probe.c='q'\"", "c = <q>"},
        ValueCase{"--set 'probe.str=\"unclosed'", "str = <\"unclosed>"}),
    [](const ::testing::TestParamInfo<ValueCase>& info) { return caseName(info.param.setting, info.index); });

TEST_F(ChainRunTest, InputsMayStandInTheirOwnTableInFileOrder) {
    // In TOML, [instance.inputs] belongs to the latest [[instance]], here the probe. The keys are
    // deliberately out of alphabetical order, so a table that sorted them would give c, i, vd and
    // fail.
    write("chain.toml",
          "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\n"
          "[[instance]]\nname = \"probe\"\nlibrary = \"TestProbe\"\n"
          "[instance.inputs]\nvd = [2.5]\nc = \"z\"\ni = 4\n");
    const ProgramResult run = zephor("check chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(settingLines(run.out),
              (std::vector<std::string>{"probe: vd = [2.5]", "probe: c = <z>", "probe: i = 4"}));
}

TEST_F(ChainRunTest, AnInterruptedRunStopsEveryStageAndSaysSo) {
    // The timeout command is passed as the environment text. zephor() puts that text between env's
    // assignments and the program, so env starts timeout and timeout starts zephor.
    // --preserve-status hands back the program's own status instead of timeout's.
    write("chain.toml",
          std::string(kProbeOnly) + "[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n");
    // The source would send events for a very long time; Ctrl-C arrives after a moment.
    // --foreground: timeout signals the program once, as a terminal does; otherwise it also
    // signals its process group, and that second signal ends the program at once.
    const ProgramResult run = zephor("run chain.toml --set src.events=2000000000",
                                     "timeout --foreground --preserve-status -s INT 2");
    // 130 is 128 plus 2, the number of SIGINT. The lines checked below show that the stages were
    // still stopped and deleted after the signal.
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_EQ(linesContaining(run.err, "Interrupted; the run ended after event "), 1) << run.err;
    EXPECT_EQ(linesContaining(run.out, "src stopped"), 1);
    EXPECT_EQ(linesContaining(run.out, "probe stopped"), 1);
    EXPECT_EQ(linesContaining(run.out, "src deleted"), 1);
}

TEST_F(ChainRunTest, ArgumentVectorsComeFromTheChainFile) {
    // The vector reaches the probe under its name, with its words in file order. Without an [args]
    // table the same line reads just "probe: ONX_ARGS".
    write("chain.toml",
          std::string(kProbeOnly) + "\n[args]\nONX_ARGS = [\"zephor\", \"-geometry\", \"640x480\"]\n");
    const ProgramResult run = zephor("check chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesContaining(run.out, "probe: ONX_ARGS zephor -geometry 640x480"), 1) << run.out;
}

TEST_F(ChainRunTest, CheckBuildsEverythingButRunsNothing) {
    write("chain.toml",
          kProbeOnly + std::string("\n[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n"));
    const ProgramResult run = zephor("check chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    // Plug-ins are created, configured and deleted again, but no stage starts and no set-up pass
    // is sent.
    EXPECT_EQ(linesContaining(run.out, "started"), 0) << run.out;
    EXPECT_EQ(linesContaining(run.out, "set-up pass"), 0) << run.out;
    EXPECT_EQ(linesContaining(run.out, "probe deleted"), 1) << run.out;
    // Comparing all of standard error shows that check prints this one line and no run summary. It
    // also fixes the singular in "1 connection".
    EXPECT_EQ(run.err, "chain.toml: ready: 2 instances, 1 connection, events from \"src\"\n");
}

struct LimitCase {
    std::string runTable;  // [run] options in the file
    std::string arguments;
    int eventsRead;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << "[run] " << c.runTable << "; " << c.arguments; }

class EventLimitTest : public ProgramTest, public ::testing::WithParamInterface<LimitCase> {};

// The source has five events to give, so any smaller count comes from a limit in the [run] table
// or on the command line.
TEST_P(EventLimitTest, StopsAfterTheChosenNumberOfEvents) {
    const LimitCase& c = GetParam();
    write("chain.toml",
          "[run]\n" + c.runTable +
              "\n[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\ninputs = { events = 5 }\n"
              "[[instance]]\nname = \"probe\"\nlibrary = \"TestProbe\"\n"
              "[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n");
    const ProgramResult run = zephor("run chain.toml " + c.arguments);
    ASSERT_EQ(run.status, 0) << run.err;
    // The set-up pass comes once whatever the limit is, and it is not counted as an event.
    EXPECT_EQ(linesContaining(run.out, "probe: set-up pass"), 1);
    EXPECT_EQ(linesContaining(run.err, "Events read: " + std::to_string(c.eventsRead) + " in"), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "  src:event    " + std::to_string(c.eventsRead)), 1) << run.err;
}

// The command line wins over the file: 2 in the file and --events 4 give 4. A limit of 0 means
// none, so -n 0 lifts the file's limit and all 5 are read. A limit above the supply, 9, also ends
// at 5.
INSTANTIATE_TEST_SUITE_P(RunOptions, EventLimitTest,
                         ::testing::Values(LimitCase{"", "", 5}, LimitCase{"events = 2", "", 2},
                                           LimitCase{"events = 2", "--events 4", 4},
                                           LimitCase{"events = 2", "-n 0", 5},
                                           LimitCase{"", "--events 9", 5}),
                         [](const ::testing::TestParamInfo<LimitCase>& info) {
                             // The first case has two empty texts and is named just "_0"; the
                             // index alone keeps it valid and distinct.
                             return caseName(info.param.runTable + info.param.arguments, info.index);
                         });

TEST_F(ChainRunTest, QuietRunsPrintNoSummary) {
    write("chain.toml", kProbeOnly);
    // --quiet and quiet = true in the [run] table must do the same. An empty standard error also
    // rules out warnings, not just the summary.
    EXPECT_EQ(zephor("run chain.toml --quiet").err, "");
    write("quiet.toml", std::string("[run]\nquiet = true\n") + kProbeOnly);
    EXPECT_EQ(zephor("run quiet.toml").err, "");
}

struct FailureCase {
    std::string name;
    std::string chain;
    std::string arguments;
    std::string message;  // the one error line
    // Events the summary must count as read; a negative number leaves that check out.
    int eventsRead;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class RunFailureTest : public ProgramTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RunFailureTest, EndsWithStatusOneAndSaysWhy) {
    const FailureCase& c = GetParam();
    write("chain.toml", c.chain);
    write("blocked", "a file where a folder should be");
    write("bad.tsv", "event\tChannel:short\n1\t5\n1\t6\n2\tx7\n");
    const ProgramResult run = zephor("run chain.toml " + c.arguments);
    EXPECT_EQ(run.status, 1) << run.err;
    // Two counts are needed: the first shows that there is a single error line, the second that it
    // starts with the expected message.
    EXPECT_EQ(linesContaining(run.err, "zephor: error: "), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "zephor: error: " + c.message), 1) << run.err;
    if (c.eventsRead >= 0) {
        EXPECT_EQ(linesContaining(run.err, "Events read: " + std::to_string(c.eventsRead) + " in"), 1)
            << run.err;
    }
    // Only TestSource prints "src stopped". The malformed table case also calls its source src,
    // but uses EventTableReader.
    if (c.chain.find("TestSource") != std::string::npos) {
        EXPECT_EQ(linesContaining(run.out, "src stopped"), 1) << "stages stop even after a failure";
    }
}

// Both arguments go inside inline tables, so several inputs are separated by commas and an empty
// text gives an empty table. The result ends with a newline, so more instances and connections can
// be appended.
std::string sourceInto(const std::string& sourceInputs, const std::string& probeInputs) {
    return "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\ninputs = { " + sourceInputs +
           " }\n[[instance]]\nname = \"probe\"\nlibrary = \"TestProbe\"\ninputs = { " + probeInputs +
           " }\n[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n";
}

// A source failing at event 3 has delivered 2 events. A stage failing in event 2 also gives 2,
// because that event had already been read. On Linux, /dev/full can be opened but refuses writes
// with "No space left on device"; the expected count of 5 means that all events were read in that
// run.
INSTANTIATE_TEST_SUITE_P(
    Failures, RunFailureTest,
    ::testing::Values(FailureCase{"SourceFails", sourceInto("events = 5, failAt = 3", ""), "",
                                  "src: cannot make event 3", 2},
                      FailureCase{"StageFails", sourceInto("events = 5", "failAt = 2"), "",
                                  "probe: gave up after event 2", 2}
#ifdef HAVE_SOURCES
                      ,
                      // A disk that is full: the run fails, it does not report success.
                      FailureCase{"SinkOnAFullDisk",
                                  sourceInto("events = 5", "") +
                                      "[[instance]]\nname = \"w\"\nlibrary = \"TextSink\"\n"
                                      "inputs = { file = \"/dev/full\" }\n"
                                      "[[connection]]\nfrom = \"probe:text\"\nto = \"w:text\"\n",
                                  "", "w: cannot write /dev/full: No space left on device", 5},
                      FailureCase{"MalformedTable",
                                  "[[instance]]\nname = \"src\"\nlibrary = \"EventTableReader\"\n"
                                  "inputs = { file = \"bad.tsv\" }\n",
                                  "", "src: bad.tsv:4: column 2 (Channel:short): \"x7\" is not a short", 1}
#endif
                      ),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

#ifdef HAVE_SOURCES
// A file under its own name is always whole: the data files of a run that fails are left out,
// and what an earlier run left under that name stays as it was.
// Ctrl-C in the middle of a large compressed table: the file is closed whole, several megabytes
// long, and holds exactly the events that the summary names.
TEST_F(ChainRunTest, ACtrlCLeavesALargeCompressedTableWholeWithTheEventsTheSummaryNames) {
    // The source raises SIGINT itself after this event, so the last event is known exactly, which
    // a timer could not give. Keep the number even and below the 400000 events on offer; the
    // expected last row depends on it.
    constexpr int kInterruptAt = 150000;
    write("chain.toml",
          "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\n"
          "inputs = { events = 400000, interruptAt = " +
              std::to_string(kInterruptAt) +
              " }\n"
              "[[instance]]\nname = \"w\"\nlibrary = \"EventTableWriter\"\n"
              "inputs = { file = \"big.tsv.gz\" }\n"
              "[[connection]]\nfrom = \"src:event\"\nto = \"w:event\"\n");
    const ProgramResult run = zephor("run chain.toml --output out");
    EXPECT_EQ(run.status, 130) << run.err;
    EXPECT_EQ(linesContaining(run.err, "Events read: " + std::to_string(kInterruptAt) + " in"), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "Interrupted; the run ended after event " +
                                           std::to_string(kInterruptAt) + ". (SIGINT)"),
              1)
        << run.err;

    const std::string raw = read("out/big.tsv.gz");
    // Guards the two reads of raw below. The leading bytes have to be checked on the raw file,
    // because gzread passes uncompressed files through unchanged.
    ASSERT_GE(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f) << "gzip-compressed";
    EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b) << "gzip-compressed";
    gzFile file = gzopen(path("out/big.tsv.gz").c_str(), "rb");
    ASSERT_NE(file, nullptr);
    std::string text;
    char block[1 << 16];
    // Declared outside the loop because its last value is needed afterwards: 0 at the end of the
    // data, negative on an error.
    int got = 0;
    while ((got = gzread(file, block, sizeof block)) > 0) text.append(block, static_cast<std::size_t>(got));
    // A stream that is cut off can still end with gzread returning 0, and gzerror tells the
    // difference. It must be called before gzclose, which frees the handle.
    int code = Z_OK;
    gzerror(file, &code);
    gzclose(file);
    EXPECT_TRUE(got == 0 && (code == Z_OK || code == Z_STREAM_END)) << "the compressed stream ends whole";
    // 3 << 20 is 3145728 bytes. 150000 events with two rows each make 300000 rows of roughly a
    // dozen bytes, which is comfortably more.
    EXPECT_GT(text.size(), std::size_t{3} << 20);
    EXPECT_EQ(text.rfind("event\tvalue:double\n", 0), 0u);
    // Event n holds n and n / 2; the last one is the event the summary names.
    const std::string last = std::to_string(kInterruptAt);
    // For 150000 this is the row pair "150000, 150000" and "150000, 75000", separated by tabs. The
    // integer division is exact only for an even number; an odd one would lose its half.
    const std::string tail =
        last + "\t" + last + "\n" + last + "\t" + std::to_string(kInterruptAt / 2) + "\n";
    // Stops the test before the subtraction in the next statement could wrap around on a text that
    // is too short.
    ASSERT_GT(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    // Two rows for each event and the header, 300001 in all, so rows lost or repeated in the
    // middle are noticed too.
    EXPECT_EQ(linesContaining(text, "\t"), 2 * kInterruptAt + 1);
}

TEST_F(ChainRunTest, AFailedRunLeavesNoDataFileUnderItsName) {
    write("out/texts/seen.txt", "an earlier run's text\n");
    write("chain.toml", std::string("[run]\noutput = \"out\"\n") + kSourceProbeSink);
    // The chain sends 3 events and the source fails at the third, so the sink has already received
    // texts when the run breaks off. The older file must survive that, and no .part file may
    // remain.
    ProgramResult run = zephor("run chain.toml --set src.failAt=3");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(read("out/texts/seen.txt"), "an earlier run's text\n");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path("out")))
        EXPECT_NE(entry.path().extension(), ".part") << entry.path();

    // The same chain without the failure does replace the older file, so the first half did not
    // pass merely because nothing is ever written there.
    run = zephor("run chain.toml");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read("out/texts/seen.txt"), "probe saw [1,0.5]\nprobe saw [2,1]\nprobe saw [3,1.5]\n");
}

// The check that refuses a writer over its chain's input compares files, not names: a link to
// the input is the input.
TEST_F(ChainRunTest, AWriterNeverTruncatesItsOwnInput) {
    const std::string table = "event\tChannel:short\n1\t5\n2\t6\n";
    write("in.tsv", table);
    // The target of a relative link is resolved from the link's own folder, so link.tsv leads to
    // the in.tsv beside it.
    std::filesystem::create_symlink("in.tsv", path("link.tsv"));
    write("chain.toml",
          "[[instance]]\nname = \"r\"\nlibrary = \"EventTableReader\"\ninputs = { file = \"in.tsv\" }\n"
          "[[instance]]\nname = \"w\"\nlibrary = \"EventTableWriter\"\ninputs = { file = \"link.tsv\" }\n"
          "[[connection]]\nfrom = \"r:event\"\nto = \"w:event\"\n");
    const ProgramResult run = zephor("run chain.toml");
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(linesContaining(run.err,
                              "zephor: error: chain.toml:8: instance \"w\" (EventTableWriter), input "
                              "\"file\" would write link.tsv, which instance \"r\""),
              1)
        << run.err;
    // An unchanged table shows that the refusal came before the writer could empty the file.
    EXPECT_EQ(read("in.tsv"), table);
}
#endif

// Events a stage refuses, each with a message, are counted per instance in the summary, so that
// a run in which nothing passed shows at a glance.
TEST_F(ChainRunTest, TheSummaryCountsTheEventsEachInstanceRefused) {
    // Of the events 1 to 5, refusing from 3 on leaves out 3, 4 and 5, hence the count of 3.
    // Refused events do not make the run fail.
    write("chain.toml", sourceInto("events = 5", "refuseFrom = 3"));
    ProgramResult run = zephor("run chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesContaining(run.out, "probe: event ", " refused"), 3) << run.out;
    EXPECT_NE(run.err.find("Events refused, each reported above:\n  probe  3\n"), std::string::npos)
        << run.err;

    write("chain.toml", sourceInto("events = 5", ""));
    run = zephor("run chain.toml");
    ASSERT_EQ(run.status, 0) << run.err;
    // When nothing was refused the heading is left out too, rather than printed above an empty
    // list.
    EXPECT_EQ(run.err.find("Events refused"), std::string::npos) << run.err;
}

#ifdef HAVE_SOURCES
TEST_F(ChainRunTest, ExampleChainRunsAndItsCopyReadsBack) {
    // Runs from the source folder, where the relative path to the example chain holds. The output
    // path is absolute, so the results still land in the test's folder.
    ProgramResult run = zephor("run examples/table.toml --output '" + path("out") + "'", "", SOURCE_DIR);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(linesContaining(run.err, "Events read: 20 in"), 1) << run.err;

    write(
        "back.toml",
        "[[instance]]\nname = \"reader\"\nlibrary = \"EventTableReader\"\n"
        "inputs = { file = \"out/hits-copy.tsv.gz\" }\n"
        "[[instance]]\nname = \"writer\"\nlibrary = \"EventTableWriter\"\ninputs = { file = \"back.tsv\" }\n"
        "[[connection]]\nfrom = \"reader:event\"\nto = \"writer:event\"\n");
    run = zephor("run back.toml --quiet");
    ASSERT_EQ(run.status, 0) << run.err;

    // The copy holds the first three fields of every line of the example table.
    std::ifstream example(std::string(EXAMPLES_DIR) + "/data/hits.tsv");
    std::string line, expected = "event\tChannel:short\tPulseheight:short\n";
    // The example's own header is read and dropped, since expected already begins with the header
    // of the three copied columns.
    std::getline(example, line);
    while (std::getline(example, line)) {
        // second is the position of the second tab, and the cut is made at the third. With fields
        // a, b, c and d the tabs are at 1, 3 and 5, and the first 5 characters are kept. In a line
        // of just three fields the last find gives npos, and substr keeps it whole.
        const std::size_t second = line.find('\t', line.find('\t') + 1);
        expected += line.substr(0, line.find('\t', second + 1)) + "\n";
    }
    // After the header, the comment line that records where the copy came from.
    std::string back = read("back.tsv");
    // Adding 1 moves from the newline to the # sign. If nothing is found, npos + 1 wraps to 0,
    // which the next line catches.
    const std::size_t comment = back.find("\n# provenance: {") + 1;
    ASSERT_NE(comment, 0u) << back;
    // The length runs up to and including the comment's newline, so the rows around it join
    // without a blank line.
    back.erase(comment, back.find('\n', comment) + 1 - comment);
    EXPECT_EQ(back, expected);
}
#endif

TEST_F(ChainRunTest, PluginsListsTheLibrariesFoundWithTheirDescriptions) {
    const ProgramResult run = zephor("plugins");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find(std::string("  ") + TEST_PLUGIN_DIR + "  (ZEPHOR_PLUGIN_PATH)"), std::string::npos)
        << run.out;
    EXPECT_EQ(linesContaining(run.out, "  TestProbe  ",
                              "  Prints what it is given and describes every event as text"),
              1)
        << run.out;
    EXPECT_EQ(linesContaining(run.out, "  TestSource  ", "  Sends a few numbered test events"), 1) << run.out;
    EXPECT_EQ(linesContaining(run.out, "instantiated"), 0) << "plug-ins made only to be described stay quiet";
}

TEST_F(ChainRunTest, PluginsDescribesEveryInputAndOutputOfOneLibrary) {
    // The name must work with and without its ending, and the text must be the same for both.
    for (const char* name : {"TestSource", "TestSource.pfp"}) {
        const ProgramResult run = zephor(std::string("plugins ") + name);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, std::string("TestSource  (") + TEST_PLUGIN_DIR +
                               "/TestSource.pfp)\n"
                               "  Sends a few numbered test events\n"
                               "  An event source: it drives the chain it is in.\n"
                               "\nInputs:\n"
                               "  #   name         type  description\n"
                               "  0   events       int   number of events to send\n"
                               "  1   failAt       int   event at which to fail (0: never)\n"
                               "  2   interruptAt  int   event after which to raise SIGINT (0: never)\n"
                               "\nOutputs:\n"
                               "  #   name   type       description\n"
                               "  0   event  FlowEvent  the event, with column \"value\"\n"
                               "  1   label  C string   \"event <n>\" for every event\n");
    }
    // Index 10 has two digits, which checks that the columns still line up beyond the single-digit
    // rows.
    const ProgramResult probe = zephor("plugins TestProbe");
    EXPECT_EQ(linesContaining(probe.out, "  10  vd          vector<double>  ", "  doubles"), 1) << probe.out;
}

TEST_F(ChainRunTest, PluginsNamesTheLibrariesThereAreForAnUnknownOne) {
    // TestProb is the beginning of a real name, so this also shows that a partial name is not
    // accepted.
    const ProgramResult run = zephor("plugins TestProb");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(linesContaining(run.err, "zephor: error: no plug-in library \"TestProb\" in "), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "; libraries found: "), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "; libraries found: ", " TestProbe,"), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "; libraries found: ", " TestSource"), 1) << run.err;
}

}  // namespace
