/*
 * Checks the text that a run's progress display and closing summary are built from, by exact
 * comparison. Durations and progress lines are table-driven: each case struct carries the inputs
 * with the expected string, and one parameterised body runs them all. The summary has a single
 * fixed example. A changed space or rounding therefore fails here.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "Progress.h"

namespace {

using zephor_host::formatDuration;
using zephor_host::progressLine;

struct DurationCase {
    double seconds;
    std::string text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type; failure messages then show the value instead of raw bytes.
void PrintTo(const DurationCase& c, std::ostream* os) { *os << c.seconds << " s"; }

class DurationTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationTest, MinutesSecondsAndHours) {
    EXPECT_EQ(formatDuration(GetParam().seconds), GetParam().text);
}

// 59.96 rounds to 60.0 tenths-wise and must carry into the minute, from an hour up the tenths are
// dropped, and a negative duration reads as zero.
INSTANTIATE_TEST_SUITE_P(Durations, DurationTest,
                         ::testing::Values(DurationCase{0.0, "0:00.0"}, DurationCase{7.34, "0:07.3"},
                                           DurationCase{59.96, "1:00.0"}, DurationCase{724.0, "12:04.0"},
                                           DurationCase{3723.4, "1:02:03"}, DurationCase{-1.0, "0:00.0"}),
                         [](const ::testing::TestParamInfo<DurationCase>& info) {
                             std::ostringstream seconds;
                             seconds << info.param.seconds;
                             std::string name = "Seconds";
                             // Test names may hold only letters, digits and underscores, so 7.34
                             // becomes Seconds7_34 and -1 becomes SecondsMinus1.
                             for (const char c : seconds.str())
                                 name += c == '.' ? "_" : c == '-' ? "Minus" : std::string(1, c);
                             return name;
                         });

struct LineCase {
    long long events;
    // Negative means the total is unknown.
    long long total;
    double seconds;
    std::string line;
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

class ProgressLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(ProgressLineTest, ShowsShareAndTimeLeftOnlyWhenTheTotalIsKnown) {
    const LineCase& c = GetParam();
    EXPECT_EQ(progressLine(c.events, c.total, c.seconds), c.line);
}

// With 250 of 1000 events in 5 s the rate is 50 per second, so the remaining 750 need 15 s.
// Without elapsed time there is no rate and no time left, and a total of 0 gives no percentage.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProgressLineTest,
    ::testing::Values(LineCase{1500, -1, 3.0, "1500 events  500 events/s  0:03.0 elapsed"},
                      LineCase{250, 1000, 5.0,
                               "250/1000 events  50 events/s  0:05.0 elapsed  25%  0:15.0 left"},
                      LineCase{0, 1000, 0.0, "0/1000 events  - events/s  0:00.0 elapsed  0%"},
                      LineCase{7, 0, 1.0, "7/0 events  7 events/s  0:01.0 elapsed"}),
    [](const ::testing::TestParamInfo<LineCase>& info) {
        return "Events" + std::to_string(info.param.events) +
               (info.param.total < 0 ? std::string("OfUnknown") : "Of" + std::to_string(info.param.total));
    });

TEST(SummaryTest, ListsEveryOutputAligned) {
    // Counts start two spaces after the longest name, in the order given.
    const std::string text = zephor_host::summaryText(
        20, 0.5, {{"reader:event", 20}, {"tracker:special", 3}, {"tracker:fevent", 17}});
    EXPECT_EQ(text,
              "Events read: 20 in 0.500 s, 40 events/s\n"
              "Events sent:\n"
              "  reader:event     20\n"
              "  tracker:special  3\n"
              "  tracker:fevent   17\n");
}

}  // namespace
