/*
 * Feeds hand-built hit columns to a Smelker and compares the text it sends, and the messages it
 * prints, character for character. EventColumns turns rows of hits into vectors and gives the
 * event their addresses, so it has to outlive every send. Serialiser connects the Smelker to a
 * TextSink, and the text is in the sink by the time send returns. The bgo switch keeps its value
 * between events, so it is set before the send it should affect. Creation and deletion print a
 * line each, so tests either swallow standard output through QuietStdout or place their own
 * capture around just the output they check.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "Smelker.h"

namespace {

// Copies every text it receives: the C string is valid only during the send.
class TextSink : public PFBase {
public:
    TextSink() : PFBase(nullptr, "sink") { AddInput("text", &TextSink::take, PF_CSTRING, "texts"); }
    void take(char* text) { texts.emplace_back(text); }
    std::vector<std::string> texts;
};

// One row of an event. Sector 99 marks a BGO hit, whose text comes from the decoder columns, so
// the tests fill its other fields with -1.
struct Hit {
    short sector;
    short pad;
    double r;
    double energy;
};

// The columns of one ZEPHOR event, owned here as a converter would own them.
struct EventColumns {
    // The event is given the addresses of these vectors, so a later change to a vector is seen at
    // the next send without registering it again.
    std::vector<short> sector, pad, channel, pulseHeight;
    std::vector<double> r, energy;
    std::vector<unsigned long long> time, timeRange;
    FlowEvent event;

    explicit EventColumns(const std::vector<Hit>& hits) {
        for (const Hit& hit : hits) {
            sector.push_back(hit.sector);
            pad.push_back(hit.pad);
            r.push_back(hit.r);
            energy.push_back(hit.energy);
        }
        event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(0, 8, 8), &sector);
        event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(0, 60, 60), &pad);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(12, 50, 2000), &r);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
    }
    // The values are moved into the member first because the event keeps an address, and the
    // parameter is gone when the call returns.
    void addTimeRange(std::vector<unsigned long long> values) {
        timeRange = std::move(values);
        event["Timerange"] = FlowProperty(PF_VULONG, FlowBinning(), &timeRange);
    }
    // Decoder columns, one entry per hit; only BGO hits use them.
    void addDecoderColumns(std::vector<short> channels, std::vector<unsigned long long> times,
                           std::vector<short> heights) {
        // Lengths are not compared with the number of hits, which lets tests build columns that
        // are too short on purpose.
        channel = std::move(channels);
        time = std::move(times);
        pulseHeight = std::move(heights);
        event["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &channel);
        event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &time);
        event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &pulseHeight);
    }
};

// A Smelker with its output already connected, so a test only sets the switch and sends. Texts
// pile up in the sink over several sends, in order.
struct Serialiser {
    Smelker smelker{"smelker"};
    TextSink sink;
    // Connects by position: the Smelker's only output to the sink's only input.
    Serialiser() { smelker.AddReceiver(0, &sink, 0); }
    // The address is that of the parameter, so SetInput has to read the value before it returns.
    void setBgo(short value) { smelker.SetInput("bgo", &value); }
    void send(FlowEvent& event) { smelker.SetInput("fevent", &event); }
};

// Swallows standard output for the whole test body, including the deletion line of a Serialiser
// that is local to it. GoogleTest allows one stdout capture at a time, so tests on this fixture
// must not start their own.
class QuietStdout : public testing::Test {
protected:
    void SetUp() override { testing::internal::CaptureStdout(); }
    void TearDown() override { testing::internal::GetCapturedStdout(); }
};

// ---------------------------------------------------------------------------------------
// The documented examples, text for text.

struct TextCase {
    // Becomes the suffix of the test name, so it must be unique in its suite and consist of
    // characters GoogleTest accepts there.
    const char* name;
    std::vector<Hit> hits;
    std::vector<unsigned long long> timeRange;  // empty: no "Timerange" column
    std::string expected;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TextCase; without it a failing case would be shown as raw bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

// QuietStdout already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in Test a second time.
class EventText : public QuietStdout, public testing::WithParamInterface<TextCase> {};

TEST_P(EventText, MatchesTheDocumentedLines) {
    const TextCase& c = GetParam();
    EventColumns columns(c.hits);
    // An empty list means no column at all here; a column that is present but empty has its own
    // test, EmptyTimeRangeReadsAsTimeZero.
    if (!c.timeRange.empty()) columns.addTimeRange(c.timeRange);
    Serialiser serialiser;
    serialiser.send(columns.event);
    // Must be an ASSERT: the next line indexes the first text, which would not exist if nothing
    // was sent.
    ASSERT_EQ(serialiser.sink.texts.size(), 1u);
    EXPECT_EQ(serialiser.sink.texts[0], c.expected);
}

// The first number of a hit line is the pad times 4: pad 10 gives 40, pad 59 gives 236, and pad
// -32768 gives -131072, which no longer fits a short. A header is written when the sector differs
// from that of the hit before, so sectors 2, 2, 5, 2 give three headers, while a negative sector
// gets one for every hit. Radius and energy keep six significant digits, so 1234567 becomes
// 1.23457e+06.
INSTANTIATE_TEST_SUITE_P(
    Examples, EventText,
    testing::Values(
        TextCase{"TwoHitsInSector3",
                 {{3, 10, 25.5, 0.125}, {3, 11, 26.25, 0.5}},
                 {},
                 "#3\n40\t25.5\t0.125\n44\t26.25\t0.5\n#TIME 0\n##\n"},
        TextCase{"ReturningSectorGetsSecondHeader",
                 {{2, 1, 20, 1}, {2, 2, 21, 2}, {5, 3, 22, 3}, {2, 4, 23, 4}},
                 {},
                 "#2\n4\t20\t1\n8\t21\t2\n#5\n12\t22\t3\n#2\n16\t23\t4\n#TIME 0\n##\n"},
        TextCase{"NegativeSectorHeaderForEveryHit",
                 {{-1, 0, 30, 1}, {-1, 1, 31, 2}},
                 {},
                 "#-1\n0\t30\t1\n#-1\n4\t31\t2\n#TIME 0\n##\n"},
        TextCase{"FirstAndLastPad",
                 {{6, 0, 12, 0.5}, {6, 59, 49.75, 0.25}},
                 {},
                 "#6\n0\t12\t0.5\n236\t49.75\t0.25\n#TIME 0\n##\n"},
        TextCase{"PadsOutsideTheRowStillGiveTheirZ",
                 {{4, -1, 20, 1}, {4, 60, 21, 1}, {4, -32768, 22, 1}, {4, 32767, 23, 1}},
                 {},
                 "#4\n-4\t20\t1\n240\t21\t1\n-131072\t22\t1\n131068\t23\t1\n#TIME 0\n##\n"},
        TextCase{"NoHits", {}, {1234567890123ULL}, "#TIME 1234567890123\n##\n"},
        TextCase{"OnlyFirstTimeRangeEntryCounts", {{0, 5, 40, 2}}, {77, 88}, "#0\n20\t40\t2\n#TIME 77\n##\n"},
        TextCase{"LongNumbersInDefaultFormat",
                 {{1, 7, 33.333333333, 1234567.0}},
                 {},
                 "#1\n28\t33.3333\t1.23457e+06\n#TIME 0\n##\n"}),
    [](const testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// BGO hits.

TEST_F(QuietStdout, BgoHitIsWrittenAsThreeIntegersUnderItsHeader) {
    // The two BGO hits share one header. Decoder columns are indexed by hit, so the ordinary first
    // hit has entries too (100, 0, 10), which must not show up. The time 123456789012 needs more
    // than 32 bits, and the height -3 must keep its sign.
    EventColumns columns({{4, 9, 30, 1.5}, {99, -1, -1, -1}, {99, -1, -1, -1}});
    columns.addDecoderColumns({100, 200, 201}, {0, 123456789012ULL, 42}, {10, 2000, -3});
    Serialiser serialiser;
    serialiser.setBgo(1);
    serialiser.send(columns.event);
    ASSERT_EQ(serialiser.sink.texts.size(), 1u);
    EXPECT_EQ(serialiser.sink.texts[0],
              "#4\n36\t30\t1.5\n#BGO\n200\t123456789012\t2000\n201\t42\t-3\n#TIME 0\n##\n");
}

TEST_F(QuietStdout, BgoTimesGivenAsShortsAreWrittenAsIntegers) {
    EventColumns columns({{99, -1, -1, -1}});
    // The times stay empty because the property is replaced below by one of shorts; -12 shows that
    // they are read as signed.
    columns.addDecoderColumns({7}, {}, {300});
    std::vector<short> shortTimes{-12};
    columns.event["Time"] = FlowProperty(PF_VSHORT, FlowBinning(), &shortTimes);
    Serialiser serialiser;
    serialiser.setBgo(1);
    serialiser.send(columns.event);
    ASSERT_EQ(serialiser.sink.texts.size(), 1u);
    EXPECT_EQ(serialiser.sink.texts[0], "#BGO\n7\t-12\t300\n#TIME 0\n##\n");
}

TEST_F(QuietStdout, BgoHitsAreLeftOutWholeWhenBgoIsOff) {
    // The hit between the two sector 2 hits disappears without breaking the run of sector 2.
    EventColumns columns({{2, 1, 20, 1}, {99, -1, -1, -1}, {2, 2, 21, 2}, {99, -1, -1, -1}});
    // The switch is never set, so this also checks that it starts as off, and that the absent
    // decoder columns do no harm.
    Serialiser serialiser;
    serialiser.send(columns.event);
    ASSERT_EQ(serialiser.sink.texts.size(), 1u);
    EXPECT_EQ(serialiser.sink.texts[0], "#2\n4\t20\t1\n8\t21\t2\n#TIME 0\n##\n");
}

TEST(SmelkerBgo, SwitchFollowsTheLastValue) {
    EventColumns columns({{99, -1, -1, -1}});
    columns.addDecoderColumns({5}, {6}, {7});
    Serialiser serialiser;
    testing::internal::CaptureStdout();
    // Nonzero turns BGO on, negative values included, and 0 turns it off again. One Serialiser is
    // used throughout, so its sink ends up with three texts, the middle one without the hit.
    for (short value : {short(2), short(0), short(-1)}) {
        serialiser.setBgo(value);
        serialiser.send(columns.event);
    }
    testing::internal::GetCapturedStdout();
    const std::vector<std::string> expected{"#BGO\n5\t6\t7\n#TIME 0\n##\n", "#TIME 0\n##\n",
                                            "#BGO\n5\t6\t7\n#TIME 0\n##\n"};
    EXPECT_EQ(serialiser.sink.texts, expected);
}

// ---------------------------------------------------------------------------------------
// Events that give no text, and what is printed for them.

struct MissingCase {
    const char* name;
    short bgo;
    const char* removed;  // property taken out of a complete event
    pf_type retyped;      // when not PF_NONE, the property stays but has this type
    std::string expectedOutput;
};

// Serves the same purpose as the overload for TextCase: failures show the case name.
void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

// Not based on QuietStdout, because the test needs the captured output for itself.
class NoText : public testing::TestWithParam<MissingCase> {};

TEST_P(NoText, NothingIsSentAndTheCauseIsPrinted) {
    const MissingCase& c = GetParam();
    // A complete event with one BGO hit and one ordinary hit, so the property changed below is the
    // only reason for sending nothing.
    EventColumns columns({{99, -1, -1, -1}, {1, 2, 20, 1}});
    columns.addDecoderColumns({1, 2}, {3, 4}, {5, 6});
    // Has one entry per hit, so that the type and not the length is what gets refused. The event
    // holds its address, so it must live until after the send.
    std::vector<float> wrongType{1.0f, 2.0f};
    if (c.retyped == PF_NONE)
        columns.event.erase(c.removed);
    else
        columns.event[c.removed] = FlowProperty(c.retyped, FlowBinning(), &wrongType);

    Serialiser serialiser;
    serialiser.setBgo(c.bgo);
    // Starts after the Serialiser is built and ends before it is destroyed, so neither the
    // creation nor the deletion line gets into the compared output.
    testing::internal::CaptureStdout();
    serialiser.send(columns.event);
    const std::string output = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(serialiser.sink.texts.empty());
    EXPECT_EQ(output, c.expectedOutput);
}

// Decoder columns are tested with bgo at 1, since they are not needed otherwise; the four hit
// columns are required even with it at 0. The message for Time names two types because both are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    MissingOrMistyped, NoText,
    testing::Values(
        MissingCase{"ChannelMissingWithBgo", 1, "Channel", PF_NONE, "FlowProperty Channel not found.\n"},
        MissingCase{"PulseheightMissingWithBgo", 1, "Pulseheight", PF_NONE,
                    "FlowProperty Pulseheight not found.\n"},
        MissingCase{"TimeMissingWithBgo", 1, "Time", PF_NONE, "FlowProperty Time not found.\n"},
        MissingCase{"SectorMissing", 0, "Sector", PF_NONE, "FlowProperty Sector not found.\n"},
        MissingCase{"PadMissing", 0, "Pad", PF_NONE, "FlowProperty Pad not found.\n"},
        MissingCase{"RadiusMissing", 0, "r", PF_NONE, "FlowProperty r not found.\n"},
        MissingCase{"EnergyMissing", 0, "Energy", PF_NONE, "FlowProperty Energy not found.\n"},
        MissingCase{"TimeOfAnotherType", 1, "Time", PF_VFLOAT,
                    "smelker: property Time has type vector<float>, expected vector<unsigned long long> or "
                    "vector<short>\n"},
        MissingCase{"SectorOfAnotherType", 0, "Sector", PF_VFLOAT,
                    "smelker: property Sector has type vector<float>, expected vector<short>\n"},
        MissingCase{"EnergyOfAnotherType", 0, "Energy", PF_VFLOAT,
                    "smelker: property Energy has type vector<float>, expected vector<double>\n"}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });

// The empty output matters as much as the text: absent decoder columns must not be reported while
// BGO is off.
TEST(SmelkerEvents, DecoderColumnsAreNotNeededWithoutBgo) {
    EventColumns columns({{1, 2, 20, 1}});
    Serialiser serialiser;
    testing::internal::CaptureStdout();
    serialiser.send(columns.event);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(serialiser.sink.texts.size(), 1u);
}

TEST_F(QuietStdout, SetupPassGivesNoText) {
    EventColumns columns({{1, 2, 20, 1}});
    columns.event.setupPass = true;
    Serialiser serialiser;
    serialiser.send(columns.event);
    EXPECT_TRUE(serialiser.sink.texts.empty());
    // Checks the sending side as well: the output was never used, rather than the sink having
    // missed a text.
    EXPECT_EQ(serialiser.smelker.GetOutputs()[0].sendCount, 0u);
}

TEST(SmelkerEvents, NullEventIsReportedAndGivesNoText) {
    Serialiser serialiser;
    testing::internal::CaptureStdout();
    // Calls the handler directly, without going through SetInput.
    serialiser.smelker.smelk(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "smelker: null event ignored\n");
    EXPECT_TRUE(serialiser.sink.texts.empty());
}

// The column exists but has no first entry to read, so the time falls back to 0, as it does when
// the column is absent.
TEST_F(QuietStdout, EmptyTimeRangeReadsAsTimeZero) {
    EventColumns columns({});
    columns.addTimeRange({});
    Serialiser serialiser;
    serialiser.send(columns.event);
    ASSERT_EQ(serialiser.sink.texts.size(), 1u);
    EXPECT_EQ(serialiser.sink.texts[0], "#TIME 0\n##\n");
}

TEST(SmelkerEvents, ShortColumnsLimitTheHitsWritten) {
    EventColumns columns({{1, 2, 20, 1}, {1, 3, 21, 2}, {1, 4, 22, 3}});
    // Shortens the vector the event already points to. The shortest column sets the count, so two
    // of three hits are written and the text is still sent.
    columns.energy.pop_back();
    Serialiser serialiser;
    testing::internal::CaptureStdout();
    serialiser.send(columns.event);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "smelker: hit columns of unequal length, 2 hits written\n");
    ASSERT_EQ(serialiser.sink.texts.size(), 1u);
    EXPECT_EQ(serialiser.sink.texts[0], "#1\n8\t20\t1\n12\t21\t2\n#TIME 0\n##\n");
}

TEST(SmelkerEvents, ShortDecoderColumnsLimitTheHitsWrittenWithBgo) {
    EventColumns columns({{1, 2, 20, 1}, {99, -1, -1, -1}});
    // Only the channel column is short, yet it limits all hits: one entry means one hit, and the
    // BGO hit behind it is dropped.
    columns.addDecoderColumns({1}, {2, 3}, {4, 5});
    Serialiser serialiser;
    serialiser.setBgo(1);
    testing::internal::CaptureStdout();
    serialiser.send(columns.event);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "smelker: hit columns of unequal length, 1 hits written\n");
    ASSERT_EQ(serialiser.sink.texts.size(), 1u);
    EXPECT_EQ(serialiser.sink.texts[0], "#1\n8\t20\t1\n#TIME 0\n##\n");
}

TEST_F(QuietStdout, ColumnsAreLookedUpAgainForEveryEvent) {
    // The same event object, its columns replaced by other vectors between sends.
    EventColumns columns({{1, 2, 20, 1}});
    Serialiser serialiser;
    serialiser.send(columns.event);
    std::vector<short> otherSectors{7};
    // Only the pointer changes; the event's address and the property's type stay the same. A
    // Smelker that remembered column pointers from the first send would write #1 again.
    columns.event["Sector"].data = &otherSectors;
    serialiser.send(columns.event);
    const std::vector<std::string> expected{"#1\n8\t20\t1\n#TIME 0\n##\n", "#7\n8\t20\t1\n#TIME 0\n##\n"};
    EXPECT_EQ(serialiser.sink.texts, expected);
    // text() gives the text of the latest event only, while the sink has kept both.
    EXPECT_EQ(serialiser.smelker.text(), expected.back());
}

// ---------------------------------------------------------------------------------------
// Numbers: exactly what an std::ostream with default settings writes.

class NumberFormat : public QuietStdout, public testing::WithParamInterface<double> {};

// Sends each value with both signs, one as radius and one as energy. The expected text comes from
// a real stream, so the library itself decides how NaN, infinity and negative zero look.
TEST_P(NumberFormat, RadiusAndEnergyMatchTheStream) {
    const double value = GetParam();
    EventColumns columns({{0, 13, value, -value}});
    Serialiser serialiser;
    serialiser.send(columns.event);
    std::ostringstream stream;
    // Pad 13 gives 13 * 240 / 60 = 52, streamed as a double but printed without a decimal point.
    stream << "#0\n" << 13 * 240.0 / 60.0 << '\t' << value << '\t' << -value << "\n#TIME 0\n##\n";
    ASSERT_EQ(serialiser.sink.texts.size(), 1u);
    EXPECT_EQ(serialiser.sink.texts[0], stream.str());
}

// Includes both sides of the changes in notation: 0.0001 stays as it is while 1e-5 becomes 1e-05,
// and 100000 stays while 999999.5 rounds up to 1e+06.
INSTANTIATE_TEST_SUITE_P(AwkwardValues, NumberFormat,
                         testing::Values(1e-5, 123456789.0, 0.1, -0.0, 0.0, std::nan(""),
                                         std::numeric_limits<double>::infinity(), 999999.5, 9999995.0, 0.0001,
                                         0.00012345678, 1e100, 4.9406564584124654e-324, 100000.0, 1e6, 2.5,
                                         0.30000000000000004, 1.0 / 3.0));

// The inner block ends the object's life before the capture is read, so the deletion line is
// included.
TEST(SmelkerLifecycle, PrintsCreationAndDeletion) {
    testing::internal::CaptureStdout();
    { Smelker smelker("writer"); }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "writer instantiated\nwriter deleted\n");
}

// Names, types and order are all fixed here, because hosts connect by name or, as Serialiser does,
// by position.
TEST(SmelkerLifecycle, RegistersItsInputsAndOutput) {
    testing::internal::CaptureStdout();
    Smelker smelker("writer");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(smelker.GetDescription(), "Create string representation of ZEPHOR event for SMELK and Morvik");
    const auto& inputs = smelker.GetInputs();
    ASSERT_EQ(inputs.size(), 2u);
    EXPECT_EQ(inputs[0].name, "fevent");
    EXPECT_EQ(inputs[0].type, PF_EVENT);
    EXPECT_EQ(inputs[0].description, "ZEPHOR FlowEvent to transmogrify");
    EXPECT_EQ(inputs[1].name, "bgo");
    EXPECT_EQ(inputs[1].type, PF_SHORT);
    EXPECT_EQ(inputs[1].description, "set to 1 if BGO is present");
    const auto& outputs = smelker.GetOutputs();
    ASSERT_EQ(outputs.size(), 1u);
    EXPECT_EQ(outputs[0].name, "smelked");
    EXPECT_EQ(outputs[0].type, PF_CSTRING);
    EXPECT_EQ(outputs[0].description, "C-String representation");
}

}  // namespace
