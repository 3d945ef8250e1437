// A malformed table stops the reader with its file and line; nothing is skipped.
#include "EventTableReader.h"
#include "TableFixture.h"

namespace {

struct MalformedCase {
    std::string name;
    std::string table;
    std::size_t eventsBefore;  // sent before the fault
    std::string message;       // after "t.tsv:"
};

class MalformedTableTest : public TableTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTableTest, FailsNamingFileAndLine) {
    const MalformedCase& c = GetParam();
    write("t.tsv", c.table);
    EventTableReader reader("reader");
    Capture capture;
    reader.AddReceiver("event", &capture, "event");
    std::string file = path("t.tsv");
    reader.setFile(&file);
    reader.Start();
    EventSource::Status status;
    while ((status = reader.SendNextEvent()) == EventSource::Status::Sent) {
    }
    EXPECT_EQ(status, EventSource::Status::Failed);
    EXPECT_EQ(capture.events.size(), c.eventsBefore);
    EXPECT_EQ(reader.FailureMessage(), file + ":" + c.message);
    EXPECT_EQ(reader.SendNextEvent(), EventSource::Status::Failed) << "a failed reader stays failed";
}

const std::string kHeader = "event\tA:short\tB:double\n";  // line 1

INSTANTIATE_TEST_SUITE_P(
    Faults, MalformedTableTest,
    ::testing::Values(
        MalformedCase{
            "TooFewFields", kHeader + "1\t1\t2\n1\t3\n", 0,
            "3: expected 3 tab-separated fields (event and 2 columns) or the event number alone, found 2"},
        MalformedCase{
            "TooManyFields", kHeader + "1\t1\t2\n2\t1\t2\t3\n", 1,
            "3: expected 3 tab-separated fields (event and 2 columns) or the event number alone, found 4"},
        MalformedCase{"SpacesForTabs", kHeader + "1 1 2\n", 0,
                      "2: event number \"1 1 2\" is not a whole number >= 0"},
        MalformedCase{"NotAShort", kHeader + "1\tx\t2\n", 0,
                      "2: column 2 (A:short): \"x\" is not a short (a whole number from -32768 to 32767)"},
        MalformedCase{
            "ShortOutOfRange", kHeader + "1\t40000\t2\n", 0,
            "2: column 2 (A:short): \"40000\" is not a short (a whole number from -32768 to 32767)"},
        MalformedCase{"FractionForShort", kHeader + "1\t1.5\t2\n", 0,
                      "2: column 2 (A:short): \"1.5\" is not a short (a whole number from -32768 to 32767)"},
        MalformedCase{"NotADouble", kHeader + "1\t1\t2.5.1\n", 0,
                      "2: column 3 (B:double): \"2.5.1\" is not a double (a number)"},
        MalformedCase{"DoubleOutOfRange", kHeader + "1\t1\t1e999\n", 0,
                      "2: column 3 (B:double): \"1e999\" is not a double (a number)"},
        MalformedCase{"NegativeUnsigned", "event\tT:uint64\n1\t-1\n", 0,
                      "2: column 2 (T:uint64): \"-1\" is not a uint64 (a whole number >= 0)"},
        MalformedCase{"NegativeUShort", "event\tT:ushort\n1\t-1\n", 0,
                      "2: column 2 (T:ushort): \"-1\" is not a ushort (a whole number from 0 to 65535)"},
        MalformedCase{"BadEventNumber", kHeader + "1\t1\t2\n1x\t1\t2\n", 0,
                      "3: event number \"1x\" is not a whole number >= 0"},
        MalformedCase{"NegativeEventNumber", kHeader + "-1\t1\t2\n", 0,
                      "2: event number \"-1\" is not a whole number >= 0"},
        MalformedCase{
            "EventsOutOfOrder", kHeader + "2\t1\t2\n1\t1\t2\n", 1,
            "3: event 1 follows event 2; events must increase and the lines of one event stand together"},
        MalformedCase{
            "EventSplit", kHeader + "1\t1\t2\n2\t1\t2\n1\t1\t2\n", 2,
            "4: event 1 follows event 2; events must increase and the lines of one event stand together"},
        MalformedCase{"ValueAfterEmptyField", kHeader + "1\t\t2\n1\t3\t4\n", 0,
                      "3: column 2 (A) has a value \"3\" after an empty field of the same event"},
        MalformedCase{"UnknownEscape", "event\tT:string\n1\ta\\qb\n", 0,
                      "2: column 2 (T): unknown escape \\q (known: \\\\ \\t \\n \\r, and \\e alone)"},
        MalformedCase{"LoneBackslash", "event\tT:string\n1\tab\\\n", 0,
                      "2: column 2 (T): text ends in a lone backslash"},
        MalformedCase{
            "HeaderWithoutType", "event\tA\n1\t1\n", 0,
            "1: header field 2 \"A\" is not Name:type (types: short, ushort, uint32, uint64, float, double, string)"},
        MalformedCase{
            "HeaderUnknownType", "event\tA:int8\n", 0,
            "1: unknown type \"int8\" of column \"A\" (types: short, ushort, uint32, uint64, float, double, string)"},
        MalformedCase{"HeaderTwice", "event\tA:short\tA:float\n", 0, "1: column \"A\" appears twice"},
        MalformedCase{"HeaderEventColumn", "event\tevent:uint64\n", 0,
                      "1: column name \"event\" is taken by the event number"},
        MalformedCase{"HeaderStart", "# comment\nnumber\tA:short\n", 0,
                      "2: header must start with \"event\", found \"number\""},
        MalformedCase{"EmptyFile", "# only a comment\n", 0,
                      " empty file, expected a header line \"event<TAB>Name:type...\""}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

using CompressedTableTest = TableTest;

TEST_F(CompressedTableTest, ReadsGzipFilesMadeElsewhere) {
    writeCompressed("t.tsv.gz", kHeader + "1\t1\t0.5\n1\t2\t1.5\n2\t3\t2.5\n");
    EventTableReader reader("reader");
    Capture capture;
    reader.AddReceiver("event", &capture, "event");
    std::string file = path("t.tsv.gz");
    reader.setFile(&file);
    reader.Start();
    while (reader.SendNextEvent() == EventSource::Status::Sent) {
    }
    ASSERT_EQ(capture.events.size(), 2u);
    EXPECT_EQ(capture.events[0].shorts.at("A"), (std::vector<short>{1, 2}));
    EXPECT_EQ(capture.events[1].doubles.at("B"), std::vector<double>{2.5});
}

TEST_F(CompressedTableTest, ACutShortFileIsAFailureNotAnEnd) {
    std::string table = kHeader;
    for (int e = 1; e <= 20000; ++e)
        table += std::to_string(e) + "\t" + std::to_string(e % 1000) + "\t0.25\n";
    writeCompressed("whole.tsv.gz", table);
    const std::string whole = read("whole.tsv.gz");
    write("cut.tsv.gz", whole.substr(0, whole.size() / 2));

    EventTableReader reader("reader");
    std::string file = path("cut.tsv.gz");
    reader.setFile(&file);
    reader.Start();
    EventSource::Status status;
    long long sent = 0;
    while ((status = reader.SendNextEvent()) == EventSource::Status::Sent) ++sent;
    EXPECT_EQ(status, EventSource::Status::Failed);
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 20000);
    EXPECT_EQ(reader.FailureMessage().rfind(file + ": ", 0), 0u) << reader.FailureMessage();
}

TEST_F(CompressedTableTest, AMissingFileIsAFailure) {
    EventTableReader reader("reader");
    std::string file = path("none.tsv");
    reader.setFile(&file);
    reader.Start();
    EXPECT_EQ(reader.SendNextEvent(), EventSource::Status::Failed);
    EXPECT_EQ(reader.FailureMessage(), "cannot read " + file + ": No such file or directory");
}

}  // namespace
