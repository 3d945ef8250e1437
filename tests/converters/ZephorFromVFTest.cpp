/*
 * Drives a ZephorFromVF converter with hand-built decoder events and checks the columns it
 * attaches to them, the text it prints and what it passes to a recording sink. A test fills the
 * decoder with hits and sends the event; the converter binds the input columns, maps channels to
 * sectors and pads, chooses a reference time and writes energy, drift time and radius in place.
 * The sink therefore receives the same event object that went in. Binding happens on a set-up pass
 * or when an event object is first seen, so tests that change columns or settings depend on the
 * order of passes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "VFTestSupport.h"

namespace {

using Hit = DecoderEvent::Hit;

TEST(ZephorFromVFInterfaceTest, RegistersItsInputsAndOutput) {
    // Declared outside the lambda so that the converter outlives the captured construction. Its
    // destruction is then captured separately at the end of the test.
    std::unique_ptr<ZephorFromVF> converter;
    const std::string created = stdoutOf([&] { converter = std::make_unique<ZephorFromVF>("vf7"); });
    // The built-in map announces its BGO module while the converter is made.
    EXPECT_EQ(created, "BGO module is 12\nvf7 instantiated\n");
    EXPECT_EQ(converter->GetName(), "vf7");
    EXPECT_EQ(converter->GetDescription(), "Create Zephor event from VFEvent and additional data");
    struct Input {
        const char* name;
        pf_type type;
        const char* description;
    };
    const std::vector<Input> expected{
        {"mapping", PF_VSTRING, "Vector of mapping strings (usually from ODB)"},
        {"vf_fevent", PF_EVENT, "FlowEvent from VFDecoder"},
        {"soft_vals", PF_SHORT,
         "Use calculated pulseheight and time (1) or soft CFD/MWD (2) instead of FW value (0)"},
        {"hv", PF_FLOAT, "Total high voltage"},
        {"press", PF_FLOAT, "ZEPHOR pressure in mbar"},
        {"gas", PF_STRING, "drift gas (HeCO2, IsoB)"},
        {"R6R7", PF_VFLOAT, "R6 and R7 in MOhm, default '1.94723333 1.05276667'"},
        {"timeshift", PF_DOUBLE,
         "number to add to calculated drift time in microsec (for shifting around to optimize radius "
         "formula)"},
        {"t_adjust", PF_SHORT,
         "Set to 1 to adjust time values in coincidence events (for unsynchronized VF48s coarsely synched "
         "with "
         "VFTimes)"}};
    const auto& inputs = converter->GetInputs();
    // Stops the test on a size mismatch, since the loop below indexes both lists together. The
    // order counts too, because inputs can also be addressed by index.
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
    EXPECT_EQ(stdoutOf([&] { converter.reset(); }), "vf7 deleted\n");
}

TEST_F(VFConverterTest, MapsHitsAndTakesTheReferenceFromChamberAndBGOHits) {
    // Channels come in blocks of 48 per module: 432 / 48 gives module 9, 577 / 48 gives module 12,
    // which is the BGO, and 800 / 48 gives 16, one past the last valid index. The three hits that
    // belong to neither pads nor BGO carry the latest times on purpose. If channel 14 at 5000 set
    // the reference, the first hit would lie (5000 - 1390) / 40 = 90.25 microseconds before it
    // instead of 0.25.
    decoder.add(Hit{0, 500, 20.5f, 1390});  // sector 0, pad 16
    decoder.add(Hit{14, 300, 10, 5000});    // leftover channel of an inner block: not a pad, not BGO
    decoder.add(Hit{47, 800, 0, 1300});     // sector 0, pad 59
    decoder.add(Hit{432, 100, 5, 1340});    // sector 0, pad 0
    decoder.add(Hit{577, 900, 3, 1400});    // BGO module, later than every chamber hit
    decoder.add(Hit{800, 10, 0, 9000});     // beyond the 16 modules of the map
    decoder.add(Hit{-3, 10, 0, 9000});      // no channel at all
    EXPECT_EQ(send(), "");
    ASSERT_EQ(sink.deliveries.size(), 1u);
    EXPECT_FALSE(sink.deliveries[0].setupPass);
    EXPECT_EQ(sink.deliveries[0].event, &decoder.event);

    // Hits without a pad keep their row and get placeholders: sector 99, pad -1, energy -1, drift
    // time -99 and radius -1. The output columns thus stay parallel to the decoder's columns, and
    // row i describes hit i throughout.
    EXPECT_EQ(sectors(), (std::vector<short>{0, 99, 0, 0, 99, 99, 99}));
    EXPECT_EQ(pads(), (std::vector<short>{16, -1, 59, 0, -1, -1, -1}));
    EXPECT_EQ(totalPads(), (std::vector<short>{16, -1, 59, 0, -1, -1, -1}));
    // Energy is pulse height minus pedestal, divided by 1000: (500 - 20.5) / 1000 = 0.4795. The
    // BGO hit gets -1 although it supplies the reference time.
    const std::vector<double> energy{0.4795, -1.0, 0.8, 0.095, -1.0, -1.0, -1.0};
    ASSERT_EQ(energies().size(), energy.size());
    for (std::size_t i = 0; i < energy.size(); ++i) EXPECT_NEAR(energies()[i], energy[i], 1e-9) << i;

    // The BGO hit at 1400 is the reference: 40 time-stamp units per microsecond.
    const std::vector<double> drift{
        longestDrift() - 0.25, -99.0, longestDrift() - 2.5, longestDrift() - 1.5, -99.0, -99.0, -99.0};
    ASSERT_EQ(driftTimes().size(), drift.size());
    ASSERT_EQ(radii().size(), drift.size());
    for (std::size_t i = 0; i < drift.size(); ++i) {
        EXPECT_NEAR(driftTimes()[i], drift[i], 1e-6) << i;
        // The exact comparison with -99.0 is sound because the value is the same literal written
        // into the table above, not a computed one.
        EXPECT_NEAR(radii()[i], drift[i] == -99.0 ? -1.0 : radiusAt(drift[i]), 1e-6) << i;
    }
    // Bounds the radius by a fixed number as well, independently of the radiusAt helper.
    EXPECT_LT(radii()[0], 50.0);
}

// With no BGO hit the latest chamber hit becomes the reference and so gets the longest drift time
// itself. The other hit is 40 units earlier, which is 1 microsecond.
TEST_F(VFConverterTest, LatestChamberHitHasTheLongestDriftTimeWithoutBGO) {
    decoder.add(Hit{0, 500, 0, 2000});
    decoder.add(Hit{1, 500, 0, 1960});
    send();
    ASSERT_EQ(driftTimes().size(), 2u);
    EXPECT_NEAR(driftTimes()[0], longestDrift(), 1e-6);
    EXPECT_NEAR(driftTimes()[1], longestDrift() - 1.0, 1e-6);
}

// With the BGO module first, a negative channel must not pass for one of its channels.
TEST_F(VFConverterTest, NegativeChannelsBelongToNoModule) {
    // Module 0 is now the BGO and module 1, from channel 48 on, is sector 0. Integer division
    // truncates towards zero, so -3 / 48 is 0 and would land in the BGO module unless negative
    // channels are rejected first. Its time of 5000 would then be the reference; the expected 2.5
    // microseconds come from the real BGO hit, (1100 - 1000) / 40.
    EXPECT_EQ(set(&ZephorFromVF::setMap, std::vector<std::string>{"BGO", "0UE"}), "BGO module is 0\n");
    decoder.add(Hit{48, 500, 0, 1000});
    decoder.add(Hit{-3, 500, 0, 5000});
    decoder.add(Hit{5, 500, 0, 1100});  // a BGO hit
    send();
    EXPECT_EQ(sectors(), (std::vector<short>{0, 99, 99}));
    ASSERT_EQ(driftTimes().size(), 3u);
    EXPECT_NEAR(driftTimes()[0], longestDrift() - 2.5, 1e-6);
}

TEST_F(VFConverterTest, DriftTimeAddsTheTimeshiftForHeCO2Only) {
    struct Case {
        const char* gas;
        double timeshift;
        double added;
    };
    // One converter runs through these cases, so each one sets both gas and shift and clears the
    // previous hits. The IsoB case uses a nonzero shift to show that it is ignored for that gas.
    // The first hit is 80 units before the second, hence the fixed 2.0; with a shift of -2.0 the
    // result is the longest drift time minus 4.0.
    for (const Case& c : {Case{"HeCO2", 0.0, 0.0}, Case{"HeCO2", 0.75, 0.75}, Case{"HeCO2", -2.0, -2.0},
                          Case{"IsoB", 0.75, 0.0}}) {
        set(&ZephorFromVF::setGas, std::string(c.gas));
        set(&ZephorFromVF::setTShift, c.timeshift);
        decoder.clear();
        decoder.add(Hit{0, 500, 0, 1000});
        decoder.add(Hit{1, 500, 0, 1080});
        send();
        ASSERT_EQ(driftTimes().size(), 2u);
        EXPECT_NEAR(driftTimes()[0], longestDrift() - 2.0 + c.added, 1e-6) << c.gas << " " << c.timeshift;
        // The radius must follow from the drift time after the shift, so it is computed here from
        // the column's own value.
        EXPECT_NEAR(radii()[0], radiusAt(driftTimes()[0]), 1e-9) << c.gas;
    }
}

// An event without hits is still forwarded, so receivers see it, and the columns exist but have no
// rows.
TEST_F(VFConverterTest, EventWithoutHitsIsSentWithEmptyColumns) {
    send();
    ASSERT_EQ(sink.deliveries.size(), 1u);
    EXPECT_TRUE(sectors().empty());
    EXPECT_TRUE(pads().empty());
    EXPECT_TRUE(totalPads().empty());
    EXPECT_TRUE(radii().empty());
    EXPECT_TRUE(energies().empty());
    EXPECT_TRUE(driftTimes().empty());
}

TEST_F(VFConverterTest, ColumnsAreRefilledForEveryEventOfOneObject) {
    decoder.add(Hit{0, 500, 0, 1000});
    decoder.add(Hit{1, 500, 0, 1000});
    send();
    decoder.clear();
    // Fewer hits than in the first event, so rows left over from it would show up as a wrong size.
    decoder.add(Hit{47, 700, 0, 1000});
    send();
    ASSERT_EQ(sink.deliveries.size(), 2u);
    EXPECT_EQ(pads(), (std::vector<short>{59}));
    EXPECT_EQ(driftTimes().size(), 1u);
}

TEST_F(VFConverterTest, SetupPassAttachesColumnsAndIsForwardedUnprocessed) {
    decoder.add(Hit{0, 500, 0, 1000});
    EXPECT_EQ(sendSetupPass(), "");
    ASSERT_EQ(sink.deliveries.size(), 1u);
    EXPECT_TRUE(sink.deliveries[0].setupPass);
    struct Attached {
        const char* name;
        pf_type type;
        double lower, upper;
        int bins;
    };
    // A bin count of 0 stands with limits of 0 for columns without a fixed range. The 480 bins of
    // TotalPad are 8 sectors times 60 pads.
    for (const Attached& a :
         {Attached{"Energy", PF_VDOUBLE, 0, 0, 0}, Attached{"r", PF_VDOUBLE, 12.0, 50.0, 2000},
          Attached{"Sector", PF_VSHORT, 0, 8, 8}, Attached{"Pad", PF_VSHORT, 0, 60, 60},
          Attached{"TotalPad", PF_VSHORT, 0, 480, 480}, Attached{"Drifttime", PF_VDOUBLE, 0, 0, 0}}) {
        const auto it = decoder.event.find(a.name);
        ASSERT_NE(it, decoder.event.end()) << a.name;
        EXPECT_EQ(it->second.type, a.type) << a.name;
        EXPECT_NE(it->second.data, nullptr) << a.name;
        EXPECT_EQ(it->second.binning.lower, a.lower) << a.name;
        EXPECT_EQ(it->second.binning.upper, a.upper) << a.name;
        EXPECT_EQ(it->second.binning.bins, a.bins) << a.name;
    }
    EXPECT_TRUE(sectors().empty());  // no hit processed
    EXPECT_TRUE(driftTimes().empty());
}

TEST_F(VFConverterTest, NewEventObjectIsBoundWhenFirstSeen) {
    decoder.add(Hit{0, 500, 0, 1000});
    send();
    // A second event object with its own columns. Handling it with the binding made for the first
    // one would read the old hit and leave this event without output columns.
    DecoderEvent other;
    other.add(Hit{47, 900, 0, 1000});
    other.add(Hit{48, 900, 0, 1000});
    stdoutOf([&] { converter->analyze(&other.event); });
    ASSERT_EQ(sink.deliveries.size(), 2u);
    EXPECT_EQ(sink.deliveries[1].event, &other.event);
    EXPECT_EQ(column<short>(other.event, "Pad", PF_VSHORT), (std::vector<short>{59, 59}));
    EXPECT_EQ(column<short>(other.event, "Sector", PF_VSHORT), (std::vector<short>{0, 1}));
}

TEST_F(VFConverterTest, ReceiverConnectedAfterEventsGetsTheEventOnceAsSetupPass) {
    RecordingSink before("before");
    converter->AddReceiver("fevent", &before, "in");
    EXPECT_TRUE(before.deliveries.empty());  // no event held yet

    decoder.add(Hit{0, 500, 0, 1000});
    send();
    // Taken before the late connection, so that the comparison below shows whether connecting went
    // through the normal send to all receivers.
    const unsigned long long sends = converter->GetOutputs()[0].sendCount;
    RecordingSink late("late");
    converter->AddReceiver("fevent", &late, "in");
    ASSERT_EQ(late.deliveries.size(), 1u);
    EXPECT_EQ(late.deliveries[0].event, &decoder.event);
    EXPECT_TRUE(late.deliveries[0].setupPass);
    EXPECT_EQ(late.deliveries[0].input, 1);
    // The set-up flag is raised just for the late delivery and must be down again afterwards, or
    // the next pass of this event would be taken for a set-up pass.
    EXPECT_FALSE(decoder.event.setupPass);
    // Delivered directly to the new receiver, not sent to all of them.
    EXPECT_EQ(converter->GetOutputs()[0].sendCount, sends);
    EXPECT_EQ(sink.deliveries.size(), 1u);

    // A connection the base refuses delivers nothing.
    RecordingSink refused("refused");
    testing::internal::CaptureStderr();
    converter->AddReceiver(0, &refused, 5);
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(refused.deliveries.empty());
}

TEST_F(VFConverterTest, NewMapTakesEffectWithTheNextEvent) {
    decoder.add(Hit{0, 500, 0, 1000});
    send();
    EXPECT_EQ(pads(), (std::vector<short>{16}));
    set(&ZephorFromVF::setMap, std::vector<std::string>{"3UE"});
    // No set-up pass is needed between setting the map and sending, unlike for soft_vals. Channel
    // 0 moves from pad 16 of sector 0 to pad 15 of sector 3, and the total pad is 3 * 60 + 15 =
    // 195.
    send();
    EXPECT_EQ(sectors(), (std::vector<short>{3}));
    EXPECT_EQ(pads(), (std::vector<short>{15}));
    EXPECT_EQ(totalPads(), (std::vector<short>{195}));
}

// One choice of soft_vals with the energies and delays expected for the two hits that the test
// adds.
struct SoftValuesCase {
    short softValues;
    bool withoutPedestals;  // the decoder sends no pedestal columns at all
    std::vector<double> energy;
    std::vector<double> delay;  // microseconds before the reference
};

void PrintTo(const SoftValuesCase& c, std::ostream* os) {
    *os << "soft_vals " << c.softValues << (c.withoutPedestals ? " without pedestals" : "");
}

class VFSoftValuesTest : public VFConverterTest, public ::testing::WithParamInterface<SoftValuesCase> {};

TEST_P(VFSoftValuesTest, ReadsTheSelectedColumns) {
    const SoftValuesCase& c = GetParam();
    set(&ZephorFromVF::setSoft, c.softValues);
    // The two extra arguments are the times for settings 1 and 2, chosen so that each setting
    // gives a different delay. The pairs are 1000 and 1100 for firmware, 1000 and 1200 for setting
    // 1, and 1000 and 1300 for setting 2, hence 2.5, 5.0 and 7.5 microseconds.
    decoder.add(Hit{0, 500, 20.0f, 1000}, 1000, 1000);
    decoder.add(Hit{1, 600, 30.0f, 1100}, 1200, 1300);
    if (c.withoutPedestals) {
        decoder.event.erase("Pedestal");
        decoder.event.erase("WFPed");
    }
    EXPECT_EQ(send(), "");
    ASSERT_EQ(sink.deliveries.size(), 1u);
    ASSERT_EQ(energies().size(), 2u);
    ASSERT_EQ(driftTimes().size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(energies()[i], c.energy[i], 1e-9) << i;
        EXPECT_NEAR(driftTimes()[i], longestDrift() - c.delay[i], 1e-6) << i;
    }
}

// Setting 2 expects the same energies with and without the pedestal columns, so it must neither
// subtract them nor insist on their presence. The out-of-range setting 5 expects the same numbers
// as 0, which makes the firmware values the fallback.
INSTANTIATE_TEST_SUITE_P(Kinds, VFSoftValuesTest,
                         ::testing::Values(SoftValuesCase{0, false, {0.480, 0.570}, {2.5, 0.0}},
                                           SoftValuesCase{1, false, {0.579, 0.669}, {5.0, 0.0}},
                                           SoftValuesCase{2, false, {0.700, 0.800}, {7.5, 0.0}},
                                           SoftValuesCase{2, true, {0.700, 0.800}, {7.5, 0.0}},
                                           SoftValuesCase{5, false, {0.480, 0.570}, {2.5, 0.0}}));

TEST_F(VFConverterTest, ChangedSoftValuesTakeEffectAtTheNextBinding) {
    decoder.add(Hit{0, 500, 20.0f, 1000});
    send();
    set(&ZephorFromVF::setSoft, short{2});
    send();
    ASSERT_EQ(energies().size(), 1u);
    EXPECT_NEAR(energies()[0], 0.480, 1e-9);  // still the firmware values
    // The set-up pass binds the columns again and thereby picks up the new setting. Until then the
    // converter reads the columns chosen at the previous binding.
    sendSetupPass();
    send();
    EXPECT_NEAR(energies()[0], 0.700, 1e-9);
}

// Describes one way to break the decoder's event and how to undo it. Both functions act on the
// same decoder, so repair must restore exactly what spoil changed for the final checks to hold.
struct BadInputCase {
    const char* what;
    std::function<void(DecoderEvent&)> spoil;
    std::function<void(DecoderEvent&)> repair;
    std::string message;
    bool atBinding;  // found when the event object is bound, not per event
};

void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.what; }

class VFBadInputTest : public VFConverterTest, public ::testing::WithParamInterface<BadInputCase> {};

// A broken input is reported once per event, nothing is sent, and the converter works
// again once the event object is bound anew.
TEST_P(VFBadInputTest, ReportsAndSendsNothing) {
    const BadInputCase& c = GetParam();
    decoder.add(Hit{0, 500, 0, 1000});
    decoder.add(Hit{1, 500, 0, 1040});
    c.spoil(decoder);
    EXPECT_EQ(send(), "vf: " + c.message + "\n");
    // Sending twice shows that a failed binding is tried again for the next event, not remembered
    // as done.
    EXPECT_EQ(send(), "vf: " + c.message + "\n");
    // A set-up pass carries no data: only a binding problem stops it.
    EXPECT_EQ(sendSetupPass(), c.atBinding ? "vf: " + c.message + "\n" : "");
    EXPECT_EQ(sink.deliveries.size(), c.atBinding ? 0u : 1u);
    // Drops a set-up delivery from the spoiled phase, so that the count of 2 below covers just the
    // set-up pass and the event after the repair.
    sink.deliveries.clear();
    // Looking up a missing key with operator[] would add an empty entry to the map. The count
    // would then be 2 in the "missing" case too.
    EXPECT_EQ(decoder.event.count("Pulseheight") + decoder.event.count("Time"),
              c.what == std::string("missing") ? 1u : 2u)
        << "a missing column must not be inserted";

    c.repair(decoder);
    // The set-up pass comes first because a repaired column has to be bound before data can be
    // read through it.
    EXPECT_EQ(sendSetupPass(), "");
    EXPECT_EQ(send(), "");
    ASSERT_EQ(sink.deliveries.size(), 2u);
    EXPECT_EQ(sectors(), (std::vector<short>{0, 0}));
    ASSERT_EQ(driftTimes().size(), 2u);
    EXPECT_NEAR(driftTimes()[0], longestDrift() - 1.0, 1e-6);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, VFBadInputTest,
    ::testing::Values(
        BadInputCase{"missing", [](DecoderEvent& d) { d.event.erase("Pulseheight"); },
                     [](DecoderEvent& d) {
                         d.event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &d.height);
                     },
                     "event has no property \"Pulseheight\"", true},
        BadInputCase{
            "wrongType", [](DecoderEvent& d) { d.event["Time"].type = PF_VSHORT; },
            [](DecoderEvent& d) { d.event["Time"].type = PF_VULONG; },
            "property \"Time\" has type 20 (vector<short>), expected 22 (vector<unsigned long long>)", true},
        BadInputCase{"noData", [](DecoderEvent& d) { d.event["Pedestal"].data = nullptr; },
                     [](DecoderEvent& d) { d.event["Pedestal"].data = &d.pedestal; },
                     "property \"Pedestal\" holds no data", true},
        BadInputCase{"channelNoData", [](DecoderEvent& d) { d.event["Channel"].data = nullptr; },
                     [](DecoderEvent& d) { d.event["Channel"].data = &d.channel; },
                     "property \"Channel\" holds no data", true},
        BadInputCase{"unequalLength", [](DecoderEvent& d) { d.time.pop_back(); },
                     [](DecoderEvent& d) { d.time.push_back(1040); },
                     "property \"Time\" has 1 entries but \"Channel\" has 2", false},
        BadInputCase{"unequalPedestals", [](DecoderEvent& d) { d.pedestal.push_back(1.0f); },
                     [](DecoderEvent& d) { d.pedestal.pop_back(); },
                     "property \"Pedestal\" has 3 entries but \"Channel\" has 2", false}),
    [](const ::testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.what); });

TEST_F(VFConverterTest, NullEventIsReported) {
    EXPECT_EQ(stdoutOf([&] { converter->analyze(nullptr); }), "vf: received no event\n");
    EXPECT_TRUE(sink.deliveries.empty());
}

}  // namespace

namespace {

// The way back from radii to time stamps, as a simulation takes it, gives the radii again
// to within the 25 ns of one time-stamp unit.
TEST_F(VFConverterTest, TimeStampsMadeFromRadiiConvertBackToThem) {
    const GasModel& model = converter->GetGasModel();
    // Large enough that subtracting the ticks from this unsigned value cannot wrap below zero for
    // the delays used here.
    const unsigned long long reference = 5000000;
    const std::vector<double> wanted{49.5, 40.0, 30.0, 20.0, 12.5};
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        const double drift = model.DriftTimeAtRadius(wanted[k], GasModel::Readout::VF48);
        // Converting a NaN or infinity to an integer below would be undefined, so the test stops
        // here first.
        ASSERT_TRUE(std::isfinite(drift)) << wanted[k];
        const double ticks = std::round(model.DelayForDriftTime(drift) * GasModel::kVF48TickRate);
        decoder.add(Hit{channelOf(static_cast<int>(k), 20), 500, 0,
                        reference - static_cast<unsigned long long>(ticks)});
    }
    // Without this hit the latest chamber hit would be the reference and be given the longest
    // drift time, whatever its radius. It also adds a row, hence the size of one more than the
    // wanted radii.
    decoder.add(Hit{580, 900, 0, reference});  // the BGO hit fixes the reference
    send();
    ASSERT_EQ(radii().size(), wanted.size() + 1);
    for (std::size_t k = 0; k < wanted.size(); ++k) {
        EXPECT_NEAR(radii()[k], wanted[k], 0.3) << k;
        // Rounding to whole ticks moves a time by at most half a tick, which is 0.5 / 40 = 0.0125
        // microseconds.
        EXPECT_NEAR(driftTimes()[k], model.DriftTimeAtRadius(wanted[k], GasModel::Readout::VF48), 0.5 / 40.0)
            << k;
    }
}

}  // namespace
