// ZephorSim as a source: its raw forms read back by the converters, its truth, its set-up and
// its inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

#include "SimTestSupport.h"
#include "ZephorFromUKM.h"
#include "ZephorFromVF.h"
#include "ZephorSim.h"

namespace {

// Each round-trip test draws this many random events for each gas setting.
constexpr int kEvents = 200;
// Rounding to the nearest 0.001 moves an energy by at most half a unit, 0.0005, and the extra 1e-6
// absorbs floating-point noise. An energy of 5.1234 that comes back as 5.123 is off by 0.0004 and
// passes.
constexpr double kEnergyRounding = 0.0005 + 1e-6;  // energies travel in units of 0.001

// Half a time-stamp tick times the steepness of the radius curve at that drift time: the radius
// error that rounding a time stamp to whole ticks can cause.
double RadiusQuantum(const GasModel& gas, double driftTime, GasModel::Readout readout,
                     double ticksPerMicrosecond) {
    // The steepness is a central difference: the curve is read one small step before and one after
    // the drift time, and the distance between the two radii is divided by both steps together.
    constexpr double kStep = 1e-4;
    const double steepness =
        std::fabs(gas.Radius(driftTime + kStep, readout) - gas.Radius(driftTime - kStep, readout)) /
        (2 * kStep);
    // With 10 ticks per microsecond and a steepness of 20 mm per microsecond, half a tick is 0.05
    // microseconds and the bound is 1.01 mm. The factor 1.01 leaves room for the bend of the curve
    // within the half tick, and 1e-9 keeps the bound above zero where the curve is flat.
    return 0.5 / ticksPerMicrosecond * steepness * 1.01 + 1e-9;
}

// The same configuration for the simulation and the converter.
struct GasSetting {
    // Becomes the last part of the test's name, so it must be unique in the list and hold only
    // letters, digits and underscores.
    const char* name;
    // Takes the base class and sets inputs by name, so the same function can act on the simulation
    // and on either converter.
    std::function<void(PFBase&)> apply;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// GasSetting. Without it a failing case would be printed as raw bytes.
void PrintTo(const GasSetting& c, std::ostream* os) { *os << c.name; }

// The plugin receives the address of this function's own parameter, which is gone once the call
// returns. It therefore suits only inputs that take over the value during the call.
void SetFloat(PFBase& plugin, const char* input, float value) { plugin.SetInput(input, &value); }

// The round trips demand one reading for each true hit, so every setting listed here must give
// drift times for all the radii that tracks reach. This is why IsoB comes with a higher field: at
// the default field it leaves hits out, as the ZephorSimGas test shows.
const GasSetting kGasSettings[] = {
    {"Default", [](PFBase&) {}},
    {"HigherField",
     [](PFBase& p) {
         SetFloat(p, "hv", 1600.0f);
         SetFloat(p, "press", 450.0f);
     }},
    {"IsoBAtHigherField",
     [](PFBase& p) {
         std::string isoB = "IsoB";
         p.SetInput("gas", &isoB);
         SetFloat(p, "hv", 2000.0f);
     }},
    {"DividerThenPressure",
     [](PFBase& p) {
         std::vector<float> r6r7{1.5f, 1.2f};
         p.SetInput("R6R7", &r6r7);
         SetFloat(p, "press", 550.0f);
     }},
};

// Adds nothing to the GoogleTest base. It exists so that the test body can be instantiated once
// per gas setting.
class VF48RoundTrip : public testing::TestWithParam<GasSetting> {};

// The simulation's raw output feeds the converter and the converter's output feeds the probe. One
// SendNextEvent call therefore carries an event through the whole chain, and probe.last can be
// compared with sim.Hits() right after it returns.
TEST_P(VF48RoundTrip, ZephorFromVFReadsBackTheTrueHits) {
    ZephorSim sim("sim");
    ZephorFromVF converter("vf48");
    EventProbe probe;
    sim.Init();
    converter.Init();
    // Both plugins get the setting after Init and before Start. If only one of them had it, the
    // converter would turn drift times into radii with another curve than the one that produced
    // them.
    GetParam().apply(sim);
    GetParam().apply(converter);
    // A share above zero lets some tracks pass into a neighbouring sector, so the hits of one
    // track can lie in two sectors. The lookup key below has to include the sector for this
    // reason.
    double crossing = 0.3;
    sim.setCrossing(&crossing);
    sim.AddReceiver("vf48", &converter, "vf_fevent");
    converter.AddReceiver("fevent", &probe, "in");
    sim.Start();

    const GasModel& gas = sim.GetGasModel();
    // This is fatal because with different gas parameters all the radius comparisons below would
    // fail without saying why.
    ASSERT_EQ(gas.Parameters(), converter.GetGasModel().Parameters());
    double worst = 0.0;
    for (int event = 0; event < kEvents; ++event) {
        ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        FlowEvent& e = *probe.last;
        const auto& sector = Column<short>(e, "Sector", PF_VSHORT);
        const auto& pad = Column<short>(e, "Pad", PF_VSHORT);
        const auto& r = Column<double>(e, "r", PF_VDOUBLE);
        const auto& energy = Column<double>(e, "Energy", PF_VDOUBLE);
        const auto& drift = Column<double>(e, "Drifttime", PF_VDOUBLE);
        const auto& trueTrack = Column<short>(e, "true_track", PF_VSHORT);
        const auto& labels = Column<std::string>(e, "PointPart_s", PF_VSTRING);
        const auto& channel = Column<short>(e, "Channel", PF_VSHORT);
        const std::vector<SimHit>& hits = sim.Hits();
        // Every hit and the trigger on the BGO module, in readout order as a decoder gives them.
        ASSERT_EQ(sector.size(), hits.size() + 1);
        // The loop below uses one index for all these columns, so their lengths are checked with
        // fatal assertions before anything is read.
        ASSERT_EQ(channel.size(), sector.size());
        ASSERT_EQ(trueTrack.size(), sector.size());
        ASSERT_EQ(labels.size(), sector.size());
        // Readings come ordered by channel and not in the order of sim.Hits(), so they can't be
        // paired by index and are looked up by track, sector and pad instead.
        EXPECT_TRUE(std::is_sorted(channel.begin(), channel.end())) << "event " << event;
        // Each hit is the true hit its truth names: a track crosses a pad of a sector once.
        std::map<std::tuple<short, short, short>, const SimHit*> trueHits;
        // The map stores pointers into the simulation's own hit list, so it is rebuilt for each
        // event and not used after the next one is sent. Two hits with the same key would
        // overwrite one another, which the size check that follows would reveal.
        for (const SimHit& hit : hits) trueHits[{hit.track, hit.sector, hit.pad}] = &hit;
        ASSERT_EQ(trueHits.size(), hits.size());
        int triggers = 0;
        for (std::size_t i = 0; i < sector.size(); ++i) {
            // A negative track number marks a reading that no track caused. It has no true hit to
            // look up, so it is counted and skipped.
            if (trueTrack[i] < 0) {
                ++triggers;
                EXPECT_EQ(sector[i], 99);  // the BGO trigger
                EXPECT_EQ(labels[i], "trigger");
                continue;
            }
            const auto found = trueHits.find({trueTrack[i], sector[i], pad[i]});
            ASSERT_NE(found, trueHits.end()) << "event " << event << " hit " << i;
            const SimHit& hit = *found->second;
            // Removing the entry makes a second reading of the same hit fail at the lookup. The
            // reference taken above stays valid, because it refers to the simulation's hit and not
            // to the map entry.
            trueHits.erase(found);
            EXPECT_NEAR(energy[i], hit.energy, kEnergyRounding);
            const double quantum =
                RadiusQuantum(gas, drift[i], GasModel::Readout::VF48, GasModel::kVF48TickRate);
            EXPECT_NEAR(r[i], hit.r, quantum) << "event " << event << " hit " << i;
            worst = std::max(worst, std::fabs(r[i] - hit.r));
            EXPECT_EQ(labels[i], "track" + std::to_string(hit.track));
        }
        // The column holds one entry more than there are hits. With exactly one trigger and no hit
        // matched twice, every true hit must have been found.
        EXPECT_EQ(triggers, 1);
    }
    // Rounding to ticks does move radii, by less than a few tenths of a millimetre.
    EXPECT_GT(worst, 0.0);
    // The bound for a single hit grows with the steepness of the curve, so a fixed limit over all
    // events also catches a curve that became far too steep.
    EXPECT_LT(worst, 0.3);
}

INSTANTIATE_TEST_SUITE_P(Gas, VF48RoundTrip, testing::ValuesIn(kGasSettings),
                         [](const testing::TestParamInfo<GasSetting>& info) { return info.param.name; });

class UKMidasRoundTrip : public testing::TestWithParam<GasSetting> {};

// The chain is the same as for the VF48, but this converter keeps the order of the true hits, so
// readings and hits are compared index by index.
TEST_P(UKMidasRoundTrip, ZephorFromUKMReadsBackTheTrueHitsOfSectorsZeroAndFour) {
    ZephorSim sim("sim");
    ZephorFromUKM converter("ukm");
    EventProbe probe;
    sim.Init();
    converter.Init();
    GetParam().apply(sim);
    GetParam().apply(converter);
    // Tracks are confined to the two sectors that the UK MIDAS form reads out. A hit in another
    // sector would have no reading and the size check would fail.
    std::vector<short> sectors{0, 4};
    // The pair is the smallest and the largest number of tracks in an event.
    std::vector<short> tracks{1, 2};
    sim.setSectors(&sectors);
    sim.setTracks(&tracks);
    sim.AddReceiver("ukmidas", &converter, "ukm_fevent");
    converter.AddReceiver("fevent", &probe, "in");
    StdoutOf([&] { sim.Start(); });  // the converter prints the addresses it binds to

    const GasModel& gas = sim.GetGasModel();
    for (int event = 0; event < kEvents; ++event) {
        ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        FlowEvent& e = *probe.last;
        const auto& sector = Column<short>(e, "Sector", PF_VSHORT);
        const auto& pad = Column<short>(e, "Pad", PF_VSHORT);
        const auto& r = Column<double>(e, "r", PF_VDOUBLE);
        const auto& energy = Column<double>(e, "Energy", PF_VDOUBLE);
        const auto& drift = Column<double>(e, "Drifttime", PF_VDOUBLE);
        const auto& labels = Column<std::string>(e, "PointPart_s", PF_VSTRING);
        const std::vector<SimHit>& hits = sim.Hits();
        // Every hit, then the reference reading at the longest drift time.
        ASSERT_EQ(sector.size(), hits.size() + 1);
        // The loop runs over the hits and not over the readings, so it stops before the reference
        // reading, which is checked on its own below.
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(sector[i], hits[i].sector);
            EXPECT_EQ(pad[i], hits[i].pad);
            EXPECT_NEAR(energy[i], hits[i].energy, kEnergyRounding);
            const double quantum =
                RadiusQuantum(gas, drift[i], GasModel::Readout::UKMidas, GasModel::kUKMidasTickRate);
            EXPECT_NEAR(r[i], hits[i].r, quantum) << "event " << event << " hit " << i;
        }
        EXPECT_EQ(labels.back(), "reference");
        // The tolerance is far tighter than for the hits: the radius has to be that of the longest
        // drift time itself, with no allowance for a rounded time stamp.
        EXPECT_NEAR(r.back(), gas.Radius(gas.MaxDriftTime(), GasModel::Readout::UKMidas), 1e-9);
        // It lies alone: no hit of its sector within three pads, so the track finder drops it.
        for (const SimHit& hit : hits)
            if (hit.sector == sector.back()) {
                // A hit on pad 10 with the reference on pad 13 would fail here, while one on pad
                // 14 passes.
                EXPECT_GT(std::abs(hit.pad - pad.back()), 3) << "event " << event;
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Gas, UKMidasRoundTrip, testing::ValuesIn(kGasSettings),
                         [](const testing::TestParamInfo<GasSetting>& info) { return info.param.name; });

// This output carries radii and energies without any conversion to ticks or reading units, so the
// values are compared exactly. Events are requested straight after Init, without a call to Start.
TEST(ZephorSimHits, CarryTheTrueHitsAndTheirTruthUnchanged) {
    ZephorSim sim("sim");
    EventProbe probe;
    sim.Init();
    sim.AddReceiver("hits", &probe, "in");
    for (int event = 0; event < 20; ++event) {
        ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        FlowEvent& e = *probe.last;
        const std::vector<SimHit>& hits = sim.Hits();
        const auto& sector = Column<short>(e, "Sector", PF_VSHORT);
        const auto& pad = Column<short>(e, "Pad", PF_VSHORT);
        const auto& r = Column<double>(e, "r", PF_VDOUBLE);
        const auto& energy = Column<double>(e, "Energy", PF_VDOUBLE);
        const auto& trueTrack = Column<short>(e, "true_track", PF_VSHORT);
        ASSERT_EQ(sector.size(), hits.size());
        for (std::size_t i = 0; i < hits.size(); ++i) {
            EXPECT_EQ(sector[i], hits[i].sector);
            EXPECT_EQ(pad[i], hits[i].pad);
            EXPECT_EQ(r[i], hits[i].r);
            EXPECT_EQ(energy[i], hits[i].energy);
            EXPECT_EQ(trueTrack[i], hits[i].track);
        }
        // The true_ columns checked from here on hold one entry per track, unlike true_track
        // above, which holds one per hit. Their index therefore runs over sim.Tracks().
        const std::vector<TrueTrack>& tracks = sim.Tracks();
        const auto& z0 = Column<double>(e, "true_z0", PF_VDOUBLE);
        const auto& slope = Column<double>(e, "true_slope", PF_VDOUBLE);
        const auto& angle = Column<double>(e, "true_angle", PF_VDOUBLE);
        const auto& trueSector = Column<short>(e, "true_sector", PF_VSHORT);
        const auto& neighbour = Column<short>(e, "true_sector2", PF_VSHORT);
        const auto& pads = Column<short>(e, "true_pads", PF_VSHORT);
        ASSERT_EQ(z0.size(), tracks.size());
        ASSERT_EQ(pads.size(), tracks.size());
        for (std::size_t k = 0; k < tracks.size(); ++k) {
            EXPECT_EQ(z0[k], tracks[k].z0);
            EXPECT_EQ(slope[k], tracks[k].slope);
            EXPECT_EQ(angle[k], tracks[k].angle);
            EXPECT_EQ(trueSector[k], tracks[k].sector);
            EXPECT_EQ(neighbour[k], tracks[k].neighbour);
            EXPECT_EQ(pads[k], tracks[k].pads);
        }
    }
}

TEST(ZephorSimSending, SendsASetUpPassFirstAndFillsOnlyOutputsWithReceivers) {
    ZephorSim sim("sim");
    EventProbe probe;
    sim.Init();
    sim.AddReceiver("hits", &probe, "in");
    sim.Start();
    ASSERT_EQ(probe.setupPasses, 1);
    EXPECT_EQ(probe.events, 0);
    // The set-up pass already names the columns but carries no entries, so a receiver can learn
    // the layout before the first event.
    EXPECT_TRUE(Column<short>(*probe.last, "Sector", PF_VSHORT).empty());
    // The count is taken after Start, so whatever Start itself sends does not matter. If it stays
    // the same over the five events, the unconnected output was not sent.
    const auto sentBefore = sim.GetOutputs()[ZephorSim::kVF48].sendCount;
    for (int i = 0; i < 5; ++i) sim.SendNextEvent();
    EXPECT_EQ(probe.events, 5);
    EXPECT_EQ(sim.GetOutputs()[ZephorSim::kVF48].sendCount, sentBefore);

    // A receiver connected later gets the event object at once as a set-up pass.
    EventProbe late("late");
    sim.AddReceiver("hits", &late, "in");
    EXPECT_EQ(late.setupPasses, 1);
    // Both receivers are handed the same event object and not a copy for each.
    EXPECT_EQ(late.last, probe.last);
    sim.SendNextEvent();
    // The late probe counts from its connection on: it has seen one event, while the first probe
    // has seen six.
    EXPECT_EQ(late.events, 1);
}

// The run's event limit governs: a simulation left at its default has no end of its own.
TEST(ZephorSimSending, HasNoEndOfItsOwnByDefault) {
    ZephorSim sim("sim");
    EventProbe probe;
    sim.Init();
    // The value -1 says that the number of events is not known in advance.
    EXPECT_EQ(sim.KnownEventCount(), -1);
    sim.AddReceiver("hits", &probe, "in");
    sim.Start();
    for (int i = 0; i < 10001; ++i)
        ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent) << "event " << i;
}

// Start must rewind completely: the event counter, so that three more events can be sent, and the
// random numbers, so that they are the same three.
TEST(ZephorSimSending, StopsAfterItsEventCountAndStartsAgainFromTheSeed) {
    ZephorSim sim("sim");
    EventProbe probe;
    sim.Init();
    int events = 3;
    sim.setEvents(&events);
    EXPECT_EQ(sim.KnownEventCount(), 3);
    sim.AddReceiver("hits", &probe, "in");
    sim.Start();
    std::vector<double> firstZ0;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        // The vertex of the first track serves as the fingerprint of an event, which relies on
        // each event having at least one track.
        firstZ0.push_back(sim.Tracks()[0].z0);
    }
    EXPECT_EQ(sim.SendNextEvent(), EventSource::Status::Exhausted);
    // The call that reported the end must not have sent anything to the receiver.
    EXPECT_EQ(probe.events, 3);
    sim.Start();
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        EXPECT_EQ(sim.Tracks()[0].z0, firstZ0[static_cast<std::size_t>(i)]);
    }
    // Zero is accepted and means no limit. It is reported as -1, just like the default, and not as
    // a run of zero events.
    events = 0;
    sim.setEvents(&events);
    EXPECT_EQ(sim.KnownEventCount(), -1);
}

// Each call of hitsOf builds a new simulation, so equal results can only come from the seed and
// not from state left over by an earlier run.
TEST(ZephorSimSending, GivesTheSameEventsForTheSameSeedAndOthersForAnother) {
    auto hitsOf = [](int seed) {
        ZephorSim sim("sim");
        EventProbe probe;
        sim.Init();
        sim.setSeed(&seed);
        sim.AddReceiver("hits", &probe, "in");
        sim.Start();
        std::vector<double> radii;
        for (int i = 0; i < 10; ++i) {
            sim.SendNextEvent();
            // Radius, sector and energy are folded into one number so that a change in any of them
            // shows. A radius of 50 in sector 3 with an energy of 2.5 gives 3052.5.
            for (const SimHit& hit : sim.Hits()) radii.push_back(hit.r + 1000.0 * hit.sector + hit.energy);
        }
        return radii;
    };
    EXPECT_EQ(hitsOf(5), hitsOf(5));
    EXPECT_NE(hitsOf(5), hitsOf(6));
}

// An ionisation far beyond what a reading can hold gives the largest reading for every hit,
// never one that wrapped round to the pedestal or to zero.
class ZephorSimSaturation : public testing::TestWithParam<double> {};

// The probes are connected to the raw outputs directly, without a converter, so the test sees the
// stored readings themselves.
TEST_P(ZephorSimSaturation, ReadingsOfHugeEnergiesSaturate) {
    ZephorSim sim("sim");
    EventProbe vf48("vf48"), ukmidas("ukmidas");
    sim.Init();
    double dEdx = GetParam();
    StdoutOf([&] { sim.setDEdx(&dEdx); });
    // Makes sure the huge value was accepted. If it had been refused, the readings below would
    // belong to ordinary energies.
    ASSERT_EQ(sim.Settings().energyPerMm, dEdx);
    sim.AddReceiver("vf48", &vf48, "in");
    sim.AddReceiver("ukmidas", &ukmidas, "in");
    // Not every event has hits in the two sectors UK MIDAS reads out; enough of them do.
    std::size_t ukmidasReadings = 0;
    for (int event = 0; event < 20; ++event) {
        ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        // The last entries are the BGO trigger and the UK MIDAS reference reading.
        const auto& height = Column<short>(*vf48.last, "Pulseheight", PF_VSHORT);
        // At least one hit and the trigger. With fewer entries the loop below would check nothing.
        ASSERT_GE(height.size(), 2u);
        for (std::size_t i = 0; i + 1 < height.size(); ++i) EXPECT_EQ(height[i], 32767) << "hit " << i;
        // The column is declared as a vector of short although its elements are unsigned. Read as
        // signed, the largest reading 65535 would appear as -1.
        const auto& adc = Column<unsigned short>(*ukmidas.last, "ADCValue", PF_VSHORT);
        // The reference reading is there even when no hit is, so the subtraction below can't wrap
        // round.
        ASSERT_GE(adc.size(), 1u);
        for (std::size_t i = 0; i + 1 < adc.size(); ++i) EXPECT_EQ(adc[i], 65535) << "reading " << i;
        ukmidasReadings += adc.size() - 1;
    }
    EXPECT_GT(ukmidasReadings, 0u);
}

// A signed 64-bit integer ends near 9.2e18, so 1e19 lies just beyond it and 1e300 far beyond any
// integer type. The value 1e17 becomes 1e20 when counted in units of 0.001, so it passes the limit
// only after scaling.
INSTANTIATE_TEST_SUITE_P(DEdx, ZephorSimSaturation, testing::Values(1e17, 1e19, 1e300),
                         [](const testing::TestParamInfo<double>& info) {
                             // A test name can't hold the plus sign of a printed 1e+17, so the
                             // name is built from the exponent: 1e17 becomes OneE17.
                             return "OneE" + std::to_string(static_cast<int>(std::log10(info.param)));
                         });

// A refused value leaves the setting as it was and tells the host what the input expects; the
// host makes it a configuration error.
struct RefusalCase {
    const char* name;
    // Takes the simulation itself and not the plugin base, because the cases call its typed
    // setters.
    std::function<void(ZephorSim&)> set;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ZephorSimRefusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(ZephorSimRefusal, KeepsThePreviousValueAndSaysWhatItExpects) {
    ZephorSim sim("sim");
    sim.Init();
    // This has to be a copy. A reference would follow any change and the comparisons below would
    // compare the settings with themselves.
    const TrackSettings before = sim.Settings();
    const long long countBefore = sim.KnownEventCount();
    // Shows that no refusal is pending after Init, so the one found below must come from the
    // setter under test.
    EXPECT_EQ(sim.TakeRefusal(), "");
    const std::string out = StdoutOf([&] { GetParam().set(sim); });
    // The refusal is reported through TakeRefusal alone and nothing is printed.
    EXPECT_EQ(out, "");
    EXPECT_NE(sim.TakeRefusal(), "");
    EXPECT_EQ(sim.TakeRefusal(), "") << "taking the refusal clears it";
    const TrackSettings& after = sim.Settings();
    EXPECT_EQ(after.minTracks, before.minTracks);
    EXPECT_EQ(after.maxTracks, before.maxTracks);
    EXPECT_EQ(after.minAngle, before.minAngle);
    EXPECT_EQ(after.maxAngle, before.maxAngle);
    // Had a vertex that is not a number been stored, this comparison would fail too, since such a
    // value is unequal to everything.
    EXPECT_EQ(after.minVertex, before.minVertex);
    EXPECT_EQ(after.maxVertex, before.maxVertex);
    EXPECT_EQ(after.crossingShare, before.crossingShare);
    EXPECT_EQ(after.backwardShare, before.backwardShare);
    EXPECT_EQ(after.energyPerMm, before.energyPerMm);
    EXPECT_EQ(after.allowedSectors, before.allowedSectors);
    // The event count is not part of TrackSettings, so the case with negative events depends on
    // this line.
    EXPECT_EQ(sim.KnownEventCount(), countBefore);
}

// Binds a setter to a value. The lambda is mutable because the setters take a pointer to
// non-const, and it passes the address of its own copy, which lives as long as the returned
// function. The type is deduced from both arguments, so a value of another type than the setter
// expects does not compile.
template <class T>
std::function<void(ZephorSim&)> Setting(void (ZephorSim::*setter)(T*), T value) {
    return [setter, value](ZephorSim& sim) mutable { (sim.*setter)(&value); };
}

// The cases sit at or just past the limits: both 0 and 90 degrees are refused as angles, sector 8
// is refused where sector 7 exists, and a range must come as two numbers in rising order.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ZephorSimRefusal,
    testing::Values(
        RefusalCase{"NegativeEvents", Setting(&ZephorSim::setEvents, -1)},
        RefusalCase{"TracksReversed", Setting(&ZephorSim::setTracks, std::vector<short>{3, 1})},
        RefusalCase{"TracksOneNumber", Setting(&ZephorSim::setTracks, std::vector<short>{2})},
        RefusalCase{"TracksTooMany", Setting(&ZephorSim::setTracks, std::vector<short>{1, 1000})},
        RefusalCase{"AngleZero", Setting(&ZephorSim::setAngle, std::vector<double>{0.0, 30.0})},
        RefusalCase{"AngleRight", Setting(&ZephorSim::setAngle, std::vector<double>{30.0, 90.0})},
        RefusalCase{"AngleReversed", Setting(&ZephorSim::setAngle, std::vector<double>{50.0, 30.0})},
        RefusalCase{"VertexReversed", Setting(&ZephorSim::setVertex, std::vector<double>{5.0, -5.0})},
        RefusalCase{"VertexNotANumber",
                    Setting(&ZephorSim::setVertex, std::vector<double>{std::nan(""), 5.0})},
        RefusalCase{"CrossingAboveOne", Setting(&ZephorSim::setCrossing, 1.5)},
        RefusalCase{"BackwardNegative", Setting(&ZephorSim::setBackward, -0.1)},
        RefusalCase{"SectorEight", Setting(&ZephorSim::setSectors, std::vector<short>{0, 8})},
        RefusalCase{"NoSector", Setting(&ZephorSim::setSectors, std::vector<short>{})},
        RefusalCase{"NoIonisation", Setting(&ZephorSim::setDEdx, 0.0)}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

// Compares the number of true hits with the number of readings that were sent. The difference must
// be exactly the number that Stop reports.
TEST(ZephorSimGas, LeavesOutHitsAtRadiiTheGasModelCannotReachAndSaysSo) {
    ZephorSim sim("sim");
    ZephorFromVF converter("vf48");
    EventProbe probe;
    sim.Init();
    std::string isoB = "IsoB";
    sim.setGas(&isoB);  // at the default field IsoB reaches only radii close to the cathode
    sim.AddReceiver("vf48", &probe, "in");
    const std::string start = StdoutOf([&] { sim.Start(); });
    EXPECT_NE(
        start.find("sim: at this gas state the drift-gas model gives drift times only for radii from 12 to "),
        std::string::npos)
        << start;
    std::size_t sent = 0, made = 0;
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
        made += sim.Hits().size();
        sent += Column<short>(*probe.last, "Channel", PF_VSHORT).size() - 1;  // without the trigger
    }
    // Ensures that at least one hit was left out, so that the message expected below has something
    // to count.
    EXPECT_LT(sent, made);
    const std::string stop = StdoutOf([&] { sim.Stop(); });
    EXPECT_NE(stop.find("sim: " + std::to_string(made - sent) +
                        " hits had no drift time at this gas state and were left out of \"vf48\""),
              std::string::npos)
        << stop;
}

TEST(ZephorSimMapping, SaysWhenTheMapLacksATriggerAndCountsPadsWithoutAChannel) {
    ZephorSim sim("sim");
    EventProbe probe;
    sim.Init();
    // Sector 0 only, upstream inner and downstream blocks: its upstream end pads (0-15) have no channel.
    std::vector<std::string> modules{"0UI0DI0DE"};
    StdoutOf([&] { sim.setMap(&modules); });
    std::vector<short> sectors{0};
    // The same number twice asks for exactly one track in each event.
    std::vector<short> tracks{1, 1};
    // Vertices this far upstream, together with the angles below, put the hits on the end pads
    // that the map above leaves without a channel.
    std::vector<double> vertex{-118.0, -110.0};
    std::vector<double> angle{45.0, 60.0};  // hits on pads 1 to 14
    sim.setSectors(&sectors);
    sim.setTracks(&tracks);
    sim.setVertex(&vertex);
    sim.setAngle(&angle);
    sim.AddReceiver("vf48", &probe, "in");
    const std::string start = StdoutOf([&] { sim.Start(); });
    EXPECT_NE(start.find("sim: the channel map has no BGO module"), std::string::npos) << start;
    for (int i = 0; i < 5; ++i) sim.SendNextEvent();
    const auto& channels = Column<short>(*probe.last, "Channel", PF_VSHORT);
    for (short channel : channels) EXPECT_LT(channel, 48);  // no trigger channel either
    const std::string stop = StdoutOf([&] { sim.Stop(); });
    EXPECT_NE(stop.find("hits lay on pads without a channel in the VF48 map"), std::string::npos) << stop;
}

}  // namespace

// Any block of a run's events, as a shard of the run draws it, holds the events of the whole run at
// their places, with their numbers.
TEST(ZephorSimShards, ABlockHoldsTheEventsOfTheWholeRunAtTheirPlaces) {
    struct Drawn {
        unsigned long long number;
        std::vector<double> z0;
        std::vector<double> radii;
        // Exact equality is intended: a block must reproduce the same doubles as the whole run and
        // not merely close ones.
        bool operator==(const Drawn& o) const { return number == o.number && z0 == o.z0 && radii == o.radii; }
    };
    // Draws a run of ten events and returns what was sent. A negative first selects no block, so
    // the whole run is drawn.
    auto draw = [](long long first, long long count) {
        ZephorSim sim("sim");
        EventProbe probe;
        sim.Init();
        int events = 10;
        sim.setEvents(&events);
        std::string error;
        EXPECT_EQ(sim.CountEvents(0, error), 10);
        // The first argument is a limit: 4 cuts the ten events to four, while 0 above means no
        // limit.
        EXPECT_EQ(sim.CountEvents(4, error), 4);
        if (first >= 0) {
            EXPECT_TRUE(sim.SelectEvents(first, count, error)) << error;
        }
        sim.AddReceiver("hits", &probe, "in");
        sim.Start();
        std::vector<Drawn> drawn;
        // The loop ends on any status other than Sent, so callers check the number of events to
        // notice a run that broke off.
        while (sim.SendNextEvent() == EventSource::Status::Sent) {
            Drawn d{Column<unsigned long long>(*probe.last, "event", PF_VULONG).at(0), {}, {}};
            for (const TrueTrack& track : sim.Tracks()) d.z0.push_back(track.z0);
            for (const SimHit& hit : sim.Hits()) d.radii.push_back(hit.r);
            drawn.push_back(d);
        }
        return drawn;
    };
    const std::vector<Drawn> whole = draw(-1, 0);
    ASSERT_EQ(whole.size(), 10u);
    EXPECT_EQ(whole.front().number, 1u);
    EXPECT_EQ(whole.back().number, 10u);
    // If neighbouring events were alike, the comparison below could pass with a block taken from
    // the wrong place.
    EXPECT_FALSE(whole[3] == whole[4]);

    // The first index counts from zero and event numbers from one, so the block starting at 4 with
    // three events holds the numbers 5, 6 and 7.
    const std::vector<Drawn> block = draw(4, 3);
    ASSERT_EQ(block.size(), 3u);
    for (std::size_t k = 0; k < block.size(); ++k) EXPECT_TRUE(block[k] == whole[4 + k]) << "event " << 5 + k;
    // An empty block at the very end of the run is valid and sends nothing. A count of zero does
    // not mean the rest of the run here.
    EXPECT_TRUE(draw(10, 0).empty());

    ZephorSim sim("sim");
    int events = 10;
    sim.setEvents(&events);
    std::string error;
    EXPECT_FALSE(sim.SelectEvents(8, 5, error));  // past the run's 10 events
    EXPECT_NE(error.find("outside the run"), std::string::npos) << error;
}

// Known answers: the numbers of an event's own stream and the true tracks of the first event of
// seed 1, the same with every compiler and library. A change here changes every simulated run.
TEST(ZephorSimKnownAnswers, TheStreamsOfEventsAndTheFirstEventOfSeedOne) {
    struct StreamCase {
        std::uint64_t seed, event;
        std::vector<std::uint64_t> first;
    };
    // The second and third cases change one argument each against the first, so both the seed and
    // the event index are shown to shape the stream. The index counts from zero.
    const StreamCase streams[] = {
        {1, 0, {0xee127fe613436e33ULL, 0xd6dad8d34a1874eaULL, 0x2a52c16cec1116a9ULL}},
        {1, 1, {0x5b7beee37a9400ddULL}},
        {2, 0, {0xf028fb61c02c0fe6ULL}},
    };
    for (const StreamCase& c : streams) {
        SimRandom random;
        random.SeedEvent(c.seed, c.event);
        for (std::uint64_t expected : c.first)
            EXPECT_EQ(random.Next(), expected) << "seed " << c.seed << ", event " << c.event;
    }

    struct Truth {
        double z0, slope, angle;
        short sector, pads;
    };
    // The slope is the tangent of the angle given in degrees: about 50.27 degrees gives 1.203.
    const Truth expected[] = {
        {-40.160970028802694, 1.2031432387748242, 50.26812409077448, 3, 8},
        {46.558278439741144, 0.8773633768644437, 41.26252864974988, 6, 11},
        {51.591673777700365, 0.4760928254000422, 25.458784102735713, 7, 11},
        {-27.255229437773558, 0.9567917630257537, 43.735048140508, 4, 10},
    };
    ZephorSim sim("sim");
    sim.Init();
    int seed = 1;
    sim.setSeed(&seed);
    // Start comes after setSeed so that the first event is drawn from seed 1.
    sim.Start();
    ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
    ASSERT_EQ(sim.Tracks().size(), std::size(expected));
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        const TrueTrack& track = sim.Tracks()[k];
        // EXPECT_DOUBLE_EQ accepts a difference of up to four units in the last place, so the
        // final rounding of a result may vary a little.
        EXPECT_DOUBLE_EQ(track.z0, expected[k].z0) << "track " << k;
        EXPECT_DOUBLE_EQ(track.slope, expected[k].slope) << "track " << k;
        EXPECT_DOUBLE_EQ(track.angle, expected[k].angle) << "track " << k;
        EXPECT_EQ(track.sector, expected[k].sector) << "track " << k;
        // None of the four tracks crosses into a neighbouring sector, which is stored as -1.
        EXPECT_EQ(track.neighbour, -1) << "track " << k;
        EXPECT_EQ(track.pads, expected[k].pads) << "track " << k;
    }
}
