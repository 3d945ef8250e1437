// UKMidasFileReader on hand-made files: every item layout in both byte orders, the block
// rules, and what happens to bad blocks, malformed events and odd files.
#include <algorithm>
#include <functional>

#include "EbyeFixture.h"
#include "UKMidasFileReader.h"

namespace {

using Status = EventSource::Status;

// What one run of the reader left behind, copied out of the reader and its receiver before both
// are destroyed.
struct ReadResult {
    Status end = Status::Sent;
    std::vector<Readings> events;
    std::vector<unsigned short> adcValues;
    std::vector<std::string> setupTypes;
    int setupPasses = 0;
    // Stays true as long as the setup pass and the events all came with the same FlowEvent
    // pointer.
    bool oneEventObject = true;
    std::string out;
    std::string failure;
};

// Reads to the end as the host does: Start, events until the source stops, Stop.
ReadResult ReadAll(const std::function<void(UKMidasFileReader&)>& configure) {
    // Reader and capture exist only inside the lambda, so the results are copied at its end. The
    // configure function runs after the receiver is attached and before Start, which is where a
    // test sets inputs or selects events.
    ReadResult result;
    result.out = StdoutOf([&] {
        UKMidasFileReader reader("reader");
        ReadingsCapture capture;
        reader.AddReceiver("event", &capture, "event");
        configure(reader);
        reader.Start();
        // The loop body is empty because the condition does the work: it stores the status and
        // goes on while an event was sent. The last status, Exhausted or Failed, remains in end.
        while ((result.end = reader.SendNextEvent()) == Status::Sent) {
        }
        reader.Stop();
        result.failure = reader.FailureMessage();
        result.events = capture.events;
        result.adcValues = capture.adcValues();
        result.setupTypes = capture.types;
        result.setupPasses = capture.setupPasses;
        // The setup pass is among the objects too, so the reader may not use a separate event for
        // it. With no objects the loop does not run and front() is not reached.
        for (FlowEvent* object : capture.objects) result.oneEventObject &= object == capture.objects.front();
    });
    return result;
}

// A block size of 0 leaves the input unset, so the reader works with its default.
ReadResult ReadFile(const std::string& file, int blockSize = 0) {
    return ReadAll([&](UKMidasFileReader& reader) {
        // The setter takes a pointer to a string it could change, and file is const, hence the
        // local copy.
        std::string name = file;
        reader.setFile(&name);
        if (blockSize > 0) reader.setBlockSize(&blockSize);
    });
}

// Taken by value so that the setter can be given a pointer to a modifiable list.
ReadResult ReadFiles(std::vector<std::string> files) {
    return ReadAll([&](UKMidasFileReader& reader) { reader.setFiles(&files); });
}

// ---------------------------------------------------------------------------------------------
// Layouts that read.

struct LayoutCase {
    // Becomes part of the test's name, so it must be unique within the list and made of letters,
    // digits and underscores only.
    std::string name;
    std::string file;
    std::vector<Readings> expected;
};

// GoogleTest calls this to show the parameter; the name is readable where the bytes of the file
// would not be.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

// Sets the order in which Block writes the header and the two order marks. It does not swap the
// events: their bytes must be made with bytes(dataBig), or the mark and the data disagree.
BlockOptions Orders(bool headerBig, bool dataBig, std::size_t size = 1024) {
    BlockOptions o;
    o.headerBigEndian = headerBig;
    o.dataBigEndian = dataBig;
    o.size = size;
    return o;
}

std::vector<LayoutCase> LayoutCases() {
    using ebye::kAdcItem;
    using ebye::kTdcItem;
    // Three simple items, ADC, TDC and ADC again, show that readings are sorted into their columns
    // by item and keep their order within each.
    const EventBytes simple =
        EventBytes().simple(kAdcItem, 5, 100).simple(kTdcItem, 5, 200).simple(kAdcItem, 6, 101);
    // The lists are ADC channels, ADC values, TDC channels and TDC values. A TDC channel is the
    // group plus 256, so group 5 gives 261.
    const Readings simpleRead{{5, 6}, {100, 101}, {261}, {200}};
    // Items 0 and 1 of the group are its ADC and TDC readings; item 2 is another item. The simple
    // item after the group shows that the reader stands on the right word again.
    const EventBytes groupOdd = EventBytes().group(9, {10, 20, 30}).simple(kAdcItem, 1, 7);
    // The address word and two values are three words, so a zero word follows to complete the
    // 32-bit pair. Reading it as an item would put the next one out of step.
    const EventBytes groupEven = EventBytes().group(9, {10, 20}).simple(kAdcItem, 1, 7);
    // Two groups without their padding still make an event of whole 32-bit words.
    const EventBytes groupsUnpadded = EventBytes().group(9, {10, 20}, false).group(1, {7, 8}, false);
    // Value 10 is the ADC reading of channel 9 and 20 the TDC reading of 9 + 256 = 265; the 7
    // comes from the simple item behind the group. Odd and even counts must give the same result.
    const Readings groupRead{{9, 1}, {10, 7}, {265}, {20}};
    // An extended group has a second word for its group number, so here the odd count needs the
    // padding: 2 + 3 words are filled up to 6, while 2 + 2 already make whole pairs.
    const EventBytes extendedOdd = EventBytes().extended(12, {1, 2, 3}).simple(kTdcItem, 0, 9);
    const EventBytes extendedEven = EventBytes().extended(12, {1, 2}).simple(kTdcItem, 0, 9);
    // Group 12 gives ADC channel 12 and TDC channel 268; the simple TDC item of group 0 after it
    // gives 256.
    const Readings extendedRead{{12}, {1}, {268, 256}, {2, 9}};
    // An event with a reading of its own, used to show whether the reader gets past whatever comes
    // before it.
    const std::string second = EventBytes().simple(kAdcItem, 2, 55).bytes();
    const Readings secondRead{{2}, {55}, {}, {}};

    std::vector<LayoutCase> cases;
    cases.push_back({"SimpleItems", Block(simple.bytes()), {simpleRead}});
    cases.push_back({"SimpleItemsBigEndian", Block(simple.bytes(true), Orders(true, true)), {simpleRead}});
    // The header and the data each have their own order mark, so either may be swapped without the
    // other.
    cases.push_back({"HeaderBigDataLittle", Block(simple.bytes(false), Orders(true, false)), {simpleRead}});
    cases.push_back({"HeaderLittleDataBig", Block(simple.bytes(true), Orders(false, true)), {simpleRead}});
    cases.push_back({"GroupOddCountWithoutPadding", Block(groupOdd.bytes()), {groupRead}});
    cases.push_back({"GroupEvenCountWithPadding", Block(groupEven.bytes()), {groupRead}});
    cases.push_back({"GroupPaddingLeftOutByTheWriter",
                     Block(groupsUnpadded.bytes()),
                     {Readings{{9, 1}, {10, 7}, {265, 257}, {20, 8}}}});
    cases.push_back({"GroupBigEndian", Block(groupEven.bytes(true), Orders(true, true)), {groupRead}});
    cases.push_back({"ExtendedGroupOddCountWithPadding", Block(extendedOdd.bytes()), {extendedRead}});
    cases.push_back({"ExtendedGroupEvenCount", Block(extendedEven.bytes()), {extendedRead}});
    cases.push_back(
        {"ExtendedGroupBigEndian", Block(extendedOdd.bytes(true), Orders(false, true)), {extendedRead}});
    // An event of only its start and length words has length 4, the smallest allowed, and is sent
    // with empty columns instead of being dropped.
    cases.push_back({"EventWithoutItems", Block(EventBytes().bytes() + second), {Readings{}, secondRead}});
    // The event behind the mark equals the one in the next block. Two expected events, not three,
    // show that the first copy was passed over and the next block still read.
    cases.push_back({"EndMarkStopsTheBlocksEvents",
                     Block(simple.bytes() + EndOfEvents() + second) + Block(second),
                     {simpleRead, secondRead}});
    // Had the reader gone past the mark, the empty event behind it would appear as a second, empty
    // entry.
    cases.push_back(
        {"EndMarkBigEndian",
         Block(simple.bytes(true) + EndOfEvents(true) + EventBytes().bytes(true), Orders(true, true)),
         {simpleRead}});
    // Blocks of 3 KiB whose data ends past the first KiB: the next place looked at is the
    // second KiB boundary, filler, then the third, where the next block stands.
    std::string longData;
    std::vector<Readings> longRead;
    // An event here is 8 bytes: start, length, address and value. With the 24 header bytes the
    // data ends at 24 + 150 * 8 = 1224, beyond the first boundary at 1024.
    for (unsigned short k = 0; k < 150; ++k) {
        longData += EventBytes().simple(kAdcItem, 3, k).bytes();
        longRead.push_back(Readings{{3}, {k}, {}, {}});
    }
    cases.push_back(
        {"FillerThenTheNextBoundary", Block(longData, Orders(false, false, 3072)) + Block(second), [&] {
             auto all = longRead;
             all.push_back(secondRead);
             return all;
         }()});
    // No block size is given, so the reader has to find the next block at a 1024-byte boundary,
    // and it has to take the byte order afresh from each header.
    cases.push_back({"BlocksOfMixedSizes",
                     Block(second, Orders(false, false, 2048)) +
                         Block(simple.bytes(true), Orders(true, true, 1024)) +
                         Block(second, Orders(false, false, 4096)),
                     {secondRead, simpleRead, secondRead}});
    // Header and data end at byte 32, so cutting the file at 600 removes filler only and nothing
    // may be reported.
    cases.push_back({"FileEndingInsideTheLastBlocksFiller", Block(second).substr(0, 600), {secondRead}});
    return cases;
}

// EbyeTest already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ReaderLayouts : public EbyeTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(ReaderLayouts, ReadsEveryReading) {
    const LayoutCase& c = GetParam();
    const ReadResult r = ReadFile(write("run.ebye", c.file));
    EXPECT_EQ(r.end, Status::Exhausted) << r.failure;
    EXPECT_EQ(r.events, c.expected);
    // Correct readings are not enough: a well-formed file must not cause a message about a skipped
    // block or event either.
    EXPECT_EQ(LinesContaining(r.out, "block skipped") + LinesContaining(r.out, "event skipped"), 0) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Files, ReaderLayouts, ::testing::ValuesIn(LayoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------

using ReaderTest = EbyeTest;

// Receivers can keep the pointer and the columns they met in the setup pass, because the same
// object carries the events that follow.
TEST_F(ReaderTest, SendsOneEventObjectAfterOneSetupPass) {
    const ReadResult r = ReadFile(write("run.ebye", BlockOfReadings({1, 2, 3})));
    EXPECT_EQ(r.setupPasses, 1);
    EXPECT_EQ(r.setupTypes,
              (std::vector<std::string>{"ADCChannel:21", "ADCValue:21", "TDCChannel:21", "TDCValue:21"}));
    EXPECT_EQ(r.adcValues, (std::vector<unsigned short>{1, 2, 3}));
    EXPECT_TRUE(r.oneEventObject);
    EXPECT_NE(r.out.find("reader: read 3 events in 1 block from 1 file\n"), std::string::npos) << r.out;
}

TEST_F(ReaderTest, ReadsAListOfFilesAsOneStream) {
    const std::string a = write("a.ebye", BlockOfReadings({1, 2}));
    const std::string empty = write("empty.ebye", "");
    const std::string b = write("b.ebye", BlockOfReadings({3}) + BlockOfReadings({4}));
    // The list puts an empty file in the middle and names the first file twice. The repeated file
    // is read again, so the blocks add up to 1 + 0 + 2 + 1 = 4.
    const ReadResult r = ReadFiles({a, empty, b, a});
    EXPECT_EQ(r.end, Status::Exhausted) << r.failure;
    EXPECT_EQ(r.adcValues, (std::vector<unsigned short>{1, 2, 3, 4, 1, 2}));
    EXPECT_EQ(LinesContaining(r.out, "reader: " + empty + ": empty file, no blocks"), 1) << r.out;
    EXPECT_NE(r.out.find("reader: read 6 events in 4 blocks from 4 files (1 empty)\n"), std::string::npos)
        << r.out;
}

// An empty file is not a failure: the stream ends as exhausted, and receivers still get their
// setup pass.
TEST_F(ReaderTest, AnEmptyFileIsReportedAndEndsTheStream) {
    const std::string empty = write("empty.ebye", "");
    const ReadResult r = ReadFile(empty);
    EXPECT_EQ(r.end, Status::Exhausted);
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(r.setupPasses, 1);
    EXPECT_EQ(LinesContaining(r.out, "reader: " + empty + ": empty file, no blocks"), 1) << r.out;
}

// Readings of items other than 0 and 1 are counted by item number and reported at the end.
TEST_F(ReaderTest, CountsReadingsOfOtherItems) {
    // This event leaves out one reading of item 2, one of item 40, two from the group and one of
    // item 63, five together. The two readings of group 300 are items 0 and 1 and are counted in a
    // message of their own.
    const std::string data = EventBytes()
                                 .simple(2, 4, 1)
                                 .simple(40, 4, 1)
                                 .group(3, {10, 20, 30, 40})       // items 2 and 3 beside ADC and TDC
                                 .simple(ebye::kTruthItem, 0, 77)  // item 63 without the truth mark
                                 .extended(300, {5, 6})            // group 300 has no channel address
                                 .bytes();
    // Items 0 and 1 are read as ADC and TDC, so 68 of the 70 are left out. With the five of the
    // first event that makes 73, and items 64 to 69 are the six above 63.
    std::vector<std::uint16_t> manyItems(70, 1);
    const std::string wide = EventBytes().extended(8, manyItems).bytes();  // items 2 to 69
    const ReadResult r = ReadFile(write("run.ebye", Block(data + wide)));
    ASSERT_EQ(r.events.size(), 2u);
    EXPECT_EQ(r.events[0], (Readings{{3}, {10}, {259}, {20}}));
    EXPECT_EQ(r.events[1], (Readings{{8}, {1}, {264}, {1}}));
    EXPECT_NE(
        r.out.find("reader: skipped 73 readings of items other than ADC (0) and TDC (1): item 2: 3, item 3: "
                   "2, item 4: 1, "),
        std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(", item 40: 2, "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(", item 63: 2, items above 63: 6\n"), std::string::npos) << r.out;
    EXPECT_NE(
        r.out.find("reader: skipped 2 ADC or TDC readings of extended groups numbered above 255, which have "
                   "no channel address\n"),
        std::string::npos)
        << r.out;
}

// A file of thousands of blocks, larger than the window the reader holds, comes through whole
// and in order.
TEST_F(ReaderTest, StreamsAFileLargerThanItsWindow) {
    std::string file;
    std::vector<unsigned short> expected;
    unsigned short value = 0;
    // Blocks hold 1 to 60 events of 12 bytes, at most 24 + 720 bytes, which fits the smallest
    // block. The counter reaches 45750 and does not wrap, so a lost, repeated or misplaced event
    // changes the list.
    for (int b = 0; b < 1500; ++b) {
        std::vector<std::uint16_t> values;
        for (int e = 0; e < 1 + b % 60; ++e) values.push_back(value++);
        expected.insert(expected.end(), values.begin(), values.end());
        file += BlockOfReadings(values, 1024 * static_cast<std::size_t>(1 + b % 3));
    }
    // The sizes of 1, 2 and 3 KiB average 2, so the file has 3000 KiB. The check keeps the test
    // meaningful if the numbers above are changed.
    ASSERT_GT(file.size(), 2u << 20);
    const ReadResult r = ReadFile(write("large.ebye", file));
    EXPECT_EQ(r.end, Status::Exhausted) << r.failure;
    EXPECT_EQ(r.adcValues, expected);
}

// The first event decides whether the truth columns are there; events that differ are counted.
struct TruthCase {
    // One event with truth and one without, in either order, with the start of the summary line
    // expected for it.
    std::string name;
    bool firstHasTruth;
    std::string summary;
};

void PrintTo(const TruthCase& c, std::ostream* out) { *out << c.name; }

class ReaderTruth : public EbyeTest, public ::testing::WithParamInterface<TruthCase> {};

TEST_P(ReaderTruth, ColumnsFollowTheFirstEvent) {
    const TruthCase& c = GetParam();
    // A record for one track and one hit, which the encoder turns into 16-bit words.
    ebye::Truth truth;
    truth.z0 = {1.5};
    truth.slope = {0.25};
    truth.angle = {14.0};
    truth.sector = {4};
    truth.neighbour = {-1};
    truth.pads = {9};
    truth.hitTrack = {0};
    truth.labels = {"track0"};
    std::vector<std::uint16_t> words;
    std::string problem;
    ASSERT_TRUE(ebye::encodeTruth(ebye::viewOf(truth), words, problem)) << problem;
    EventBytes withTruth;
    withTruth.simple(ebye::kAdcItem, 3, 30);
    // Each word travels as a simple item whose group number counts up from 0 and starts again
    // after 255. The reader relies on this count to tell that the words are in sequence.
    for (std::size_t k = 0; k < words.size(); ++k) withTruth.simple(ebye::kTruthItem, k % 256, words[k]);
    const std::string without = EventBytes().simple(ebye::kAdcItem, 3, 31).bytes();
    const std::string events = c.firstHasTruth ? withTruth.bytes() + without : without + withTruth.bytes();
    const ReadResult r = ReadFile(write("run.ebye", Block(events)));
    // The event that differs from the first is still sent; only its truth is affected.
    EXPECT_EQ(r.events.size(), 2u);
    const bool truthColumns =
        std::find(r.setupTypes.begin(), r.setupTypes.end(), "true_track:20") != r.setupTypes.end();
    EXPECT_EQ(truthColumns, c.firstHasTruth);
    // The four reading columns are always there, and the eight fields of the truth record add
    // eight more.
    EXPECT_EQ(r.setupTypes.size(), c.firstHasTruth ? 12u : 4u);
    EXPECT_EQ(LinesContaining(r.out, "reader: " + c.summary), 1) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderTruth,
    ::testing::Values(
        TruthCase{"FirstEventWithTruth", true,
                  "1 event differed from the first in lacking truth; the truth columns follow the "
                  "first event"},
        TruthCase{"FirstEventWithoutTruth", false,
                  "1 event differed from the first in carrying truth; the truth columns follow the "
                  "first event"}),
    [](const ::testing::TestParamInfo<TruthCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// A bad block loses itself only: the events before and after it come, one line names it.

struct BadBlockCase {
    std::string name;
    // It has to fill 1024 bytes, or the good blocks behind it would not stand on a boundary.
    std::string badBlock;  // stands second, at offset 1024, between two good ones
    int blockSize;         // input "block_size", 0: the default
    std::string message;   // after "block 2 at offset 1024: "
};

void PrintTo(const BadBlockCase& c, std::ostream* out) { *out << c.name; }

std::vector<BadBlockCase> BadBlockCases() {
    // Two good events with values 3 and 4. In several cases they stand before the fault, so their
    // absence from the result shows that a block is checked whole before any of its events is
    // sent.
    const std::string events = EventBytes().simple(0, 7, 3).bytes() + EventBytes().simple(0, 7, 4).bytes();
    // Builds a block from the default options after one change, so a case shows just the field
    // that makes it bad.
    auto with = [&](const std::function<void(BlockOptions&)>& change, const std::string& data) {
        BlockOptions o;
        change(o);
        return Block(data, o);
    };
    std::string noStart = events;
    // The low byte comes first in these blocks, so 0x34 followed by 0x12 is read as 0x1234 where
    // the start word belongs.
    noStart[0] = 0x34;
    noStart[1] = 0x12;
    EventBytes tooLong;
    tooLong.word(0).word(0);
    std::string pastData = tooLong.bytes();
    // Byte 2 is the low byte of the length. The cast is there because 200 does not fit a signed
    // char.
    pastData[2] = static_cast<char>(200);  // length 200 in 8 bytes of data
    std::string oddLength = events;
    // The real length is 8. A length of 6 would leave the next event off the 32-bit grid.
    oddLength[2] = 6;
    std::string headerMarkBroken = Block(events);
    // The mark, sequence, tape and stream take 8 + 4 + 2 + 2 bytes, so the header's order mark is
    // at 16 and the data's at 18. Bytes 3 and 2 make 0x0203, which is 1 in neither order.
    headerMarkBroken[16] = 0x03;
    headerMarkBroken[17] = 0x02;
    std::string dataMarkBroken = Block(events);
    dataMarkBroken[18] = 0x00;
    // The data starts at 1024 + 24 = 1048, and the two good events end at 1064. A data length of
    // 1001 ends one byte past a block of 1024; 1400 fits the default size, so there the fault
    // shows only when filler is read as an event.
    return {
        {"HeaderIsNotEbyedata", with([](BlockOptions& o) { o.mark = "EBYEDATX"; }, events), 0,
         "header reads \"EBYEDATX\", not \"EBYEDATA\""},
        {"GarbageWhereABlockShouldStand", std::string(1024, '\x01'), 0,
         "header reads \"\\x01\\x01\\x01\\x01\\x01\\x01\\x01\\x01\", not \"EBYEDATA\""},
        {"DataLengthPastTheBlock", with([](BlockOptions& o) { o.dataLength = 1001; }, events), 1024,
         "data length 1001 runs past the block of 1024 bytes (input \"block_size\")"},
        {"DataLengthPastTheDefaultBlock", with([](BlockOptions& o) { o.dataLength = 70000; }, events), 0,
         "data length 70000 runs past the block of 65536 bytes (input \"block_size\")"},
        {"DataLengthIntoTheNextBlock", with([](BlockOptions& o) { o.dataLength = 1400; }, events), 0,
         "event at offset 1064: event starts with 0x5E5E, not 0xFFFF"},
        {"EventLengthPastTheData", Block(events + pastData), 0,
         "event at offset 1064: event length 200 runs past the block's data (8 bytes left)"},
        {"EventWithoutItsStartWord", Block(noStart), 0,
         "event at offset 1048: event starts with 0x1234, not 0xFFFF"},
        {"EventLengthNotAMultipleOfFour", Block(oddLength), 0,
         "event at offset 1048: event length 6 is not a multiple of 4 of at least 4"},
        {"HeaderOrderMarkUnknown", headerMarkBroken, 0,
         "header order mark reads 0x0203, neither 1 nor 1 byte-swapped"},
        {"DataOrderMarkUnknown", dataMarkBroken, 0,
         "data order mark reads 0x0000, neither 1 nor 1 byte-swapped"},
    };
}

class ReaderBadBlocks : public EbyeTest, public ::testing::WithParamInterface<BadBlockCase> {};

TEST_P(ReaderBadBlocks, SkipsTheBlockAndGoesOn) {
    const BadBlockCase& c = GetParam();
    // Two good blocks follow the bad one, so the test also shows that the reader keeps its place
    // after the skip.
    const std::string file =
        write("run.ebye", BlockOfReadings({1, 2}) + c.badBlock + BlockOfReadings({5}) + BlockOfReadings({6}));
    const ReadResult r = ReadFile(file, c.blockSize);
    EXPECT_EQ(r.end, Status::Exhausted) << r.failure;
    // The values 3 and 4 of the bad block must be missing.
    EXPECT_EQ(r.adcValues, (std::vector<unsigned short>{1, 2, 5, 6}));
    EXPECT_EQ(LinesContaining(r.out, "block skipped"), 1) << r.out;
    EXPECT_EQ(LinesContaining(
                  r.out, "reader: " + file + ": block 2 at offset 1024: " + c.message + "; block skipped"),
              1)
        << r.out;
    // The bad block keeps its number 2 in the message but is not among the 3 blocks read.
    EXPECT_NE(r.out.find("reader: read 4 events in 3 blocks from 1 file\nreader: skipped 1 bad block and 0 "
                         "malformed events, each reported where it was met\n"),
              std::string::npos)
        << r.out;
}

INSTANTIATE_TEST_SUITE_P(Faults, ReaderBadBlocks, ::testing::ValuesIn(BadBlockCases()),
                         [](const ::testing::TestParamInfo<BadBlockCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Shards of a run: each delivers its block of the whole run's events, and a bad block is
// reported once over all of them, by the shard that reads the event after it.

struct ShardSplitCase {
    std::string name;
    // Positions count from 0 over the events that can be read, so the bad block takes none:
    // position 2 is the event with value 5.
    std::vector<std::pair<long long, long long>> blocks;  // first event and count of each shard
};

void PrintTo(const ShardSplitCase& c, std::ostream* out) { *out << c.name; }

class ReaderShards : public EbyeTest, public ::testing::WithParamInterface<ShardSplitCase> {};

TEST_P(ReaderShards, DeliverTheRunsEventsAndReportABadBlockOnce) {
    // Events 1 and 2, a bad block, events 5 and 6.
    const std::string file = write("run.ebye", BlockOfReadings({1, 2}) + std::string(1024, '\x01') +
                                                   BlockOfReadings({5}) + BlockOfReadings({6}));
    std::vector<unsigned short> values;
    std::string out;
    // Each shard is a fresh reader on the whole file, as separate jobs would be; values and output
    // are joined in shard order.
    for (const std::pair<long long, long long>& block : GetParam().blocks) {
        const long long first = block.first, count = block.second;
        long long counted = -1;
        std::string error;
        bool selected = false;
        const ReadResult r = ReadAll([&](UKMidasFileReader& reader) {
            std::string name = file;
            reader.setFile(&name);
            // Counting and selecting both come before Start, and counting must leave the reader
            // able to deliver its share afterwards.
            counted = reader.CountEvents(0, error);
            selected = reader.SelectEvents(first, count, error);
        });
        // The count covers the whole run for every shard, whatever part it is to deliver, and the
        // bad block adds nothing to it.
        EXPECT_EQ(counted, 4) << error;
        EXPECT_TRUE(selected) << error;
        EXPECT_EQ(r.end, Status::Exhausted) << r.failure;
        EXPECT_EQ(r.events.size(), static_cast<std::size_t>(count));
        values.insert(values.end(), r.adcValues.begin(), r.adcValues.end());
        out += r.out;
    }
    // Joined in order, the shards give the run's events with no gap and no repeat at the seams.
    EXPECT_EQ(values, (std::vector<unsigned short>{1, 2, 5, 6}));
    // With the split {0, 2}, {2, 2} the second shard reports the block, because it reads value 5;
    // with {0, 3}, {3, 1} it is the first. An empty shard reports nothing.
    EXPECT_EQ(LinesContaining(out, "block 2 at offset 1024: header reads"), 1) << out;
}

INSTANTIATE_TEST_SUITE_P(Blocks, ReaderShards,
                         ::testing::Values(ShardSplitCase{"One", {{0, 4}}},
                                           ShardSplitCase{"EndingBeforeTheBadBlock", {{0, 2}, {2, 2}}},
                                           ShardSplitCase{"EndingAfterTheBadBlock", {{0, 3}, {3, 1}}},
                                           ShardSplitCase{"OneEventEach", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
                                           ShardSplitCase{"AnEmptyShard", {{0, 0}, {0, 4}}}),
                         [](const ::testing::TestParamInfo<ShardSplitCase>& info) {
                             return info.param.name;
                         });

// The count is asked for without Start, so the error has to come back through the argument; -1
// tells it apart from a file with 0 events.
TEST_F(ReaderTest, CountingAMissingFileSaysWhy) {
    UKMidasFileReader reader("reader");
    std::string name = (folder / "missing.ebye").string();
    reader.setFile(&name);
    std::string error;
    EXPECT_EQ(reader.CountEvents(0, error), -1);
    EXPECT_NE(error.find("missing.ebye"), std::string::npos) << error;
}

// ---------------------------------------------------------------------------------------------
// The end of a file cut short: what came before is read, the broken block reported, and the
// run ends as the file does.

struct CutCase {
    std::string name;
    // The header has 24 bytes and the mark the first 8 of them, so 5 ends inside the mark, 13
    // inside the header, and 600 leaves 600 - 24 = 576 bytes of the data.
    std::size_t keep;     // bytes of the second block that are left
    std::string message;  // after "block 2 at offset 1024: "
};

void PrintTo(const CutCase& c, std::ostream* out) { *out << c.name; }

class ReaderCutShortFile : public EbyeTest, public ::testing::WithParamInterface<CutCase> {};

// A cut is treated like any bad block: it is reported and counted, and the run still ends as
// exhausted, not as failed.
TEST_P(ReaderCutShortFile, ReadsWhatCameBeforeAndReportsTheCut) {
    const CutCase& c = GetParam();
    std::string data;
    for (std::uint16_t k = 0; k < 100; ++k) data += EventBytes().simple(0, 1, k).bytes();  // 800 bytes
    const std::string file = write("cut.ebye", BlockOfReadings({1, 2}) + Block(data).substr(0, c.keep));
    const ReadResult r = ReadFile(file);
    EXPECT_EQ(r.end, Status::Exhausted) << r.failure;
    // In the longest case 72 whole events precede the cut, and none of them is sent, because the
    // data length in the header no longer fits the file.
    EXPECT_EQ(r.adcValues, (std::vector<unsigned short>{1, 2}));
    EXPECT_EQ(LinesContaining(
                  r.out, "reader: " + file + ": block 2 at offset 1024: " + c.message + "; block skipped"),
              1)
        << r.out;
    EXPECT_NE(r.out.find("reader: skipped 1 bad block and 0 malformed events"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ReaderCutShortFile,
    ::testing::Values(CutCase{"InTheData", 600,
                              "data length 800 runs past the end of the file (576 bytes after the "
                              "header)"},
                      CutCase{"InTheHeader", 13, "block header cut short: the file ends 13 bytes into it"},
                      CutCase{"InTheMark", 5, "block header cut short: the file ends 5 bytes into it"}),
    [](const ::testing::TestParamInfo<CutCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// A malformed event loses itself only: the events beside it in its block come.

struct MalformedCase {
    std::string name;
    // Its length must stay a multiple of 4, so that the fault lies in the items and costs the
    // event; a wrong length would cost the whole block.
    EventBytes event;
    std::string message;  // after "event at offset 32: "
};

void PrintTo(const MalformedCase& c, std::ostream* out) { *out << c.name; }

// Builds an event from raw words, with no padding added, for items that the other builders would
// not produce. Give an even number of words to keep the length valid.
EventBytes Words(std::initializer_list<std::uint16_t> words) {
    EventBytes e;
    for (std::uint16_t w : words) e.word(w);
    return e;
}

class ReaderMalformedEvents : public EbyeTest, public ::testing::WithParamInterface<MalformedCase> {};

TEST_P(ReaderMalformedEvents, SkipsTheEventOnly) {
    const MalformedCase& c = GetParam();
    // With the header's 24 bytes this puts the malformed event at offset 32, the offset the
    // messages name.
    const std::string before = EventBytes().simple(0, 7, 1).bytes();  // 8 bytes, at offset 24
    const std::string after = EventBytes().simple(0, 7, 3).bytes();
    const std::string file =
        write("run.ebye", Block(before + c.event.bytes() + after) + BlockOfReadings({4}));
    const ReadResult r = ReadFile(file);
    EXPECT_EQ(r.end, Status::Exhausted) << r.failure;
    // Value 1 stands before the malformed event, 3 behind it in the same block and 4 in the next
    // block; all three must come through.
    EXPECT_EQ(r.adcValues, (std::vector<unsigned short>{1, 3, 4}));
    EXPECT_EQ(LinesContaining(r.out, "reader: " + file + ": block 1, event at offset 32: " + c.message +
                                         "; event skipped"),
              1)
        << r.out;
    EXPECT_NE(r.out.find("reader: read 3 events in 2 blocks from 1 file\nreader: skipped 0 bad blocks and 1 "
                         "malformed event"),
              std::string::npos)
        << r.out;
    // Readings of other items in the skipped event are not counted.
    EXPECT_EQ(r.out.find("other than ADC"), std::string::npos) << r.out;
}

// The top two bits of an address word give the item type: 0xC123 has type 3, 0x4509 is a group of
// 5 values and 0x8009 an extended group of 9. Byte positions include the event's 4 header bytes,
// so an item behind two words is at byte 8 and one behind three at byte 10.
INSTANTIATE_TEST_SUITE_P(
    Faults, ReaderMalformedEvents,
    ::testing::Values(
        MalformedCase{
            "ItemTypeThree", Words({0x0205, 1, 0xC123, 0}),
            "address word 0xC123 of item type 3 (neither simple, group nor extended group) at byte 8 of "
            "the event"},
        MalformedCase{"GroupPastTheEvent", Words({0x0205, 1, 0x4509, 1}),
                      "group item 0x4509 holds 5 values but only 1 word follows at byte 8 of the event"},
        MalformedCase{
            "ExtendedGroupPastTheEvent", Words({0x8009, 3, 1, 2}),
            "extended group item 0x8009 holds 9 values but only 2 words follow at byte 4 of the event"},
        // After a group whose padding was left out, the item standing last lacks a word.
        MalformedCase{"SimpleItemWithoutItsValue", Words({0x4209, 1, 2, 0x0003}),
                      "simple item 0x0003 without its value at byte 10 of the event"},
        MalformedCase{"ExtendedGroupWithoutItsGroupWord", Words({0x4209, 1, 2, 0x8001}),
                      "extended group item 0x8001 without its group word at byte 10 of the event"},
        MalformedCase{
            "TruthWordsOutOfSequence",
            EventBytes().simple(63, 0, ebye::kTruthMark).simple(63, 5, ebye::kTruthVersion),
            "truth words out of sequence (their group numbers do not count up) at byte 4 of the event"},
        MalformedCase{"TruthRecordCutShort",
                      EventBytes().simple(63, 0, ebye::kTruthMark).simple(63, 1, ebye::kTruthVersion),
                      "truth record ends inside its header (2 words) at byte 4 of the event"},
        MalformedCase{"TruthRecordOfAnotherVersion",
                      EventBytes()
                          .simple(63, 0, ebye::kTruthMark)
                          .simple(63, 1, 9)
                          .simple(63, 2, 0)
                          .simple(63, 3, 0)
                          .simple(63, 4, 0),
                      "truth record of version 9 (this reader knows 1) at byte 4 of the event"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------------------------
// Files that cannot be read at all end the run as a failure, naming the file.

TEST_F(ReaderTest, AFileThatHoldsNoBlockIsAFailure) {
    // About 4.4 KB of text, so the reader has several 1024-byte boundaries to try before it can
    // say that there is no block at any of them.
    std::string text;
    for (int i = 0; i < 100; ++i)
        text += "line " + std::to_string(i) + " of a text that was given by mistake\n";
    const std::string file = write("notes.txt", text);
    const ReadResult r = ReadFile(file);
    // Without a single block the result is Failed, unlike the empty file, which ends as exhausted.
    EXPECT_EQ(r.end, Status::Failed);
    EXPECT_EQ(r.failure,
              file +
                  ": not a UK MIDAS event file: no block starting with \"EBYEDATA\" at any 1024-byte "
                  "boundary");
    EXPECT_TRUE(r.events.empty());
    EXPECT_EQ(LinesContaining(r.out, "block skipped"), 0) << "the failure alone says it\n" << r.out;
}

TEST_F(ReaderTest, ABrokenFirstBlockIsReportedOnceTheFileShowsItsBlocks) {
    BlockOptions broken;
    broken.mark = "XBYEDATA";
    // The first block is wrong only in its mark. Its message has to wait until the second block
    // shows that this is an event file, since otherwise the failure alone is reported.
    const std::string file = write("run.ebye", Block("", broken) + BlockOfReadings({8}));
    const ReadResult r = ReadFile(file);
    EXPECT_EQ(r.end, Status::Exhausted) << r.failure;
    EXPECT_EQ(r.adcValues, std::vector<unsigned short>{8});
    EXPECT_EQ(LinesContaining(r.out,
                              "reader: " + file +
                                  ": block 1 at offset 0: header reads \"XBYEDATA\", not \"EBYEDATA\"; block "
                                  "skipped"),
              1)
        << r.out;
    EXPECT_NE(r.out.find("reader: skipped 1 bad block"), std::string::npos) << r.out;
}

struct SetupFailureCase {
    std::string name;
    std::function<void(UKMidasFileReader&, const std::string& folder)> configure;
    // The cases are built before a test has its folder, so the text carries a placeholder that the
    // test replaces.
    std::string failure;  // "<folder>" stands for the test's folder
};

void PrintTo(const SetupFailureCase& c, std::ostream* out) { *out << c.name; }

class ReaderSetupFailures : public EbyeTest, public ::testing::WithParamInterface<SetupFailureCase> {};

// Each of these runs must end on the first request for an event, with the exact message and
// nothing sent.
TEST_P(ReaderSetupFailures, FailBeforeTheFirstEvent) {
    const SetupFailureCase& c = GetParam();
    write("good.ebye", BlockOfReadings({1}));
    // The folder's name is passed in because the configure functions are made outside the fixture
    // and cannot reach it.
    const ReadResult r = ReadAll([&](UKMidasFileReader& reader) { c.configure(reader, folder.string()); });
    EXPECT_EQ(r.end, Status::Failed);
    EXPECT_TRUE(r.events.empty());
    std::string expected = c.failure;
    const std::size_t at = expected.find("<folder>");
    // The 8 is the length of the placeholder, and only its first occurrence is replaced.
    if (at != std::string::npos) expected.replace(at, 8, folder.string());
    EXPECT_EQ(r.failure, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReaderSetupFailures,
    ::testing::Values(SetupFailureCase{"NoFile", [](UKMidasFileReader&, const std::string&) {},
                                       "no file given (input \"file\" or \"files\")"},
                      SetupFailureCase{
                          "MissingFile",
                          [](UKMidasFileReader& reader, const std::string& folder) {
                              // The good file stands first. That no event arrives shows that the
                              // whole list is checked before reading begins.
                              std::vector<std::string> files{folder + "/good.ebye", folder + "/missing.ebye"};
                              reader.setFiles(&files);
                          },
                          "<folder>/missing.ebye: cannot open: No such file or directory"},
                      SetupFailureCase{"AFolder",
                                       [](UKMidasFileReader& reader, const std::string& folder) {
                                           std::string file = folder;
                                           reader.setFile(&file);
                                       },
                                       "<folder>: not a plain file"},
                      SetupFailureCase{"FileAndFiles",
                                       [](UKMidasFileReader& reader, const std::string& folder) {
                                           // Both inputs name the same good file, and giving the
                                           // two together is still refused.
                                           std::string file = folder + "/good.ebye";
                                           std::vector<std::string> files{file};
                                           reader.setFile(&file);
                                           reader.setFiles(&files);
                                       },
                                       "give either \"file\" or \"files\", not both"},
                      SetupFailureCase{"EmptyName",
                                       [](UKMidasFileReader& reader, const std::string&) {
                                           // The message counts list entries from 1, so this only
                                           // entry is file 1.
                                           std::vector<std::string> files{""};
                                           reader.setFiles(&files);
                                       },
                                       "file 1 of \"files\" has an empty name"}),
    [](const ::testing::TestParamInfo<SetupFailureCase>& info) { return info.param.name; });

// The host makes the refusal a configuration error naming the instance, input and value.
TEST_F(ReaderTest, RefusesABlockSizeThatIsNoMultipleOfOneKibibyte) {
    // One value for each way to be wrong: 1000 is no multiple of 1024, 0 and -1024 are multiples
    // below the smallest size, and 32 << 20 is 33554432, twice the largest.
    for (int size : {1000, 0, -1024, 32 << 20}) {
        std::string refusal;
        StdoutOf([&] {
            UKMidasFileReader reader("reader");
            int value = size;
            reader.setBlockSize(&value);
            // The refusal is there straight after the setter, without Start, and its text names
            // the values that would be accepted.
            refusal = reader.TakeRefusal();
        });
        EXPECT_EQ(refusal, "a multiple of 1024 from 1024 to 16777216") << size;
    }
}

}  // namespace
