// A malformed table stops the reader with its file and line; nothing is skipped.
#include <functional>

#include "EventTableReader.h"
#include "TableFixture.h"

using namespace std::string_literals;

namespace {

// One faulty table and what reading it must give. The name also becomes the tail of the test's
// name through the lambda that ends the instantiation, so it has to be unique there and made of
// letters, digits or underscores.
struct MalformedCase {
    std::string name;
    std::string table;
    // Counts whole events. An event goes out once a line with a later number shows that it is
    // complete, so a fault met while event 1 is still being gathered leaves 0, while a fault on
    // the first line of event 2 leaves 1.
    std::size_t eventsBefore;  // sent before the fault
    // Starts directly behind the colon, which is why a message about a line opens with its number
    // and the one for an empty file opens with a space.
    std::string message;       // after "t.tsv:"
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* os) { *os << c.name; }

// Starts reader on file (which must outlive it) and reads to the end; the status it ended with.
EventSource::Status readToTheEnd(EventTableReader& reader, std::string& file) {
    // The reader gets a pointer to the caller's string, and it needs the file set before it is
    // started.
    reader.setFile(&file);
    reader.Start();
    EventSource::Status status;
    // Any status other than Sent ends the loop, so a normal end and a failure both come back here
    // and the caller has to tell them apart.
    while ((status = reader.SendNextEvent()) == EventSource::Status::Sent) {
    }
    return status;
}

class MalformedTableTest : public TableTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(MalformedTableTest, FailsNamingFileAndLine) {
    const MalformedCase& c = GetParam();
    write("t.tsv", c.table);
    EventTableReader reader("reader");
    Capture capture;
    // Attached before the first read, so that the capture sees every event sent ahead of the
    // fault.
    reader.AddReceiver("event", &capture, "event");
    std::string file = path("t.tsv");
    EXPECT_EQ(readToTheEnd(reader, file), EventSource::Status::Failed);
    // Events completed before the fault stay delivered; the one still being gathered is dropped,
    // not sent in part.
    EXPECT_EQ(capture.events.size(), c.eventsBefore);
    // The whole text is compared, so a change to the reader's wording, line count or column count
    // must be made in the rows below as well.
    EXPECT_EQ(reader.FailureMessage(), file + ":" + c.message);
    // A further call must not pick up again at the line after the bad one.
    EXPECT_EQ(reader.SendNextEvent(), EventSource::Status::Failed) << "a failed reader stays failed";
}

const std::string kHeader = "event\tA:short\tB:double\n";  // line 1

// A header of 1,000 columns C0 ... C999, without its line end.
const std::string kManyColumns = [] {
    // A lambda called on the spot lets a loop fill the string while the constant itself stays
    // const.
    std::string header = "event";
    for (int c = 0; c < 1000; ++c) header += "\tC" + std::to_string(c) + ":short";
    return header;
}();

// Bytes that would upset a terminal are expected as visible \xNN text: control bytes, bytes that
// are not valid UTF-8, and the invisible E2 80 8B. The valid pair C3 A9 passes through unchanged.
// The binary header needs the s suffix, since a plain literal would end at its zero byte. A quoted
// field is cut after 40 characters, so 100 nines show as 40 and three dots. In the far-apart case,
// C17 returns as column 1,001 of the names, out of reach of a check that compares neighbours only.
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
        MalformedCase{"HeaderWithoutType", "event\tA\n1\t1\n", 0,
                      "1: header field 2 \"A\" is not Name:type (types: short, ushort, uint32, uint64, "
                      "float, double, string)"},
        MalformedCase{"HeaderUnknownType", "event\tA:int8\n", 0,
                      "1: unknown type \"int8\" of column \"A\" (types: short, ushort, uint32, uint64, "
                      "float, double, string)"},
        MalformedCase{"HeaderTwice", "event\tA:short\tA:float\n", 0, "1: column \"A\" appears twice"},
        MalformedCase{"HeaderTwiceFarApart", kManyColumns + "\tC17:float\n", 0,
                      "1: column \"C17\" appears twice"},
        MalformedCase{"HeaderAfterAByteOrderMark", "\xEF\xBB\xBF" + kHeader, 0,
                      "1: the header starts with a UTF-8 byte-order mark (bytes EF BB BF) before \"event\"; "
                      "save the table without it"},
        MalformedCase{"HeaderOfABinaryFile", "\x1B[2J\x7F\x00\x9B\xC3\xA9\xFF\tA:short\n"s, 0,
                      "1: header must start with \"event\", found \"\\x1B[2J\\x7F\\x00\\x9B\xC3\xA9\\xFF\""},
        MalformedCase{
            "ControlBytesInAField", kHeader + "1\t\x1B]0;title\x07\t2\n", 0,
            "2: column 2 (A:short): \"\\x1B]0;title\\x07\" is not a short (a whole number from -32768 to "
            "32767)"},
        MalformedCase{"InvisibleCharacterShown", "event\tA\xE2\x80\x8B:short\tA\xE2\x80\x8B:float\n", 0,
                      "1: column \"A\\xE2\\x80\\x8B\" appears twice"},
        MalformedCase{"LongFieldCutInTheMessage", kHeader + "1\t" + std::string(100, '9') + "\t2\n", 0,
                      "2: column 2 (A:short): \"" + std::string(40, '9') +
                          "...\" is not a short (a whole number from -32768 to 32767)"},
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
    // ASSERT rather than EXPECT, because the lines below index into the events and must not run if
    // there are fewer.
    ASSERT_EQ(capture.events.size(), 2u);
    EXPECT_EQ(capture.events[0].shorts.at("A"), (std::vector<short>{1, 2}));
    EXPECT_EQ(capture.events[1].doubles.at("B"), std::vector<double>{2.5});
}

TEST_F(CompressedTableTest, ACutShortFileIsAFailureNotAnEnd) {
    std::string table = kHeader;
    // One line for each event, so the number sent tells how far the reader got. The remainder
    // keeps column A between 0 and 999, within a short.
    for (int e = 1; e <= 20000; ++e)
        table += std::to_string(e) + "\t" + std::to_string(e % 1000) + "\t0.25\n";
    writeCompressed("whole.tsv.gz", table);
    const std::string whole = read("whole.tsv.gz");
    // Cutting the compressed bytes, not the text, breaks off the deflate stream and loses the
    // checksum and length that close a gzip file.
    write("cut.tsv.gz", whole.substr(0, whole.size() / 2));

    EventTableReader reader("reader");
    std::string file = path("cut.tsv.gz");
    reader.setFile(&file);
    reader.Start();
    EventSource::Status status;
    long long sent = 0;
    while ((status = reader.SendNextEvent()) == EventSource::Status::Sent) ++sent;
    EXPECT_EQ(status, EventSource::Status::Failed);
    // Where the cut falls in the table depends on the compression, so only bounds are checked:
    // some events came through, but not all of them.
    EXPECT_GT(sent, 0);
    EXPECT_LT(sent, 20000);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix. A space follows the colon, as no line number is given.
    EXPECT_EQ(reader.FailureMessage().rfind(file + ": ", 0), 0u) << reader.FailureMessage();
}

// The reader holds a line and an event in bounded memory: a file that inflates to one huge
// line, or an event that never ends, is refused with its file and line instead of read whole.
struct OversizedCase {
    std::string name;
    // A function, not a string, so that a table of many MiB is built only when its own test runs
    // instead of for all the cases at once.
    std::function<std::string()> table;
    std::size_t eventsBefore;
    std::string message;  // after "t.tsv.gz:"
};

void PrintTo(const OversizedCase& c, std::ostream* os) { *os << c.name; }

class OversizedTableTest : public TableTest, public ::testing::WithParamInterface<OversizedCase> {};

TEST_P(OversizedTableTest, IsRefusedNamingFileAndLine) {
    const OversizedCase& c = GetParam();
    // Long runs of one character deflate to very little, so the file stays small on disk while the
    // reader meets the full size as it inflates.
    writeCompressed("t.tsv.gz", c.table());
    EventTableReader reader("reader");
    Capture capture;
    reader.AddReceiver("event", &capture, "event");
    std::string file = path("t.tsv.gz");
    EXPECT_EQ(readToTheEnd(reader, file), EventSource::Status::Failed);
    EXPECT_EQ(capture.events.size(), c.eventsBefore);
    EXPECT_EQ(reader.FailureMessage(), file + ":" + c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, OversizedTableTest,
    ::testing::Values(
        OversizedCase{
            "LineWithoutEnd",
            [] { return kHeader + "1\t1\t2\n2\t3\t4\n3\t" + std::string((std::size_t(16) << 20) + 1, '7'); },
            1, "4: line longer than 16 MiB, the most a line may hold"},
        OversizedCase{"HeaderLongerThanALine",
                      [] { return "event\tA" + std::string(std::size_t(17) << 20, 'a') + ":short\n"; }, 0,
                      "1: line longer than 16 MiB, the most a line may hold"},
        OversizedCase{"HeaderOfTooManyColumns",
                      [] {
                          std::string header = "event";
                          // Counting from 0 up to and including 200000 gives 200,001 columns, one
                          // above the limit. At no more than 14 bytes each they take under 3 MB,
                          // so the limit on line length is not what stops this header.
                          for (int c = 0; c <= 200000; ++c) header += "\tC" + std::to_string(c) + ":short";
                          return header + "\n1\n";
                      },
                      0, "1: the header names more than 200000 columns, the most a table may have"},
        OversizedCase{
            "EventOfMoreThan64MiB",
            [] {
                // 64 lines of 1 MiB texts and what each string costs beside them.
                std::string table = "event\tT:string\n";
                // Each line is far below the 16 MiB a line may hold, so only the limit on the
                // event can be hit.
                const std::string line = "1\t" + std::string(std::size_t(1) << 20, 'x') + "\n";
                for (int i = 0; i < 70; ++i) table += line;
                return table;
            },
            0, "65: event 1 holds more than 64 MiB of values by this line, the most one event may hold"}),
    [](const ::testing::TestParamInfo<OversizedCase>& info) { return info.param.name; });

// What stopped a compressed file is said in words, not as a zlib code.
struct DamagedCase {
    std::string name;
    // Gets its own copy of the bytes and returns what is to be written in their place.
    std::function<std::string(std::string)> spoil;  // of the whole compressed file
    // Looked for anywhere in the message, unlike the exact texts of the other suites.
    std::string says;
};

void PrintTo(const DamagedCase& c, std::ostream* os) { *os << c.name; }

class DamagedCompressedTableTest : public TableTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedCompressedTableTest, SaysWhatIsWrong) {
    const DamagedCase& c = GetParam();
    std::string table = kHeader;
    for (int e = 1; e <= 20000; ++e)
        table += std::to_string(e) + "\t" + std::to_string(e % 1000) + "\t0.25\n";
    writeCompressed("whole.tsv.gz", table);
    // The table text is sound and only its compressed form is spoiled, so a failure can come only
    // from the decompression.
    write("t.tsv.gz", c.spoil(read("whole.tsv.gz")));
    EventTableReader reader("reader");
    std::string file = path("t.tsv.gz");
    EXPECT_EQ(readToTheEnd(reader, file), EventSource::Status::Failed);
    const std::string& message = reader.FailureMessage();
    EXPECT_EQ(message.rfind(file + ": ", 0), 0u) << message;
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_EQ(message.find("zlib error"), std::string::npos) << message;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedCompressedTableTest,
    ::testing::Values(DamagedCase{"CutShort", [](std::string z) { return z.substr(0, z.size() / 2); },
                                  "the file is cut short"},
                      DamagedCase{"ChecksumWrong",
                                  [](std::string z) {
                                      // A gzip file ends in four checksum bytes and four length
                                      // bytes, so the sixth from the end belongs to the checksum.
                                      // XOR with a nonzero value is sure to change it.
                                      z[z.size() - 6] = static_cast<char>(z[z.size() - 6] ^ 0x55);
                                      return z;
                                  },
                                  "the compressed data is damaged"},
                      DamagedCase{"CutInTheHeader", [](std::string z) { return z.substr(0, 5); },
                                  "the file is cut short"},
                      DamagedCase{"CutInTheChecksum", [](std::string z) { return z.substr(0, z.size() - 5); },
                                  "the file is cut short"},
                      DamagedCase{"MethodUnknown",
                                  [](std::string z) {
                                      // The third byte of a gzip header names the compression
                                      // method, where 8 is deflate.
                                      z[2] = 7;
                                      return z;
                                  },
                                  "the compressed data is damaged"},
                      DamagedCase{"BlockTypeReserved",
                                  [](std::string z) {
                                      // Byte 10 is the first of the deflate data only if the
                                      // header is the bare ten bytes, without a stored file name.
                                      // Bits 1 and 2 hold the block type; setting both gives 3,
                                      // which deflate reserves.
                                      z[10] = static_cast<char>(z[10] | 0x06);  // first block, type 3
                                      return z;
                                  },
                                  "the compressed data is damaged"},
                      DamagedCase{"SecondMemberCutShort",
                                  [](std::string z) {
                                      // Gzip members may follow one another, so the reader must go
                                      // on after a complete first member and notice that the
                                      // second has no data.
                                      return z + z.substr(0, 10);  // a second member's header alone
                                  },
                                  "the file is cut short"}),
    [](const ::testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

TEST_F(CompressedTableTest, AMissingFileIsAFailure) {
    EventTableReader reader("reader");
    std::string file = path("none.tsv");
    reader.setFile(&file);
    reader.Start();
    // The test expects a missing file to show as a failed status on the first read, the same way
    // as a malformed one.
    EXPECT_EQ(reader.SendNextEvent(), EventSource::Status::Failed);
    // The path stands inside the sentence here, not in front, and the tail is the system's own
    // text for the error.
    EXPECT_EQ(reader.FailureMessage(), "cannot read " + file + ": No such file or directory");
}

}  // namespace
