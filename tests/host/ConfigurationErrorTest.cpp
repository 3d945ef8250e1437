// Every mistake in a chain file or on the command line gives one clear line
// naming where it is and what was expected, and exit status 2; never a crash.
#include <filesystem>
#include <string>

#include "ProgramRun.h"

namespace {

// Runs the zephor program on small chain files and command lines, and checks its exit status and
// what it prints. Each parameterised test takes a row from a table: the row holds text put
// together by the small builders below, the fixture writes it to a file and starts the program,
// and the captured output is searched for the expected text. The builders give blocks of known
// length, and the expected messages name lines counted from them, so a line added to a builder
// shifts the numbers in the tables. Refusals are expected with status 2, and most tables also
// expect the error to stand alone.
struct ErrorCase {
    // Becomes the last part of the test's name through the lambda at the end of each table, so it
    // must be unique within its table and made of letters and digits.
    std::string name;
    // When empty, no file is written at all; MissingFile uses this to name a chain file that is
    // not there.
    std::string chain;      // written to chain.toml
    // Passed through a shell, so values with blanks, brackets or braces need quotes of their own,
    // as in 'probe.vs=[1.5]'.
    std::string arguments;  // after "run"
    // Needs to match only a part of the line. Some cases stop early, for example at
    // "chain.toml:4:" or after "cannot write ...: ", and so leave the rest of the wording open.
    std::string message;    // the error line, after "zephor: error: "
};

// GoogleTest finds this overload by the argument's namespace and uses it when it shows the
// parameter. Without it the struct would be shown as raw bytes, which tells nobody which case
// failed.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

const std::string kSource = "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\n";  // lines 1-3
// Ends inside the instance's table, so an inputs line put directly behind it belongs to the probe.
const std::string kProbe = "[[instance]]\nname = \"probe\"\nlibrary = \"TestProbe\"\n";  // 3 lines
// Must stay below the two strings it joins: globals of one source file are initialised in the
// order they are defined, and a string used earlier would not be constructed yet.
const std::string kSourceAndProbe = kSource + kProbe;                                    // lines 1-6

std::string probeWith(const std::string& inputs) {
    return kSource + kProbe + "inputs = { " + inputs + " }\n";
}

std::string connection(const std::string& from, const std::string& to) {
    return "[[connection]]\nfrom = \"" + from + "\"\nto = \"" + to + "\"\n";
}

// The list exactly as the error messages print it. It is compared as text, so the order and the
// separators count too, and an input added to the TestProbe plug-in has to be added here at the
// same place.
const std::string kProbeInputs =
    "event, s, i, f, d, c, str, vs, vu, vf, vd, vstr, failAt, positive, refuseFrom, stallAt, R6R7, gas, hv, "
    "press, seed, draw, complain";
const std::string kSecondProbe = "[[instance]]\nname = \"probe2\"\nlibrary = \"TestProbe\"\n";  // 3 lines

// A key or table header of that many dotted parts.
std::string dotted(const std::string& part, std::size_t parts) {
    // The first part is there before the loop, which therefore adds parts - 1 more: dotted("k", 3)
    // gives k.k.k. The case with 33 parts is the smallest that goes over the limit of 32 named in
    // the message.
    std::string key = part;
    for (std::size_t k = 1; k < parts; ++k) key += "." + part;
    return key;
}

// Keeps the run and its common checks in a method of the fixture rather than in the test body, so
// that GainFileErrorTest can derive from it and add a different check on what was deleted.
class ConfigurationErrorTest : public ProgramTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // Runs the case's chain and checks that it is refused in its one line before any event flows.
    ProgramResult runRefused() {
        // The checks below are EXPECT and not ASSERT: a fatal assertion returns without a value,
        // which does not compile in a method that returns a result. A failed check thus does not
        // stop the ones after it.
        const ErrorCase& c = GetParam();
        if (!c.chain.empty()) write("chain.toml", c.chain);
        // Input for the chains that use kTableReader. It is written in all cases, so that where a
        // writer aims at in.tsv the file exists and the clash is the one thing wrong.
        write("in.tsv", "event\tChannel:short\n1\t5\n");
        // A plain file standing where a path needs a folder, as in blocked/deeper/t.tsv. Creating
        // something below it fails for any user, whereas a folder without write permission would
        // not stop root.
        write("blocked", "a file where a folder should be");
        // The chain file is named relative to the folder the program runs in, so the messages are
        // expected to begin with plain chain.toml and not with the path of a scratch folder.
        const ProgramResult run = zephor("run chain.toml " + c.arguments);
        EXPECT_EQ(run.status, 2) << run.err;
        // Counts error lines of any wording, so a second complaint that merely follows from the
        // first fails the case. The next check then makes sure that the single line is the
        // expected one.
        EXPECT_EQ(linesContaining(run.err, "zephor: error: "), 1) << run.err;
        EXPECT_EQ(linesContaining(run.err, "zephor: error: " + c.message), 1)
            << "expected: " << c.message << "\nbut got:\n"
            << run.err;
        // Looks at standard output, while the errors above are looked for on standard error.
        EXPECT_EQ(linesContaining(run.out, "started"), 0) << "no event may flow";
        // Handed back so that the calling test can compare what was created with what was deleted.
        return run;
    }
};

// Compares two counts instead of asking for a fixed number, because the cases are refused at
// different stages. A chain file that cannot be parsed creates nothing, and 0 equals 0 passes; a
// fault found once instances exist needs as many deletions as creations.
TEST_P(ConfigurationErrorTest, OneClearLineAndStatusTwo) {
    const ProgramResult run = runRefused();
    // Whatever was created is deleted again.
    EXPECT_EQ(linesContaining(run.out, "instantiated"), linesContaining(run.out, "deleted")) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    ChainFile, ConfigurationErrorTest,
    ::testing::Values(
        ErrorCase{"MissingFile", "", "", "chain.toml: cannot read the chain file"},
        ErrorCase{"TomlSyntax", kSource + "inputs = { events = }\n", "", "chain.toml:4:"},
        ErrorCase{
            "UnknownCamera", "[display]\ncamera = \"below\"\n" + kSource, "",
            "chain.toml:2: [display] camera = \"below\": expected \"side\", \"end\" (along the beam axis) or "
            "\"top\""},
        ErrorCase{"AzimuthOutOfRange", "[display]\nazimuth = 400\n" + kSource, "",
                  "chain.toml:2: [display] azimuth = 400: expected an angle in degrees from -360 to 360"},
        ErrorCase{"GuideNotTrueOrFalse", "[display]\nsector_numbers = \"yes\"\n" + kSource, "",
                  "chain.toml:2: [display] sector_numbers = \"yes\": expected true or false"},
        ErrorCase{
            "UnknownDisplayOption", "[display]\nscale = true\n" + kSource, "",
            "chain.toml:2: unknown display option \"scale\"; display options: mode, width, height, pictures, "
            "inventor, pause, camera, azimuth, elevation, axes, sector_numbers, event_number"},
        ErrorCase{"UnknownCondition", "[conditions]\nvoltage = 1500\n" + kSource, "",
                  "chain.toml:2: unknown condition \"voltage\"; conditions: R6R7, gas, hv, press"},
        ErrorCase{
            "UnknownConditionSet", kSource, "--set conditions.volts=1",
            "--set \"conditions.volts=1\": unknown condition \"volts\"; conditions: R6R7, gas, hv, press"},
        ErrorCase{"SeedOutOfRange", "[run]\nseed = -1\n" + kSource, "",
                  "chain.toml:2: [run] seed = -1: expected a whole number from 0 to 2147483647"},
        ErrorCase{"SeedOnTheCommandLine", kSource, "--seed 2147483648",
                  "--seed 2147483648: expected a whole number from 0 to 2147483647"},
        ErrorCase{"NegativeSkip", kSource, "--skip -1", "--skip -1: expected a whole number of events >= 0"},
        ErrorCase{"UnknownTable", kSource + "[runn]\nevents = 1\n", "",
                  "chain.toml:4: unknown table \"runn\"; a chain file holds run, args, display, conditions, "
                  "instance and connection"},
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
                  "--events -3: expected a whole number of events >= 0 (0: all)"},
        ErrorCase{"ValueThePluginRefuses", probeWith("positive = -4"), "",
                  "chain.toml:7: instance \"probe\" (TestProbe), input \"positive\": expected a whole number "
                  "above 0, but got -4"},
        ErrorCase{"SetValueThePluginRefuses", kSourceAndProbe, "--set probe.positive=0",
                  "--set: instance \"probe\" (TestProbe), input \"positive\": expected a whole number above "
                  "0, but got \"0\""},
        ErrorCase{"TextHoldingNul", probeWith("str = \"out\\u0000put\""), "",
                  "chain.toml:7: a text holds a NUL character (\\u0000), which no name, file name or setting "
                  "can hold"},
        ErrorCase{"SetTextHoldingNul", kSourceAndProbe, "--set 'probe.vstr=[\"a\\u0000b\"]'",
                  "--set: instance \"probe\" (TestProbe), input \"vstr\": the value holds a NUL character "
                  "(\\u0000), which no text or file name can hold"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// An event sent into a loop of connections would go round it in nested calls until the stack
// overflows; the loop is refused before any event flows.
INSTANTIATE_TEST_SUITE_P(
    Loops, ConfigurationErrorTest,
    ::testing::Values(
        ErrorCase{"InstanceFeedsItself",
                  kSourceAndProbe + connection("src:event", "probe:event") +
                      connection("probe:event", "probe:event"),
                  "",
                  "chain.toml:10: connection \"probe:event\" -> \"probe:event\" sends the events of instance "
                  "\"probe\" back into it; every event would go round for ever"},
        ErrorCase{"TwoInstancesFeedEachOther",
                  kSourceAndProbe + kSecondProbe + connection("src:event", "probe:event") +
                      connection("probe:event", "probe2:event") + connection("probe2:event", "probe:event"),
                  "",
                  "chain.toml:13: connections \"probe:event\" -> \"probe2:event\", \"probe2:event\" -> "
                  "\"probe:event\" (chain.toml:16) close a loop; every event would go round for ever"},
        ErrorCase{"LoopAwayFromTheSource",
                  kSourceAndProbe + kSecondProbe + connection("probe2:event", "probe:event") +
                      connection("probe:event", "probe2:event"),
                  "",
                  "chain.toml:10: connections \"probe2:event\" -> \"probe:event\", \"probe:event\" -> "
                  "\"probe2:event\" (chain.toml:13) close a loop"}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// Dotted keys nest a table per part, and the TOML parser descends once per level: tens of
// thousands of parts overflowed its stack.
INSTANTIATE_TEST_SUITE_P(
    DeepKeys, ConfigurationErrorTest,
    ::testing::Values(
        ErrorCase{
            "DeepTableHeader", "[" + dotted("x", 50000) + "]\n", "",
            "chain.toml:1: a dotted key or table header of more than 32 parts; a chain file nests tables "
            "two deep"},
        ErrorCase{"DeepQuotedTableHeader", kSource + "[" + dotted("\"x\"", 33) + "]\n", "",
                  "chain.toml:4: a dotted key or table header of more than 32 parts"},
        ErrorCase{"DeepDottedKey", kSource + "inputs = { " + dotted("k", 50000) + " = 1 }\n", "",
                  "chain.toml:4: a dotted key or table header of more than 32 parts"},
        ErrorCase{"DeepKeyInSetArray", kSourceAndProbe,
                  "--set 'probe.vstr=[{ " + dotted("k", 1000) + " = 1 }]'", "--set \"probe.vstr=[{ k.k.k."}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

#ifdef HAVE_SOURCES
// A writer opening a file truncates it: a file the chain reads would be lost before it is read,
// and two writers of one file would overwrite each other.
const std::string kTableReader =
    "[[instance]]\nname = \"r\"\nlibrary = \"EventTableReader\"\ninputs = { file = \"in.tsv\" }\n";  // lines
                                                                                                     // 1-4

std::string writer(const std::string& name, const std::string& library, const std::string& file) {
    return "[[instance]]\nname = \"" + name + "\"\nlibrary = \"" + library + "\"\ninputs = { file = \"" +
           file + "\" }\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConfigurationErrorTest,
    ::testing::Values(
        ErrorCase{"WriterOverItsInput", kTableReader + writer("w", "EventTableWriter", "in.tsv"),
                  "--output .",
                  "chain.toml:8: instance \"w\" (EventTableWriter), input \"file\" would write in.tsv, which "
                  "instance \"r\" (EventTableReader), input \"file\" (chain.toml:4) reads; it would be lost "
                  "before it is read"},
        ErrorCase{
            "WriterOverItsInputByAnotherPath", kTableReader + writer("w", "TextSink", "../data/../in.tsv"),
            "--output out",
            "chain.toml:8: instance \"w\" (TextSink), input \"file\" would write in.tsv, which instance "
            "\"r\" (EventTableReader), input \"file\" (chain.toml:4) reads"},
        ErrorCase{"WriterOverTheChainFile", kTableReader + writer("w", "TextSink", "chain.toml"),
                  "--output .",
                  "chain.toml:8: instance \"w\" (TextSink), input \"file\" would write chain.toml, which the "
                  "chain file (chain.toml) reads"},
        ErrorCase{"TwoWritersOfOneFile",
                  kTableReader + writer("w1", "EventTableWriter", "copy.tsv") +
                      writer("w2", "TextSink", "copy.tsv"),
                  "--output out",
                  "chain.toml:12: instance \"w2\" (TextSink), input \"file\" would write out/copy.tsv, which "
                  "instance \"w1\" (EventTableWriter), input \"file\" (chain.toml:8) writes as well; the two "
                  "would overwrite each other"},
        ErrorCase{"SetMakesTwoWritersOfOneFile",
                  kTableReader + writer("w1", "EventTableWriter", "a.tsv") +
                      writer("w2", "EventTableWriter", "b.tsv"),
                  "--output out --set w2.file=a.tsv",
                  "--set: instance \"w2\" (EventTableWriter), input \"file\" would write out/a.tsv, which "
                  "instance \"w1\" (EventTableWriter), input \"file\" (chain.toml:8) writes as well"},
        // Files that are not there, or folders that cannot take a file, are found before anything runs.
        ErrorCase{"MissingInputFile",
                  "[[instance]]\nname = \"r\"\nlibrary = \"EventTableReader\"\ninputs = { file = "
                  "\"nowhere.tsv\" }\n",
                  "", "chain.toml:4: instance \"r\" (EventTableReader), input \"file\": no file nowhere.tsv"},
        ErrorCase{"MissingInputFileFromTheCommandLine", kTableReader, "--set r.file=nowhere.tsv",
                  "--set: instance \"r\" (EventTableReader), input \"file\": no file nowhere.tsv"},
        ErrorCase{"WriterCannotCreateItsFolder",
                  kTableReader + writer("w", "EventTableWriter", "blocked/deeper/t.tsv"), "--output .",
                  "chain.toml:8: instance \"w\" (EventTableWriter), input \"file\": cannot write "
                  "blocked/deeper/t.tsv: "}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });
#endif

#ifdef HAVE_NOISE
// The noise plug-in's gain files are checked like every other plug-in's files.
std::string noiseWith(const std::string& inputs) {
    return kSource + "[[instance]]\nname = \"noise\"\nlibrary = \"ZephorNoise\"\n" +
           (inputs.empty() ? std::string() : "inputs = { " + inputs + " }\n");  // lines 4-7
}

// A suite of its own, although it adds no members: a TEST_P runs only with the tables instantiated
// for its own class. The gain file cases thus get the checks of runRefused without the comparison
// of "instantiated" and "deleted" lines made for the base class.
class GainFileErrorTest : public ConfigurationErrorTest {};

// Asks for exactly one deletion of each instance. That fails when one is left over, when one is
// deleted twice, and also when the chain is refused before both exist.
TEST_P(GainFileErrorTest, OneClearLineAndStatusTwo) {
    const ProgramResult run = runRefused();
    // The noise plug-in tells its initialisation rather than its making; it is deleted all the same.
    EXPECT_EQ(linesContaining(run.out, "noise deleted"), 1) << run.out;
    // The source is made from the chain's first table and has no fault itself; it must still be
    // cleaned up when its neighbour is refused.
    EXPECT_EQ(linesContaining(run.out, "src deleted"), 1) << run.out;
}

INSTANTIATE_TEST_SUITE_P(
    GainFiles, GainFileErrorTest,
    ::testing::Values(
        ErrorCase{"MissingGainFile", noiseWith("gainfile = \"nowhere.dat\""), "",
                  "chain.toml:7: instance \"noise\" (ZephorNoise), input \"gainfile\": no file nowhere.dat"},
        ErrorCase{"MissingGainFileFromTheCommandLine", noiseWith(""), "--set noise.gainfile=nowhere.dat",
                  "--set: instance \"noise\" (ZephorNoise), input \"gainfile\": no file nowhere.dat"},
        ErrorCase{
            "GainsSavedOverTheChainFile", noiseWith("gainfile = \">chain.toml\""), "--output .",
            "chain.toml:7: instance \"noise\" (ZephorNoise), input \"gainfile\" would write chain.toml, "
            "which the chain file (chain.toml) reads"},
        ErrorCase{"GainsSavedWhereNoFolderCanBe", noiseWith("gainfile = \">blocked/gains.dat\""),
                  "--output .",
                  "chain.toml:7: instance \"noise\" (ZephorNoise), input \"gainfile\": cannot write "
                  "blocked/gains.dat: "}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return info.param.name; });

// A gain file named in a chain file is read from the chain file's folder, one named with --set from
// the working folder, whichever folder the program runs in.
struct GainFilePlaceCase {
    // Used as the last part of the test's name, as in ErrorCase.
    std::string name;
    // Empty when the gain file named in the chain file is to be used; otherwise a --set that
    // replaces it.
    std::string setting;  // after "check chains/chain.toml"
    // 0 when the gain file is found and 2 when it is not; no other outcome is expected here.
    int status;
    std::string shown;  // a line of standard output or error
};

void PrintTo(const GainFilePlaceCase& c, std::ostream* os) { *os << c.name; }

// Derives from ProgramTest directly, since a refusal is only one of its outcomes and runRefused
// demands status 2.
class GainFilePlaceTest : public ProgramTest, public ::testing::WithParamInterface<GainFilePlaceCase> {};

TEST_P(GainFilePlaceTest, FollowsWhereItIsNamed) {
    const GainFilePlaceCase& c = GetParam();
    // The gain file exists only inside chains, while the program is started one folder above. So
    // gains.dat can be found only from the chain file's folder, and chains/gains.dat only from the
    // working folder. A second copy in the working folder would let the last case pass the lookup
    // it is meant to fail.
    write("chains/gains.dat", "# Sector\tPad\tMean\n3\t17\t1.2\n");
    // The chain's own setting is a good one in all three cases. When the last case is refused, the
    // reason is thus the name given with --set, and there must be no falling back to the chain's
    // value.
    write("chains/chain.toml", noiseWith("gainfile = \"gains.dat\""));
    const ProgramResult run = zephor("check chains/chain.toml " + c.setting);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // The two streams are joined, so a row need not say whether its line is a success notice or an
    // error.
    EXPECT_EQ(linesContaining(run.out + run.err, c.shown), 1) << run.out << run.err;
}

// The second and third row differ only in the folder part of the name, and so show that --set is
// resolved from the working folder: with chains/ in front the file is found, without it the same
// file is not.
INSTANTIATE_TEST_SUITE_P(
    GainFiles, GainFilePlaceTest,
    ::testing::Values(
        GainFilePlaceCase{"FromTheChainFilesFolder", "", 0, "noise: relative gains set."},
        GainFilePlaceCase{"FromTheWorkingFolderOnTheCommandLine", "--set noise.gainfile=chains/gains.dat", 0,
                          "noise: relative gains set."},
        GainFilePlaceCase{"NotFromTheChainFilesFolderOnTheCommandLine", "--set noise.gainfile=gains.dat", 2,
                          "--set: instance \"noise\" (ZephorNoise), input \"gainfile\": no file "
                          "gains.dat"}),
    [](const ::testing::TestParamInfo<GainFilePlaceCase>& info) { return info.param.name; });
#endif

// A chain file that is no file, or far larger than one, is refused before it is read whole.
struct ChainPathCase {
    std::string name;
    // Given to the program as it stands. The test also compares it with "huge.toml" to decide
    // whether the large file is needed.
    std::string path;
    // All of the error text between the prefix and the line's end, not just a part of it as in
    // ErrorCase.
    std::string message;
};

void PrintTo(const ChainPathCase& c, std::ostream* os) { *os << c.name; }

// Uses "check" on paths that are refused for what they are, before their content matters, so no
// chain.toml is written.
class ChainPathTest : public ProgramTest, public ::testing::WithParamInterface<ChainPathCase> {};

TEST_P(ChainPathTest, IsRefusedInOneLine) {
    const ChainPathCase& c = GetParam();
    // Made in all the cases, though only Folder names it. The .toml ending shows that the name
    // alone does not make it a chain file.
    std::filesystem::create_directories(path("folder.toml"));
    // 17 << 20 is 17825792 bytes, one MiB above the limit of 16 MiB (16777216). The filling is a
    // TOML comment with a source instance behind it, so the length is the one thing to object to.
    // It is written only for its own case, to spare the others the large file.
    if (c.path == "huge.toml") write("huge.toml", "# " + std::string(17 << 20, 'x') + "\n" + kSource);
    // /dev/zero never ends and reports no size beforehand, so the limit has to be applied while
    // reading. A program that first read to the end would hang here or run out of memory instead
    // of failing a check.
    const ProgramResult run = zephor("check " + c.path);
    EXPECT_EQ(run.status, 2) << run.err;
    // Compares the whole of standard error, so an extra line, a warning or a missing line end
    // fails as well.
    EXPECT_EQ(run.err, "zephor: error: " + c.message + "\n");
}

// The folder, the device and the oversized file are three different ways of not being a chain
// file. The last two expect the same wording, which shows that the limit does not depend on
// knowing a file's size.
INSTANTIATE_TEST_SUITE_P(
    Paths, ChainPathTest,
    ::testing::Values(ChainPathCase{"Folder", "folder.toml", "folder.toml: is a folder, not a chain file"},
                      ChainPathCase{"EndlessDevice", "/dev/zero",
                                    "/dev/zero: longer than 16 MiB; a chain file is a few kilobytes of text"},
                      ChainPathCase{
                          "HugeFile", "huge.toml",
                          "huge.toml: longer than 16 MiB; a chain file is a few kilobytes of text"}),
    [](const ::testing::TestParamInfo<ChainPathCase>& info) { return info.param.name; });

// What the program echoes is shown safely: control bytes escaped, an invisible byte-order mark
// named, and a huge value shortened.
TEST_F(ProgramTest, EchoedTextIsEscapedAndShortened) {
    // The chain's own value for vs is a proper one, so the errors in both runs come from --set
    // alone.
    write("chain.toml", probeWith("vs = [1, 2]"));
    // An escape sequence that would turn the terminal red, and a byte-order mark.
    ProgramResult run = zephor("check chain.toml --set \"probe.f=$(printf '\\033[31m\\357\\273\\2771')\"");
    EXPECT_EQ(run.status, 2);
    // The shell's printf turns the octal codes into the real bytes: 033 is the escape character,
    // and 357 273 277 are the UTF-8 bytes of U+FEFF, followed by the digit 1. The doubled
    // backslashes here ask for the visible spelling, so the raw bytes in the output would not
    // match.
    EXPECT_EQ(linesContaining(run.err, "but got \"\\x1b[31m\\uFEFF1\""), 1) << run.err;

    // The x at the end keeps the digits from being a number, so the program has to complain and
    // quote the value.
    run = zephor("check chain.toml --set probe.f=" + std::string(100000, '7') + "x");
    EXPECT_EQ(run.status, 2);
    // An echo of the full value would take 100000 characters; 2000 leaves room for the message and
    // a shortened value.
    EXPECT_LT(run.err.size(), 2000u);
    // Looks for the beginning of the value and for the note about what was left out with more
    // digits behind it. The shortening must therefore cut the middle and keep both ends, where a
    // wrong last character like this x can be seen.
    EXPECT_EQ(linesContaining(run.err,
                              "zephor: error: --set: instance \"probe\" (TestProbe), input \"f\": "
                              "expected float (a number), but got \"777",
                              " bytes left out ...] 777"),
              1)
        << run.err;
}

TEST_F(ProgramTest, CheckReportsEveryProblemAtOnce) {
    write("chain.toml", probeWith("i = 1.5, dd = 2") + connection("src:event", "probe:evt"));
    const ProgramResult run = zephor("check chain.toml");
    EXPECT_EQ(run.status, 2);
    // Both faults of one line must be reported; stopping at the first would give 1 here, and then
    // the connection below would go unnoticed too.
    EXPECT_EQ(linesContaining(run.err, "zephor: error: chain.toml:7: "), 2) << run.err;
    EXPECT_EQ(linesContaining(run.err, "zephor: error: chain.toml:10: connection to \"probe:evt\""), 1)
        << run.err;
}

struct UsageCase {
    // All that follows the program's name, the subcommand included; empty runs the program with no
    // arguments.
    std::string arguments;
    int status;
    // Kept short, and taken from wording that tells one help page or mistake from another.
    std::string shown;  // a part of standard output or standard error
};

// Shows the case as the command one would type, which can be run by hand to see the failure.
void PrintTo(const UsageCase& c, std::ostream* os) { *os << "zephor " << c.arguments; }

// Needs no chain file: the rows ask for help or the version, or are expected to fail on the
// command line itself.
class UsageTest : public ProgramTest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(UsageTest, HelpAndCommandLineMistakes) {
    const UsageCase& c = GetParam();
    const ProgramResult run = zephor(c.arguments);
    EXPECT_EQ(run.status, c.status) << run.out << run.err;
    // A plain search in both streams instead of a count of lines: help and mistakes may go to
    // different streams, and a help page may hold the text more than once.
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
        // The arguments hold blanks and dashes, which a test name cannot, and "run --help" occurs
        // twice. So the name is made by a helper that is given the row's index as well, instead of
        // being taken from a field.
        return caseName(info.param.arguments, info.index);
    });

}  // namespace
