// Every mistake in a chain file or on the command line gives one clear line
// naming where it is and what was expected, and exit status 2; never a crash.
#include <string>

#include "ProgramRun.h"

namespace {

struct ErrorCase {
    std::string name;
    std::string chain;      // written to chain.toml
    std::string arguments;  // after "run"
    std::string message;    // the error line, after "zephor: error: "
};

void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

const std::string kSource = "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\n";  // lines 1-3
const std::string kProbe = "[[instance]]\nname = \"probe\"\nlibrary = \"TestProbe\"\n";  // 3 lines
const std::string kSourceAndProbe = kSource + kProbe;                                    // lines 1-6

std::string probeWith(const std::string& inputs) {
    return kSource + kProbe + "inputs = { " + inputs + " }\n";
}

std::string connection(const std::string& from, const std::string& to) {
    return "[[connection]]\nfrom = \"" + from + "\"\nto = \"" + to + "\"\n";
}

const std::string kProbeInputs = "event, s, i, f, d, c, str, vs, vu, vf, vd, vstr, failAt";

class ConfigurationErrorTest : public ProgramTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ConfigurationErrorTest, OneClearLineAndStatusTwo) {
    const ErrorCase& c = GetParam();
    if (!c.chain.empty()) write("chain.toml", c.chain);
    const ProgramResult run = zephor("run chain.toml " + c.arguments);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_EQ(linesContaining(run.err, "zephor: error: "), 1) << run.err;
    EXPECT_EQ(linesContaining(run.err, "zephor: error: " + c.message), 1)
        << "expected: " << c.message << "\nbut got:\n"
        << run.err;
    EXPECT_EQ(linesContaining(run.out, "started"), 0) << "no event may flow";
    // Whatever was created is deleted again.
    EXPECT_EQ(linesContaining(run.out, "instantiated"), linesContaining(run.out, "deleted")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    ChainFile, ConfigurationErrorTest,
    ::testing::Values(
        ErrorCase{"MissingFile", "", "", "chain.toml: cannot read the chain file"},
        ErrorCase{"TomlSyntax", kSource + "inputs = { events = }\n", "", "chain.toml:4:"},
        ErrorCase{"UnknownTable", kSource + "[runn]\nevents = 1\n", "",
                  "chain.toml:4: unknown table \"runn\"; a chain file holds run, args, display, instance and "
                  "connection"},
        ErrorCase{"UnknownInstanceKey", kSource + "input = { events = 1 }\n", "",
                  "chain.toml:4: unknown instance key \"input\"; an instance has name, library and inputs"},
        ErrorCase{"InstanceWithoutLibrary", kSource + "[[instance]]\nname = \"x\"\n", "",
                  "chain.toml:4: instance \"x\" needs library = \"...\""},
        ErrorCase{"LibraryNotFound", kSource + "[[instance]]\nname = \"x\"\nlibrary = \"TestProb\"\n", "",
                  "chain.toml:6: instance \"x\": no plug-in library \"TestProb\" in "},
        ErrorCase{"LibraryIsNoPlugin", kSource + "[[instance]]\nname = \"x\"\nlibrary = \"./chain.toml\"\n",
                  "", "chain.toml:6: instance \"x\": cannot load "},
        ErrorCase{"DuplicateInstanceName",
                  kSourceAndProbe + "[[instance]]\nname = \"src\"\nlibrary = \"TestProbe\"\n", "",
                  "chain.toml:8: instance name \"src\" is taken already, by the instance at chain.toml:1"},
        ErrorCase{"BadInstanceName", kSource + "[[instance]]\nname = \"a:b\"\nlibrary = \"TestProbe\"\n", "",
                  "chain.toml:5: instance name \"a:b\" may hold only letters, digits, '_' and '-'"},
        ErrorCase{
            "UnknownInput", probeWith("dd = 1.0"), "",
            "chain.toml:7: instance \"probe\" (TestProbe) has no input \"dd\"; its inputs: " + kProbeInputs},
        ErrorCase{"TextForNumber", probeWith("i = \"12\""), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"i\": expected int (a whole number), "
                  "but got "
                  "\"12\""},
        ErrorCase{"FractionForWholeNumber", probeWith("i = 1.5"), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"i\": expected int (a whole number), "
                  "but got 1.5"},
        ErrorCase{"ShortOutOfRange", probeWith("s = 40000"), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"s\": expected short (a whole number "
                  "from -32768 "
                  "to 32767), but got \"40000\""},
        ErrorCase{"NumberForText", probeWith("str = 5"), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"str\": expected string (text in "
                  "quotes), but got 5"},
        ErrorCase{"ScalarForVector", probeWith("vd = 2.0"), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"vd\": expected vector<double> (an "
                  "array of "
                  "numbers, e.g. [1, 2]), but got 2"},
        ErrorCase{
            "TextInNumberArray", probeWith("vs = [1, \"2\"]"), "",
            "chain.toml:7: instance \"probe\" (TestProbe), input \"vs\": expected vector<short> (an array of "
            "numbers, e.g. [1, 2]), but got [1, \"2\"]"},
        ErrorCase{"NegativeUnsigned", probeWith("vu = [1, -1]"), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"vu\": expected vector<unsigned long "
                  "long>"},
        ErrorCase{"NumberInTextArray", probeWith("vstr = [\"a\", 1]"), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"vstr\": expected vector<string> (an "
                  "array of "
                  "texts, e.g. [\"a\", \"b\"]), but got [\"a\", 1]"},
        ErrorCase{"ValueForEventInput", probeWith("event = 1"), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"event\": takes FlowEvent, which "
                  "comes through a "
                  "connection, not a value"},
        ErrorCase{"ConnectionToUnknownInstance", kSourceAndProbe + connection("src:event", "prob:event"), "",
                  "chain.toml:9: connection to \"prob:event\": no instance \"prob\"; instances: src, probe"},
        ErrorCase{"ConnectionFromUnknownOutput", kSourceAndProbe + connection("src:events", "probe:event"),
                  "",
                  "chain.toml:8: connection from \"src:events\": instance \"src\" (TestSource) has no output "
                  "\"events\"; "
                  "its outputs: event, label"},
        ErrorCase{"ConnectionToUnknownInput", kSourceAndProbe + connection("src:event", "probe:evt"), "",
                  "chain.toml:9: connection to \"probe:evt\": instance \"probe\" (TestProbe) has no input "
                  "\"evt\"; its "
                  "inputs: " +
                      kProbeInputs},
        ErrorCase{"ConnectionBetweenTypes", kSourceAndProbe + connection("src:label", "probe:event"), "",
                  "chain.toml:7: connection \"src:label\" -> \"probe:event\" refused: output \"label\" sends "
                  "C string, "
                  "but input \"event\" takes FlowEvent"},
        ErrorCase{"ConnectionWithoutColon", kSourceAndProbe + connection("src", "probe:event"), "",
                  "chain.toml:8: connection from = \"src\": expected \"instance:output\""},
        ErrorCase{
            "ConnectionMadeTwice",
            kSourceAndProbe + connection("src:event", "probe:event") + connection("src:event", "probe:event"),
            "",
            "chain.toml:10: connection \"src:event\" -> \"probe:event\" is made twice (first at "
            "chain.toml:7)"},
        ErrorCase{"NoEventSource", kProbe, "",
                  "chain.toml: no event source: no instance is of a plug-in that produces events"},
        ErrorCase{"TwoEventSources", kSource + "[[instance]]\nname = \"src2\"\nlibrary = \"TestSource\"\n",
                  "", "chain.toml: instances \"src\", \"src2\" are all event sources; a chain has one"},
        ErrorCase{"NegativeEventCount", "[run]\nevents = -1\n" + kSource, "",
                  "chain.toml:2: [run] events = -1: expected a whole number of events >= 0 (0: all)"},
        ErrorCase{"UnknownRunOption", "[run]\noutputs = \"x\"\n" + kSource, "",
                  "chain.toml:2: unknown run option \"outputs\"; run options: events, output, quiet"},
        ErrorCase{"ArgsNotTexts", "[args]\nONX_ARGS = [\"a\", 2]\n" + kSource, "",
                  "chain.toml:2: [args] ONX_ARGS = [\"a\", 2]: expected an array of texts"},
        ErrorCase{"DisplayMode", "[display]\nmode = \"screen\"\n" + kSource, "",
                  "chain.toml:2: [display] mode = \"screen\": expected \"offscreen\" (pictures in the output "
                  "folder) or "
                  "\"window\""},
        ErrorCase{"DisplaySize", "[display]\nwidth = 0\n" + kSource, "",
                  "chain.toml:2: [display] width = 0: expected a whole number of pixels from 1 to 16384"},
        ErrorCase{"SetWithoutEquals", kSourceAndProbe, "--set probe.d",
                  "--set \"probe.d\": expected instance.input=value"},
        ErrorCase{"SetUnknownInstance", kSourceAndProbe, "--set prob.d=1",
                  "--set \"prob.d=1\": no instance \"prob\"; instances: src, probe"},
        ErrorCase{"SetUnknownInput", kSourceAndProbe, "--set probe.dd=1",
                  "--set: instance \"probe\" (TestProbe) has no input \"dd\"; its inputs: " + kProbeInputs},
        ErrorCase{
            "SetBadValue", kSourceAndProbe, "--set probe.f=1,5",
            "--set: instance \"probe\" (TestProbe), input \"f\": expected float (a number), but got \"1,5\""},
        ErrorCase{"SetArrayOfWrongType", kSourceAndProbe, "--set 'probe.vs=[1.5]'",
                  "--set: instance \"probe\" (TestProbe), input \"vs\": expected vector<short> (an array of "
                  "numbers, "
                  "e.g. [1, 2]), but got [1.5]"},
        ErrorCase{"SetBrokenArray", kSourceAndProbe, "--set 'probe.vs=[1, 2'",
                  "--set: instance \"probe\" (TestProbe), input \"vs\": expected vector<short> (numbers "
                  "separated by "
                  "blanks), but \"[1,\" in \"[1, 2\" is not a short"},
        ErrorCase{"OutputFolderCannotBeMade", kSourceAndProbe, "--output chain.toml/out",
                  "cannot create the output folder chain.toml/out: Not a directory"},
        ErrorCase{"CommandLineEventsNegative", kSourceAndProbe, "--events -3",
                  "--events -3: expected a whole number of events >= 0 (0: all)"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

TEST_F(ProgramTest, CheckReportsEveryProblemAtOnce) {
    write("chain.toml", probeWith("i = 1.5, dd = 2") + connection("src:event", "probe:evt"));
    const ProgramResult run = zephor("check chain.toml");
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(linesContaining(run.err, "zephor: error: chain.toml:7: "), 2) << run.err;
    EXPECT_EQ(linesContaining(run.err, "zephor: error: chain.toml:10: connection to \"probe:evt\""), 1)
        << run.err;
}

struct UsageCase {
    std::string arguments;
    int status;
    std::string shown;  // a part of standard output or standard error
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << "zephor " << c.arguments; }

class UsageTest : public ProgramTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, HelpAndCommandLineMistakes) {
    const UsageCase& c = GetParam();
    const ProgramResult run = zephor(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    EXPECT_NE((run.out + run.err).find(c.shown), std::string::npos) << run.out << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageTest,
    ::testing::Values(
        UsageCase{"--help", 0, "Exit status: 0 success, 1 failure while running, 2 configuration error"},
        UsageCase{"run --help", 0, "-n,--events"}, UsageCase{"run --help", 0, "instance.input=value"},
        UsageCase{"check --help", 0, "without running events"},
        UsageCase{"plugins --help", 0, "describe its inputs and outputs"},
        UsageCase{"--version", 0, "zephor 0.1.0"}, UsageCase{"", 2, "A subcommand is required"},
        UsageCase{"run", 2, "chain is required"},
        UsageCase{"frobnicate", 2, "unknown command \"frobnicate\"; commands: run, check, plugins"},
        UsageCase{"run a.toml --events ten", 2, "--events"}),
    [](const ::testing::TestParamInfo<UsageCase>& info) {
        return caseName(info.param.arguments, info.index);
    });

}  // namespace
