/*
 * Writes events to tab-separated tables and reads them back, to pin down the text format and how
 * its writer and reader behave at their limits. A table starts with a header line that gives each
 * column a name and a type; lines with the same event number form one event, and a blank cell adds
 * no entry to its column. The writer takes events through write between Start and Stop and reports
 * trouble through StageFailure. The reader sends a set-up pass and then one event per
 * SendNextEvent call until it is exhausted or fails. Most reader tests go through readAll, which
 * runs a reader to its end into a Capture.
 */
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>

#include "EventTableReader.h"
#include "EventTableWriter.h"
#include "TableFixture.h"

namespace {

template <class Real>
bool sameBits(Real a, Real b) {
    // Any two NaNs count as equal, because their payload bits can't be expected to survive being
    // written as text.
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    // Comparing bytes tells -0.0 from 0.0, which the == operator would treat as equal.
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The fatal assertion needs a function that returns void and leaves only this helper. The calling
// test goes on after a difference in length.
template <class Real>
void expectSameReals(const std::vector<Real>& got, const std::vector<Real>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < want.size(); ++i)
        EXPECT_TRUE(sameBits(got[i], want[i])) << what << "[" << i << "]: " << got[i] << " vs " << want[i];
}

// Events with every column type, the extreme values of each, texts that need
// escaping, columns of different lengths, an event without entries and one
// that lacks a column.
struct Sample {
    unsigned long long number;
    std::vector<short> s;
    std::vector<unsigned long long> u;
    std::vector<float> f;
    std::vector<double> d;
    std::vector<std::string> t;
    // When false, the column T is taken out of the event before it is written, so the writer meets
    // an event that lacks a column it already put in the header.
    bool hasText;
};

// The first event has columns of 3, 2, 5, 6 and 8 entries, so it fills eight lines and the shorter
// columns end in blank cells. Its texts include an empty one, which must come back as an entry and
// not as a blank cell, and one that looks like an escape but is plain text. The later event
// numbers don't fit in 32 bits.
std::vector<Sample> samples() {
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {3,
         {-32768, 32767, 0},
         {0, 18446744073709551615ull},
         {0.1f, -0.0f, 1e-45f, FLT_MAX, static_cast<float>(inf)},
         {0.1, -1e-300, 1.0 / 3.0, DBL_MAX, 5e-324, -inf},
         {"plain", "", "tab\there", "line\nbreak", "back\\slash", "\\e", "cr\r", "two  spaces"},
         true},
        {4, {}, {}, {}, {}, {}, true},
        {1000000000000ull, {1}, {}, {}, {std::nan("")}, {}, false},
        {1000000000001ull, {}, {7}, {}, {}, {"last"}, true},
    };
}

// The parameter is the file name, whose ending decides whether the table is compressed.
class RoundTripTest : public TableTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(RoundTripTest, WhatIsWrittenReadsBackUnchanged) {
    const std::string file = GetParam();
    {
        // The writer lives in a block of its own, so it is stopped and destroyed before the file
        // is examined.
        EventTableWriter writer("writer");
        std::string name = file;
        writer.setFile(&name);
        writer.Start();
        // The event's properties point to the vectors inside this object. Assigning a new sample
        // to it changes their contents and not their addresses, so the properties stay valid from
        // event to event.
        Sample current;
        std::vector<unsigned long long> number(1);
        FlowEvent event;
        event["event"] = FlowProperty(PF_VULONG, FlowBinning(), &number);
        event["S"] = FlowProperty(PF_VSHORT, FlowBinning(), &current.s);
        event["U"] = FlowProperty(PF_VULONG, FlowBinning(), &current.u);
        event["F"] = FlowProperty(PF_VFLOAT, FlowBinning(), &current.f);
        event["D"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &current.d);
        event["T"] = FlowProperty(PF_VSTRING, FlowBinning(), &current.t);
        event["scalar"] = FlowProperty(PF_DOUBLE, FlowBinning(), &current.d);  // not a column: left out
        // A set-up pass must leave no line in the table. The check of the file's first bytes below
        // expects event 3 right after the header.
        event.setupPass = true;
        writer.write(&event);
        event.setupPass = false;
        for (const Sample& sample : samples()) {
            current = sample;
            number[0] = sample.number;
            if (!sample.hasText) event.erase("T");
            writer.write(&event);
            // Puts the column back, so that only the one event goes without it.
            if (!sample.hasText) event["T"] = FlowProperty(PF_VSTRING, FlowBinning(), &current.t);
        }
        writer.Stop();
        EXPECT_EQ(writer.StageFailure(), "");
    }
    if (file.size() > 3 && file.substr(file.size() - 3) == ".gz") {
        // These two bytes open every gzip stream.
        ASSERT_EQ(read(file).substr(0, 2), "\x1f\x8b") << "a .gz name gives a compressed file";
    } else {
        // The columns stand in alphabetical order after the event number, and the scalar is
        // absent. The 51 characters are the 49 of the header line with its newline, then the 3 and
        // the tab that begin the first event.
        EXPECT_EQ(read(file).substr(0, 51), "event\tD:double\tF:float\tS:short\tT:string\tU:uint64\n3\t");
    }

    EventTableReader reader("reader");
    Capture capture;
    reader.AddReceiver("event", &capture, "event");
    // The writer was given the bare name and placed it in the test's output folder, while the
    // reader gets the full path.
    std::string name = path(file);
    reader.setFile(&name);
    reader.Start();
    EventSource::Status status;
    // The body is empty because the capture stores each event while it is being sent.
    while ((status = reader.SendNextEvent()) == EventSource::Status::Sent) {
    }
    // Tells a table read to its end from one that stopped at an error, since both end the loop.
    ASSERT_EQ(status, EventSource::Status::Exhausted) << reader.FailureMessage();

    const std::vector<Sample> want = samples();
    ASSERT_EQ(capture.events.size(), want.size());
    for (std::size_t e = 0; e < want.size(); ++e) {
        const Columns& got = capture.events[e];
        const std::string what = "event " + std::to_string(want[e].number);
        EXPECT_EQ(got.number, want[e].number);
        EXPECT_EQ(got.shorts.at("S"), want[e].s) << what;
        EXPECT_EQ(got.uint64s.at("U"), want[e].u) << what;
        expectSameReals(got.floats.at("F"), want[e].f, what + " F");
        expectSameReals(got.doubles.at("D"), want[e].d, what + " D");
        // The header keeps the column for the whole table, so an event written without it reads
        // back with an empty vector and not with the column missing.
        EXPECT_EQ(got.texts.at("T"), want[e].hasText ? want[e].t : std::vector<std::string>{}) << what;
    }
}

// The second name lies in a folder that the writer has to create first.
INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, RoundTripTest,
                         ::testing::Values("round.tsv", "deeper/round.tsv.gz"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             // File names hold dots and slashes, which test names must not, so the
                             // names are chosen by position.
                             return info.index == 0 ? std::string("Plain") : std::string("Gzip");
                         });

using ReaderTest = TableTest;

// The caller owns the capture and the reader, so it can still inspect set-up passes and object
// addresses afterwards. The check inside is non-fatal, because a fatal one can't be used in a
// function that returns a value.
std::vector<Columns> readAll(const std::string& file, Capture& capture, EventTableReader& reader) {
    reader.AddReceiver("event", &capture, "event");
    std::string name = file;
    reader.setFile(&name);
    reader.Start();
    EventSource::Status status;
    while ((status = reader.SendNextEvent()) == EventSource::Status::Sent) {
    }
    EXPECT_EQ(status, EventSource::Status::Exhausted) << reader.FailureMessage();
    return capture.events;
}

TEST_F(ReaderTest, SendsOneEventObjectAgainAndAgainAfterASetUpPass) {
    // Lines one and two share the event number 1 and form a single event with two entries per
    // column. The third line starts event 2.
    write("t.tsv",
          "event\tChannel:short\tPulseheight:short\tPedestal:float\tTime:uint64\tLabel:string\n"
          "1\t3\t100\t500.5\t1000\ta\n1\t4\t200\t501.5\t1001\tb\n2\t5\t300\t502.5\t1002\tc\n");
    EventTableReader reader("reader");
    Capture capture;
    const std::vector<Columns> events = readAll(path("t.tsv"), capture, reader);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(capture.setupPasses, 1);
    // One set-up pass and two events make three deliveries, all of which must show the same object
    // address.
    ASSERT_EQ(capture.objects.size(), 3u);
    EXPECT_EQ(capture.objects[0], capture.objects[1]);
    EXPECT_EQ(capture.objects[1], capture.objects[2]);
    const std::map<std::string, pf_type> types{{"Channel", PF_VSHORT},  {"Pulseheight", PF_VSHORT},
                                               {"Pedestal", PF_VFLOAT}, {"Time", PF_VULONG},
                                               {"Label", PF_VSTRING},   {"event", PF_VULONG}};
    EXPECT_EQ(capture.setupTypes, types);
    // Receivers may hold on to a column's vector, so its address must be the same in both events.
    for (const auto& [name, pointers] : capture.dataPointers) {
        ASSERT_EQ(pointers.size(), 2u);
        EXPECT_EQ(pointers[0], pointers[1]) << name << " is backed by one member vector";
    }
    EXPECT_EQ(events[0].number, 1u);
    EXPECT_EQ(events[0].shorts.at("Channel"), (std::vector<short>{3, 4}));
    EXPECT_EQ(events[0].floats.at("Pedestal"), (std::vector<float>{500.5f, 501.5f}));
    EXPECT_EQ(events[0].uint64s.at("Time"), (std::vector<unsigned long long>{1000, 1001}));
    EXPECT_EQ(events[1].texts.at("Label"), std::vector<std::string>{"c"});
}

TEST_F(ReaderTest, UnsignedShortColumnsTravelAsShortVectors) {
    write("t.tsv", "event\tADCValue:ushort\n1\t65535\n1\t0\n");
    EventTableReader reader("reader");
    Capture capture;
    const std::vector<Columns> events = readAll(path("t.tsv"), capture, reader);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(capture.setupTypes.at("ADCValue"), PF_VSHORT);
    // In a signed short the reading 65535 has the bits of -1. The cast back to unsigned at the end
    // recovers it.
    const std::vector<short>& raw = events[0].shorts.at("ADCValue");
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(static_cast<unsigned short>(raw[0]), 65535);
}

// The table mixes both line ends, comments before the header and between events, a blank line,
// padded numbers and plus signs. In its last line the cell for A is blank, so event 3 has one
// entry in A but two in B.
TEST_F(ReaderTest, SkipsCommentsAndBlankLinesAndAcceptsWindowsLineEnds) {
    write("t.tsv",
          "# made by hand\r\nevent\tA:short\tB:double\r\n\n1\t5\t0.5\r\n# between\n2\n3\t +7\t+1e3\n3\t\t2");
    EventTableReader reader("reader");
    Capture capture;
    const std::vector<Columns> events = readAll(path("t.tsv"), capture, reader);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].shorts.at("A"), std::vector<short>{5});
    EXPECT_EQ(events[1].number, 2u);
    EXPECT_TRUE(events[1].shorts.at("A").empty())
        << "a line with only the event number is an event without entries";
    EXPECT_EQ(events[2].shorts.at("A"), std::vector<short>{7});
    EXPECT_EQ(events[2].doubles.at("B"), (std::vector<double>{1000.0, 2.0}))
        << "the last line lacks its newline";
}

TEST_F(ReaderTest, ReadsLinesLongerThanItsBufferAndFilesOfManyBlocks) {
    // Three mebibytes in a single cell, so that one line alone outgrows the read buffer.
    const std::string longText(3 << 20, 'x');
    std::string table = "event\tN:uint64\tT:string\n1\t1\t" + longText + "\n";
    constexpr unsigned long long kEvents = 150000;  // several read blocks of text
    for (unsigned long long e = 2; e <= kEvents; ++e)
        table += std::to_string(e) + "\t" + std::to_string(e) + "\tt\n";
    writeCompressed("t.tsv.gz", table);
    EventTableReader reader("reader");
    Capture capture;
    const std::vector<Columns> events = readAll(path("t.tsv.gz"), capture, reader);
    ASSERT_EQ(events.size(), kEvents);
    EXPECT_EQ(events[0].texts.at("T")[0].size(), longText.size());
    unsigned long long sum = 0;
    for (const Columns& event : events) sum += event.uint64s.at("N").at(0);
    // The values 1 to 150000 add up to 11250075000. A line that was lost or read twice where two
    // blocks meet would change the sum or the number of events.
    EXPECT_EQ(sum, kEvents * (kEvents + 1) / 2);
    EXPECT_EQ(events.back().number, kEvents);
}

// Numbers as people and other programs write them read to exactly the value the C library
// gives for the same text, whichever way the reader takes to them (all in a float's range).
struct NumberCase {
    const char* name;
    const char* text;
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.name; }

class NumberTextTest : public TableTest, public ::testing::WithParamInterface<NumberCase> {};

// The same text goes into a double column and a float column, and each must match the C library
// function for its own type bit by bit.
TEST_P(NumberTextTest, ReadsAsTheCLibraryDoes) {
    const std::string text = GetParam().text;
    write("t.tsv", "event\tD:double\tF:float\n1\t" + text + "\t" + text + "\n");
    EventTableReader reader("reader");
    Capture capture;
    const std::vector<Columns> events = readAll(path("t.tsv"), capture, reader);
    ASSERT_EQ(events.size(), 1u);
    expectSameReals(events[0].doubles.at("D"), {std::strtod(text.c_str(), nullptr)}, "double " + text);
    // The expected value comes from strtof and not from a narrowed strtod, since going through
    // double rounds twice and can end on the neighbouring float.
    expectSameReals(events[0].floats.at("F"), {std::strtof(text.c_str(), nullptr)}, "float " + text);
}

// Many cases lie on both sides of a limit of exact arithmetic. Whole numbers of 15 digits always
// fit a double exactly, while those of 16 may not; powers of ten are exact in a double up to 10 to
// the 22nd, hence 22 and 23 decimals. The number 16777217 is 2 to the 24th plus one, the first
// whole number a float can't hold.
INSTANTIATE_TEST_SUITE_P(
    Forms, NumberTextTest,
    ::testing::Values(
        NumberCase{"Zero", "0"}, NumberCase{"NegativeZero", "-0"},
        NumberCase{"NegativeZeroFraction", "-0.000"}, NumberCase{"OneTenth", "0.1"},
        NumberCase{"NotExactInBinary", "2.675"}, NumberCase{"LeadingZeros", "007.50"},
        NumberCase{"SevenDigits", "9999999"}, NumberCase{"EightDigitsRoundedInAFloat", "16777217"},
        NumberCase{"FloatTieToEven", "0.50000006"}, NumberCase{"FifteenDigits", "123456789.012345"},
        NumberCase{"SixteenDigits", "1234567890.123457"},
        NumberCase{"TwentyTwoDecimals", "0.0000000000000000000001"},
        NumberCase{"TwentyThreeDecimals", "0.00000000000000000000001"},
        NumberCase{"ManyDigits", "3.14159265358979323846264338327950288"}, NumberCase{"Exponent", "1.5E-3"},
        NumberCase{"BigExponent", "-2.5e30"}, NumberCase{"SmallExponent", "7e-31"},
        NumberCase{"TrailingPoint", "12."}, NumberCase{"LeadingPoint", ".25"}, NumberCase{"Infinity", "-inf"},
        NumberCase{"PaddedAndSigned", " +0.75 "}),
    [](const ::testing::TestParamInfo<NumberCase>& info) { return std::string(info.param.name); });

struct WholeCase {
    const char* name;
    const char* text;
    short asShort;
    unsigned long long asUInt64;
};

void PrintTo(const WholeCase& c, std::ostream* os) { *os << c.name; }

class WholeNumberTextTest : public TableTest, public ::testing::WithParamInterface<WholeCase> {};

// The text serves three times: as the event number, as a short and as a 64-bit value, so all three
// ways of reading a whole number are covered.
TEST_P(WholeNumberTextTest, ReadsToItsValue) {
    const WholeCase& c = GetParam();
    // Wrapping the first text in a std::string makes each plus sign join strings. Between plain
    // character pointers it would not compile.
    write("t.tsv", "event\tS:short\tU:uint64\n" + std::string(c.text) + "\t" + c.text + "\t" + c.text + "\n");
    EventTableReader reader("reader");
    Capture capture;
    const std::vector<Columns> events = readAll(path("t.tsv"), capture, reader);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].number, c.asUInt64);
    EXPECT_EQ(events[0].shorts.at("S"), std::vector<short>{c.asShort});
    EXPECT_EQ(events[0].uint64s.at("U"), std::vector<unsigned long long>{c.asUInt64});
}

// The long run of zeros has more characters than the 20 digits of the largest 64-bit number, so a
// reader that judged the size by the length of the text would wrongly refuse it.
INSTANTIATE_TEST_SUITE_P(
    Forms, WholeNumberTextTest,
    ::testing::Values(WholeCase{"Zero", "0", 0, 0}, WholeCase{"LeadingZeros", "00032767", 32767, 32767},
                      WholeCase{"LongRunOfZeros", "0000000000000000000000012", 12, 12},
                      WholeCase{"Signed", "+9", 9, 9}, WholeCase{"Padded", " 31 ", 31, 31}),
    [](const ::testing::TestParamInfo<WholeCase>& info) { return std::string(info.param.name); });

// Values just past what a type holds are refused, also where a short run of digits might wrap.
struct OutOfRangeCase {
    const char* name;
    // A column's name and type as they stand in the header line, such as S:short.
    const char* header;
    const char* value;
};

void PrintTo(const OutOfRangeCase& c, std::ostream* os) { *os << c.name; }

class OutOfRangeTest : public TableTest, public ::testing::WithParamInterface<OutOfRangeCase> {};

// Does not use readAll, which expects the table to be read to its end.
TEST_P(OutOfRangeTest, IsRefused) {
    const OutOfRangeCase& c = GetParam();
    write("t.tsv", std::string("event\t") + c.header + "\n1\t" + c.value + "\n");
    EventTableReader reader("reader");
    std::string file = path("t.tsv");
    reader.setFile(&file);
    reader.Start();
    // The header is valid, so Start goes through and the failure comes with the event that holds
    // the value.
    EXPECT_EQ(reader.SendNextEvent(), EventSource::Status::Failed);
    EXPECT_NE(reader.FailureMessage().find(std::string("\"") + c.value + "\" is not"), std::string::npos)
        << reader.FailureMessage();
}

// Most values are one past the limit of their type. The value 99999999999999999999 has as many
// digits as the largest 64-bit number and would wrap to 7766279631452241919, a believable result,
// so counting digits is not enough. The largest float is about 3.4e38.
INSTANTIATE_TEST_SUITE_P(
    Limits, OutOfRangeTest,
    ::testing::Values(OutOfRangeCase{"ShortBelow", "S:short", "-32769"},
                      OutOfRangeCase{"ShortAbove", "S:short", "32768"},
                      OutOfRangeCase{"UShortAbove", "U:ushort", "65536"},
                      OutOfRangeCase{"UInt32Above", "U:uint32", "4294967296"},
                      OutOfRangeCase{"UInt64Above", "U:uint64", "18446744073709551616"},
                      OutOfRangeCase{"UInt64FarAbove", "U:uint64", "99999999999999999999"},
                      OutOfRangeCase{"FloatAbove", "F:float", "3.5e38"}),
    [](const ::testing::TestParamInfo<OutOfRangeCase>& info) { return std::string(info.param.name); });

// The header alone already defines the columns, so the set-up pass is sent even when no event
// follows.
TEST_F(ReaderTest, ATableWithoutLinesHasNoEvents) {
    write("t.tsv", "event\tA:short\n");
    EventTableReader reader("reader");
    Capture capture;
    EXPECT_TRUE(readAll(path("t.tsv"), capture, reader).empty());
    EXPECT_EQ(capture.setupPasses, 1);
}

// One gzip member of text, as zlib writes it at the given level; with a file name, a comment and
// an extra field in its header, as some tools write them.
std::string gzipMember(const std::string& text, int level, bool fullHeader) {
    // Zeroed fields make zlib use its own memory functions.
    z_stream stream{};
    // The 15 is the largest window, and adding 16 asks zlib for a gzip header and trailer in place
    // of its own.
    EXPECT_EQ(deflateInit2(&stream, level, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header{};
    unsigned char extra[] = {'Z', 'P', 2, 0, 'o', 'k'};
    char name[] = "table.tsv";
    char comment[] = "made by hand";
    if (fullHeader) {
        header.extra = extra;
        header.extra_len = sizeof extra;
        header.name = reinterpret_cast<Bytef*>(name);
        header.comment = reinterpret_cast<Bytef*>(comment);
        // Asks for a checksum of the header as well, one more optional field that a reader has to
        // step over.
        header.hcrc = 1;
        // Has to come after deflateInit2 and before the first deflate call. zlib keeps the pointer
        // to the header, so the header and the arrays it points to must live until the stream is
        // finished.
        EXPECT_EQ(deflateSetHeader(&stream, &header), Z_OK);
    }
    // The buffer must hold the whole result, because the single deflate call below is expected to
    // finish the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 64, '\0');
    // The zlib interface takes a non-const input pointer, but deflate only reads from it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts the buffer from its upper bound to the number of bytes actually written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The forms a compressed table comes in read to the same events as the plain text.
struct CompressedFormCase {
    const char* name;
    // Builds the bytes of the file from the two parts of the plain table. The head holds the
    // header line and the first events, and the tail holds the rest.
    std::function<std::string(const std::string& head, const std::string& tail)> file;
};

void PrintTo(const CompressedFormCase& c, std::ostream* os) { *os << c.name; }

class CompressedFormTest : public TableTest, public ::testing::WithParamInterface<CompressedFormCase> {};

TEST_P(CompressedFormTest, ReadsAsThePlainText) {
    std::string head = "event\tN:uint64\tT:string\n";
    std::string tail;
    // Events 1 to 12000 go to the head and 12001 to 30000 to the tail, so a reader that stopped
    // after the first member of a joined file would return 12000 events.
    for (int e = 1; e <= 30000; ++e)
        (e <= 12000 ? head : tail) += std::to_string(e) + "\t" + std::to_string(e) + "\tx\n";
    write("t.tsv.gz", GetParam().file(head, tail));
    EventTableReader reader("reader");
    Capture capture;
    const std::vector<Columns> events = readAll(path("t.tsv.gz"), capture, reader);
    ASSERT_EQ(events.size(), 30000u);
    // Numbers and values are checked one by one, so that a repeated or misplaced stretch is
    // noticed even if the total is right.
    for (std::size_t e = 0; e < events.size(); ++e) {
        ASSERT_EQ(events[e].number, e + 1);
        ASSERT_EQ(events[e].uint64s.at("N"), std::vector<unsigned long long>{e + 1});
    }
}

// The joined file holds three members, of which the middle one is empty, so reaching the end of a
// member without any text must not be taken as the end of the table. Zero bytes after the last
// member must be ignored and neither read as text nor reported as an error.
INSTANTIATE_TEST_SUITE_P(
    Gzip, CompressedFormTest,
    ::testing::Values(CompressedFormCase{"OneMember",
                                         [](const std::string& head, const std::string& tail) {
                                             return gzipMember(head + tail, Z_DEFAULT_COMPRESSION, false);
                                         }},
                      CompressedFormCase{"StoredBlocks",
                                         [](const std::string& head, const std::string& tail) {
                                             return gzipMember(head + tail, Z_NO_COMPRESSION, false);
                                         }},
                      CompressedFormCase{"NameCommentAndExtraInTheHeader",
                                         [](const std::string& head, const std::string& tail) {
                                             return gzipMember(head + tail, Z_BEST_SPEED, true);
                                         }},
                      CompressedFormCase{"FilesJoinedWithCat",
                                         [](const std::string& head, const std::string& tail) {
                                             return gzipMember(head, 6, false) + gzipMember("", 6, true) +
                                                    gzipMember(tail, 9, false);
                                         }},
                      CompressedFormCase{"ZerosAfterTheEnd",
                                         [](const std::string& head, const std::string& tail) {
                                             return gzipMember(head + tail, 6, false) +
                                                    std::string(4096, '\0');
                                         }}),
    [](const ::testing::TestParamInfo<CompressedFormCase>& info) { return std::string(info.param.name); });

using WriterTest = TableTest;

// The event holds pointers to the vectors of this same object. A copy of the object would carry an
// event that still points to the original, so the tests use it in place.
struct WrittenEvent {
    std::vector<short> a{1, 2};
    std::vector<double> b{0.5};
    // A single double and not a vector, so the writer leaves it out by default and refuses it when
    // it is chosen.
    double scalar = 1.0;
    FlowEvent event;
    WrittenEvent() {
        event["A"] = FlowProperty(PF_VSHORT, FlowBinning(), &a);
        event["B"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &b);
        event["x"] = FlowProperty(PF_DOUBLE, FlowBinning(), &scalar);
    }
};

struct ChoiceCase {
    std::string name;
    std::vector<std::string> columns;
    // One expected text serves both outcomes: the test compares it with the failure message if
    // there is one and otherwise with the contents of the file.
    std::string written;  // the file, or the failure
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class WriterChoiceTest : public TableTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(WriterChoiceTest, WritesTheChosenColumnsOrSaysWhyNot) {
    const ChoiceCase& c = GetParam();
    EventTableWriter writer("writer");
    std::string file = "out/t.tsv";
    std::vector<std::string> columns = c.columns;
    writer.setFile(&file);
    // An empty list in a case means that the input is never set, which leaves the writer's default
    // of taking every vector column.
    if (!columns.empty()) writer.setColumns(&columns);
    writer.Start();
    WrittenEvent sample;
    writer.write(&sample.event);  // numbered 1 and 2: the events carry no number of their own
    // The event points to this vector, so clearing it makes the second event one with entries in B
    // alone.
    sample.a.clear();
    writer.write(&sample.event);
    writer.Stop();
    const std::string failure = writer.StageFailure();
    EXPECT_EQ(failure.empty() ? read("out/t.tsv") : failure, c.written);
}

// With A = 1, 2 and B = 0.5 the first event takes two lines, and B is blank in the second. The
// second event has no A, so its one line starts with a blank cell. When a chosen column is
// missing, the message lists everything in the event, including the scalar x.
INSTANTIATE_TEST_SUITE_P(
    Columns, WriterChoiceTest,
    ::testing::Values(
        ChoiceCase{"EveryVectorColumn", {}, "event\tA:short\tB:double\n1\t1\t0.5\n1\t2\t\n2\t\t0.5\n"},
        ChoiceCase{"ChosenOrder", {"B", "A"}, "event\tB:double\tA:short\n1\t0.5\t1\n1\t\t2\n2\t0.5\t\n"},
        ChoiceCase{"Missing", {"A", "Z"}, "column \"Z\" is not in the event; its columns: A, B, x"},
        ChoiceCase{"NotAVector",
                   {"x"},
                   "column \"x\" is a double, not a vector of short, unsigned short, unsigned int, "
                   "unsigned long long, float, double or string"},
        ChoiceCase{"Twice", {"A", "A"}, "column \"A\" is chosen twice"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

// The header is already written with the first event and fixes the type of each column, so a later
// change of type can't be stored and has to be reported.
TEST_F(WriterTest, AColumnThatChangesTypeStopsTheWriter) {
    EventTableWriter writer("writer");
    std::string file = "t.tsv";
    writer.setFile(&file);
    writer.Start();
    WrittenEvent sample;
    writer.write(&sample.event);
    // The event will point to this vector, so it must live until the write call is over.
    std::vector<float> floats{1.0f};
    sample.event["A"] = FlowProperty(PF_VFLOAT, FlowBinning(), &floats);
    writer.write(&sample.event);
    writer.Stop();
    EXPECT_EQ(writer.StageFailure(), "column \"A\" changed from vector<short> to vector<float> in event 2");
}

// Raw readings of file readers: unsigned 16-bit values and 32-bit words keep their full range.
TEST_F(WriterTest, UnsignedReadingsAreWrittenAsTheyAreAndReadBack) {
    {
        EventTableWriter writer("writer");
        std::string file = "t.tsv";
        writer.setFile(&file);
        writer.Start();
        std::vector<unsigned short> values{65535, 0};
        std::vector<unsigned int> words{4294967295u};
        // No set-up pass is sent here. The writer has to take its columns from the first real
        // event.
        FlowEvent event;
        event["ADCValue"] = FlowProperty(PF_VUSHORT, FlowBinning(), &values);
        event["Words"] = FlowProperty(PF_VUINT, FlowBinning(), &words);
        writer.write(&event);
        writer.Stop();
        EXPECT_EQ(writer.StageFailure(), "");
    }
    EXPECT_EQ(read("t.tsv"), "event\tADCValue:ushort\tWords:uint32\n1\t65535\t4294967295\n1\t0\t\n");

    EventTableReader reader("reader");
    std::vector<unsigned int> words;
    // A small receiver for the 32-bit column. It copies the values out while the event is
    // delivered, so they can be compared after the call.
    struct WordCapture : PFBase {
        std::vector<unsigned int>* words;
        explicit WordCapture(std::vector<unsigned int>* into) : PFBase(nullptr, "words"), words(into) {
            AddInput("event", &WordCapture::take, PF_EVENT, "events");
        }
        void take(FlowEvent* event) {
            const FlowProperty& property = (*event)["Words"];
            // The set-up pass is skipped, and the type is checked before the cast because the data
            // pointer itself carries no type.
            if (!event->setupPass && property.type == PF_VUINT)
                *words = *static_cast<std::vector<unsigned int>*>(property.data);
        }
    } capture(&words);
    reader.AddReceiver("event", &capture, "event");
    std::string name = path("t.tsv");
    reader.setFile(&name);
    reader.Start();
    EXPECT_EQ(reader.SendNextEvent(), EventSource::Status::Sent) << reader.FailureMessage();
    // The column has two lines but one entry: the blank cell of the second line must not read back
    // as a zero.
    EXPECT_EQ(words, std::vector<unsigned int>{4294967295u});
}

TEST_F(WriterTest, ARunWithoutEventsLeavesAnEmptyTable) {
    {
        // No file name is set, so this also covers the default name. With no event there are no
        // columns, and the header shrinks to the event number.
        EventTableWriter writer("writer");
        writer.Start();
        writer.Stop();
        EXPECT_EQ(writer.StageFailure(), "");
    }
    EXPECT_EQ(read("events.tsv"), "event\n") << "the default file, in the output folder";
    EventTableReader reader("reader");
    Capture capture;
    EXPECT_TRUE(readAll(path("events.tsv"), capture, reader).empty());
}

TEST_F(WriterTest, AnUnwritableFileIsAFailure) {
    // An ordinary file takes the name of the folder that the writer needs, so creating the folder
    // must fail.
    write("blocked", "a file where a folder should be");
    EventTableWriter writer("writer");
    std::string file = "blocked/t.tsv";
    writer.setFile(&file);
    writer.Start();
    // The failure is known right after Start, before any event arrives.
    EXPECT_EQ(writer.StageFailure(), "cannot create folder " + path("blocked") + ": Not a directory");
    WrittenEvent sample;
    writer.write(&sample.event);  // ignored, without a crash
    writer.Stop();
}

}  // namespace
