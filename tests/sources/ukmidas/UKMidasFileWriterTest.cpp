// UKMidasFileWriter: what it writes reads back the same, truth included; the file appears only
// when complete; events it cannot write are reported, a file it cannot write fails the run.
#include <cmath>
#include <functional>

#include "EbyeFixture.h"
#include "UKMidasFileReader.h"
#include "UKMidasFileWriter.h"

namespace {

// Sends UK MIDAS readings, and truth when asked, as the simulation does: one event object.
class ReadingsSource : public PFBase {
public:
    // The properties hold pointers to this object's own vectors, so they are bound once here and
    // later events need only new contents. The type is just a label on them: with PF_VSHORT the
    // same vectors are announced under the other code.
    explicit ReadingsSource(pf_type type = PF_VUSHORT) : PFBase(nullptr, "source") {
        AddOutput("event", PF_EVENT, "events");
        event["ADCChannel"] = FlowProperty(type, FlowBinning(), &readings.adcChannel);
        event["ADCValue"] = FlowProperty(type, FlowBinning(), &readings.adcValue);
        event["TDCChannel"] = FlowProperty(type, FlowBinning(), &readings.tdcChannel);
        event["TDCValue"] = FlowProperty(type, FlowBinning(), &readings.tdcValue);
    }
    // Optional, so that a source can also stand for a run without truth. The tests that use it
    // call it before the setup pass, which is when receivers learn the names and types of the
    // columns.
    void attachTruth() {
        event["true_z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &truth.z0);
        event["true_slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &truth.slope);
        event["true_angle"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &truth.angle);
        event["true_sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &truth.sector);
        event["true_sector2"] = FlowProperty(PF_VSHORT, FlowBinning(), &truth.neighbour);
        event["true_pads"] = FlowProperty(PF_VSHORT, FlowBinning(), &truth.pads);
        // The columns above belong to the tracks and must agree in length within an event. This
        // one and the labels below are not bound by that length: one event further down has two
        // tracks, three entries here and five labels.
        event["true_track"] = FlowProperty(PF_VSHORT, FlowBinning(), &truth.hitTrack);
        event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &truth.labels);
    }
    // Announces the columns before the first event. The flag is up just for this one call; if it
    // stayed up, receivers such as TruthCapture would take the following events for setup passes
    // and store nothing.
    void setupPass() {
        event.setupPass = true;
        SendOutput(0, &event);
        event.setupPass = false;
    }
    // Assigning to the member replaces the contents of the vectors but not the vector objects, so
    // the pointers set in the constructor stay valid. Truth is not touched here: whoever wants it
    // changed sets it before the call.
    void send(const Readings& r) {
        readings = r;
        SendOutput(0, &event);
    }
    FlowEvent event;
    Readings readings;
    ebye::Truth truth;
};

// Keeps a copy of the truth columns of every event it is sent, if there are any.
class TruthCapture : public PFBase {
public:
    TruthCapture() : PFBase(nullptr, "truth") { AddInput("event", &TruthCapture::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) {
        // A setup pass carries no event to keep. Its column types replace those of an earlier
        // pass, so the map describes the latest announcement.
        if (event->setupPass) {
            types.clear();
            for (const auto& [name, property] : *event) types[name] = property.type;
            return;
        }
        // The presence of true_z0 stands for the whole set. The other seven columns are then read
        // without a check, which relies on truth being sent complete or not at all.
        if (event->find("true_z0") == event->end()) return;
        ebye::Truth t;
        t.z0 = column<double>(*event, "true_z0");
        t.slope = column<double>(*event, "true_slope");
        t.angle = column<double>(*event, "true_angle");
        t.sector = column<short>(*event, "true_sector");
        t.neighbour = column<short>(*event, "true_sector2");
        t.pads = column<short>(*event, "true_pads");
        t.hitTrack = column<short>(*event, "true_track");
        t.labels = column<std::string>(*event, "PointPart_s");
        events.push_back(t);
    }
    // The cast is unchecked, so Element must match the type code of the column: double for
    // PF_VDOUBLE, short for PF_VSHORT, std::string for PF_VSTRING. The result is a copy and stays
    // valid when the sender reuses its vectors.
    template <class Element>
    static std::vector<Element> column(FlowEvent& event, const char* name) {
        return *static_cast<const std::vector<Element>*>(event[name].data);
    }
    std::map<std::string, pf_type> types;
    std::vector<ebye::Truth> events;
};

// Doubles are compared exactly and not within a tolerance, because the file has to give back the
// same values. One check for each column lets a failure name the column that differs.
void ExpectSameTruth(const ebye::Truth& read, const ebye::Truth& written) {
    EXPECT_EQ(read.z0, written.z0);
    EXPECT_EQ(read.slope, written.slope);
    EXPECT_EQ(read.angle, written.angle);
    EXPECT_EQ(read.sector, written.sector);
    EXPECT_EQ(read.neighbour, written.neighbour);
    EXPECT_EQ(read.pads, written.pads);
    EXPECT_EQ(read.hitTrack, written.hitTrack);
    EXPECT_EQ(read.labels, written.labels);
}

// Shares a round trip between the tests: Write sends events through a writer into the test's
// folder, and ReadBack takes the same file through a reader.
class WriterTest : public EbyeTest {
protected:
    // Writes the events through a writer connected to the source; the writer's output lines.
    std::string Write(ReadingsSource& source, const std::vector<Readings>& events, int blockSize = 0,
                      const std::function<void(ReadingsSource&, std::size_t)>& beforeEach = nullptr) {
        // The writer lives inside this call while the source belongs to the caller. The tests
        // therefore send nothing more from a source once Write has returned.
        return StdoutOf([&] {
            UKMidasFileWriter writer("writer");
            source.AddReceiver("event", &writer, "event");
            // Zero leaves the writer's own block size in place, which the first test below shows
            // to be 65536 bytes. A chosen size has to be set before Start.
            if (blockSize > 0) writer.setBlockSize(&blockSize);
            writer.Start();
            source.setupPass();
            for (std::size_t i = 0; i < events.size(); ++i) {
                // The hook runs before the send because receivers read truth through pointers
                // during the send. Its index counts from 0, whereas the writer's messages count
                // events from 1.
                if (beforeEach) beforeEach(source, i);
                source.send(events[i]);
            }
            writer.Stop();
            // Read after Stop, so that failures in finishing the file are included, and before the
            // writer goes out of scope.
            failure = writer.StageFailure();
        });
    }
    // Reads the written file back.
    std::vector<Readings> ReadBack(TruthCapture* truth = nullptr) {
        ReadingsCapture capture;
        readOut = StdoutOf([&] {
            UKMidasFileReader reader("reader");
            reader.AddReceiver("event", &capture, "event");
            // Both captures hang on the same output, so readings and truth come from a single
            // reading of the file.
            if (truth != nullptr) reader.AddReceiver("event", truth, "event");
            std::string file = path("run.ebye");
            reader.setFile(&file);
            reader.Start();
            // The body is empty because SendNextEvent itself delivers the event to the captures.
            // Any status other than Sent ends the loop, an error as well as the end of the file,
            // so callers compare the events they got with those they expect.
            while (reader.SendNextEvent() == EventSource::Status::Sent) {
            }
            reader.Stop();
        });
        return capture.events;
    }
    // Directory iteration has no fixed order, hence the sort. Names that begin with a dot are
    // listed too, which is what lets the tests see temporary files.
    std::vector<std::string> FilesInFolder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    // Set by Write, and describes the latest write.
    std::string failure;
    // What the reader printed during the latest ReadBack.
    std::string readOut;
};

class WriterColumnTypes : public WriterTest, public ::testing::WithParamInterface<pf_type> {};

// Either code of the readings (20 from the simulation, 21 from a file reader) is taken.
TEST_P(WriterColumnTypes, WritesWhatTheReaderReadsBack) {
    Readings many;
    // The values use the full 16 bits. From k = 110 on the ADC value is 33000 or more, and the TDC
    // values run from 65535 down to 65336; all of these would turn negative if handled as signed.
    // TDC channels wrap within 256 to 511: k = 37 gives 256 + 259 % 256 = 259.
    for (unsigned short k = 0; k < 200; ++k) {
        many.adcChannel.push_back(k % 256);
        many.adcValue.push_back(static_cast<unsigned short>(k * 300));
        many.tdcChannel.push_back(static_cast<unsigned short>(256 + (k * 7) % 256));
        many.tdcValue.push_back(static_cast<unsigned short>(65535 - k));
    }
    // Besides the edges, this covers a channel that occurs twice in one event, an event without
    // readings, which still counts as one of the four, and an event with ADC readings alone.
    const std::vector<Readings> events{
        Readings{{0, 255, 0}, {0, 65535, 1}, {256, 511}, {65535, 0}},  // the edges of both items
        Readings{},
        Readings{{17}, {4}, {}, {}},
        many,
    };
    ReadingsSource source(GetParam());
    const std::string out = Write(source, events);
    ASSERT_EQ(failure, "");
    EXPECT_EQ(LinesContaining(out, "writer: wrote 4 events in 1 block to " + path("run.ebye")), 1) << out;
    const std::string bytes = read("run.ebye");
    // The file is as long as a whole block although the events do not fill it.
    EXPECT_EQ(bytes.size(), 65536u);
    EXPECT_EQ(bytes.substr(0, 8), "EBYEDATA");
    EXPECT_EQ(ReadBack(), events);
}

INSTANTIATE_TEST_SUITE_P(Codes, WriterColumnTypes, ::testing::Values(PF_VSHORT, PF_VUSHORT),
                         [](const ::testing::TestParamInfo<pf_type>& info) {
                             // The name is built from the number of the code because test names
                             // may hold only letters, digits and underscores.
                             return "Code" + std::to_string(info.param);
                         });

// Events fill blocks of the chosen size one after the other; a reader with its default block
// size finds every one by the 1 KiB rule.
TEST_F(WriterTest, SpreadsEventsOverBlocksOfTheChosenSize) {
    std::vector<Readings> events;
    for (unsigned short e = 0; e < 500; ++e) {
        Readings r;
        // Event lengths cycle from 1 to 20 readings, so block ends fall at varying places. The
        // value is the event's index, which exposes lost or swapped events: event 45 has 45 % 20 +
        // 1 = 6 readings, all of value 45.
        for (unsigned short k = 0; k <= e % 20; ++k) {
            r.adcChannel.push_back(k);
            r.adcValue.push_back(e);
        }
        events.push_back(r);
    }
    ReadingsSource source;
    Write(source, events, 1024);
    ASSERT_EQ(failure, "");
    const std::string bytes = read("run.ebye");
    // The last block is filled up to its full size as well.
    EXPECT_EQ(bytes.size() % 1024, 0u);
    // The 500 events hold 25 rounds of 1 + 2 + ... + 20 = 210 readings, 5250 in all. At four bytes
    // each that is 21000 bytes, already more than 20 blocks of 1024.
    EXPECT_GT(bytes.size() / 1024, 20u);
    EXPECT_EQ(ReadBack(), events);
}

TEST_F(WriterTest, CarriesTheTruthOfASimulatedEvent) {
    ReadingsSource source;
    source.attachTruth();
    std::vector<ebye::Truth> written(2);
    // These need full double precision: a detour through float would round the first value and
    // turn 1e-300 into zero.
    written[0].z0 = {-12.345678901234567, 1e-300};
    written[0].slope = {0.5, -3.25};
    written[0].angle = {26.5650511770779893, 107.0};
    written[0].sector = {0, 4};
    written[0].neighbour = {-1, 5};
    written[0].pads = {12, 60};
    written[0].hitTrack = {0, 1, -1};
    // Labels of different lengths show that each one comes back whole and in its own place.
    written[0].labels = {"track0", "track1", "a label longer than sixteen bytes", "", "odd"};
    // A second event with less of everything: nothing of the first may remain.
    written[1].z0 = {7.0};
    written[1].slope = {1.0};
    written[1].angle = {45.0};
    written[1].sector = {7};
    written[1].neighbour = {0};
    written[1].pads = {3};
    written[1].hitTrack = {0};
    written[1].labels = {"reference"};
    const std::vector<Readings> events{Readings{{1, 2, 3}, {10, 20, 30}, {257, 258, 259}, {1, 2, 3}},
                                       Readings{{5}, {50}, {261}, {5}}};
    Write(source, events, 0, [&](ReadingsSource& s, std::size_t i) { s.truth = written[i]; });
    ASSERT_EQ(failure, "");

    TruthCapture truth;
    EXPECT_EQ(ReadBack(&truth), events);
    // Comparing the whole map catches columns too many as well as columns missing or of another
    // type.
    EXPECT_EQ(truth.types, (std::map<std::string, pf_type>{{"ADCChannel", PF_VUSHORT},
                                                           {"ADCValue", PF_VUSHORT},
                                                           {"PointPart_s", PF_VSTRING},
                                                           {"TDCChannel", PF_VUSHORT},
                                                           {"TDCValue", PF_VUSHORT},
                                                           {"true_angle", PF_VDOUBLE},
                                                           {"true_pads", PF_VSHORT},
                                                           {"true_sector", PF_VSHORT},
                                                           {"true_sector2", PF_VSHORT},
                                                           {"true_slope", PF_VDOUBLE},
                                                           {"true_track", PF_VSHORT},
                                                           {"true_z0", PF_VDOUBLE}}));
    // An assertion rather than an expectation, because the loop below indexes both events.
    ASSERT_EQ(truth.events.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ExpectSameTruth(truth.events[i], written[i]);
    }
    EXPECT_EQ(readOut.find("other than ADC"), std::string::npos) << "truth words are no other items\n"
                                                                 << readOut;
}

TEST_F(WriterTest, LeavesOutTruthItHasOnlyPartOf) {
    ReadingsSource source;
    source.event["true_z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &source.truth.z0);
    // The label and the data behind it agree, both being doubles, so the column is wrong solely in
    // not being the vector of shorts that true_pads should be. It is therefore reported with its
    // type, while the missing columns are reported by name.
    source.event["true_pads"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &source.truth.z0);
    const std::string out = Write(source, {Readings{{1}, {1}, {}, {}}});
    EXPECT_EQ(failure, "");
    EXPECT_EQ(LinesContaining(out,
                              "writer: the events carry only part of the truth (missing or of another type: "
                              "true_slope, true_angle, true_sector, true_sector2, true_pads (of type "
                              "vector<double>)); no truth is written"),
              1)
        << out;
    TruthCapture truth;
    EXPECT_EQ(ReadBack(&truth).size(), 1u);
    // Partial truth does not fail the run: the readings are written, and even the valid true_z0 is
    // dropped with the rest.
    EXPECT_EQ(truth.types.count("true_z0"), 0u);
}

// Until the run ends the file stands under a hidden temporary name beside it.
TEST_F(WriterTest, WritesThroughATemporaryName) {
    ReadingsSource source;
    // The writer is driven by hand here because the folder has to be looked at between the last
    // event and Stop, which Write does not allow.
    UKMidasFileWriter writer("writer");
    source.AddReceiver("event", &writer, "event");
    const std::string out = StdoutOf([&] {
        writer.Start();
        source.setupPass();
        // Three readings in each of 10000 events are too many for one block of 65536 bytes, so at
        // least one block must have been written before Stop.
        for (int i = 0; i < 10000; ++i) source.send(Readings{{1, 2}, {3, 4}, {300}, {5}});
    });
    const std::vector<std::string> during = FilesInFolder();
    ASSERT_EQ(during.size(), 1u);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(during[0].rfind(".run.ebye.", 0), 0u) << during[0];
    EXPECT_EQ(during[0].substr(during[0].size() - 5), ".part") << during[0];
    EXPECT_GT(std::filesystem::file_size(folder / during[0]), 0u) << "full blocks are written as they fill";
    StdoutOf([&] { writer.Stop(); });
    // The exact list also shows that the temporary name is gone.
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{"run.ebye"});
    EXPECT_EQ(ReadBack().size(), 10000u);
}

// Every event reached the file, but another stage failed the run: no file takes the name.
TEST_F(WriterTest, AFailedRunLeavesNoFile) {
    ReadingsSource source;
    UKMidasFileWriter writer("writer");
    source.AddReceiver("event", &writer, "event");
    StdoutOf([&] {
        writer.Start();
        source.setupPass();
        source.send(Readings{{1, 2}, {3, 4}, {300}, {5}});
        // The outcome of the run reaches the writer through this argument, so it must be set
        // before Stop.
        PFManager::SetArgs(kRunEndKey, {"failed"});
        writer.Stop();
        // The arguments are not tied to this writer, so they are cleared again to keep the failed
        // outcome from reaching later tests.
        PFManager::SetArgs(kRunEndKey, {});
    });
    // The writer itself met no failure, so the missing file is due to the outcome of the run
    // alone.
    EXPECT_EQ(writer.StageFailure(), "");
    EXPECT_EQ(FilesInFolder(), std::vector<std::string>{});
}

// The run fails, and leaves no file that looks complete.
struct FailureCase {
    // Also becomes the test's name, so it is limited to letters, digits and underscores.
    std::string name;
    // Applied after the writer is connected and before Start, so it can change the event's columns
    // as well as the writer's inputs.
    std::function<void(ReadingsSource&, UKMidasFileWriter&, const std::string& folder)> configure;
    std::string failure;  // its start; "<folder>" stands for the test's folder
};

// Without this, GoogleTest would print the bytes of the struct when it shows the parameter.
void PrintTo(const FailureCase& c, std::ostream* out) { *out << c.name; }

class WriterFailures : public WriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(WriterFailures, FailTheRun) {
    const FailureCase& c = GetParam();
    ReadingsSource source;
    std::string stage;
    StdoutOf([&] {
        UKMidasFileWriter writer("writer");
        source.AddReceiver("event", &writer, "event");
        // The full sequence of calls follows in each case, whichever step meets the failure, so
        // the writer also has to cope with events and a Stop after it has failed.
        c.configure(source, writer, folder.string());
        writer.Start();
        source.setupPass();
        source.send(Readings{{1}, {1}, {}, {}});
        writer.Stop();
        stage = writer.StageFailure();
    });
    std::string expected = c.failure;
    const std::size_t at = expected.find("<folder>");
    // The 8 is the length of "<folder>". Messages without the placeholder stay as they are.
    if (at != std::string::npos) expected.replace(at, 8, folder.string());
    // Comparing just the start leaves the tail open, as after "cannot create folder
    // <folder>/blocker: ", where the reason follows.
    EXPECT_EQ(stage.substr(0, expected.size()), expected) << stage;
    // The blocker is put there by the FolderCannotBeMade case itself. Any other name, a temporary
    // one included, is a leftover of the writer.
    for (const std::string& name : FilesInFolder()) EXPECT_EQ(name, "blocker") << "left behind";
}

INSTANTIATE_TEST_SUITE_P(
    Runs, WriterFailures,
    ::testing::Values(
        FailureCase{
            "ReadingsMissing",
            [](ReadingsSource& source, UKMidasFileWriter&, const std::string&) {
                source.event.erase("TDCValue");
            },
            "event has no property \"TDCValue\"; the writer takes ADCChannel, ADCValue, TDCChannel and "
            "TDCValue"},
        FailureCase{"ReadingsOfAnotherType",
                    [](ReadingsSource& source, UKMidasFileWriter&, const std::string&) {
                        // Only the label changes and the data stays as it was, so the writer has
                        // to refuse the column by its type code.
                        source.event["ADCValue"].type = PF_VDOUBLE;
                    },
                    "property \"ADCValue\" has type vector<double>, expected vector<unsigned short> or "
                    "vector<short>"},
        FailureCase{"FolderCannotBeMade",
                    [](ReadingsSource&, UKMidasFileWriter& writer, const std::string& folder) {
                        // The temporary stream closes at the end of the statement, so the file
                        // exists before Start. A regular file of that name keeps a folder from
                        // being created there.
                        std::ofstream(folder + "/blocker") << "a file where a folder should be";
                        std::string file = "blocker/run.ebye";
                        writer.setFile(&file);
                    },
                    "cannot create folder <folder>/blocker: "},
        FailureCase{"NoFileName",
                    [](ReadingsSource&, UKMidasFileWriter& writer, const std::string&) {
                        std::string file;
                        writer.setFile(&file);
                    },
                    "no file given (input \"file\")"}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// An event that has no place in the file is reported and left out; the others are written.
struct UnwritableCase {
    std::string name;
    Readings event;
    // May be null, in which case the event goes out with the same truth as its neighbours.
    std::function<void(ebye::Truth&)> truth;
    std::string message;  // after "writer: event 2: "
};

void PrintTo(const UnwritableCase& c, std::ostream* out) { *out << c.name; }

// Gives n ADC and n TDC readings, 2n in all, on valid channels. Pairs(125) thus fails for its
// length alone: 250 readings make an event of 1028 bytes, 28 over the limit for blocks of 1024.
Readings Pairs(std::size_t n) {
    Readings r;
    for (std::size_t k = 0; k < n; ++k) {
        r.adcChannel.push_back(1);
        r.adcValue.push_back(1);
        r.tdcChannel.push_back(257);
        r.tdcValue.push_back(1);
    }
    return r;
}

class WriterUnwritableEvents : public WriterTest, public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(WriterUnwritableEvents, AreReportedAndLeftOut) {
    const UnwritableCase& c = GetParam();
    ReadingsSource source;
    source.attachTruth();
    const Readings good{{1}, {2}, {257}, {3}};
    // The bad event stands between two good ones, to show that it neither ends the run nor
    // disturbs what follows. The small block size is what makes the length case fail.
    const std::string out = Write(source, {good, c.event, good}, 1024, [&](ReadingsSource& s, std::size_t i) {
        // Truth is reset before each event, so that what a case does to the second event does not
        // carry over to the third.
        s.truth = ebye::Truth();
        s.truth.hitTrack = {0};
        if (i == 1 && c.truth) c.truth(s.truth);
    });
    // An event left out does not fail the run, unlike the cases of WriterFailures.
    EXPECT_EQ(failure, "");
    EXPECT_EQ(LinesContaining(out, "writer: event 2: " + c.message + "; not written"), 1) << out;
    EXPECT_EQ(LinesContaining(out, "writer: wrote 2 events in 1 block to " + path("run.ebye") +
                                       "; 1 event could not be written, each reported"),
              1)
        << out;
    EXPECT_EQ(ReadBack(), (std::vector<Readings>{good, good}));
}

// An event is refused as a whole: in the first case channel 1 would fit, but channel 256, one past
// the ADC range, keeps both readings out. The cases on column lengths use channels within range,
// so nothing but the lengths can be at fault.
INSTANTIATE_TEST_SUITE_P(
    Events, WriterUnwritableEvents,
    ::testing::Values(
        UnwritableCase{"AdcChannelAbove255", Readings{{1, 256}, {1, 1}, {}, {}}, nullptr,
                       "ADC channel 256 has no place in the file (ADCChannel is 0 to 255)"},
        UnwritableCase{"TdcChannelBelow256", Readings{{}, {}, {100}, {1}}, nullptr,
                       "TDC channel 100 has no place in the file (TDCChannel is 256 to 511)"},
        UnwritableCase{"UnequalAdcColumns", Readings{{1, 2}, {1}, {}, {}}, nullptr,
                       "\"ADCChannel\" holds 2 values but \"ADCValue\" holds 1"},
        UnwritableCase{"UnequalTdcColumns", Readings{{}, {}, {300}, {}}, nullptr,
                       "\"TDCChannel\" holds 1 value but \"TDCValue\" holds 0"},
        UnwritableCase{"TruthOfUnequalLength", Readings{}, [](ebye::Truth& t) { t.z0 = {1.0}; },
                       "truth columns of the tracks differ in length (true_z0 1, true_slope 0, true_angle 0, "
                       "true_sector 0, true_sector2 0, true_pads 0)"},
        UnwritableCase{
            "LongerThanABlock", Pairs(125), nullptr,
            "event of 1028 bytes is longer than the 1000 an event may have in blocks of 1024 bytes"}),
    [](const ::testing::TestParamInfo<UnwritableCase>& info) { return info.param.name; });

// The host makes the refusal a configuration error naming the instance, input and value.
TEST_F(WriterTest, RefusesABlockSizeItsReaderWouldNotTake) {
    // Each size breaks a different part of the rule: 1000 is no multiple of 1024, 0 is a multiple
    // but below the minimum, and 131072 is 128 times 1024 but above the maximum.
    for (int size : {1000, 0, 131072}) {
        std::string refusal;
        StdoutOf([&] {
            UKMidasFileWriter writer("writer");
            int value = size;
            writer.setBlockSize(&value);
            // The refusal is there as soon as the input is set; the writer is never started.
            refusal = writer.TakeRefusal();
        });
        EXPECT_EQ(refusal, "a multiple of 1024 from 1024 to 65536") << size;
    }
}

}  // namespace
