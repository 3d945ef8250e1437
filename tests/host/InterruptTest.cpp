// Signals that end a run (SIGINT from Ctrl-C, SIGTERM, SIGHUP) let the event in hand finish and
// every file close complete; a second signal ends the program at once, with its own status, and
// leaves no file under its own name half written.
#include <csignal>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"

namespace {

namespace fs = std::filesystem;

// Events without end through the probe into a text file.
std::string endlessChain(const std::string& probeInputs) {
    return "[run]\noutput = \"out\"\n"
           "[[instance]]\nname = \"src\"\nlibrary = \"TestSource\"\ninputs = { events = 2000000000 }\n"
           "[[instance]]\nname = \"probe\"\nlibrary = \"TestProbe\"\ninputs = { " +
           probeInputs +
           " }\n"
           "[[instance]]\nname = \"sink\"\nlibrary = \"TextSink\"\ninputs = { file = \"texts/seen.txt\" }\n"
           "[[connection]]\nfrom = \"src:event\"\nto = \"probe:event\"\n"
           "[[connection]]\nfrom = \"probe:text\"\nto = \"sink:text\"\n";
}

class InterruptTest : public ProgramTest {
protected:
    // Runs the chain in the background; once its standard output shows cue, sends each signal
    // in turn, a moment apart, and waits for the program to end.
    ProgramResult runSignalled(const std::string& cue, const std::vector<int>& signals) const {
        std::string sends;
        for (int signal : signals) sends += "sleep 0.3; kill -" + std::to_string(signal) + " $pid; ";
        const std::string script =
            "cd '" + folder.string() + "' && { env -u ZEPHOR_GRAPHICS_LIBRARY ZEPHOR_PLUGIN_PATH='" +
            TEST_PLUGIN_DIR + "' '" + ZEPHOR_PROGRAM +
            "' run chain.toml > zephor.stdout 2> zephor.stderr < /dev/null & pid=$!; "
            "n=0; until grep -q '" +
            cue + "' zephor.stdout || [ $n -ge 600 ]; do sleep 0.05; n=$((n+1)); done; " + sends +
            "wait $pid; echo $? > zephor.status; }";
        ProgramResult result;
        const std::string status = std::system(script.c_str()) == 0 ? read("zephor.status") : "";
        result.status = status.empty() ? -1 : std::stoi(status);
        result.out = read("zephor.stdout");
        result.err = read("zephor.stderr");
        return result;
    }

    // Files in the output folder still under a temporary name.
    std::vector<std::string> unfinished() const {
        std::vector<std::string> names;
        if (!fs::exists(path("out"))) return names;
        for (const auto& entry : fs::recursive_directory_iterator(path("out")))
            if (entry.path().extension() == ".part") names.push_back(entry.path().string());
        return names;
    }
};

struct SignalCase {
    const char* name;
    int signal;
    int status;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class EndingSignalTest : public InterruptTest, public ::testing::WithParamInterface<SignalCase> {};

#ifdef HAVE_SOURCES
TEST_P(EndingSignalTest, EndsAfterTheEventInHandWithEveryFileComplete) {
    const SignalCase& c = GetParam();
    write("chain.toml", endlessChain(""));
    const ProgramResult run = runSignalled("probe: set-up pass", {c.signal});
    EXPECT_EQ(run.status, c.status) << run.err;

    // Every event the summary counts is in the file, each line whole.
    const std::string text = read("out/texts/seen.txt");
    std::istringstream lines(text);
    std::string line;
    long long events = 0;
    while (std::getline(lines, line)) {
        ++events;
        ASSERT_EQ(line.rfind("probe saw [", 0), 0u) << "line " << events << ": " << line;
        ASSERT_EQ(line.back(), ']') << "line " << events << ": " << line;
    }
    ASSERT_GT(events, 0);
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(linesContaining(run.err, "Interrupted; the run ended after event " + std::to_string(events) +
                                           ". (" + c.name + ")"),
              1)
        << run.err;
    EXPECT_EQ(linesContaining(run.out, "probe stopped"), 1) << run.out;
    EXPECT_TRUE(unfinished().empty());
}
#endif

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignalTest,
                         ::testing::Values(SignalCase{"SIGINT", SIGINT, 130},
                                           SignalCase{"SIGTERM", SIGTERM, 143},
                                           SignalCase{"SIGHUP", SIGHUP, 129}),
                         [](const ::testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

struct SecondSignalCase {
    const char* name;
    int first;
    int second;
};

void PrintTo(const SecondSignalCase& c, std::ostream* os) { *os << c.name; }

class SecondSignalTest : public InterruptTest, public ::testing::WithParamInterface<SecondSignalCase> {};

#ifdef HAVE_SOURCES
TEST_P(SecondSignalTest, EndsAtOnceAndLeavesNoFileHalfWritten) {
    const SecondSignalCase& c = GetParam();
    // Something older stands under the file's name; a run cut short must not replace it.
    write("out/texts/seen.txt", "an earlier run's text\n");
    write("chain.toml", endlessChain("stallAt = 3"));
    const ProgramResult run = runSignalled("probe: stalls in event 3", {c.first, c.second});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_EQ(linesContaining(run.err,
                              "zephor: a second signal: stopped at once; files not yet complete were "
                              "removed"),
              1)
        << run.err;
    EXPECT_EQ(read("out/texts/seen.txt"), "an earlier run's text\n");
    EXPECT_TRUE(unfinished().empty());
}
#endif

INSTANTIATE_TEST_SUITE_P(Signals, SecondSignalTest,
                         ::testing::Values(SecondSignalCase{"TwoCtrlC", SIGINT, SIGINT},
                                           SecondSignalCase{"TermThenHup", SIGTERM, SIGHUP}),
                         [](const ::testing::TestParamInfo<SecondSignalCase>& info) {
                             return info.param.name;
                         });

}  // namespace
