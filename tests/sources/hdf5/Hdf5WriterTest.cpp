/*
 * Writes events through Hdf5Writer and reads the finished files back with Hdf5ReadBack, covering
 * values, offsets, storage, attributes, failures and the joining of several files. Most tests
 * follow one path: set the inputs, Start(), write() per event, Stop(), then open the file. The
 * order matters, because the file appears under its name only at Stop(), and so the writer usually
 * sits in a scope that closes before the reading begins. Program-wide arguments, such as the run's
 * end or the chain text, are shared by all tests and are cleared after use.
 */
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <numeric>
#include <random>

#include "../TableFixture.h"
#include "Hdf5Join.h"
#include "Hdf5ReadBack.h"
#include "Hdf5Writer.h"

namespace {

// One event object with a column of every element type, refilled for each event as a
// converter does.
struct Sample {
    std::vector<unsigned long long> number;
    std::vector<short> s;
    std::vector<unsigned short> us;
    std::vector<unsigned int> ui;
    std::vector<unsigned long long> ul;
    std::vector<float> f;
    std::vector<double> d;
    std::vector<std::string> t;
    double scalar = 1.0;
    // Holds pointers to the members above, so refilling a vector changes what the event shows
    // without attaching it again. For the same reason a Sample must not be copied or moved: the
    // copy's event would still point into the original.
    FlowEvent event;

    Sample() {
        event["S"] = FlowProperty(PF_VSHORT, FlowBinning(), &s);
        event["US"] = FlowProperty(PF_VUSHORT, FlowBinning(), &us);
        event["UI"] = FlowProperty(PF_VUINT, FlowBinning(), &ui);
        event["UL"] = FlowProperty(PF_VULONG, FlowBinning(), &ul);
        event["F"] = FlowProperty(PF_VFLOAT, FlowBinning(), &f);
        event["D"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &d);
        event["T"] = FlowProperty(PF_VSTRING, FlowBinning(), &t);
        event["x"] = FlowProperty(PF_DOUBLE, FlowBinning(), &scalar);  // not a column
    }
    // Attached on request, because without this column the writer counts the events itself.
    void numbered() { event["event"] = FlowProperty(PF_VULONG, FlowBinning(), &number); }
    // Leaves number and scalar alone, so an event without entries still has its number.
    void clear() { s.clear(), us.clear(), ui.clear(), ul.clear(), f.clear(), d.clear(), t.clear(); }
};

class Hdf5WriterTest : public TableTest {
protected:
    // The inputs are passed by address, so the name is held in a local that lasts until Start()
    // has returned.
    void start(Hdf5Writer& writer, const std::string& file = "events.h5") {
        std::string name = file;
        writer.setFile(&name);
        writer.Start();
    }
};

template <class Real>
bool sameBits(Real a, Real b) {
    // Comparing with == would take -0.0 for 0.0 and no NaN for itself. Bits are compared instead,
    // except that any NaN matches any other, whatever its payload.
    return std::isnan(a) ? std::isnan(b) : std::memcmp(&a, &b, sizeof a) == 0;
}

TEST_F(Hdf5WriterTest, EveryColumnTypeKeepsItsValuesInItsOwnElementType) {
    const double inf = std::numeric_limits<double>::infinity();
    {
        Hdf5Writer writer("h5");
        start(writer);
        Sample sample;
        sample.numbered();
        sample.number = {7};
        // The ends of each integer type's range are used, so a column stored in too narrow a type
        // or with the wrong sign would show.
        sample.s = {-32768, 32767, 0};
        sample.us = {65535, 0};
        sample.ui = {4294967295u, 1};
        sample.ul = {18446744073709551615ull};
        // 1e-45f becomes the smallest float above zero, and 5e-324 below does the same for double;
        // both would be lost if subnormal numbers were flushed to zero.
        sample.f = {0.1f, -0.0f, 1e-45f, FLT_MAX, std::nanf("")};
        sample.d = {0.1, 5e-324, DBL_MAX, -inf};
        sample.t = {"a", "b"};
        writer.write(&sample.event);
        sample.number = {8};
        sample.clear();  // an event without entries
        writer.write(&sample.event);
        sample.number = {1000000000000ull};
        sample.s = {5};
        sample.d = {1.0 / 3.0};
        writer.write(&sample.event);
        writer.Stop();
        ASSERT_EQ(writer.StageFailure(), "");
    }
    Hdf5ReadBack file(path("events.h5"));
    ASSERT_TRUE(file.isOpen());
    EXPECT_EQ(file.eventNumbers(), (std::vector<unsigned long long>{7, 8, 1000000000000ull}));
    EXPECT_EQ(file.names("/columns"), (std::vector<std::string>{"D", "F", "S", "T", "UI", "UL", "US"}))
        << "every vector column, the event number and scalars left out";

    struct Stored {
        const char* column;
        H5T_class_t typeClass;
        std::size_t bytes;
        bool isSigned;
    };
    // The sizes are those in the file, not in memory: reading converts to the requested type and
    // would hide a short stored as a long. The sign is compared for integers only.
    for (const Stored& want : {Stored{"S", H5T_INTEGER, 2, true}, Stored{"US", H5T_INTEGER, 2, false},
                               Stored{"UI", H5T_INTEGER, 4, false}, Stored{"UL", H5T_INTEGER, 8, false},
                               Stored{"F", H5T_FLOAT, 4, true}, Stored{"D", H5T_FLOAT, 8, true}}) {
        SCOPED_TRACE(want.column);
        const Hdf5ReadBack::Storage got = file.storage(std::string("/columns/") + want.column + "/values");
        EXPECT_EQ(got.typeClass, want.typeClass);
        EXPECT_EQ(got.bytes, want.bytes);
        if (want.typeClass == H5T_INTEGER) {
            EXPECT_EQ(got.isSigned, want.isSigned);
        }
    }
    const Hdf5ReadBack::Storage text = file.storage("/columns/T/values");
    EXPECT_TRUE(text.variableText);
    EXPECT_TRUE(text.utf8);
    EXPECT_EQ(file.storage("/columns/S/offsets").bytes, 8u);

    EXPECT_EQ(file.numbers<short>("/columns/S/values", H5T_NATIVE_SHORT),
              (std::vector<short>{-32768, 32767, 0, 5}));
    // Three values, none, then one add up to 0, 3, 3, 4; the event without entries repeats the
    // offset before it.
    EXPECT_EQ(file.offsets("S"), (std::vector<unsigned long long>{0, 3, 3, 4}));
    EXPECT_EQ(file.numbers<unsigned short>("/columns/US/values", H5T_NATIVE_USHORT),
              (std::vector<unsigned short>{65535, 0}));
    EXPECT_EQ(file.numbers<unsigned>("/columns/UI/values", H5T_NATIVE_UINT),
              (std::vector<unsigned>{4294967295u, 1}));
    EXPECT_EQ(file.numbers<unsigned long long>("/columns/UL/values", H5T_NATIVE_ULLONG),
              (std::vector<unsigned long long>{18446744073709551615ull}));
    // The single value belongs to the first event, and the two later events add nothing.
    EXPECT_EQ(file.offsets("UL"), (std::vector<unsigned long long>{0, 1, 1, 1}));
    const std::vector<float> floats = file.numbers<float>("/columns/F/values", H5T_NATIVE_FLOAT);
    const std::vector<float> wantFloats{0.1f, -0.0f, 1e-45f, FLT_MAX, std::nanf("")};
    ASSERT_EQ(floats.size(), wantFloats.size());
    for (std::size_t i = 0; i < floats.size(); ++i) EXPECT_TRUE(sameBits(floats[i], wantFloats[i])) << i;
    const std::vector<double> doubles = file.numbers<double>("/columns/D/values", H5T_NATIVE_DOUBLE);
    const std::vector<double> wantDoubles{0.1, 5e-324, DBL_MAX, -inf, 1.0 / 3.0};
    ASSERT_EQ(doubles.size(), wantDoubles.size());
    for (std::size_t i = 0; i < doubles.size(); ++i) EXPECT_TRUE(sameBits(doubles[i], wantDoubles[i])) << i;
    EXPECT_EQ(file.texts("/columns/T/values"), (std::vector<std::string>{"a", "b"}));
}

TEST_F(Hdf5WriterTest, EventsWithoutANumberOfTheirOwnAreCountedFromOne) {
    {
        Hdf5Writer writer("h5");
        start(writer);
        Sample sample;
        // No column named "event" is attached here, so the numbers 1, 2, 3 must come from the
        // writer.
        for (int i = 0; i < 3; ++i) writer.write(&sample.event);
        writer.Stop();
    }
    EXPECT_EQ(Hdf5ReadBack(path("events.h5")).eventNumbers(), (std::vector<unsigned long long>{1, 2, 3}));
}

// Columns are bound once per event object; one that is attached or removed between two
// events is still seen, and events without it hold no entries of it.
TEST_F(Hdf5WriterTest, ColumnsThatComeLateOrGoMissingHoldNoEntriesForThoseEvents) {
    {
        Hdf5Writer writer("h5");
        start(writer);
        std::vector<short> a{1, 2};
        std::vector<double> b{0.5};
        FlowEvent event;
        event["A"] = FlowProperty(PF_VSHORT, FlowBinning(), &a);
        // The set-up pass shows the writer column A before any event is counted; its two values
        // must not be stored.
        event.setupPass = true;
        writer.write(&event);
        event.setupPass = false;
        writer.write(&event);                                      // 1: A only
        event["B"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &b);  // B comes in event 2
        writer.write(&event);
        event.erase("A");  // and A is gone in event 3
        writer.write(&event);
        // A returns under the same name and type, so its entries continue the existing column
        // instead of starting a new one.
        event["A"] = FlowProperty(PF_VSHORT, FlowBinning(), &a);
        a = {3};
        writer.write(&event);
        writer.Stop();
        ASSERT_EQ(writer.StageFailure(), "");
    }
    Hdf5ReadBack file(path("events.h5"));
    EXPECT_EQ(file.eventNumbers().size(), 4u) << "the set-up pass is not an event";
    // A holds 2, 2, 0 and 1 values in the four events, which gives 0, 2, 4, 4, 5.
    EXPECT_EQ(file.offsets("A"), (std::vector<unsigned long long>{0, 2, 4, 4, 5}));
    EXPECT_EQ(file.numbers<short>("/columns/A/values", H5T_NATIVE_SHORT),
              (std::vector<short>{1, 2, 1, 2, 3}));
    // B was unknown in event 1, so an empty range has to be filled in for that event when the
    // column appears: 0, 0, and then one value per event.
    EXPECT_EQ(file.offsets("B"), (std::vector<unsigned long long>{0, 0, 1, 2, 3}));
}

TEST_F(Hdf5WriterTest, ASetUpPassAloneMakesItsColumnsWithoutEntries) {
    {
        Hdf5Writer writer("h5");
        start(writer);
        Sample sample;
        sample.event.setupPass = true;
        writer.write(&sample.event);
        writer.Stop();
    }
    Hdf5ReadBack file(path("events.h5"));
    EXPECT_TRUE(file.eventNumbers().empty());
    // A column without events still has its leading 0, so the rule of one offset more than there
    // are events holds here too.
    EXPECT_EQ(file.offsets("D"), std::vector<unsigned long long>{0});
    EXPECT_TRUE(file.texts("/columns/T/values").empty());
}

TEST_F(Hdf5WriterTest, TextsKeepTabsLineBreaksAndCharactersBeyondAscii) {
    // The empty text in the middle must keep its place; if it were dropped, the later texts would
    // move to other positions.
    const std::vector<std::string> texts{"tab\there", "", "line\nbreak\r", "Zürich ✓ 電子", "back\\slash"};
    {
        Hdf5Writer writer("h5");
        start(writer);
        std::vector<std::string> labels = texts;
        FlowEvent event;
        event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &labels);
        writer.write(&event);
        writer.Stop();
        ASSERT_EQ(writer.StageFailure(), "");
    }
    EXPECT_EQ(Hdf5ReadBack(path("events.h5")).texts("/columns/PointPart_s/values"), texts);
}

// Long runs go to the file a chunk at a time; every value arrives, in order, whatever the
// chunk boundaries, and the storage is what the input asks for.
class Hdf5ChunkTest : public Hdf5WriterTest, public ::testing::WithParamInterface<int> {};

TEST_P(Hdf5ChunkTest, ManyEventsCrossChunkBoundariesWithoutLosingAValue) {
    const int level = GetParam();
    constexpr int kEvents = 40000;  // 120,000 doubles and texts: several chunks of each
    {
        Hdf5Writer writer("h5");
        int compression = level;
        writer.setCompression(&compression);
        // The folder "deeper" does not exist yet, so the writer has to make it.
        start(writer, "deeper/run.h5");
        std::vector<double> r;
        std::vector<std::string> labels;
        FlowEvent event;
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
        event["label"] = FlowProperty(PF_VSTRING, FlowBinning(), &labels);
        for (int e = 0; e < kEvents; ++e) {
            // Value i of the whole column is simply i: event 2 writes 6, 7, 8. A lost, doubled or
            // swapped value therefore shows at its exact position.
            r.assign({3.0 * e, 3.0 * e + 1, 3.0 * e + 2});
            // Every seventh event, beginning with event 0, has no labels, so the label ranges
            // drift away from those of r and the two columns reach their chunk boundaries at
            // different events.
            labels.assign(e % 7 == 0 ? 0 : 3, "track" + std::to_string(e % 5));
            writer.write(&event);
        }
        writer.Stop();
        ASSERT_EQ(writer.StageFailure(), "");
    }
    Hdf5ReadBack file(path("deeper/run.h5"));
    const std::vector<double> r = file.numbers<double>("/columns/r/values", H5T_NATIVE_DOUBLE);
    ASSERT_EQ(r.size(), 3u * kEvents);
    for (std::size_t i = 0; i < r.size(); ++i) ASSERT_EQ(r[i], static_cast<double>(i)) << "value " << i;
    const std::vector<unsigned long long> offsets = file.offsets("label");
    ASSERT_EQ(offsets.size(), kEvents + 1u);
    const std::vector<std::string> labels = file.texts("/columns/label/values");
    // The last offset is the total: 5,715 of the 40,000 events have no labels, and the other
    // 34,285 have three each, 102,855 texts in all.
    ASSERT_EQ(labels.size(), offsets.back());
    for (int e = 0; e < kEvents; ++e) {
        ASSERT_EQ(offsets[e + 1] - offsets[e], e % 7 == 0 ? 0u : 3u) << "event " << e;
        for (auto i = offsets[e]; i < offsets[e + 1]; ++i)
            ASSERT_EQ(labels[i], "track" + std::to_string(e % 5)) << "event " << e;
    }

    for (const char* dataset :
         {"/event", "/columns/r/values", "/columns/r/offsets", "/columns/label/values"}) {
        SCOPED_TRACE(dataset);
        const Hdf5ReadBack::Storage stored = file.storage(dataset);
        EXPECT_TRUE(stored.unlimited);
        EXPECT_GT(stored.chunk, 1u);
        // At level 0 the deflate filter must be absent altogether, which Storage shows as -1,
        // rather than present with level 0.
        EXPECT_EQ(stored.deflateLevel, level == 0 ? -1 : level);
    }
    EXPECT_LT(file.storage("/columns/r/values").chunk, r.size()) << "written in more than one chunk";
}

INSTANTIATE_TEST_SUITE_P(DeflateLevels, Hdf5ChunkTest, ::testing::Values(0, 4, 9),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "Level" + std::to_string(info.param);
                         });

// A column's chunks are stored with their bytes shuffled or not, whichever its first chunk
// shows to be smaller; readers undo either, chunk by chunk.
TEST_F(Hdf5WriterTest, ChunksStoredShuffledOrAsTheyAreReadBackTheSame) {
    constexpr std::size_t kValues = 50000;  // several chunks of each column
    std::vector<unsigned long long> stamps(kValues);
    std::vector<double> radii(kValues);
    // The fixed seed gives the same random numbers on each run, so the choice between shuffled and
    // plain chunks is tested on steady data.
    std::mt19937_64 random(3);
    std::vector<double> grid(16);
    for (double& r : grid) r = 10.0 + 40.0 * std::generate_canonical<double, 53>(random);
    for (std::size_t i = 0; i < kValues; ++i) {
        // The steps of 5000 outweigh the random part of 0 to 399, so the stamps keep rising. They
        // stay below 2^32, so the upper four of their eight bytes are zero; shuffling gathers such
        // bytes into long runs that deflate well.
        stamps[i] = 1000000000ull + 5000 * i + random() % 400;  // high bytes change slowly: shuffled
        // With 16 different doubles in all, deflate finds whole eight-byte repeats, which
        // shuffling would tear apart.
        radii[i] = grid[random() % grid.size()];                // whole values repeat: as they are
    }
    {
        Hdf5Writer writer("h5");
        start(writer);
        FlowEvent event;
        event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &stamps);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &radii);
        writer.write(&event);
        writer.Stop();
        ASSERT_EQ(writer.StageFailure(), "");
    }
    Hdf5ReadBack file(path("events.h5"));
    EXPECT_EQ(file.numbers<unsigned long long>("/columns/Time/values", H5T_NATIVE_ULLONG), stamps);
    EXPECT_EQ(file.numbers<double>("/columns/r/values", H5T_NATIVE_DOUBLE), radii);
    // Seven masks for 50,000 values mean that a chunk holds from 7,143 to 8,333 values, so a
    // change of the chunk length may change the count here and below.
    EXPECT_EQ(file.chunkFilterMasks("/columns/Time/values"), std::vector<unsigned>(7, 0u))
        << "every chunk shuffled and deflated";
    EXPECT_EQ(file.chunkFilterMasks("/columns/r/values"), std::vector<unsigned>(7, 1u))
        << "every chunk deflated without shuffling (bit 0 of the mask: the first filter skipped)";
}

TEST_F(Hdf5WriterTest, TheRootNamesTheChainTheProgramAndTheRuns) {
    const std::string chain = "[[instance]]\nname = \"h5\"\nlibrary = \"Hdf5Writer\"\n";
    PFManager::SetArgs(kChainTextKey, {chain});
    PFManager::SetArgs(kProgramVersionKey, {"zephor 9.8.7"});
    {
        Hdf5Writer writer("h5");
        start(writer, "runs.h5");
        Sample sample;
        int run = 0;
        // A scalar makes no column, but the writer takes the run number for the root attributes
        // from it.
        sample.event["run_number"] = FlowProperty(PF_INT, FlowBinning(), &run);
        // Run 41 comes back after 42, so the list has to hold each run once, in the order of first
        // appearance, and not merely drop neighbours that are equal.
        for (int value : {41, 41, 42, 41}) {
            run = value;
            writer.write(&sample.event);
        }
        writer.Stop();
        std::string file = "one.h5";
        writer.setFile(&file);
        // The same writer starts a second file. run is still 41, and the runs of the first file
        // must not be carried over, or run_numbers would appear in one.h5.
        writer.Start();
        writer.write(&sample.event);
        writer.Stop();
    }
    // Both arguments are cleared before the third file, which shows that attributes without a
    // value are left out instead of being written empty.
    PFManager::SetArgs(kChainTextKey, {});
    PFManager::SetArgs(kProgramVersionKey, {});
    {
        Hdf5Writer writer("h5");
        start(writer, "bare.h5");
        Sample sample;
        writer.write(&sample.event);
        writer.Stop();
    }

    Hdf5ReadBack runs(path("runs.h5"));
    EXPECT_EQ(runs.textAttribute("chain"), chain);
    EXPECT_EQ(runs.textAttribute("version"), "zephor 9.8.7");
    EXPECT_EQ(runs.intAttribute("run_number"), std::vector<int>{41}) << "the first run";
    EXPECT_EQ(runs.intAttribute("run_numbers"), (std::vector<int>{41, 42})) << "every run, in order";

    Hdf5ReadBack one(path("one.h5"));
    EXPECT_EQ(one.intAttribute("run_number"), std::vector<int>{41});
    EXPECT_FALSE(one.hasAttribute("run_numbers"));

    Hdf5ReadBack bare(path("bare.h5"));
    EXPECT_TRUE(bare.isOpen());
    for (const char* name : {"chain", "version", "run_number"}) EXPECT_FALSE(bare.hasAttribute(name)) << name;
}

TEST_F(Hdf5WriterTest, TheFileTakesItsNameOnlyWhenTheRunEnds) {
    write("events.h5", "an older file");
    Hdf5Writer writer("h5");
    start(writer);
    Sample sample;
    sample.d = {1.0};
    writer.write(&sample.event);
    // The partial file is looked for under the name the program itself derives, so the test does
    // not depend on how that name is formed.
    const std::string partial = TemporaryNameOf(path("events.h5"));
    EXPECT_TRUE(std::filesystem::exists(partial));
    EXPECT_EQ(read("events.h5"), "an older file") << "untouched while the run goes on";
    writer.Stop();
    EXPECT_FALSE(std::filesystem::exists(partial));
    EXPECT_EQ(Hdf5ReadBack(path("events.h5")).offsets("D"), (std::vector<unsigned long long>{0, 1}));
}

// A file whose events all arrived still does not take its name when the run as a whole failed.
TEST_F(Hdf5WriterTest, AFailedRunLeavesTheOlderFileInPlace) {
    write("events.h5", "an older file");
    Hdf5Writer writer("h5");
    start(writer);
    Sample sample;
    sample.d = {1.0};
    writer.write(&sample.event);
    // Set after the events and before Stop(), because the end of the run is known only then and
    // Stop() acts on it.
    PFManager::SetArgs(kRunEndKey, {"failed"});
    writer.Stop();
    PFManager::SetArgs(kRunEndKey, {});
    // The writer itself had no problem; the failure belongs to the run, so it must not be reported
    // as the writer's.
    EXPECT_EQ(writer.StageFailure(), "");
    EXPECT_EQ(read("events.h5"), "an older file");
    EXPECT_FALSE(std::filesystem::exists(TemporaryNameOf(path("events.h5"))));
}

// Values the writer cannot take are refused as they are set; the host makes each a
// configuration error naming the instance, the input and the value.
TEST_F(Hdf5WriterTest, RefusesCompressionLevelsAndColumnsItCannotTake) {
    Hdf5Writer writer("h5");
    for (int level : {10, -1}) {
        writer.setCompression(&level);
        EXPECT_EQ(writer.TakeRefusal(), "a deflate level from 0 (none) to 9") << level;
    }
    // A slash would make a path of nested groups, and "." stands for the current group in HDF5, so
    // neither can name a single column's group.
    for (std::vector<std::string> columns :
         {std::vector<std::string>{"a/b"}, std::vector<std::string>{""}, std::vector<std::string>{"."}}) {
        writer.setColumns(&columns);
        EXPECT_EQ(writer.TakeRefusal(),
                  "names of columns that can name an HDF5 group (not empty, not \".\", no '/')");
    }
    // A repeated name is refused with a message of its own, even though each name could serve as a
    // group.
    std::vector<std::string> twice{"S", "D", "S"};
    writer.setColumns(&twice);
    EXPECT_EQ(writer.TakeRefusal(), "names of columns, each once");
    // The settings it had stay.
    start(writer);
    Sample sample;
    sample.s = {1};
    writer.write(&sample.event);
    writer.Stop();
    EXPECT_EQ(writer.StageFailure(), "");
    EXPECT_TRUE(Hdf5ReadBack(path("events.h5")).isOpen());
}

// Problems of the configuration or of the events: each is one line naming what is wrong,
// and a file that cannot be complete never takes the file's name.
struct FailureCase {
    std::string name;
    // Leaves Stop() to the test, so a case may end early at its first failure.
    std::function<void(Hdf5Writer&, Sample&)> run;  // configures, starts and feeds the writer
    std::string failure;
    // True when the new file replaces the older one although a failure is reported, as for a
    // chosen column that no event carried.
    bool fileKept;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class Hdf5WriterFailureTest : public Hdf5WriterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(Hdf5WriterFailureTest, SaysWhatIsWrongInOneLine) {
    const FailureCase& c = GetParam();
    write("events.h5", "an older file");
    {
        Hdf5Writer writer("h5");
        Sample sample;
        sample.s = {1};
        c.run(writer, sample);
        writer.Stop();
        EXPECT_EQ(writer.StageFailure(), c.failure);
        // After a failure the writer takes no further events and stops quietly.
        writer.write(&sample.event);
    }
    EXPECT_FALSE(std::filesystem::exists(TemporaryNameOf(path("events.h5"))));
    if (c.fileKept) {
        EXPECT_TRUE(Hdf5ReadBack(path("events.h5")).isOpen());
    } else {
        EXPECT_EQ(read("events.h5"), "an older file");
    }
}

// Takes its arguments by value so that their addresses can be handed to the setters. An empty
// column list chooses nothing in particular, and the writer then takes the vector columns it
// meets.
void startWith(Hdf5Writer& writer, std::vector<std::string> columns = {}, int compression = 4,
               std::string file = "events.h5") {
    writer.setFile(&file);
    writer.setColumns(&columns);
    writer.setCompression(&compression);
    writer.Start();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Hdf5WriterFailureTest,
    ::testing::Values(
        FailureCase{"NoFile", [](Hdf5Writer& w, Sample&) { startWith(w, {}, 4, ""); },
                    "no file given (input \"file\")", false},
        FailureCase{"ChosenScalar",
                    [](Hdf5Writer& w, Sample& s) {
                        // The same scalar is passed over when no columns are chosen; naming it
                        // makes it an error.
                        startWith(w, {"x"});
                        w.write(&s.event);
                    },
                    "column \"x\" is a double, not a vector of short, unsigned short, unsigned int, unsigned "
                    "long long, float, double or string",
                    false},
        FailureCase{"ChosenButNeverSeen",
                    [](Hdf5Writer& w, Sample& s) {
                        // S is present and Z is not. This is known only once the run is over, so
                        // the file is complete for S and keeps its name.
                        startWith(w, {"S", "Z"});
                        w.write(&s.event);
                    },
                    "no event carried the chosen column \"Z\"; the file holds the others", true},
        FailureCase{"TypeChanged",
                    [](Hdf5Writer& w, Sample& s) {
                        startWith(w);
                        w.write(&s.event);
                        // The property is replaced under the same name after one event has been
                        // stored, so the column's element type in the file can no longer match.
                        s.event["S"] = FlowProperty(PF_VFLOAT, FlowBinning(), &s.f);
                        w.write(&s.event);
                    },
                    "column \"S\" changed from vector<short> to vector<float> after event 1", false},
        FailureCase{"TextWithNul",
                    [](Hdf5Writer& w, Sample& s) {
                        startWith(w);
                        // The length is given because a string built from the literal alone would
                        // end at the NUL and hold just "a".
                        s.t = {std::string("a\0b", 3)};
                        w.write(&s.event);
                    },
                    "column \"T\", event 1: a text holds a NUL character, which an HDF5 string cannot hold",
                    false},
        FailureCase{"SlashInAColumnName",
                    [](Hdf5Writer& w, Sample& s) {
                        startWith(w);
                        // No columns are chosen here, so the name arrives with the event and
                        // cannot be refused earlier, when the inputs are set.
                        s.event["hits/r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &s.d);
                        w.write(&s.event);
                    },
                    "column name \"hits/r\" cannot name an HDF5 group (it holds '/'); choose columns with "
                    "input \"columns\"",
                    false}),
    [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

// Shards' files joined, read-only or taken over (the first continued in place), hold what one
// file of all the events holds. Each shard ends inside a chunk of every column, and a column
// appears only in the second shard.
struct JoinCase {
    const char* name;
    int level;
    // Kept leaves the shards' files as they were; Scratch lets the join use up the first one,
    // which is then gone.
    ShardFiles use;
};
void PrintTo(const JoinCase& c, std::ostream* out) { *out << c.name; }

class Hdf5JoinTest : public Hdf5WriterTest, public ::testing::WithParamInterface<JoinCase> {
protected:
    // Events [first, end) as a shard of the run writes them.
    void writeEvents(const std::string& file, int first, int end) {
        Hdf5Writer writer("h5");
        int compression = GetParam().level;
        writer.setCompression(&compression);
        start(writer, file);
        std::vector<unsigned long long> number(1);
        std::vector<double> r;
        std::vector<std::string> labels;
        std::vector<unsigned short> late;
        FlowEvent event;
        event["event"] = FlowProperty(PF_VULONG, FlowBinning(), &number);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
        event["label"] = FlowProperty(PF_VSTRING, FlowBinning(), &labels);
        for (int e = first; e < end; ++e) {
            // Attaches the column at exactly this event, so a range that begins after kLateFrom
            // would never have it. The first shard ends before it, and the second meets it
            // partway.
            if (e == kLateFrom) event["late"] = FlowProperty(PF_VUSHORT, FlowBinning(), &late);
            // The number is given explicitly, as a second shard counting for itself would begin
            // again at 1 instead of 10,002.
            number[0] = static_cast<unsigned long long>(e) + 1;
            r.assign({3.0 * e, 3.0 * e + 1, 3.0 * e + 2});
            labels.assign(e % 7 == 0 ? 0 : 3, "track" + std::to_string(e));
            // The count goes 0, 1, 2 and round again: event 12,000 attaches the column yet has no
            // entry, and event 12,001 has the first.
            late.assign(static_cast<std::size_t>(e % 3), static_cast<unsigned short>(e));
            writer.write(&event);
        }
        writer.Stop();
        ASSERT_EQ(writer.StageFailure(), "");
    }

    static constexpr int kShardEnd = 10001;  // 30,003 doubles, 25,716 texts: neither whole chunks
    static constexpr int kEvents = 16500;
    static constexpr int kLateFrom = 12000;
};

TEST_P(Hdf5JoinTest, JoinedFileHoldsWhatOneFileOfAllTheEventsHolds) {
    // The reference comes from the same function over the whole range, so the joined file is
    // compared with what the writer really produces.
    writeEvents("one.h5", 0, kEvents);
    writeEvents("a/events.h5", 0, kShardEnd);
    writeEvents("b/events.h5", kShardEnd, kEvents);
    // Read before the join, to be compared byte by byte afterwards.
    const std::string second = read("b/events.h5");
    std::string error;
    ASSERT_TRUE(
        joinHdf5Files({path("a/events.h5"), path("b/events.h5")}, path("joined.h5"), GetParam().use, error))
        << error;
    EXPECT_EQ(std::filesystem::exists(path("a/events.h5")), GetParam().use == ShardFiles::Kept);
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both binary files on a mismatch.
    EXPECT_TRUE(read("b/events.h5") == second) << "the later shards' files are only read";

    Hdf5ReadBack one(path("one.h5")), joined(path("joined.h5"));
    EXPECT_EQ(joined.eventNumbers(), one.eventNumbers());
    EXPECT_EQ(joined.names("/columns"), one.names("/columns"));
    // Offsets in the second file start again at 0 and have to be raised by the first file's
    // totals: for r, its first event ends at 3 there and at 30,006 in the joined file. For late,
    // the first shard's events need empty ranges.
    for (const char* column : {"r", "label", "late"})
        EXPECT_EQ(joined.offsets(column), one.offsets(column)) << column;
    EXPECT_EQ(joined.numbers<double>("/columns/r/values", H5T_NATIVE_DOUBLE),
              one.numbers<double>("/columns/r/values", H5T_NATIVE_DOUBLE));
    EXPECT_EQ(joined.numbers<unsigned short>("/columns/late/values", H5T_NATIVE_USHORT),
              one.numbers<unsigned short>("/columns/late/values", H5T_NATIVE_USHORT));
    EXPECT_EQ(joined.texts("/columns/label/values"), one.texts("/columns/label/values"));
    // The join has to keep the shards' compression; at level 0 both sides give -1.
    EXPECT_EQ(joined.storage("/columns/r/values").deflateLevel,
              one.storage("/columns/r/values").deflateLevel);
}

INSTANTIATE_TEST_SUITE_P(Shards, Hdf5JoinTest,
                         ::testing::Values(JoinCase{"ReadOnly", 0, ShardFiles::Kept},
                                           JoinCase{"TakenOver", 0, ShardFiles::Scratch},
                                           JoinCase{"TakenOverCompressed", 4, ShardFiles::Scratch}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Hdf5WriterTest, AFolderThatCannotBeMadeIsAFailure) {
    write("blocked", "a file where a folder should be");
    Hdf5Writer writer("h5");
    start(writer, "blocked/t.h5");
    // rfind with position 0 tests for a prefix: the result is 0 only if the message begins with
    // this text. What follows the colon is printed on a failure but not compared. The problem must
    // already be known after Start(), before any event is written.
    EXPECT_EQ(writer.StageFailure().rfind("cannot create folder " + path("blocked") + ": ", 0), 0u)
        << writer.StageFailure();
    writer.Stop();
}

}  // namespace
