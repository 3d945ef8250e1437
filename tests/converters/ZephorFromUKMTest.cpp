/*
 * Tests the converter that pairs ADC and TDC readings of a UK MIDAS event and turns each pair into
 * a sector, pad, energy, drift time and radius. ReaderEvent owns the input columns; the fixture
 * sends its event through the converter and reads the new columns back from that same event, while
 * a RecordingSink notes what was forwarded. The converter prints the column addresses when it
 * binds to an event, and many tests compare that line to see when binding takes place. Init() has
 * to run before the first event, since without it no channel is mapped.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "UKMidasMap.h"
#include "ZephorFromUKM.h"

namespace {

// The columns of a UK MIDAS reader's event, owned here as the reader owns them.
struct ReaderEvent {
    // The elements are unsigned although the constructor registers them as PF_VSHORT; a later test
    // sends the same vectors under PF_VUSHORT.
    std::vector<unsigned short> adcChannel, adcValue, tdcChannel, tdcValue;
    FlowEvent event;

    ReaderEvent() {
        event["ADCChannel"] = FlowProperty(PF_VSHORT, FlowBinning(), &adcChannel);
        event["ADCValue"] = FlowProperty(PF_VSHORT, FlowBinning(), &adcValue);
        event["TDCChannel"] = FlowProperty(PF_VSHORT, FlowBinning(), &tdcChannel);
        event["TDCValue"] = FlowProperty(PF_VSHORT, FlowBinning(), &tdcValue);
    }
    // The event points at this object's own vectors, so copying would leave the copy's event tied
    // to the original.
    ReaderEvent(const ReaderEvent&) = delete;
    ReaderEvent& operator=(const ReaderEvent&) = delete;

    // Adds channel and value together, because the converter rejects an event whose two ADC
    // columns differ in length. The same holds for tdc().
    void adc(unsigned short channel, unsigned short value) {
        adcChannel.push_back(channel);
        adcValue.push_back(value);
    }
    void tdc(unsigned short channel, unsigned short value) {
        tdcChannel.push_back(channel);
        tdcValue.push_back(value);
    }
    void clear() {
        // Only the contents go. The vectors keep their addresses, so a converter already bound to
        // them can take the next event without a new set-up pass.
        for (auto* v : {&adcChannel, &adcValue, &tdcChannel, &tdcValue}) v->clear();
    }
    // The line the converter prints when it binds to this event.
    std::string addressLine() const {
        std::ostringstream line;
        // Both channel columns come first, then both value columns. Comparing real addresses
        // proves that the converter reads these very vectors.
        line << static_cast<const void*>(&adcChannel) << ", " << static_cast<const void*>(&tdcChannel) << ", "
             << static_cast<const void*>(&adcValue) << ", " << static_cast<const void*>(&tdcValue) << "\n";
        return line.str();
    }
};

class UKMConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        stdoutOf([&] {
            converter = std::make_unique<ZephorFromUKM>("ukm");
            converter->Init();
        });
        converter->AddReceiver("fevent", &sink, "in");
    }
    void TearDown() override {
        stdoutOf([&] { converter.reset(); });
    }
    std::string send() {
        // The first call also returns the address line, because the converter binds to the event
        // then. Later calls on the same event don't repeat it unless a set-up pass comes in
        // between.
        return stdoutOf([&] { converter->analyze(&reader.event); });
    }
    std::string sendSetupPass() {
        reader.event.setupPass = true;
        std::string output = send();
        reader.event.setupPass = false;
        return output;
    }
    template <class Element>
    const std::vector<Element>& out(const std::string& name, pf_type type) {
        // The data is cast from an untyped pointer and only the type code is checked. PF_VSHORT
        // stands for both short and unsigned short columns, so the caller must name the right
        // Element.
        return column<Element>(reader.event, name, type);
    }
    // This and the next helpers return copies, so a result taken earlier does not change when the
    // converter refills its columns.
    std::vector<unsigned short> ushorts(const std::string& name) {
        return out<unsigned short>(name, PF_VSHORT);
    }
    std::vector<short> shorts(const std::string& name) { return out<short>(name, PF_VSHORT); }
    std::vector<double> doubles(const std::string& name) { return out<double>(name, PF_VDOUBLE); }
    std::vector<unsigned long long> timeRange() { return out<unsigned long long>("Timerange", PF_VULONG); }
    double longestDrift() const { return converter->GetGasModel().MaxDriftTime(); }

    ReaderEvent reader;
    RecordingSink sink;
    std::unique_ptr<ZephorFromUKM> converter;
};

TEST(ZephorFromUKMInterfaceTest, RegistersItsInputsAndOutput) {
    std::unique_ptr<ZephorFromUKM> converter;
    EXPECT_EQ(stdoutOf([&] { converter = std::make_unique<ZephorFromUKM>("ukm7"); }), "ukm7 instantiated\n");
    EXPECT_EQ(converter->GetDescription(), "Create Zephor event from UKMidas and additional data");
    struct Input {
        const char* name;
        pf_type type;
        const char* description;
    };
    // Listed in the order of registration, which the loop below compares index by index.
    const std::vector<Input> expected{
        {"mapping", PF_VSTRING, "Vector of mapping strings (usually from ODB)"},
        {"ukm_fevent", PF_EVENT, "FlowEvent from UKMidasFile"},
        {"hv", PF_FLOAT, "Total high voltage"},
        {"press", PF_FLOAT, "ZEPHOR pressure in mbar"},
        {"gas", PF_STRING, "drift gas (HeCO2, IsoB)"},
        {"R6R7", PF_VFLOAT, "R6 and R7 in MOhm, default '1.94723333 1.05276667'"}};
    const auto& inputs = converter->GetInputs();
    ASSERT_EQ(inputs.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(inputs[i].name, expected[i].name) << i;
        EXPECT_EQ(inputs[i].type, expected[i].type) << expected[i].name;
        EXPECT_EQ(inputs[i].description, expected[i].description) << expected[i].name;
    }
    ASSERT_EQ(converter->GetOutputs().size(), 1u);
    EXPECT_EQ(converter->GetOutputs()[0].name, "fevent");
    EXPECT_EQ(converter->GetOutputs()[0].type, PF_EVENT);
    EXPECT_EQ(converter->GetOutputs()[0].description, "ZEPHOR FlowEvent");
    EXPECT_EQ(stdoutOf([&] { converter.reset(); }), "ukm7 deleted\n");
}

// Rows follow the order of the ADC readings, not of the channel numbers. ADC 30 has no pad and ADC
// 40 has no TDC reading, so six readings leave four rows. For ADC 5 the first value of TDC 261,
// 900, is used and 950 is ignored.
TEST_F(UKMConverterTest, PairsEveryADCReadingWithTheFirstReadingOfItsTDCPartner) {
    reader.adc(30, 111);   // in neither map
    reader.adc(80, 200);   // partner 352
    reader.adc(127, 300);  // partner 383
    reader.adc(5, 400);    // partner 261, read twice
    reader.adc(40, 500);   // partner 296, not read
    reader.adc(0, 600);    // partner 256
    reader.tdc(352, 1000);
    reader.tdc(383, 1200);
    reader.tdc(261, 900);
    reader.tdc(261, 950);
    reader.tdc(256, 1100);
    reader.tdc(297, 1500);  // nobody's partner: not the reference either
    EXPECT_EQ(send(), reader.addressLine());
    ASSERT_EQ(sink.deliveries.size(), 1u);

    EXPECT_EQ(ushorts("ADCChannel_c"), (std::vector<unsigned short>{80, 127, 5, 0}));
    EXPECT_EQ(ushorts("TDCChannel_c"), (std::vector<unsigned short>{352, 383, 261, 256}));
    EXPECT_EQ(ushorts("ADCValue_c"), (std::vector<unsigned short>{200, 300, 400, 600}));
    EXPECT_EQ(ushorts("TDCValue_c"), (std::vector<unsigned short>{1000, 1200, 900, 1100}));
    EXPECT_EQ(shorts("Sector"), (std::vector<short>{4, 4, 0, 0}));
    EXPECT_EQ(shorts("Pad"), (std::vector<short>{16, 59, 5, 0}));
    EXPECT_EQ(timeRange(), (std::vector<unsigned long long>{0}));
    // Energy is the ADC value divided by 1000, so 200 gives 0.2.
    const std::vector<double> energy{0.2, 0.3, 0.4, 0.6};
    // The latest paired TDC value (1200) is the reference; 1250 TDC units per microsecond.
    const std::vector<double> delay{0.16, 0.0, 0.24, 0.08};
    const GasModel& gas = converter->GetGasModel();
    const double p0 = gas.Parameter(0), p1 = gas.Parameter(1), p2 = gas.Parameter(2);
    ASSERT_EQ(doubles("Energy").size(), 4u);
    ASSERT_EQ(doubles("Drifttime").size(), 4u);
    ASSERT_EQ(doubles("r").size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(doubles("Energy")[i], energy[i], 1e-12) << i;
        // The first row has TDC value 1000, so its delay is (1200 - 1000) / 1250 = 0.16. Had the
        // unpaired 1500 been the reference, the second row's delay would be 0.24 instead of 0.
        const double t = longestDrift() - delay[i];
        EXPECT_NEAR(doubles("Drifttime")[i], t, 1e-9) << i;
        // The UK MIDAS radius scales the HeCO2 drift term by 0.926819642.
        EXPECT_NEAR(doubles("r")[i], 50.0 + 0.926819642 * (p0 * t + p1 / p2 + p1 / (t - p2)), 1e-9) << i;
    }
}

struct MapCase {
    unsigned short adc;
    unsigned short tdc;
    short sector;  // -1: no row
    short pad;
};

void PrintTo(const MapCase& c, std::ostream* os) { *os << "ADC " << c.adc << " TDC " << c.tdc; }

class UKMMapTest : public UKMConverterTest, public ::testing::WithParamInterface<MapCase> {};

TEST_P(UKMMapTest, BuiltInMap) {
    const MapCase& c = GetParam();
    reader.adc(c.adc, 700);
    reader.tdc(c.tdc, 300);
    send();
    // An event whose only reading finds no partner or pad is still sent, so the rows with sector
    // -1 expect a delivery too.
    ASSERT_EQ(sink.deliveries.size(), 1u);
    if (c.sector < 0) {
        EXPECT_TRUE(shorts("Sector").empty()) << c.adc;
        EXPECT_TRUE(doubles("r").empty()) << c.adc;
        return;
    }
    EXPECT_EQ(shorts("Sector"), (std::vector<short>{c.sector})) << c.adc;
    EXPECT_EQ(shorts("Pad"), (std::vector<short>{c.pad})) << c.adc;
}

// Sector 0 takes ADC 0-29 as pads 0-29 and 34-63 as pads 30-59; sector 4 repeats this 64 channels
// higher. The TDC partner is ADC + 256, except in the reversed block, where the two add up to 432:
// 80 with 352, 93 with 339. ADC 65535 is tried with TDC 255 because 65535 + 256 wraps to 255 in 16
// bits, and that must not make a pair.
INSTANTIATE_TEST_SUITE_P(Channels, UKMMapTest,
                         ::testing::Values(MapCase{0, 256, 0, 0}, MapCase{29, 285, 0, 29},
                                           MapCase{34, 290, 0, 30}, MapCase{63, 319, 0, 59},
                                           MapCase{64, 320, 4, 0}, MapCase{79, 335, 4, 15},
                                           MapCase{80, 352, 4, 16}, MapCase{93, 339, 4, 29},
                                           MapCase{98, 354, 4, 30}, MapCase{127, 383, 4, 59},
                                           MapCase{30, 286, -1, 0}, MapCase{33, 289, -1, 0},
                                           MapCase{94, 350, -1, 0}, MapCase{97, 353, -1, 0},
                                           MapCase{128, 384, -1, 0}, MapCase{65535, 255, -1, 0},
                                           // the reversed block's partner is not channel + 256
                                           MapCase{80, 336, -1, 0}));

TEST_F(UKMConverterTest, EventWithoutPairsIsSentWithEmptyColumns) {
    // ADC 30 and 31 belong to no pad, and TDC 256 lacks its partner ADC 0. With no pair there is
    // no reference time either, yet the columns are attached and the event goes out. Timerange
    // keeps its entry, which comes from Init() and not from the readings.
    reader.adc(30, 100);
    reader.adc(31, 100);
    reader.tdc(256, 100);
    send();
    ASSERT_EQ(sink.deliveries.size(), 1u);
    for (const char* name : {"ADCChannel_c", "TDCChannel_c", "ADCValue_c", "TDCValue_c"})
        EXPECT_TRUE(ushorts(name).empty()) << name;
    EXPECT_TRUE(shorts("Sector").empty());
    EXPECT_TRUE(shorts("Pad").empty());
    for (const char* name : {"Energy", "r", "Drifttime"}) EXPECT_TRUE(doubles(name).empty()) << name;
    EXPECT_EQ(timeRange(), (std::vector<unsigned long long>{0}));
}

TEST_F(UKMConverterTest, ColumnsAreRefilledForEveryEvent) {
    reader.adc(0, 100);
    reader.adc(1, 100);
    reader.tdc(256, 10);
    reader.tdc(257, 20);
    send();
    reader.clear();
    reader.adc(2, 100);
    reader.tdc(258, 30);
    send();
    // Rows left over from the first event would show here as pads 0, 1, 2.
    EXPECT_EQ(shorts("Pad"), (std::vector<short>{2}));
    ASSERT_EQ(doubles("Drifttime").size(), 1u);
    // A single pair is its own latest one, so its delay is 0 and the drift time is the longest
    // possible.
    EXPECT_NEAR(doubles("Drifttime")[0], longestDrift(), 1e-9);
}

TEST(UKMLifecycleTest, NoChannelIsMappedBeforeInit) {
    ReaderEvent reader;
    reader.adc(0, 100);
    reader.tdc(256, 100);
    std::unique_ptr<ZephorFromUKM> converter;
    stdoutOf([&] { converter = std::make_unique<ZephorFromUKM>("ukm"); });
    RecordingSink sink;
    converter->AddReceiver("fevent", &sink, "in");
    // Processing without Init() still attaches and sends the columns, but the map has no entries
    // and Timerange has not received its first one.
    stdoutOf([&] { converter->analyze(&reader.event); });
    ASSERT_EQ(sink.deliveries.size(), 1u);
    EXPECT_TRUE(column<short>(reader.event, "Sector", PF_VSHORT).empty());
    EXPECT_TRUE(column<unsigned long long>(reader.event, "Timerange", PF_VULONG).empty());
    // Resets by hand, because the sink was declared after the converter and would otherwise be
    // destroyed first. It also keeps the "deleted" line out of the test output.
    stdoutOf([&] { converter.reset(); });
}

TEST_F(UKMConverterTest, EveryInitAddsOneEntryToTimerange) {
    // Attaches the columns so that timeRange() can find them. The event points at the converter's
    // own vector, so the entries added by later Init() calls show up without another send.
    sendSetupPass();
    EXPECT_EQ(timeRange(), (std::vector<unsigned long long>{0}));
    stdoutOf([&] { converter->Init(); });
    EXPECT_EQ(timeRange(), (std::vector<unsigned long long>{0, 0}));
    stdoutOf([&] { converter->Init(); });
    EXPECT_EQ(timeRange(), (std::vector<unsigned long long>{0, 0, 0}));
    // Init again changes no mapping.
    reader.adc(80, 1);
    reader.tdc(352, 1);
    send();
    EXPECT_EQ(shorts("Pad"), (std::vector<short>{16}));
}

TEST_F(UKMConverterTest, SetupPassAttachesTheColumnsAndIsForwarded) {
    reader.adc(0, 100);
    reader.tdc(256, 100);
    // A set-up pass binds the converter just as a first ordinary event does.
    EXPECT_EQ(sendSetupPass(), reader.addressLine());
    ASSERT_EQ(sink.deliveries.size(), 1u);
    EXPECT_TRUE(sink.deliveries[0].setupPass);
    struct Attached {
        const char* name;
        pf_type type;
        double lower, upper;
        int bins;
    };
    // The numbers are lower edge, upper edge and bin count of each column's axis. Sector gets one
    // bin for each of its 8 values and Pad one for each of its 60; r has (50 - 12) / 2000 = 0.019
    // per bin.
    for (const Attached& a :
         {Attached{"ADCChannel_c", PF_VSHORT, 0, 0, 0}, Attached{"TDCChannel_c", PF_VSHORT, 0, 0, 0},
          Attached{"ADCValue_c", PF_VSHORT, 0, 0, 0}, Attached{"TDCValue_c", PF_VSHORT, 0, 0, 0},
          Attached{"Energy", PF_VDOUBLE, 0, 0, 0}, Attached{"r", PF_VDOUBLE, 12.0, 50.0, 2000},
          Attached{"Sector", PF_VSHORT, 0, 8, 8}, Attached{"Pad", PF_VSHORT, 0, 60, 60},
          Attached{"Drifttime", PF_VDOUBLE, 0, 0, 0}, Attached{"Timerange", PF_VULONG, 0, 1, 1}}) {
        const auto it = reader.event.find(a.name);
        ASSERT_NE(it, reader.event.end()) << a.name;
        EXPECT_EQ(it->second.type, a.type) << a.name;
        EXPECT_NE(it->second.data, nullptr) << a.name;
        EXPECT_EQ(it->second.binning.lower, a.lower) << a.name;
        EXPECT_EQ(it->second.binning.upper, a.upper) << a.name;
        EXPECT_EQ(it->second.binning.bins, a.bins) << a.name;
    }
    // ADC 0 and TDC 256 would make a valid pair, so an empty column shows that a set-up pass
    // handles no readings.
    EXPECT_TRUE(shorts("Sector").empty());  // nothing paired
    EXPECT_EQ(reader.event.count("TotalPad"), 0u);
}

TEST_F(UKMConverterTest, ReceiverConnectedAfterEventsGetsTheEventOnceAsSetupPass) {
    reader.adc(0, 100);
    reader.tdc(256, 100);
    send();
    // Taken before the late receiver connects, to show below that the delivery made by
    // AddReceiver() does not count as a send.
    const unsigned long long sends = converter->GetOutputs()[0].sendCount;
    RecordingSink late("late");
    converter->AddReceiver("fevent", &late, "in");
    ASSERT_EQ(late.deliveries.size(), 1u);
    EXPECT_TRUE(late.deliveries[0].setupPass);
    // Index 1 is the sink's "in" input; "other" was registered first and has index 0.
    EXPECT_EQ(late.deliveries[0].input, 1);
    // The sink recorded true at delivery, so the converter must have cleared the flag again
    // afterwards.
    EXPECT_FALSE(reader.event.setupPass);
    EXPECT_EQ(converter->GetOutputs()[0].sendCount, sends);
}

TEST_F(UKMConverterTest, MappingInputIsIgnored) {
    std::vector<std::string> modules{"BGO", "0UE"};
    // The same list given to mapping::mapperize() would announce a BGO module. Here nothing is
    // printed, and ADC 127 below still gives pad 59 of the built-in map.
    EXPECT_EQ(stdoutOf([&] { converter->setMap(&modules); }), "");
    reader.adc(127, 1);
    reader.tdc(383, 1);
    send();
    EXPECT_EQ(shorts("Pad"), (std::vector<short>{59}));
}

// The two functions damage and restore the test's own reader, so repair must undo exactly what
// spoil did. The flag atBinding separates problems found while binding, which print null
// addresses, from unequal column lengths, which are found after the real addresses were printed.
struct BadInputCase {
    const char* what;
    std::function<void(ReaderEvent&)> spoil;
    std::function<void(ReaderEvent&)> repair;
    std::string message;
    bool atBinding;
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.what; }

// A binding problem shows in the address line as null addresses.
std::string nullAddresses() {
    std::ostringstream line;
    // Streaming a null pointer through the same operator gives the platform's own spelling of it,
    // so the expected text doesn't depend on the standard library in use.
    const void* none = nullptr;
    line << none << ", " << none << ", " << none << ", " << none << "\n";
    return line.str();
}

class UKMBadInputTest : public UKMConverterTest, public ::testing::WithParamInterface<BadInputCase> {};

TEST_P(UKMBadInputTest, ReportsAndSendsNothing) {
    const BadInputCase& c = GetParam();
    reader.adc(0, 100);
    reader.tdc(256, 100);
    c.spoil(reader);
    const std::string line = "ukm: " + c.message + "\n";
    EXPECT_EQ(send(), (c.atBinding ? nullAddresses() : reader.addressLine()) + line);
    // The second attempt repeats the message without an address line: the error is reported for
    // each event, but binding is not tried again by itself.
    EXPECT_EQ(send(), line);
    EXPECT_TRUE(sink.deliveries.empty());

    c.repair(reader);
    // The set-up pass after the repair makes the converter bind anew, so the address line appears
    // again, also in the cases where the first binding had worked.
    EXPECT_EQ(sendSetupPass(), reader.addressLine());
    send();
    // One delivery from the set-up pass and one from the ordinary event; the rejected events added
    // none.
    ASSERT_EQ(sink.deliveries.size(), 2u);
    EXPECT_EQ(shorts("Pad"), (std::vector<short>{0}));
}

// The length message starts with the value column and compares it with the channel column,
// whichever of the two has changed: in "unequalTDC" the channel column grew to 2, and the text
// says that "TDCValue" has 1. The type message names only code 20 as expected, though code 21 is
// accepted as well.
INSTANTIATE_TEST_SUITE_P(
    Columns, UKMBadInputTest,
    ::testing::Values(
        BadInputCase{
            "missing", [](ReaderEvent& r) { r.event.erase("TDCValue"); },
            [](ReaderEvent& r) { r.event["TDCValue"] = FlowProperty(PF_VSHORT, FlowBinning(), &r.tdcValue); },
            "event has no property \"TDCValue\"", true},
        BadInputCase{
            "wrongType", [](ReaderEvent& r) { r.event["ADCChannel"].type = PF_VULONG; },
            [](ReaderEvent& r) { r.event["ADCChannel"].type = PF_VSHORT; },
            "property \"ADCChannel\" has type 22 (vector<unsigned long long>), expected 20 (vector<short>)",
            true},
        BadInputCase{"noData", [](ReaderEvent& r) { r.event["ADCValue"].data = nullptr; },
                     [](ReaderEvent& r) { r.event["ADCValue"].data = &r.adcValue; },
                     "property \"ADCValue\" holds no data", true},
        BadInputCase{"unequalADC", [](ReaderEvent& r) { r.adcValue.push_back(5); },
                     [](ReaderEvent& r) { r.adcValue.pop_back(); },
                     "property \"ADCValue\" has 2 entries but \"ADCChannel\" has 1", false},
        BadInputCase{"unequalTDC", [](ReaderEvent& r) { r.tdcChannel.push_back(257); },
                     [](ReaderEvent& r) { r.tdcChannel.pop_back(); },
                     "property \"TDCValue\" has 1 entries but \"TDCChannel\" has 2", false}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.what); });

// A file reader gives its readings the unsigned code 21, the simulation gives them 20.
TEST_F(UKMConverterTest, TakesReadingsUnderTheUnsignedCodeOfFileReaders) {
    for (const char* name : {"ADCChannel", "ADCValue", "TDCChannel", "TDCValue"})
        reader.event[name].type = PF_VUSHORT;
    reader.adc(80, 1000);
    reader.tdc(352, 700);
    EXPECT_EQ(send(), reader.addressLine());
    ASSERT_EQ(sink.deliveries.size(), 1u);
    // The same result as under code 20: ADC 80 with TDC 352 is pad 16 of sector 4.
    EXPECT_EQ(shorts("Sector"), std::vector<short>{4});
    EXPECT_EQ(shorts("Pad"), std::vector<short>{16});
}

TEST_F(UKMConverterTest, BindingProblemPrintsNullAddresses) {
    reader.event.erase("TDCValue");
    // One missing column is enough to turn all four addresses into null, although the other three
    // are present.
    EXPECT_EQ(send(), nullAddresses() + "ukm: event has no property \"TDCValue\"\n");
}

}  // namespace

namespace {

// Every pad of sectors 0 and 4 has one ADC channel and its TDC partner; readings made from
// them come back as that pad.
TEST_F(UKMConverterTest, ChannelsOfEveryCoveredPadConvertBackToIt) {
    // Collects the expected rows in the order the readings are added. The converter keeps the ADC
    // order, so the columns can be compared directly without sorting.
    std::vector<short> sectors, pads;
    for (const int sector : {0, 4}) {
        for (int pad = 0; pad < 60; ++pad) {
            unsigned short adc = 0, tdc = 0;
            // Stops at the first pad without channels, since adc and tdc would then hold no usable
            // reading for the event.
            ASSERT_TRUE(ukmidas_map::channelsOfPad(sector, pad, adc, tdc)) << sector << " " << pad;
            reader.adc(adc, 100);
            reader.tdc(tdc, 100);
            sectors.push_back(static_cast<short>(sector));
            pads.push_back(static_cast<short>(pad));
        }
    }
    send();
    EXPECT_EQ(shorts("Sector"), sectors);
    EXPECT_EQ(shorts("Pad"), pads);
}

TEST(UKMidasMapTest, PadsOutsideSectorsZeroAndFourHaveNoChannel) {
    struct Case {
        int sector;
        int pad;
    };
    // Sectors 1, 3, 5 and 7 are ordinary sectors that this map doesn't cover, -1 and 8 lie outside
    // 0 to 7, and pads -1 and 60 are the nearest values outside 0 to 59 in the covered sectors.
    for (const Case& c : {Case{1, 0}, Case{3, 59}, Case{5, 10}, Case{7, 0}, Case{0, -1}, Case{0, 60},
                          Case{4, 60}, Case{-1, 59}, Case{8, 0}}) {
        unsigned short adc = 7, tdc = 7;
        EXPECT_FALSE(ukmidas_map::channelsOfPad(c.sector, c.pad, adc, tdc)) << c.sector << " " << c.pad;
    }
}

}  // namespace
