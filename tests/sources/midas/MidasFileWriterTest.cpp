// MidasFileWriter: run events with their settings dump, banks of every type, compression by the
// name's ending, the temporary name, and files copied through the reader.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "MidasFileReader.h"
#include "MidasFileWriter.h"
#include "MidasFixtures.h"
#include "MidasFormat.h"
#include "PFManager.h"
#include "PendingFile.h"

namespace {

// An event holding one bank of each kind of property, and a column that is no bank.
struct BankSource {
    // The body runs after the members below have taken their initial values, so every address
    // handed over already points at filled data.
    BankSource() {
        add("U16A", PF_VUSHORT, &u16s, 4);
        add("I16A", PF_VSHORT, &i16s, 5);
        add("U32A", PF_VUINT, &u32s, 6);
        // Same C++ type as U32A but code 7 instead of 6. The vector type cannot tell the two
        // apart, so the code read back for I32A shows that the mark itself went through the file.
        add("I32A", PF_VUINT, &i32s, 7);
        add("F32A", PF_VFLOAT, &f32s, 9);
        add("F64A", PF_VDOUBLE, &f64s, 10);
        add("U64A", PF_VULONG, &u64s, 18);
        add("TEXT", PF_STRING, &text, 12);
        // Set without add(), so it carries no bank mark although its type is one a bank may have.
        // The reading test expects it to be missing.
        event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &notABank);
    }
    // The mark goes onto the local property first, and the marked property is then stored under
    // the bank's name.
    void add(const char* name, pf_type type, void* data, std::uint32_t code) {
        FlowProperty property(type, FlowBinning(), data);
        midas::markBank(property, code);
        event[name] = property;
    }
    FlowEvent event;
    std::vector<unsigned short> u16s{1, 65535};
    std::vector<short> i16s{-2, 300};
    std::vector<unsigned int> u32s{0xDEADBEEF};
    std::vector<unsigned int> i32s{0xFFFFFFFF};
    std::vector<float> f32s{1.5f};
    std::vector<double> f64s{-2.25, 1e300};
    // Eight different bytes, so a wrong byte order or a cut to 32 bits changes the value.
    std::vector<unsigned long long> u64s{0x0102030405060708ull};
    // Ten characters, not a multiple of the eight bytes that banks are padded to.
    std::string text = "odd length";
    std::vector<unsigned long long> notABank{5};
};

struct Written {
    std::string out;
    std::string failure;
};

// Takes a writer through one whole run on a single event object: configure, Start, one set-up
// pass, the given number of events, Stop. The configure callback runs before Start, so that its
// settings are in place when the run begins. An empty callback is skipped.
Written Write(const std::string& file, int events, FlowEvent& event,
              const std::function<void(MidasFileWriter&)>& configure = {}) {
    MidasFileWriter writer("writer");
    std::string name = file;
    writer.setFile(&name);
    if (configure) configure(writer);
    Written written;
    written.out = StdoutOf([&] {
        writer.Start();
        // The flag is raised for one write and lowered before the loop, so only the later writes
        // count as data. With events = 3 the writer is called four times and the file holds three
        // events; with 0 it sees the set-up pass alone.
        event.setupPass = true;
        writer.write(&event);
        event.setupPass = false;
        for (int i = 0; i < events; ++i) writer.write(&event);
        writer.Stop();
    });
    // Asked after Stop, so that a failure while finishing the file is included as well.
    written.failure = writer.StageFailure();
    return written;
}

// Returns the data events as copies, and the run number and settings through the two references.
// Those two come from the reader itself, not from the captured events.
std::vector<SeenEvent> ReadBack(const std::string& file, int& runNumber, std::string& settings) {
    MidasFileReader reader("reader");
    Capture capture;
    reader.AddReceiver("event", &capture, "event");
    std::string name = file;
    reader.setFile(&name);
    StdoutOf([&] {
        reader.Start();
        // The loop ends on any status but Sent, be it the end of the file or an error. The empty
        // failure message checked next tells the two apart.
        while (reader.SendNextEvent() == EventSource::Status::Sent) {
        }
        EXPECT_EQ(reader.FailureMessage(), "");
        reader.Stop();
    });
    runNumber = reader.RunNumber();
    settings = reader.RunSettings();
    return capture.events;
}

struct EndingCase {
    const char* name;
    const char* file;
    std::string firstBytes;
};

// GoogleTest finds this overload by the argument's namespace and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const EndingCase& c, std::ostream* os) { *os << c.name; }

class Endings : public FolderTest, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(Endings, ChooseTheCompressionAndEveryBankReadsBack) {
    const EndingCase& c = GetParam();
    BankSource source;
    const Written written = Write(path(c.file), 3, source.event);
    // An assertion that ends the test, since nothing below makes sense without a finished file.
    ASSERT_EQ(written.failure, "");
    // Looks at the bytes on disk, without the reader, so a file that was written uncompressed
    // under a compressed name fails here.
    EXPECT_EQ(read(path(c.file)).substr(0, c.firstBytes.size()), c.firstBytes);
    int run = 0;
    std::string settings;
    const std::vector<SeenEvent> events = ReadBack(path(c.file), run, settings);
    ASSERT_EQ(events.size(), 3u);
    // Neither the writer's inputs nor the event give a run number here, so the writer falls back
    // to 1 and puts the same number in its own settings dump.
    EXPECT_EQ(run, 1);
    EXPECT_NE(settings.find("\"Run number\": 1"), std::string::npos) << settings;
    for (std::size_t i = 0; i < events.size(); ++i) {
        const SeenEvent& e = events[i];
        EXPECT_EQ(e.u16s.at("U16A"), source.u16s);
        EXPECT_EQ(e.shorts.at("I16A"), source.i16s);
        EXPECT_EQ(e.u32s.at("U32A"), source.u32s);
        EXPECT_EQ(e.u32s.at("I32A"), source.i32s);
        EXPECT_EQ(e.bankTypes.at("I32A"), 7);
        EXPECT_EQ(e.floats.at("F32A"), source.f32s);
        EXPECT_EQ(e.doubles.at("F64A"), source.f64s);
        EXPECT_EQ(e.ulongs.at("U64A"), source.u64s);
        EXPECT_EQ(e.strings.at("TEXT"), source.text);
        EXPECT_EQ(e.types.count("Time"), 0u) << "only banks are written";
        // Without a serial in the event the writer counts from 0, so three events read back as 0,
        // 1 and 2. A missing serial makes number() return its largest value, which fails the
        // comparison.
        EXPECT_EQ(e.number("serial"), i);
        EXPECT_EQ(e.number("event_id"), 1u);
    }
}

// The plain case needs the explicit length 4: built from the bare literal, the string would stop
// at the leading zero byte and be empty, and an empty prefix matches every file. Its bytes are
// 0x8000 and 0x494D, the first two fields of a begin-of-run event, in little-endian order. The
// Bzip2 case names a subfolder that the test does not create, so the writer has to.
INSTANTIATE_TEST_SUITE_P(Files, Endings,
                         ::testing::Values(EndingCase{"Plain", "run.mid", std::string("\x00\x80\x4d\x49", 4)},
                                           EndingCase{"Gzip", "run.mid.gz", "\x1f\x8b"},
                                           EndingCase{"Lz4", "run.mid.lz4", "\x04\x22\x4d\x18"},
                                           EndingCase{"Bzip2", "sub/run.mid.bz2", "BZh"}),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return info.param.name; });

class MidasFileWriterTest : public FolderTest {};

TEST_F(MidasFileWriterTest, TheFileTakesItsNameOnlyWhenComplete) {
    BankSource source;
    MidasFileWriter writer("writer");
    std::string name = path("run.mid.lz4");
    writer.setFile(&name);
    writer.Start();
    writer.write(&source.event);
    // Between Start and Stop the data sits under the temporary name only. Stop then exchanges the
    // two, which the second pair of checks confirms.
    EXPECT_TRUE(std::filesystem::exists(TemporaryNameOf(name)));
    EXPECT_FALSE(std::filesystem::exists(name));
    writer.Stop();
    EXPECT_EQ(writer.StageFailure(), "");
    EXPECT_FALSE(std::filesystem::exists(TemporaryNameOf(name)));
    EXPECT_TRUE(std::filesystem::exists(name));
}

// Every event reached the file, but another stage failed the run: the file does not take its name.
TEST_F(MidasFileWriterTest, AFailedRunLeavesNoFile) {
    BankSource source;
    MidasFileWriter writer("writer");
    std::string name = path("run.mid");
    writer.setFile(&name);
    writer.Start();
    writer.write(&source.event);
    // The outcome is passed through PFManager's static arguments and must be there before Stop,
    // where the file is kept or dropped. It is set back to empty afterwards, as it would otherwise
    // reach later tests in the same process.
    PFManager::SetArgs(kRunEndKey, {"failed"});
    writer.Stop();
    PFManager::SetArgs(kRunEndKey, {});
    // The writer reports no failure of its own although it dropped the file, because the fault lay
    // in another stage.
    EXPECT_EQ(writer.StageFailure(), "");
    EXPECT_FALSE(std::filesystem::exists(name));
    EXPECT_FALSE(std::filesystem::exists(TemporaryNameOf(name)));
}

TEST_F(MidasFileWriterTest, ARunThatNeverStopsLeavesNoFile) {
    BankSource source;
    const std::string name = path("run.mid");
    {
        MidasFileWriter writer("writer");
        std::string file = name;
        writer.setFile(&file);
        writer.Start();
        writer.write(&source.event);
    }
    // The writer went out of scope without Stop. An empty folder rules out the final name and the
    // temporary one together.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST_F(MidasFileWriterTest, RunNumberAndSettingsFromTheInputsElseFromTheEvents) {
    BankSource source;
    int eventRun = 77;
    std::string eventSettings = "<odb>from the run</odb>";
    source.event["run_number"] = FlowProperty(PF_INT, FlowBinning(), &eventRun);
    source.event["run_settings"] = FlowProperty(PF_STRING, FlowBinning(), &eventSettings);
    int run = 0;
    std::string settings;

    // No inputs are set on the writer here, so 77 and the text come from the event's two
    // properties.
    ASSERT_EQ(Write(path("a.mid"), 1, source.event).failure, "");
    ReadBack(path("a.mid"), run, settings);
    EXPECT_EQ(run, 77);
    EXPECT_EQ(settings, eventSettings);

    // The event still carries 77 and its own text, so reading back 5 and the short dump shows that
    // the writer's inputs take precedence. The callback's locals are gone before Start, so the
    // setters have to keep the values.
    ASSERT_EQ(Write(path("b.mid"), 1, source.event,
                    [](MidasFileWriter& writer) {
                        int number = 5;
                        std::string dump = "{\"mine\": 1}";
                        writer.setRunNumber(&number);
                        writer.setSettings(&dump);
                    })
                  .failure,
              "");
    ReadBack(path("b.mid"), run, settings);
    EXPECT_EQ(run, 5);
    EXPECT_EQ(settings, "{\"mine\": 1}");
}

TEST_F(MidasFileWriterTest, ARunWithoutEventsHasItsRunEvents) {
    BankSource source;
    ASSERT_EQ(Write(path("empty.mid"), 0, source.event).failure, "");
    const std::string bytes = read(path("empty.mid"));
    // Two event headers of 16 bytes each are the least a file with a begin and an end of run can
    // hold.
    ASSERT_GE(bytes.size(), 32u);
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x00\x80\x4d\x49", 4));
    // The end-of-run event starts with 0x8001 where the first one has 0x8000, hence 01 80 in the
    // file.
    const std::size_t endOfRun = bytes.find(std::string("\x01\x80\x4d\x49", 4));
    EXPECT_NE(endOfRun, std::string::npos);
    EXPECT_EQ(bytes.substr(bytes.size() - 2), "}\n") << "the end-of-run event's settings close the file";
}

// With SOURCE_DATE_EPOCH set, every event carries that time, so two runs of the same events (or a
// run divided into shards) write the same bytes.
TEST_F(MidasFileWriterTest, SourceDateEpochFixesEveryTimeStamp) {
    ::setenv("SOURCE_DATE_EPOCH", "1234567890", 1);
    BankSource source;
    // The variable is set only around this call, so the whole run falls under it and other tests
    // do not.
    const Written written = Write(path("fixed.mid"), 2, source.event);
    ::unsetenv("SOURCE_DATE_EPOCH");
    ASSERT_EQ(written.failure, "");
    const std::string bytes = read(path("fixed.mid"));
    int events = 0;
    // Walks from header to header: the time is at offset 8, the data size at 12, and the next
    // event starts 16 + size bytes on. With a size of 32, the event after offset 0 starts at 48. A
    // wrong size would throw the walk off, and the stamps or the count would no longer fit.
    for (std::size_t at = 0; at + 16 <= bytes.size(); ++events) {
        std::uint32_t stamp = 0, size = 0;
        std::memcpy(&stamp, bytes.data() + at + 8, 4);
        std::memcpy(&size, bytes.data() + at + 12, 4);
        EXPECT_EQ(stamp, 1234567890u) << "event " << events;
        at += 16 + size;
    }
    EXPECT_EQ(events, 4) << "begin of run, two events, end of run";
    // The fixed time has to reach the settings text too, or the files would still differ there.
    EXPECT_NE(bytes.find("\"Start time binary\": 1234567890"), std::string::npos);
}

TEST_F(MidasFileWriterTest, ACopyThroughTheReaderKeepsEveryEventAsItWas) {
    // Swapped, with 16-bit bank headers: the copy is little-endian with 32-bit aligned ones.
    std::string original = BeginOfRun(9, 1000, "settings", true);
    // Serials 10 to 12 give the ids 3, 4 and 3 and the times 2010 to 2012. The mask 0x0102 would
    // read as 0x0201 if its bytes were left swapped. HALF holds the negated serial in 16 bits: -10
    // is stored as 65526 and comes back as -10 in a signed short.
    for (std::uint32_t serial = 10; serial < 13; ++serial)
        original += Event(3 + serial % 2, 0x0102, serial, 2000 + serial,
                          BankList(0x01,
                                   {{"WRDS", 6, Words({serial, 0xCAFEF00D}, true)},
                                    {"HALF", 5, Bytes(true).u16(static_cast<std::uint16_t>(-serial)).str()}},
                                   true),
                          true);
    original += EndOfRun(9, 3000, "settings", true);
    const std::string in = write("in.mid", original);

    MidasFileReader reader("reader");
    MidasFileWriter writer("writer");
    reader.AddReceiver("event", &writer, "event");
    std::string inName = in, outName = path("copy.mid.gz");
    reader.setFile(&inName);
    writer.setFile(&outName);
    StdoutOf([&] {
        // The writer starts before the reader and stops after it, so it is open for whatever the
        // reader sends on.
        writer.Start();
        reader.Start();
        while (reader.SendNextEvent() == EventSource::Status::Sent) {
        }
        reader.Stop();
        writer.Stop();
    });
    ASSERT_EQ(writer.StageFailure(), "");

    int run = 0;
    std::string settings;
    const std::vector<SeenEvent> copy = ReadBack(outName, run, settings);
    // The writer was given no run number or settings, so both must have travelled with the
    // reader's events.
    EXPECT_EQ(run, 9);
    EXPECT_EQ(settings, "settings");
    ASSERT_EQ(copy.size(), 3u);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const std::uint32_t serial = 10 + i;
        // The header fields must be carried over, not made anew: serials counted by the writer
        // would start at 0.
        EXPECT_EQ(copy[i].number("serial"), serial);
        EXPECT_EQ(copy[i].number("event_id"), 3 + serial % 2);
        EXPECT_EQ(copy[i].number("trigger_mask"), 0x0102u);
        EXPECT_EQ(copy[i].number("time_stamp"), 2000 + serial);
        EXPECT_EQ(copy[i].u32s.at("WRDS"), (std::vector<unsigned int>{serial, 0xCAFEF00D}));
        EXPECT_EQ(copy[i].shorts.at("HALF"), std::vector<short>{static_cast<short>(-serial)});
    }
}

// The file is a function because its path depends on the test's folder, which is known only once
// SetUp has run. An empty spoil leaves the event as it is.
struct FailureCase {
    const char* name;
    std::function<std::string(const FolderTest&)> file;
    std::function<void(FlowEvent&)> spoil;
    std::string failure;  // "{}" stands for the folder
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class WriterFailures : public FolderTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriterFailures, FailTheRunAndLeaveNoFile) {
    const FailureCase& c = GetParam();
    BankSource source;
    if (c.spoil) c.spoil(source.event);
    const Written written = Write(c.file(*this), 1, source.event);
    std::string expected = c.failure;
    const std::size_t at = expected.find("{}");
    if (at != std::string::npos) expected.replace(at, 2, folder.string());
    EXPECT_EQ(written.failure, expected);
    // Folders may remain, but no regular file may, under a temporary name or the final one. The
    // exception is "blocker", which one of the cases creates itself.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        EXPECT_FALSE(entry.is_regular_file() && entry.path().filename() != "blocker") << entry.path();
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriterFailures,
    ::testing::Values(
        FailureCase{"UnknownEnding",
                    [](const FolderTest&) { return std::string("run.txt"); },
                    {},
                    "file name \"run.txt\" must end in .mid, .mid.gz, .mid.lz4 or .mid.bz2"},
        FailureCase{"FolderIsAFile",
                    [](const FolderTest& test) {
                        const std::string blocker = test.path("blocker");
                        // The temporary stream closes at the end of the statement, so the regular
                        // file stands in the folder's place before the writer tries to create it.
                        std::ofstream(blocker) << "x";
                        return blocker + "/run.mid";
                    },
                    {},
                    "cannot create folder {}/blocker: Not a directory"},
        FailureCase{"BankNameTooLong", [](const FolderTest& test) { return test.path("run.mid"); },
                    [](FlowEvent& event) {
                        // The copy keeps the bank mark of U32A, so the five-character name is the
                        // only thing wrong with it.
                        FlowProperty property = event["U32A"];
                        event["U32AB"] = property;
                    },
                    "property \"U32AB\" is marked as a bank, but a bank name has four printable characters"},
        FailureCase{"BankTypeAndPropertyDisagree",
                    [](const FolderTest& test) { return test.path("run.mid"); },
                    [](FlowEvent& event) { midas::markBank(event["F32A"], 10); },
                    "property \"F32A\" is marked as a bank of type code 10 but holds a vector<float>"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

}  // namespace
