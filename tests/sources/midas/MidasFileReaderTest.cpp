// MidasFileReader on hand-made files: every bank-list format in both byte orders, every
// compression, run and message events, several files, and broken files.
#include <algorithm>
#include <cmath>
#include <functional>

#include "MidasFileReader.h"
#include "MidasFixtures.h"

namespace {

// Builds MIDAS files in memory, writes them to a test folder and compares what the reader sends
// with what was put in. Most tests go through Read, which drives a reader into a Capture until it
// stops sending and returns a copy of all that the checks need. The parametrised suites run one
// test body over tables of formats, compressions and faults. The constants at namespace scope
// build on each other and are initialised in the order they stand, so the settings must come
// before the begin-of-run event, and that before the offsets and messages in the fault table.
constexpr std::uint32_t kRun = 42;
constexpr std::uint32_t kStart = 1609459200;  // 2021-01-01 00:00:00 UTC
const std::string kSettings = "{\"Experiment\": {\"Name\": \"ZEPHOR\"}}";

// What is left of a run once its reader and capture are gone.
struct ReaderRun {
    std::vector<SeenEvent> events;
    EventSource::Status status = EventSource::Status::Sent;
    std::string failure;
    std::string out;
    // For each set-up pass, the number of events captured before it: {0, 2} means one pass before
    // the first event and one before the third.
    std::vector<std::size_t> setupBeforeEvent;
    int runNumber = -1;
};

// The list is taken by value because setFiles wants a pointer to a list it may change; the
// parameter lives until the reader is gone.
ReaderRun Read(std::vector<std::string> files, const std::function<void(MidasFileReader&)>& configure = {}) {
    MidasFileReader reader("reader");
    Capture capture;
    reader.AddReceiver("event", &capture, "event");
    reader.setFiles(&files);
    // Runs after the files are set and before Start, so a test can add settings that hold for the
    // whole run.
    if (configure) configure(reader);
    ReaderRun run;
    run.out = StdoutOf([&] {
        reader.Start();
        // The body is empty because the call in the condition does the work. The loop ends on
        // Exhausted as well as on Failed, and the last status tells the test which it was.
        while ((run.status = reader.SendNextEvent()) == EventSource::Status::Sent) {
        }
        reader.Stop();
    });
    run.failure = reader.FailureMessage();
    run.events = capture.events;
    run.setupBeforeEvent = capture.setupBeforeEvent;
    run.runNumber = reader.RunNumber();
    return run;
}

// One data event with a bank of every kind of contents.
std::string EveryKindOfBank(std::uint32_t flags, bool big, std::uint32_t serial) {
    // These values must agree with ExpectEveryKindOfBank. Most of them change when read in the
    // wrong byte order: the 16-bit 1 would become 256, and the 64-bit 0x0000010000000005 would
    // become 0x0500000000010000. The number after each name is the bank's type code.
    std::vector<BankBytes> banks = {
        {"U16A", 4, Bytes(big).u16(1).u16(65535).str()},
        {"I16A", 5, Bytes(big).u16(static_cast<std::uint16_t>(-2)).u16(300).str()},
        {"U32A", 6, Bytes(big).u32(0xDEADBEEF).u32(7).str()},
        {"I32A", 7, Bytes(big).u32(0xFFFFFFFF).str()},
        {"F32A", 9, Bytes(big).f32(1.5f).f32(-0.25f).str()},
        {"F64A", 10, Bytes(big).f64(-2.25).str()},
        {"CHRA", 3, "hello"},
        {"U64A", 18, Bytes(big).u64(0x0000010000000005ull).str()},
    };
    // The time stamp moves with the serial number, so event 1 carries kStart + 1 and cannot be
    // mistaken for event 0.
    return Event(1, 0, serial, kStart + serial, BankList(flags, banks, big), big);
}

// A whole run: begin, events with serials 0 to events - 1, and an end 60 seconds after the start,
// all in the same byte order.
std::string ARun(std::uint32_t flags, bool big, int events) {
    std::string file = BeginOfRun(kRun, kStart, kSettings, big);
    for (int i = 0; i < events; ++i) file += EveryKindOfBank(flags, big, static_cast<std::uint32_t>(i));
    return file + EndOfRun(kRun, kStart + 60, kSettings, big);
}

// Lookups use at(), which throws for a missing bank, so a lost column fails the test and is not
// taken for an empty one.
void ExpectEveryKindOfBank(const SeenEvent& e) {
    EXPECT_EQ(e.u16s.at("U16A"), (std::vector<unsigned short>{1, 65535}));
    // Written as the unsigned 65534 (0xFFFE), which has the same bits as the short -2.
    EXPECT_EQ(e.shorts.at("I16A"), (std::vector<short>{-2, 300}));
    EXPECT_EQ(e.u32s.at("U32A"), (std::vector<unsigned int>{0xDEADBEEF, 7}));
    // Signed 32-bit banks arrive in an unsigned column with their bits unchanged, so -1 shows as
    // 0xFFFFFFFF. The type code checked below is what lets a receiver tell the two apart.
    EXPECT_EQ(e.u32s.at("I32A"), (std::vector<unsigned int>{0xFFFFFFFF}));
    EXPECT_EQ(e.floats.at("F32A"), (std::vector<float>{1.5f, -0.25f}));
    EXPECT_EQ(e.doubles.at("F64A"), (std::vector<double>{-2.25}));
    EXPECT_EQ(e.strings.at("CHRA"), "hello");
    EXPECT_EQ(e.ulongs.at("U64A"), (std::vector<unsigned long long>{0x0000010000000005ull}));
    // The bank's own type code travels with it, telling i32 from u32.
    EXPECT_EQ(e.bankTypes.at("U32A"), 6);
    EXPECT_EQ(e.bankTypes.at("I32A"), 7);
    EXPECT_EQ(e.types.at("CHRA"), PF_STRING);
    EXPECT_EQ(e.types.at("U16A"), PF_VUSHORT);
}

class MidasFileReaderTest : public FolderTest {};

struct FormatCase {
    const char* name;
    std::uint32_t flags;
    bool bigEndian;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class BankFormats : public FolderTest, public ::testing::WithParamInterface<FormatCase> {};

// Two events are read so that the second shows a serial and a time stamp other than the starting
// values.
TEST_P(BankFormats, EveryBankReadsBackInTheMachinesOrder) {
    const FormatCase& c = GetParam();
    const ReaderRun run = Read({write("run.mid", ARun(c.flags, c.bigEndian, 2))});
    EXPECT_EQ(run.status, EventSource::Status::Exhausted) << run.failure;
    ASSERT_EQ(run.events.size(), 2u);
    for (const SeenEvent& e : run.events) ExpectEveryKindOfBank(e);
    EXPECT_EQ(run.events[1].number("serial"), 1u);
    EXPECT_EQ(run.events[1].number("event_id"), 1u);
    EXPECT_EQ(run.events[1].number("time_stamp"), kStart + 1);
    EXPECT_EQ(run.events[1].ints.at("run_number"), static_cast<int>(kRun));
    EXPECT_EQ(run.events[1].strings.at("run_settings"), kSettings);
}

// Each of the three bank-list flags appears once in each byte order.
INSTANTIATE_TEST_SUITE_P(Layouts, BankFormats,
                         ::testing::Values(FormatCase{"Banks16LittleEndian", 0x01, false},
                                           FormatCase{"Banks16Swapped", 0x01, true},
                                           FormatCase{"Banks32LittleEndian", 0x11, false},
                                           FormatCase{"Banks32Swapped", 0x11, true},
                                           FormatCase{"Banks32AlignedLittleEndian", 0x31, false},
                                           FormatCase{"Banks32AlignedSwapped", 0x31, true}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

// pack turns the plain bytes of a run into the bytes of the file. It is a std::function so that
// the table can hold both named functions and lambdas.
struct CompressionCase {
    const char* name;
    std::function<std::string(const std::string&)> pack;
};

void PrintTo(const CompressionCase& c, std::ostream* os) { *os << c.name; }

class Compressions : public FolderTest, public ::testing::WithParamInterface<CompressionCase> {};

TEST_P(Compressions, ReadByTheirFirstBytesWhateverTheName) {
    const std::string plain = ARun(0x31, false, 5);
    // The name says nothing: the content decides.
    const ReaderRun run = Read({write("run.dat", GetParam().pack(plain))});
    EXPECT_EQ(run.status, EventSource::Status::Exhausted) << run.failure;
    ASSERT_EQ(run.events.size(), 5u);
    for (std::size_t i = 0; i < run.events.size(); ++i) {
        ExpectEveryKindOfBank(run.events[i]);
        // Serials equal to the index show that no event was lost, doubled or moved, also where two
        // compressed streams meet.
        EXPECT_EQ(run.events[i].number("serial"), i);
    }
}

// Splits by byte count without regard to event borders, so an event may begin in one stream and
// end in the next. 101 bytes would give parts of 50 and 51.
std::string Halves(const std::string& plain, std::string (*pack)(const std::string&)) {
    const std::size_t half = plain.size() / 2;
    return pack(plain.substr(0, half)) + pack(plain.substr(half));
}

// The last three cases hold two streams each: a reader that stopped at the end of the first would
// lose the second half of the run.
INSTANTIATE_TEST_SUITE_P(
    Streams, Compressions,
    ::testing::Values(CompressionCase{"Plain", [](const std::string& p) { return p; }},
                      CompressionCase{"Gzip", Gzip}, CompressionCase{"Lz4", Lz4},
                      CompressionCase{"Bzip2", Bzip2},
                      // Parallel compressors write several streams one after another.
                      CompressionCase{"GzipMembers", [](const std::string& p) { return Halves(p, Gzip); }},
                      CompressionCase{"Lz4Frames", [](const std::string& p) { return Halves(p, Lz4); }},
                      CompressionCase{"Bzip2Streams", [](const std::string& p) { return Halves(p, Bzip2); }}),
    [](const ::testing::TestParamInfo<CompressionCase>& info) { return info.param.name; });

TEST_F(MidasFileReaderTest, BeginOfRunGivesRunNumberAndSettingsAndOneLine) {
    // Three zero bytes follow the settings text, and a message event (id 0x8002) stands between
    // the begin of run and the one data event.
    const std::string file = BeginOfRun(kRun, kStart, kSettings + std::string(3, '\0')) +
                             Event(0x8002, 0, 0, kStart, "a message") + EveryKindOfBank(0x11, false, 0) +
                             EndOfRun(kRun, kStart + 5, kSettings);
    const ReaderRun run = Read({write("run.mid", file)});
    EXPECT_EQ(run.status, EventSource::Status::Exhausted) << run.failure;
    ASSERT_EQ(run.events.size(), 1u) << "run and message events are not data";
    EXPECT_EQ(run.events[0].ints.at("run_number"), 42);
    EXPECT_EQ(run.events[0].strings.at("run_settings"), kSettings) << "the zero padding is not text";
    // The whole output is compared, so a line for the message event or the end of run would fail
    // the test.
    EXPECT_EQ(run.out, "reader: run 42 started 2021-01-01 00:00:00 UTC\n");
}

// A file may be a later part of a run. Its events are still sent, with -1 as the run number and
// empty settings.
TEST_F(MidasFileReaderTest, WithoutBeginOfRunTheRunNumberIsUnknown) {
    const ReaderRun run = Read({write("part.mid", EveryKindOfBank(0x11, false, 7))});
    ASSERT_EQ(run.events.size(), 1u) << run.failure;
    EXPECT_EQ(run.events[0].ints.at("run_number"), -1);
    EXPECT_EQ(run.events[0].strings.at("run_settings"), "");
}

// Ids 1, 2, 1, 3, 2 are written and 1 and 3 are chosen, so 1, 1, 3 must arrive in file order.
TEST_F(MidasFileReaderTest, EventIdsChooseTheDataEventsSent) {
    std::string file = BeginOfRun(kRun, kStart, kSettings);
    for (unsigned id : {1u, 2u, 1u, 3u, 2u})
        file += Event(id, 0, id, kStart, BankList(0x11, {{"IDID", 6, Bytes().u32(id).str()}}));
    const ReaderRun run = Read({write("run.mid", file)}, [](MidasFileReader& reader) {
        // This vector is gone when the lambda returns, which is before Start.
        std::vector<unsigned long long> ids{1, 3};
        reader.setEventIds(&ids);
    });
    ASSERT_EQ(run.events.size(), 3u);
    EXPECT_EQ(run.events[0].number("event_id"), 1u);
    EXPECT_EQ(run.events[1].number("event_id"), 1u);
    EXPECT_EQ(run.events[2].number("event_id"), 3u);
}

// One id out of range, 70000, is enough to refuse the list although 1 is valid. The reason is
// fetched with TakeRefusal, and nothing is printed.
TEST_F(MidasFileReaderTest, EventIdsOutsideSixteenBitsAreRefused) {
    MidasFileReader reader("reader");
    std::vector<unsigned long long> ids{1, 70000};
    const std::string out = StdoutOf([&] { reader.setEventIds(&ids); });
    EXPECT_EQ(out, "");
    EXPECT_EQ(reader.TakeRefusal(), "event ids from 0 to 65535");
}

TEST_F(MidasFileReaderTest, FilesAreReadInOrderAsOneStreamEachInItsByteOrder) {
    // A swapped run in two parts (the second without a begin-of-run event), then a little-endian run.
    const std::string first = BeginOfRun(kRun, kStart, kSettings, true) + EveryKindOfBank(0x31, true, 0);
    // Without a begin of run of its own, this part can be read only with the byte order and run
    // number carried over from the first file.
    const std::string second = EveryKindOfBank(0x31, true, 1) + EndOfRun(kRun, kStart, kSettings, true);
    const std::string third = BeginOfRun(kRun + 1, kStart, kSettings) + EveryKindOfBank(0x31, false, 0);
    // The middle file alone is compressed, so compression has to be recognised file by file.
    const ReaderRun run = Read({write("a.mid", first), write("b.mid", Lz4(second)), write("c.mid", third)});
    EXPECT_EQ(run.status, EventSource::Status::Exhausted) << run.failure;
    ASSERT_EQ(run.events.size(), 3u);
    for (const SeenEvent& e : run.events) ExpectEveryKindOfBank(e);
    EXPECT_EQ(run.events[1].number("serial"), 1u);
    EXPECT_EQ(run.events[1].ints.at("run_number"), 42);
    EXPECT_EQ(run.events[2].ints.at("run_number"), 43);
    // Two lines for three files: the line belongs to a begin-of-run event, not to the opening of a
    // file.
    EXPECT_EQ(
        run.out,
        "reader: run 42 started 2021-01-01 00:00:00 UTC\nreader: run 43 started 2021-01-01 00:00:00 UTC\n");
}

// Byte order carries over between the files of one list but not from one Start to the next. The
// same reader is used twice here: if it kept the swapped order of the first run, the little-endian
// part would be misread.
TEST_F(MidasFileReaderTest, EachRunStartsLittleEndianUntilABeginOfRunSaysOtherwise) {
    const std::string swapped =
        write("swapped.mid", BeginOfRun(kRun, kStart, kSettings, true) + EveryKindOfBank(0x11, true, 0));
    const std::string part = write("part.mid", EveryKindOfBank(0x11, false, 1));
    MidasFileReader reader("reader");
    Capture capture;
    reader.AddReceiver("event", &capture, "event");
    for (std::string file : {swapped, part}) {
        reader.setFile(&file);
        StdoutOf([&] {
            reader.Start();
            while (reader.SendNextEvent() == EventSource::Status::Sent) {
            }
            reader.Stop();
        });
        EXPECT_EQ(reader.FailureMessage(), "");
    }
    // The capture is shared by both runs, so it holds one event from each.
    ASSERT_EQ(capture.events.size(), 2u);
    for (const SeenEvent& e : capture.events) ExpectEveryKindOfBank(e);
}

// The four events hold AAAA, AAAA, BBBB and then both, so a column appears late, goes missing and
// comes back.
TEST_F(MidasFileReaderTest, ANewBankComesWithASetupPassAndAMissingOneIsEmpty) {
    const std::string file =
        Event(1, 0, 0, kStart, BankList(0x11, {{"AAAA", 6, Bytes().u32(1).str()}})) +
        Event(1, 0, 1, kStart, BankList(0x11, {{"AAAA", 6, Bytes().u32(2).str()}})) +
        Event(1, 0, 2, kStart, BankList(0x11, {{"BBBB", 5, Bytes().u16(3).str()}})) +
        Event(1, 0, 3, kStart,
              BankList(0x11, {{"AAAA", 6, Bytes().u32(4).str()}, {"BBBB", 5, Bytes().u16(5).str()}}));
    const ReaderRun run = Read({write("run.mid", file)});
    ASSERT_EQ(run.events.size(), 4u) << run.failure;
    // One set-up pass at the start with the first event's banks, one before the event with a new bank.
    EXPECT_EQ(run.setupBeforeEvent, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(run.events[0].u32s.at("AAAA"), std::vector<unsigned int>{1});
    // Before the bank is first seen there is no column for it at all, not even an empty one.
    EXPECT_EQ(run.events[0].types.count("BBBB"), 0u);
    // Once known, a column stays. It must be emptied when its bank is missing, or the 2 of the
    // event before would be sent again.
    EXPECT_TRUE(run.events[2].u32s.at("AAAA").empty());
    EXPECT_EQ(run.events[2].shorts.at("BBBB"), std::vector<short>{3});
    EXPECT_EQ(run.events[3].u32s.at("AAAA"), std::vector<unsigned int>{4});
}

// The big event stands between two small ones, so the reader has to grow for it and then find the
// next header at the right place.
TEST_F(MidasFileReaderTest, AnEventLargerThanTheReadBlockReadsWhole) {
    constexpr std::uint32_t kWords = 3 << 20;  // 12 MiB
    Bytes words;
    // The product wraps modulo 2^32, which is defined for unsigned numbers: i = 2 gives
    // 1013904226. The factor is odd, so no two words are equal and a misplaced block would show.
    for (std::uint32_t i = 0; i < kWords; ++i) words.u32(i * 2654435761u);
    const std::string file = EveryKindOfBank(0x31, false, 0) +
                             Event(1, 0, 1, kStart, BankList(0x31, {{"HUGE", 6, words.str()}})) +
                             EveryKindOfBank(0x31, false, 2);
    const ReaderRun run = Read({write("run.mid", Gzip(file))});
    ASSERT_EQ(run.events.size(), 3u) << run.failure;
    const std::vector<unsigned int>& huge = run.events[1].u32s.at("HUGE");
    ASSERT_EQ(huge.size(), kWords);
    // The last word checks the end of the bank, where a short or shifted copy would show.
    EXPECT_EQ(huge[kWords - 1], (kWords - 1) * 2654435761u);
    ExpectEveryKindOfBank(run.events[2]);
}

// ZTRK holds six doubles per true track, here in the order z0, slope, angle, sector, second
// sector, pad count. Each goes to a column of its own, the last three as shorts.
TEST_F(MidasFileReaderTest, TruthBanksBecomeTheSimulationsTruthColumns) {
    Bytes tracks, hitTracks;
    for (double value : {-12.5, 0.75, 36.87, 3.0, 4.0, 11.0}) tracks.f64(value);
    // The -1 of a hit without a track is written as 65535 and comes back as -1 because type code 5
    // is read as signed.
    for (int track : {0, 0, -1}) hitTracks.u16(static_cast<std::uint16_t>(track));
    // Each text ends with a zero byte. The zeros are added as single characters, since a zero
    // inside a literal would end the text there.
    const std::string labels = std::string("track0") + '\0' + "track0" + '\0' + "trigger" + '\0';
    const std::string file = Event(
        1, 0, 0, kStart,
        BankList(0x31, {{"ZTRK", 10, tracks.str()}, {"ZTHT", 5, hitTracks.str()}, {"ZTLB", 12, labels}}));
    const ReaderRun run = Read({write("sim.mid", file)});
    ASSERT_EQ(run.events.size(), 1u) << run.failure;
    const SeenEvent& e = run.events[0];
    EXPECT_EQ(e.doubles.at("true_z0"), std::vector<double>{-12.5});
    EXPECT_EQ(e.doubles.at("true_slope"), std::vector<double>{0.75});
    EXPECT_EQ(e.doubles.at("true_angle"), std::vector<double>{36.87});
    EXPECT_EQ(e.shorts.at("true_sector"), std::vector<short>{3});
    EXPECT_EQ(e.shorts.at("true_sector2"), std::vector<short>{4});
    EXPECT_EQ(e.shorts.at("true_pads"), std::vector<short>{11});
    EXPECT_EQ(e.shorts.at("true_track"), (std::vector<short>{0, 0, -1}));
    EXPECT_EQ(e.texts.at("PointPart_s"), (std::vector<std::string>{"track0", "track0", "trigger"}));
}

// The truth columns are left out altogether, not sent empty, so a receiver can tell data without
// truth from a simulated event without tracks.
TEST_F(MidasFileReaderTest, FilesWithoutTruthCarryNoTruthColumns) {
    const ReaderRun run = Read({write("run.mid", ARun(0x31, false, 1))});
    ASSERT_EQ(run.events.size(), 1u);
    EXPECT_EQ(run.events[0].types.count("true_z0"), 0u);
}

// Broken files: every complete event before the fault is sent, then the reader fails with one
// line naming the file, the byte offset and what is wrong, and stays failed.
struct BrokenCase {
    const char* name;
    // A function, so the bytes are built when the test runs and not while the table is set up.
    std::function<std::string()> file;
    // The number of data events that must still arrive; the begin-of-run event does not count.
    std::size_t eventsBefore;
    std::string message;  // after "<path>: "
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class BrokenFiles : public FolderTest, public ::testing::WithParamInterface<BrokenCase> {};

TEST_P(BrokenFiles, SendWhatCameBeforeThenFailWithFileOffsetAndWhat) {
    const BrokenCase& c = GetParam();
    const std::string file = write("broken.mid", c.file());
    MidasFileReader reader("reader");
    Capture capture;
    reader.AddReceiver("event", &capture, "event");
    // setFile takes a pointer to a non-const string, while the path is const here because the
    // expected message is built from it too.
    reader.setFile(const_cast<std::string*>(&file));
    EventSource::Status status;
    StdoutOf([&] {
        reader.Start();
        while ((status = reader.SendNextEvent()) == EventSource::Status::Sent) {
        }
    });
    EXPECT_EQ(status, EventSource::Status::Failed);
    EXPECT_EQ(capture.events.size(), c.eventsBefore);
    EXPECT_EQ(reader.FailureMessage(), file + ": " + c.message);
    // Asking again must not step past the fault and carry on with the bytes behind it.
    EXPECT_EQ(reader.SendNextEvent(), EventSource::Status::Failed) << "a failed reader stays failed";
}

const std::string kBor = BeginOfRun(kRun, kStart, kSettings);  // 16 + 35 bytes
const std::string kGood = Event(1, 0, 0, kStart, BankList(0x11, {{"GOOD", 6, Bytes().u32(1).str()}}));
// The offset at which the faulty event starts in most of the cases: right behind the begin of run
// and one good event.
const std::size_t kAfterGood = kBor.size() + kGood.size();
const std::string kAt = "at byte " + std::to_string(kAfterGood) + ": ";

// Puts a bank list into an otherwise valid event behind a good one, so the fault lies in the list
// and one event is still sent.
std::string WithBanks(const std::string& banks) { return kBor + kGood + Event(1, 0, 1, kStart, banks); }

// In NotMidas the text is taken as a 16-byte header whose last four bytes are the data size: "is
// a" is 0x61207369 in little-endian order, or 1629516649, above the limit of 1073741824. In
// CutInTheData the last 3 bytes are missing, so the data ends after size - 16 - 3 = size - 19
// bytes.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenFiles,
    ::testing::Values(
        BrokenCase{"Empty", [] { return std::string(); }, 0, "the file is empty: it holds no MIDAS event"},
        BrokenCase{"NotMidas", [] { return std::string("Hello, this is a text file and no run at all.\n"); },
                   0,
                   "at byte 0: event header gives 1629516649 bytes of data, more than the 1 GiB an event may "
                   "hold (not a MIDAS file?)"},
        BrokenCase{"CutInAHeader", [] { return kBor + kGood + kGood.substr(0, 10); }, 1,
                   kAt + "the file ends 10 bytes into an event header of 16 bytes: it is cut short"},
        BrokenCase{"CutInTheData", [] { return kBor + kGood + kGood.substr(0, kGood.size() - 3); }, 1,
                   kAt + "event cut short: its header gives " + std::to_string(kGood.size() - 16) +
                       " bytes of data, the file ends after " + std::to_string(kGood.size() - 19)},
        BrokenCase{"EndOfRunWithoutItsMark",
                   [] { return kBor + kGood + Event(0x8001, 0x1234, kRun, kStart, kSettings); }, 1,
                   kAt + "end-of-run event without the \"MI\" mark 0x494D (corrupt header?)"},
        BrokenCase{"BankListFlags",
                   [] {
                       std::string list = BankList(0x11, {{"GOOD", 6, Bytes().u32(1).str()}});
                       // Byte 4 is the low byte of the little-endian flags, so 0x11 becomes 0x21.
                       list[4] = 0x21;
                       return WithBanks(list);
                   },
                   1, kAt + "bank list flags 0x21 are none of 0x1, 0x11, 0x31 (corrupt header?)"},
        BrokenCase{"BankListSize",
                   [] {
                       std::string list = BankList(0x11, {{"GOOD", 6, Bytes().u32(1).str()}});
                       // Byte 0 is the low byte of the list's size: it now claims 40 bytes where
                       // 20 follow.
                       list[0] = 40;
                       return WithBanks(list);
                   },
                   1, kAt + "bank list gives 40 bytes of banks, the event holds 20 (corrupt header?)"},
        BrokenCase{"BankPastTheEvent",
                   [] {
                       std::string list = BankList(0x11, {{"LONG", 6, Bytes().u32(1).u32(2).str()}});
                       // The list header takes 8 bytes, the bank's name and type 4 each, so the
                       // size starts at byte 16. The data starts at byte 20; with 16 bytes it
                       // would end at 36, but the event ends at 28.
                       list[16] = 16;  // the bank's size
                       return WithBanks(list);
                   },
                   1, kAt + "bank LONG of 16 bytes runs past the end of the event"},
        BrokenCase{"UnknownBankType",
                   [] {
                       return WithBanks(BankList(0x11, {{"ODD1", 15, Bytes().u32(1).str()}}));
                   },
                   1, kAt + "bank ODD1 has type code 15, which is none of the format's"},
        BrokenCase{"PartOfAnElement",
                   [] {
                       // Type 6 has elements of 4 bytes, and 6 bytes are one and a half of them.
                       return WithBanks(BankList(0x11, {{"PART", 6, std::string(6, 'x')}}));
                   },
                   1, kAt + "bank PART of 6 bytes does not hold whole u32 elements"},
        BrokenCase{"UnprintableBankName",
                   [] {
                       // The name cannot be printed, so the message gives its place instead: byte
                       // 8, right after the list header.
                       return WithBanks(BankList(0x11, {{std::string("\x01XYZ"), 6, Bytes().u32(1).str()}}));
                   },
                   1, kAt + "bank at byte 8 of the event has no name of four printable characters"},
        BrokenCase{"BankTwice",
                   [] {
                       // Banks become columns by name, so a second TWIN would have no column of
                       // its own.
                       return WithBanks(BankList(
                           0x11, {{"TWIN", 6, Bytes().u32(1).str()}, {"TWIN", 6, Bytes().u32(2).str()}}));
                   },
                   1, kAt + "bank TWIN appears twice in one event"},
        BrokenCase{"BrokenTruth",
                   [] {
                       return WithBanks(BankList(0x31, {{"ZTRK", 10, Bytes().f64(1).f64(2).str()}}));
                   },
                   1, kAt + "truth bank ZTRK holds 2 numbers, not six per true track"},
        BrokenCase{"TruthSectorNoShortHolds",
                   [] {
                       // The fourth number is the sector. Converting a double that a short cannot
                       // hold is undefined in C++, so the range has to be checked before the
                       // conversion.
                       return WithBanks(BankList(
                           0x31,
                           {{"ZTRK", 10, Bytes().f64(1).f64(2).f64(3).f64(-3.1e231).f64(-1).f64(5).str()}}));
                   },
                   1,
                   kAt + "truth bank ZTRK gives -3.1e+231 as the sector of true track 0, not a number from "
                         "-32768 to 32767"},
        BrokenCase{"TruthPadCountNotANumber",
                   [] {
                       // Twelve numbers make two tracks, and the last is the pad count of the
                       // second, which is track 1 counting from 0. NaN compares false with both
                       // bounds, so a check that looks only for values below or above the range
                       // would let it through.
                       return WithBanks(BankList(0x31, {{"ZTRK", 10,
                                                         Bytes()
                                                             .f64(1)
                                                             .f64(2)
                                                             .f64(3)
                                                             .f64(4)
                                                             .f64(-1)
                                                             .f64(5)
                                                             .f64(1)
                                                             .f64(2)
                                                             .f64(3)
                                                             .f64(4)
                                                             .f64(-1)
                                                             .f64(std::nan(""))
                                                             .str()}}));
                   },
                   1,
                   kAt + "truth bank ZTRK gives nan as the pad count of true track 1, not a number from "
                         "-32768 to 32767"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// A compressed file cut short or spoilt: what decompressed whole is sent first.
struct BrokenStreamCase {
    const char* name;
    // A plain function pointer is enough here, since the table holds no lambdas.
    std::string (*pack)(const std::string&);
    bool cut;  // else bytes from spoilFrom are overwritten
    // Gives the first byte to spoil for a file of the given size. It is null for the cut cases,
    // which never call it.
    std::size_t (*spoilFrom)(std::size_t size);
    // Only a part of the failure message: the test searches for it and does not compare the whole
    // text.
    std::string message;
};

std::size_t Middle(std::size_t size) { return size / 2; }
// Gzip and bzip2 check their data by CRCs at the ends of their streams and blocks: garbage in the
// middle could read as a broken event before the decompressor finds it.
std::size_t GzipCheckSum(std::size_t size) { return size - 8; }
// The last 8 bytes of a gzip stream are its CRC and its length. A bzip2 stream ends with a 32-bit
// CRC that need not start on a byte border, so its last 4 bytes hold most of that CRC and up to 7
// bits of padding.
std::size_t Bzip2CheckSum(std::size_t size) { return size - 4; }

void PrintTo(const BrokenStreamCase& c, std::ostream* os) { *os << c.name; }

class BrokenStreams : public FolderTest, public ::testing::WithParamInterface<BrokenStreamCase> {};

TEST_P(BrokenStreams, FailWithTheDecompressorsReason) {
    const BrokenStreamCase& c = GetParam();
    // Events of varied words, so that the compressed stream is long enough to be cut in its middle.
    std::string plain = kBor;
    for (std::uint32_t serial = 0; serial < 2000; ++serial) {
        Bytes words;
        // serial * 64 + i counts on through all events, so no word repeats and there is little to
        // compress.
        for (std::uint32_t i = 0; i < 64; ++i) words.u32((serial * 64 + i) * 2654435761u);
        plain += Event(1, 0, serial, kStart, BankList(0x31, {{"DATA", 6, words.str()}}));
    }
    std::string packed = c.pack(plain);
    if (c.cut) {
        // Keeps three quarters, which leaves whole data in front of the cut.
        packed.resize(packed.size() * 3 / 4);
    } else {
        const std::size_t from = c.spoilFrom(packed.size());
        // XOR with 0x55 changes each byte it touches. The bound stops at the end of the file: 8
        // bytes are spoilt for gzip, 4 for bzip2 and 64 for LZ4.
        for (std::size_t i = from; i < std::min(packed.size(), from + 64); ++i) packed[i] ^= 0x55;
    }
    const ReaderRun run = Read({write("run.mid", packed)});
    EXPECT_EQ(run.status, EventSource::Status::Failed);
    // How many events come out before the fault depends on the compressor's blocks, so only the
    // upper limit is checked.
    EXPECT_LE(run.events.size(), 2000u);
    EXPECT_NE(run.failure.find(c.message), std::string::npos) << run.failure;
    EXPECT_EQ(run.failure.rfind(path("run.mid") + ": ", 0), 0u) << run.failure;
}

// The spoilt cases aim at different places: at the closing check sums for gzip and bzip2, and at
// the middle of the file for LZ4.
INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenStreams,
    ::testing::Values(BrokenStreamCase{"GzipCut", Gzip, true, nullptr,
                                       "the gzip data ends in the middle of a stream: the file is cut short"},
                      BrokenStreamCase{"Lz4Cut", Lz4, true, nullptr,
                                       "the LZ4 data ends in the middle of a stream: the file is cut short"},
                      BrokenStreamCase{
                          "Bzip2Cut", Bzip2, true, nullptr,
                          "the bzip2 data ends in the middle of a stream: the file is cut short"},
                      BrokenStreamCase{"GzipSpoilt", Gzip, false, GzipCheckSum,
                                       "gzip data is corrupt: incorrect data check"},
                      BrokenStreamCase{"Lz4Spoilt", Lz4, false, Middle, "LZ4 data is corrupt"},
                      BrokenStreamCase{"Bzip2Spoilt", Bzip2, false, Bzip2CheckSum, "bzip2 data is corrupt"}),
    [](const ::testing::TestParamInfo<BrokenStreamCase>& info) { return info.param.name; });

TEST_F(MidasFileReaderTest, AGzipFileCutShortSendsEveryEventBeforeTheCut) {
    std::string plain = kBor;
    for (std::uint32_t serial = 0; serial < 50; ++serial) plain += EveryKindOfBank(0x31, false, serial);
    // Gzip flushed after every event: whatever arrived whole can be read.
    z_stream stream{};
    // 15 asks for the largest window, and adding 16 makes zlib write a gzip header instead of its
    // own.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // One large buffer for the whole output, so a single deflate call per piece is enough.
    std::string packed(1 << 20, '\0');
    stream.next_out = reinterpret_cast<Bytef*>(&packed[0]);
    stream.avail_out = static_cast<unsigned>(packed.size());
    std::size_t afterTwenty = 0;
    for (std::uint32_t serial = 0; serial <= 50; ++serial) {
        // Piece 0 is the begin of run and piece n is the event with serial n - 1.
        const std::string piece = serial == 0 ? kBor : EveryKindOfBank(0x31, false, serial - 1);
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        stream.avail_in = static_cast<unsigned>(piece.size());
        // A full flush writes out all pending data up to a byte border, so total_out then marks a
        // point up to which each piece can be decompressed.
        deflate(&stream, Z_FULL_FLUSH);
        // Pieces 0 to 20 are the begin of run and 20 events, serials 0 to 19.
        if (serial == 20) afterTwenty = stream.total_out;
    }
    deflateEnd(&stream);
    // Five more bytes reach into the next piece, too few to give another event, so the stream ends
    // in its middle.
    packed.resize(afterTwenty + 5);
    const ReaderRun run = Read({write("run.mid.gz", packed)});
    EXPECT_EQ(run.status, EventSource::Status::Failed);
    EXPECT_EQ(run.events.size(), 20u) << run.failure;
}

// Read calls Start without checking it; the fault is seen in the status of SendNextEvent and in
// the message.
TEST_F(MidasFileReaderTest, MissingFilesAndNoFileFailAtTheFirstEvent) {
    const ReaderRun missing = Read({path("nowhere.mid")});
    EXPECT_EQ(missing.status, EventSource::Status::Failed);
    EXPECT_EQ(missing.failure, "cannot read " + path("nowhere.mid") + ": No such file or directory");
    // The list of files is empty, so there is no path to name and the message names the inputs to
    // set.
    const ReaderRun none = Read({});
    EXPECT_EQ(none.failure, "no MIDAS file given (input \"file\" or \"files\")");
    // On Linux a folder can be opened for reading and fails only when read, so it has a message of
    // its own.
    const ReaderRun folderGiven = Read({folder.string()});
    EXPECT_EQ(folderGiven.failure, "cannot read " + folder.string() + ": it is a folder");
}

}  // namespace
