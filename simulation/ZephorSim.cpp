/*
 * Simulates events one at a time: draws true tracks, turns them into hits, and writes those hits
 * in up to three forms, each with its truth beside it. prepare() comes first; it clears the
 * counters, builds the drift-time tables, attaches the columns and sends the set-up passes.
 * SendNextEvent() then fills the shared list of hits, from which the fill method of each output in
 * use makes its own columns. The columns are members attached by address and refilled in place, so
 * receivers can keep their pointers. Changed gas settings only mark the tables as stale; the next
 * event rebuilds them.
 */
#include "ZephorSim.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <sstream>

#include "GasInputs.h"
#include "UKMidasMap.h"

namespace {

// Digitiser and trigger constants of the raw forms.
constexpr double kEnergyPerUnit = 0.001;  // both converters: energy = units x 0.001
constexpr float kPedestal = 100.0f;       // VF48 pedestal of every simulated channel
// Largest value of a short; higher pulses are cut to it instead of wrapping to negative numbers.
constexpr short kMaxPulseHeight = 32767;
constexpr short kBgoPulseHeight = 1100;                    // the trigger's BGO pulse, pedestal included
// Hits are stamped earlier than their trigger, so the first trigger needs room before it: 1000000
// ticks at 40 per microsecond are 25 ms. Starting at 0 would make the unsigned subtraction in
// fillVF48() wrap round.
constexpr unsigned long long kFirstReference = 1000000;    // VF48 ticks of the first event's trigger
constexpr unsigned long long kTicksBetweenEvents = 40000;  // 1 ms at 40 ticks per microsecond
constexpr unsigned short kMaxUKMidasValue = 65535;
// The latest TDC value of a UK MIDAS event is its longest drift time; the largest value leaves
// room for every drift time the tables know (at most about 45 microseconds, 56 700 units).
constexpr unsigned short kTdcReference = kMaxUKMidasValue;
constexpr unsigned short kReferenceAdcValue = 100;
constexpr short kNoTrack = -1;
constexpr short kNoNeighbour = -1;
constexpr std::size_t kBitsPerWord = 64;  // channels per word of ZephorSim::channelsInUse

// The sectors the UK MIDAS map reads.
constexpr short kUKMidasSectors[2] = {0, 4};

// Index into the occupied pads kept for the UK MIDAS form: sector 0 gives 0, sector 4 gives 1, and
// others give -1.
int ukMidasSectorIndex(short sector) {
    if (sector == kUKMidasSectors[0]) return 0;
    if (sector == kUKMidasSectors[1]) return 1;
    return -1;
}

const char* const kTriggerLabel = "trigger";
const char* const kReferenceLabel = "reference";
const char* const kOutputNames[] = {"vf48", "ukmidas", "hits"};

// Nearest whole number of a value that is not negative, without a call into the maths library.
// Rounds to the nearest whole number. Values beyond what a long long holds (a huge dEdx) come
// out as its largest value instead of wrapping round, so that readings saturate.
long long nearest(double value) {
    constexpr double kLargest = 9.0e18;  // below 2^63, so the conversion stays defined
    // Written as a negation so that NaN lands here too and gives 0. A value of 1e30 comes out as
    // 9e18, which leaves the caller room to add a pedestal without overflow.
    if (!(value < kLargest)) return std::isnan(value) ? 0 : static_cast<long long>(kLargest);
    if (value < -kLargest) return -static_cast<long long>(kLargest);
    // The conversion cuts off the fraction: 2.4 becomes 2.9 and then 2, while 2.6 becomes 3.1 and
    // then 3.
    return static_cast<long long>(value + 0.5);
}

std::string rangeText(double low, double high) {
    std::ostringstream text;
    text << low << " to " << high;
    return text.str();
}

}  // namespace

// The label strings are kept and only their count goes to 0, so the next event can write into them
// without allocating again. Entries from labelCount on are left-overs of an earlier event.
void ZephorSim::HitTruth::clear() {
    track.clear();
    labelCount = 0;
}

void ZephorSim::HitTruth::add(short trackIndex, const std::string& label) {
    track.push_back(trackIndex);
    // Overwrites a left-over string while there is one and grows the list after that, which keeps
    // label number i beside track entry number i.
    if (labelCount < labels.size()) {
        setLabel(labels[labelCount], label);
    } else {
        labels.push_back(label);
    }
    ++labelCount;
}

ZephorSim::ZephorSim(const std::string& name)
    : PFBase(nullptr, "NoName"), triggerLabel(kTriggerLabel), referenceLabel(kReferenceLabel) {
    SetName(name);
    SetDescription(
        "Simulates chamber events with known true tracks (straight lines r = slope (z - z0) from a vertex on "
        "the beam axis) and sends them as raw VF48 digitiser events, UK MIDAS readings or hit columns, with "
        "truth columns true_z0, true_slope, true_angle, true_sector, true_sector2, true_pads (per track) and "
        "true_track, PointPart_s (per hit)");
    AddInput("events", &ZephorSim::setEvents, PF_INT,
             "number of events to simulate (default 0: no end of its own, the run's event limit governs)");
    AddInput(
        "seed", &ZephorSim::setSeed, PF_INT,
        "seed of the random numbers; the same seed gives the same events (default: the run's seed, else 1)");
    AddInput("tracks", &ZephorSim::setTracks, PF_VSHORT,
             "fewest and most true tracks per event, drawn uniformly (default [4, 4])");
    AddInput("angle", &ZephorSim::setAngle, PF_VDOUBLE,
             "smallest and largest absolute track angle atan(dr/dz) in degrees, inside 0 to 90 (default [20, "
             "70])");
    AddInput("backward", &ZephorSim::setBackward, PF_DOUBLE,
             "share of tracks running toward negative z, with a negative slope (default 0: the track finder "
             "sends events with such tracks on \"special\")");
    AddInput("vertex", &ZephorSim::setVertex, PF_VDOUBLE,
             "range of the vertex z0 on the beam axis in mm, drawn uniformly (default [-60, 60])");
    AddInput(
        "crossing", &ZephorSim::setCrossing, PF_DOUBLE,
        "share of tracks along a sector boundary that leave hits in both neighbouring sectors (default 0.2)");
    AddInput("sectors", &ZephorSim::setSectors, PF_VSHORT,
             "sectors that hold tracks (default all, 0 to 7; the UK MIDAS map reads only 0 and 4)");
    AddInput("separate", &ZephorSim::setSeparate, PF_SHORT,
             "1 (default): the tracks of one event keep to sectors of their own while free ones remain; "
             "0: every track's sector is drawn on its own");
    AddInput("dEdx", &ZephorSim::setDEdx, PF_DOUBLE,
             "ionisation energy per mm of track, in the converters' energy units (default 0.05)");
    AddInput("mapping", &ZephorSim::setMap, PF_VSTRING,
             "VF48 mapping strings, as given to ZephorFromVF (default: its built-in map)");
    AddInput("hv", &ZephorSim::setHV, PF_FLOAT,
             "Total high voltage in V, as given to the converter (default 1000)");
    AddInput("press", &ZephorSim::setP, PF_FLOAT,
             "ZEPHOR pressure in mbar, as given to the converter (default 500)");
    AddInput("gas", &ZephorSim::setGas, PF_STRING,
             "drift gas (HeCO2, IsoB), as given to the converter (default HeCO2)");
    AddInput("R6R7", &ZephorSim::setHVFrac, PF_VFLOAT,
             "R6 and R7 in MOhm, as given to the converter (default none: drift fraction 0.486)");
    AddOutput(
        "vf48", PF_EVENT,
        "decoded VF48 digitiser event (Channel, Pulseheight, Pedestal, Time and the soft-value columns) "
        "for ZephorFromVF, one BGO trigger hit included");
    AddOutput("ukmidas", PF_EVENT,
              "UK MIDAS readings (ADCChannel, ADCValue, TDCChannel, TDCValue) of sectors 0 and 4 for "
              "ZephorFromUKM, one reference reading at the longest drift time included");
    AddOutput("hits", PF_EVENT, "hit columns Sector, Pad, r, Energy as a converter attaches them");

    // A track's number is the index of its label here, and trackOfLabel() in TrackQuality.cpp
    // reads the number back from the same "track" prefix. The two spellings have to change
    // together.
    for (int k = 0; k < kMaxTracks; ++k) trackLabels.push_back("track" + std::to_string(k));
    // Fills the pad table from the built-in map, since setMap() may never be called.
    mapPads();
    tracks.reserve(kMaxTracks);
    std::cout << GetName() << " instantiated" << std::endl;
}

ZephorSim::~ZephorSim() { std::cout << GetName() << " deleted" << std::endl; }

// Depends on the event's place in the run alone, so a block of a divided run gets the same stamps
// as the whole run: index 2 gives 1000000 + 2 * 40000 = 1080000.
unsigned long long ZephorSim::ReferenceTime(long long index) {
    return kFirstReference + static_cast<unsigned long long>(index) * kTicksBetweenEvents;
}

void ZephorSim::Init() {
    gas_inputs::recompute(gas, GetName());
    gasChanged();
}

// The drift-time tables follow the gas state; a failure to express radii went with the old one.
void ZephorSim::gasChanged() {
    // Only marks the tables. The rebuilding waits for buildDriftTables(), so several gas settings
    // in a row cost one rebuild.
    tableBuilt.fill(false);
    failure.clear();
}

void ZephorSim::setEvents(int* count) {
    if (count == nullptr) return;
    if (*count < 0) return RefuseSetting("a number of events, 0 or more (0: no end)");
    eventLimit = *count;
}

void ZephorSim::setSeed(int* value) {
    if (value != nullptr) seed = *value;
}

void ZephorSim::setTracks(std::vector<short>* range) {
    if (range == nullptr) return;
    // The size is tested first, so the indexing after it is valid. Fewest may be 0, which allows
    // events without tracks. Most is bounded because trackLabels holds just kMaxTracks entries and
    // is indexed by track number.
    if (range->size() != 2 || (*range)[0] < 0 || (*range)[0] > (*range)[1] || (*range)[1] > kMaxTracks)
        return RefuseSetting("two numbers, fewest and most, with 0 <= fewest <= most <= " +
                             std::to_string(kMaxTracks));
    settings.minTracks = (*range)[0];
    settings.maxTracks = (*range)[1];
}

void ZephorSim::setAngle(std::vector<double>* range) {
    if (range == nullptr) return;
    constexpr double kRightAngle = 90.0;
    // The comparisons are negated so that NaN is refused as well. Both ends are excluded because a
    // track at 0 degrees has slope 0 and would not leave the axis, while at 90 degrees the slope
    // has no finite value.
    if (range->size() != 2 || !((*range)[0] > 0.0) || !((*range)[0] <= (*range)[1]) ||
        !((*range)[1] < kRightAngle))
        return RefuseSetting("two numbers, smallest and largest, with 0 < smallest <= largest < 90");
    settings.minAngle = (*range)[0];
    settings.maxAngle = (*range)[1];
}

void ZephorSim::setBackward(double* share) {
    if (share == nullptr) return;
    if (!(*share >= 0.0 && *share <= 1.0)) return RefuseSetting("a share from 0 to 1");
    settings.backwardShare = *share;
}

void ZephorSim::setVertex(std::vector<double>* range) {
    if (range == nullptr) return;
    // The order test alone would let through an infinite bound, and NaN too, hence the checks for
    // finite values.
    if (range->size() != 2 || !std::isfinite((*range)[0]) || !std::isfinite((*range)[1]) ||
        (*range)[0] > (*range)[1])
        return RefuseSetting("two numbers, lowest and highest z0 in mm, lowest <= highest");
    settings.minVertex = (*range)[0];
    settings.maxVertex = (*range)[1];
}

void ZephorSim::setCrossing(double* share) {
    if (share == nullptr) return;
    if (!(*share >= 0.0 && *share <= 1.0)) return RefuseSetting("a share from 0 to 1");
    settings.crossingShare = *share;
}

void ZephorSim::setSectors(std::vector<short>* sectors) {
    if (sectors == nullptr) return;
    // Collected in a local array, so a bad number later in the list leaves the former choice
    // untouched. A sector named twice just sets its flag twice.
    std::array<bool, chamber::kSectors> allowed{};
    for (short s : *sectors) {
        if (s < 0 || s >= chamber::kSectors) return RefuseSetting("sector numbers from 0 to 7");
        allowed[static_cast<std::size_t>(s)] = true;
    }
    // An empty list passes the loop above without complaint but would leave no sector to put a
    // track in.
    if (sectors->empty()) return RefuseSetting("at least one sector number from 0 to 7");
    settings.allowedSectors = allowed;
}

void ZephorSim::setSeparate(short* value) {
    if (value != nullptr) settings.separateSectors = *value != 0;
}

void ZephorSim::setDEdx(double* energyPerMm) {
    if (energyPerMm == nullptr) return;
    if (!(*energyPerMm > 0.0) || !std::isfinite(*energyPerMm))
        return RefuseSetting("a finite number above 0");
    settings.energyPerMm = *energyPerMm;
}

void ZephorSim::setMap(std::vector<std::string>* modules) {
    if (modules == nullptr) return;
    channelMap.mapperize(*modules);
    // padChannel is a copy of the map's answers, so it has to be refreshed after each change of
    // the map. fillVF48() notices a changed number of modules by itself.
    mapPads();
}

// Stores the channel of each pad at sector * kPadsPerSector + pad, the same formula that
// fillVF48() uses to look it up. A negative entry marks a pad without a channel.
void ZephorSim::mapPads() {
    for (int sector = 0; sector < chamber::kSectors; ++sector)
        for (int pad = 0; pad < chamber::kPadsPerSector; ++pad)
            padChannel[static_cast<std::size_t>(sector * chamber::kPadsPerSector + pad)] =
                channelMap.GetChannel(sector, pad);
}

void ZephorSim::setHV(float* volts) {
    if (volts == nullptr) return;
    gas_inputs::setHighVoltage(gas, *volts, GetName());
    gasChanged();
}

void ZephorSim::setP(float* mbar) {
    if (mbar == nullptr) return;
    gas_inputs::setPressure(gas, *mbar, GetName());
    gasChanged();
}

void ZephorSim::setGas(std::string* name) {
    if (name == nullptr) return;
    gas_inputs::setGas(gas, *name, GetName());
    gasChanged();
}

// Like the converters: the divider reaches the parameters with the next recomputation.
void ZephorSim::setHVFrac(std::vector<float>* r6r7) {
    // Does not mark the tables as stale, since the gas parameters they rest on have not moved yet.
    if (r6r7 != nullptr) gas_inputs::setResistors(gas, *r6r7, GetName());
}

// Tables for the outputs in use that lack one for the present gas state.
void ZephorSim::buildDriftTables() {
    struct Table {
        int output;
        DriftTimeTable* table;
        GasModel::Readout readout;
    };
    const Table tables[] = {{kVF48, &vf48Times, GasModel::Readout::VF48},
                            {kUKMidas, &ukmidasTimes, GasModel::Readout::UKMidas}};
    for (const Table& t : tables) {
        bool& built = tableBuilt[static_cast<std::size_t>(t.output)];
        // Outputs without need of a table are passed over but stay unmarked, so one that comes
        // into use during the run gets its table before the next event.
        if (built || !wanted(t.output)) continue;
        // Marked even if the table turns out incomplete; otherwise it would be built again, and
        // its message printed again, at each event.
        built = true;
        t.table->Build(gas, t.readout, chamber::kCathodeRadiusMm, chamber::kWallRadiusMm);
        if (t.table->MissingSteps() == 0) continue;
        // The usable radii, for the message.
        double low = chamber::kWallRadiusMm, high = chamber::kCathodeRadiusMm;
        // The limits start the wrong way round, low at the wall and high at the cathode, so the
        // first usable radius sets both. NaN from the table means no drift time at that radius.
        int usable = 0;
        for (double r = chamber::kCathodeRadiusMm; r <= chamber::kWallRadiusMm;
             r += DriftTimeTable::kLargestStep) {
            if (std::isnan(t.table->At(r))) continue;
            low = std::min(low, r);
            high = std::max(high, r);
            ++usable;
        }
        const std::string output = kOutputNames[t.output];
        // With fewer than two usable radii there is no range to work with. The failure text makes
        // SendNextEvent() return Failed until a gas change or a new prepare() clears it. A partly
        // usable table only leads to the message further down.
        if (usable < 2) {
            failure = "the drift-gas model gives no drift time for radii from " +
                      rangeText(chamber::kCathodeRadiusMm, chamber::kWallRadiusMm) +
                      " at this gas state (gas, hv, press, R6R7), so \"" + output + "\" cannot carry any hit";
            return;
        }
        std::cout << GetName()
                  << ": at this gas state the drift-gas model gives drift times only for radii from "
                  << rangeText(low, high) << "; hits at other radii are left out of \"" << output << "\""
                  << std::endl;
    }
}

void ZephorSim::attachTruth(FlowEvent& event, HitTruth& truth) {
    // The event number and the columns for each track are shared by all three outputs, so they are
    // filled once for each event.
    event["event"] = FlowProperty(PF_VULONG, FlowBinning(), &eventNumber);
    event["true_z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &trueZ0);
    event["true_slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &trueSlope);
    event["true_angle"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &trueAngle);
    event["true_sector"] =
        FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kSectors, chamber::kSectors), &trueSector);
    event["true_sector2"] = FlowProperty(PF_VSHORT, FlowBinning(), &trueNeighbour);
    event["true_pads"] = FlowProperty(PF_VSHORT, FlowBinning(), &truePads);
    // The truth for each hit belongs to one output, because the raw forms leave out different hits
    // and add a reading of their own; one shared column would not line up with them.
    event["true_track"] = FlowProperty(PF_VSHORT, FlowBinning(), &truth.track);
    event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &truth.labels);
    // Comes after the event's own columns and its truth have been attached, so it meets the full
    // set. A new column has to be attached before this call.
    event.SetBinnings();
}

// The properties hold the addresses of member vectors. The fill methods may change what is in
// these vectors but must not replace the vectors' owners, or receivers would read from the old
// place.
void ZephorSim::attachAll() {
    FlowEvent& v = vf48.event;
    v["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &vf48.channel);
    v["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &vf48.pulseHeight);
    v["Pedestal"] = FlowProperty(PF_VFLOAT, FlowBinning(), &vf48.pedestal);
    v["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &vf48.time);
    // The waveform and soft-CFD values of a simulated pulse are the firmware values.
    v["WFPheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &vf48.pulseHeight);
    v["WFPed"] = FlowProperty(PF_VFLOAT, FlowBinning(), &vf48.pedestal);
    v["WFTime"] = FlowProperty(PF_VULONG, FlowBinning(), &vf48.time);
    v["WFMWD"] = FlowProperty(PF_VSHORT, FlowBinning(), &vf48.mwd);
    v["WFCFDTime"] = FlowProperty(PF_VULONG, FlowBinning(), &vf48.time);
    attachTruth(v, vf48.truth);

    FlowEvent& u = ukmidas.event;
    u["ADCChannel"] = FlowProperty(PF_VSHORT, FlowBinning(), &ukmidas.adcChannel);
    u["ADCValue"] = FlowProperty(PF_VSHORT, FlowBinning(), &ukmidas.adcValue);
    u["TDCChannel"] = FlowProperty(PF_VSHORT, FlowBinning(), &ukmidas.tdcChannel);
    u["TDCValue"] = FlowProperty(PF_VSHORT, FlowBinning(), &ukmidas.tdcValue);
    attachTruth(u, ukmidas.truth);

    FlowEvent& h = hitsEvent.event;
    h["Sector"] =
        FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kSectors, chamber::kSectors), &hitsEvent.sector);
    h["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kPadsPerSector, chamber::kPadsPerSector),
                            &hitsEvent.pad);
    h["r"] = FlowProperty(
        PF_VDOUBLE, FlowBinning(chamber::kCathodeRadiusMm, chamber::kWallRadiusMm, chamber::kRadiusBins),
        &hitsEvent.radius);
    h["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &hitsEvent.energy);
    attachTruth(h, hitsEvent.truth);
}

// Numbers other than the first two outputs fall through to the hit columns, so callers have to
// check the range themselves, as AddReceiver() does.
FlowEvent* ZephorSim::eventOf(int output) {
    if (output == kVF48) return &vf48.event;
    if (output == kUKMidas) return &ukmidas.event;
    return &hitsEvent.event;
}

void ZephorSim::sendSetupPass(int output) {
    FlowEvent* event = eventOf(output);
    event->setupPass = true;
    SendOutput(static_cast<unsigned>(output), event);
    // The same event object carries the real events later, and receivers such as TrackQuality do
    // not score an event while this flag is set, so it has to be taken back at once.
    event->setupPass = false;
}

// Brings the simulator to the start of its block. It runs from Start(), or from the first
// SendNextEvent() if Start() has not been called.
void ZephorSim::prepare() {
    prepared = true;
    failure.clear();
    tableBuilt.fill(false);
    // Begins at the chosen block, not at 0, so a SelectEvents() made before Start() keeps its
    // effect.
    eventIndex = firstEvent;
    unmappedHits = 0;
    hitsWithoutTime[0] = hitsWithoutTime[1] = 0;
    hitsOutsideUKMidas = 0;
    buildDriftTables();
    if (wanted(kVF48) && channelMap.GetBGOModule() < 0)
        std::cout << GetName()
                  << ": the channel map has no BGO module, so \"vf48\" events carry no trigger hit and "
                     "ZephorFromVF takes the latest chamber hit as the reference: radii will not close"
                  << std::endl;
    // Has to come before the set-up passes, because receivers look up their columns during those
    // passes.
    attachAll();
    for (int output : {kVF48, kUKMidas, kHits}) sendSetupPass(output);
}

void ZephorSim::Start() { prepare(); }

void ZephorSim::Stop() {
    // Left-out hits are only counted while events run and are reported here in sum, so that a poor
    // map or gas state does not print a line for each hit.
    if (unmappedHits > 0)
        std::cout << GetName() << ": " << unmappedHits
                  << " hits lay on pads without a channel in the VF48 map and were left out of \"vf48\""
                  << std::endl;
    for (int output : {kVF48, kUKMidas})
        if (hitsWithoutTime[output] > 0)
            std::cout << GetName() << ": " << hitsWithoutTime[output]
                      << " hits had no drift time at this gas state and were left out of \""
                      << kOutputNames[output] << "\"" << std::endl;
    if (hitsOutsideUKMidas > 0)
        std::cout
            << GetName() << ": " << hitsOutsideUKMidas
            << " hits lay in sectors that the UK MIDAS map does not read (it reads 0 and 4) and were left "
               "out of \"ukmidas\""
            << std::endl;
}

void ZephorSim::AddReceiver(int output, PFBase* receiver, int input) {
    PFBase::AddReceiver(output, receiver, input);
    // Before prepare() there is nothing to make up for, as the set-up pass is still to come. After
    // it, a late receiver would have missed the pass.
    if (!prepared || receiver == nullptr || output < 0 || output >= static_cast<int>(GetOutputs().size()) ||
        input < 0 || input >= static_cast<int>(receiver->GetInputs().size()))
        return;
    FlowEvent* event = eventOf(output);
    event->setupPass = true;
    // Goes to the new receiver's input directly; sending through the output would repeat the
    // set-up pass for the receivers already connected.
    receiver->SetInput(input, event);
    event->setupPass = false;
}

long long ZephorSim::KnownEventCount() const {
    // A chosen block takes precedence over the event limit; a negative blockEnd means that none
    // was chosen. First 100 and count 50 give blockEnd 150 and so 50 events. Without block or
    // limit the answer is -1, for unknown.
    if (blockEnd >= 0) return blockEnd - firstEvent;
    return eventLimit > 0 ? eventLimit : -1;
}

long long ZephorSim::CountEvents(long long limit, std::string& error) {
    // The smaller of the two limits counts, where 0 means no limit: with "events" at 1000, a limit
    // of 300 gives 300 and a limit of 0 gives 1000.
    if (eventLimit > 0) return limit > 0 ? std::min(limit, eventLimit) : eventLimit;
    if (limit > 0) return limit;
    error = "input \"events\" is 0 (no end), so a run of it cannot be divided; give it a number of events";
    return -1;
}

bool ZephorSim::SelectEvents(long long first, long long count, std::string& error) {
    // A refused block leaves the former one in place. The message counts events from 1: first 90
    // and count 20 in a run of 100 reads "events 91 to 110".
    if (first < 0 || count < 0 || (eventLimit > 0 && first + count > eventLimit)) {
        error = "events " + std::to_string(first + 1) + " to " + std::to_string(first + count) +
                " lie outside the run's " + std::to_string(eventLimit);
        return false;
    }
    firstEvent = first;
    blockEnd = first + count;
    eventIndex = first;
    return true;
}

EventSource::Status ZephorSim::SendNextEvent() {
    if (!prepared) prepare();
    // Costs little when nothing changed, and catches gas settings or newly used outputs since the
    // last event. It has to precede the test of failure, which it may set.
    buildDriftTables();
    if (!failure.empty()) return Status::Failed;
    if (eventLimit > 0 && eventIndex >= eventLimit) return Status::Exhausted;
    if (blockEnd >= 0 && eventIndex >= blockEnd) return Status::Exhausted;

    // Each event starts its own random stream from its index, so it comes out the same whichever
    // block it is simulated in. The seed passes through unsigned so that a negative one is not
    // sign-extended to 64 bits: -1 becomes 4294967295.
    random.SeedEvent(static_cast<std::uint64_t>(static_cast<unsigned>(seed)),
                     static_cast<std::uint64_t>(eventIndex));
    eventNumber.assign(1, static_cast<unsigned long long>(eventIndex) + 1);
    // All random draws take place here and in depositHits(), before the outputs are looked at.
    // Which outputs are connected therefore does not change the event, but a change in the order
    // of draws would.
    chamber::drawTracks(random, settings, tracks);
    hits.clear();
    for (std::size_t k = 0; k < tracks.size(); ++k)
        chamber::depositHits(tracks[k], static_cast<short>(k), settings, random, hits);
    // Has to be done before the first send, because the events of all outputs point to these
    // columns.
    fillTruthColumns();
    if (wanted(kVF48)) {
        fillVF48();
        SendOutput(kVF48, &vf48.event);
    }
    if (wanted(kUKMidas)) {
        fillUKMidas();
        SendOutput(kUKMidas, &ukmidas.event);
    }
    if (wanted(kHits)) {
        fillHits();
        SendOutput(kHits, &hitsEvent.event);
    }
    // Moves on only after the sends, since fillVF48() takes the trigger's time from the current
    // index.
    ++eventIndex;
    return Status::Sent;
}

void ZephorSim::fillTruthColumns() {
    trueZ0.clear();
    trueSlope.clear();
    trueAngle.clear();
    trueSector.clear();
    trueNeighbour.clear();
    truePads.clear();
    // Entry k describes tracks[k], and k is also the number that the hits of that track carry, so
    // no track may be skipped or moved here.
    for (const TrueTrack& track : tracks) {
        trueZ0.push_back(track.z0);
        trueSlope.push_back(track.slope);
        trueAngle.push_back(track.angle);
        trueSector.push_back(track.sector);
        trueNeighbour.push_back(track.neighbour >= 0 ? track.neighbour : kNoNeighbour);
        truePads.push_back(track.pads);
    }
}

// Reading number place of "vf48": the trigger or a hit, with its truth.
void ZephorSim::VF48Columns::write(std::size_t place, short channelNumber, short height,
                                   unsigned long long timeStamp, short trackIndex, const std::string& label) {
    channel[place] = channelNumber;
    pulseHeight[place] = height;
    pedestal[place] = kPedestal;
    time[place] = timeStamp;
    // The pulse height above the pedestal: the trigger's 1100 gives 1000.
    mwd[place] = static_cast<short>(height - static_cast<short>(kPedestal));
    track[place] = trackIndex;
    HitTruth::setLabel(labels[place], label);
}

// Time stamps from the inverse of the radius formula: the trigger (BGO) hit carries the event's
// reference time, and a hit at radius r lies DelayForDriftTime(T(r)) x 40 ticks before it.
// The hits go out in readout order, module by module and channel by channel, as a decoder gives
// them (hits on one channel in the simulation's order), with their truth beside them.
void ZephorSim::fillVF48() {
    const unsigned long long reference = ReferenceTime(eventIndex);
    // Bucketing by channel gives the order of a stable sort by channel: a channel's hits are
    // linked from the last to the first, the trigger (after every hit of its channel) first of all.
    const std::size_t channels =
        channelMap.GetModuleCount() * static_cast<std::size_t>(mapping::kChannelsPerModule);
    // Needed at first use and after a map with another number of modules. In between, the loop at
    // the end of this method puts back what it used, so the arrays are clean without refilling
    // them for each event.
    if (firstOnChannel.size() != channels) {
        firstOnChannel.assign(channels, -1);
        // Rounds up to whole words: 100 channels need (100 + 63) / 64 = 2.
        channelsInUse.assign((channels + kBitsPerWord - 1) / kBitsPerWord, 0);
    }
    // The trigger takes the index just past the last hit, hence the extra place in nextOnChannel.
    const std::size_t trigger = hits.size();
    nextOnChannel.resize(hits.size() + 1);
    hitTicks.resize(hits.size());
    std::size_t readings = 0;
    // Puts a reading at the head of its channel's chain, so the last one linked is the first one
    // read. Linking hit 5 and then hit 2 on one channel gives 2, 5.
    auto link = [&](int channel, std::size_t hit) {
        const auto c = static_cast<std::size_t>(channel);
        nextOnChannel[hit] = firstOnChannel[c];
        firstOnChannel[c] = static_cast<int>(hit);
        channelsInUse[c / kBitsPerWord] |= std::uint64_t{1} << (c % kBitsPerWord);
        ++readings;
    };
    const int bgoModule = channelMap.GetBGOModule();
    if (bgoModule >= 0) link(bgoModule * mapping::kChannelsPerModule, trigger);
    // Time stamps in the hits' own order, where the look-ups of one hit need not wait for another's.
    for (std::size_t i = hits.size(); i-- > 0;) {
        const int channel =
            padChannel[static_cast<std::size_t>(hits[i].sector * chamber::kPadsPerSector + hits[i].pad)];
        // A hit passed over here or below is not linked, so its entry in hitTicks is not set and
        // not read either.
        if (channel < 0) {
            ++unmappedHits;
            continue;
        }
        const double drift = vf48Times.At(hits[i].r);
        if (std::isnan(drift)) {
            ++hitsWithoutTime[kVF48];
            continue;
        }
        // A delay of 2.5 microseconds gives 100 ticks. Negative delays are raised to 0, so that no
        // hit is stamped later than the trigger.
        hitTicks[i] = nearest(std::max(0.0, gas.DelayForDriftTime(drift) * GasModel::kVF48TickRate));
        link(channel, i);
    }

    // link() has counted the readings, so each column gets its exact length before the pointers
    // below are taken. A resize after that could leave them dangling.
    vf48.channel.resize(readings);
    vf48.pulseHeight.resize(readings);
    vf48.pedestal.resize(readings);
    vf48.time.resize(readings);
    vf48.mwd.resize(readings);
    vf48.truth.resize(readings, trackLabels.front());
    // Written through pointers held in registers: a label's bytes may alias any member, so reaching
    // each column through its vector would load its start again after every label.
    VF48Columns out{vf48.channel.data(), vf48.pulseHeight.data(), vf48.pedestal.data(),    vf48.time.data(),
                    vf48.mwd.data(),     vf48.truth.track.data(), vf48.truth.labels.data()};
    const SimHit* const hitAt = hits.data();
    const long long* const ticks = hitTicks.data();
    const std::string* const labelOf = trackLabels.data();
    std::size_t place = 0;
    for (std::size_t word = 0; word < channelsInUse.size(); ++word) {
        // Visits the set bits from the lowest up, and bits & (bits - 1) clears the one just
        // handled. Bit 3 of word 1 is channel 64 + 3 = 67. Channels without readings cost nothing.
        for (std::uint64_t bits = channelsInUse[word]; bits != 0; bits &= bits - 1) {
            const std::size_t channel = word * kBitsPerWord + static_cast<std::size_t>(__builtin_ctzll(bits));
            for (int i = firstOnChannel[channel]; i >= 0; i = nextOnChannel[static_cast<std::size_t>(i)]) {
                const auto index = static_cast<std::size_t>(i);
                // Has to be tested before hitAt is used, because the trigger's index lies one past
                // the last hit.
                if (index == trigger) {
                    out.write(place++, static_cast<short>(channel), kBgoPulseHeight, reference, kNoTrack,
                              triggerLabel);
                    continue;
                }
                const SimHit& hit = hitAt[index];
                // An energy of 0.5 gives 500 units and, with the pedestal of 100, a height of 600.
                const long long units = nearest(hit.energy / kEnergyPerUnit);
                const auto height = static_cast<short>(
                    std::min<long long>(units + static_cast<long long>(kPedestal), kMaxPulseHeight));
                out.write(place++, static_cast<short>(channel), height,
                          reference - static_cast<unsigned long long>(ticks[index]), hit.track,
                          labelOf[static_cast<std::size_t>(hit.track)]);
            }
            // Empties the chain for the next event; the channel's bit goes with its word below.
            firstOnChannel[channel] = -1;
        }
        channelsInUse[word] = 0;
    }
}

void ZephorSim::fillUKMidas() {
    ukmidas.adcChannel.clear();
    ukmidas.adcValue.clear();
    ukmidas.tdcChannel.clear();
    ukmidas.tdcValue.clear();
    ukmidas.truth.clear();
    // Marks from the previous event would push the reference reading away from pads that are free
    // now.
    for (auto& pads : occupied) pads.fill(false);
    for (const SimHit& hit : hits) {
        unsigned short adc = 0, tdc = 0;
        if (!ukmidas_map::channelsOfPad(hit.sector, hit.pad, adc, tdc)) {
            ++hitsOutsideUKMidas;
            continue;
        }
        const double drift = ukmidasTimes.At(hit.r);
        const long long ticks =
            std::isnan(drift)
                ? -1
                : nearest(std::max(0.0, gas.DelayForDriftTime(drift) * GasModel::kUKMidasTickRate));
        // The -1 of a hit without drift time and a delay beyond 65535 ticks are counted alike. The
        // upper test also keeps the subtraction below from going under 0.
        if (ticks < 0 || ticks > kTdcReference) {
            ++hitsWithoutTime[kUKMidas];
            continue;
        }
        const long long units = nearest(hit.energy / kEnergyPerUnit);
        ukmidas.adcChannel.push_back(adc);
        // No pedestal is added in this form; energies beyond the 16-bit range stay at 65535.
        ukmidas.adcValue.push_back(static_cast<unsigned short>(std::min<long long>(units, kMaxUKMidasValue)));
        ukmidas.tdcChannel.push_back(tdc);
        // Earlier than the reference by the delay: 1000 ticks give 65535 - 1000 = 64535.
        ukmidas.tdcValue.push_back(static_cast<unsigned short>(kTdcReference - ticks));
        ukmidas.truth.add(hit.track, trackLabels[static_cast<std::size_t>(hit.track)]);
        // The index is valid as long as channelsOfPad() accepts only sectors 0 and 4. A wider map
        // would need ukMidasSectorIndex() and this array extended with it.
        occupied[ukMidasSectorIndex(hit.sector)][static_cast<std::size_t>(hit.pad)] = true;
    }
    // Waits until all hits have marked their pads. It also runs for an event without hits, which
    // then carries the reference alone.
    placeUKMidasReference();
    ukmidas.truth.finish();
}

// The reference reading at the longest drift time goes on the pad of sector 0 or 4 farthest
// from every hit of its sector, so that the track finder sees it as a lone point and drops it.
void ZephorSim::placeUKMidasReference() {
    // Larger than any distance within a sector, so it stands for "no hit on this side". In a
    // sector without hits each pad keeps this value.
    constexpr int kFar = 2 * chamber::kPadsPerSector;
    int bestSector = 0, bestPad = 0, bestDistance = -1;
    for (int s = 0; s < 2; ++s) {
        std::array<int, chamber::kPadsPerSector> distance{};
        int last = kFar;
        for (int p = 0; p < chamber::kPadsPerSector; ++p) {
            // First of two sweeps: distance to the nearest hit at a lower pad. The sweep back
            // takes the other side and keeps the smaller. With hits on pads 2 and 6, pad 5 gets 3
            // here, then 1.
            last = occupied[s][static_cast<std::size_t>(p)] ? 0 : std::min(last + 1, kFar);
            distance[static_cast<std::size_t>(p)] = last;
        }
        last = kFar;
        for (int p = chamber::kPadsPerSector - 1; p >= 0; --p) {
            last = occupied[s][static_cast<std::size_t>(p)] ? 0 : std::min(last + 1, kFar);
            int& d = distance[static_cast<std::size_t>(p)];
            d = std::min(d, last);
            // Only a larger distance replaces the choice, so on a tie the first one met stays.
            // With both sectors empty that is the last pad of sector 0, since this sweep runs
            // downward.
            if (d > bestDistance) {
                bestDistance = d;
                bestSector = s;
                bestPad = p;
            }
        }
    }
    unsigned short adc = 0, tdc = 0;
    // bestSector is an index, 0 or 1, and has to be translated back to sector 0 or 4.
    ukmidas_map::channelsOfPad(kUKMidasSectors[bestSector], bestPad, adc, tdc);
    ukmidas.adcChannel.push_back(adc);
    ukmidas.adcValue.push_back(kReferenceAdcValue);
    ukmidas.tdcChannel.push_back(tdc);
    ukmidas.tdcValue.push_back(kTdcReference);
    // Keeps the truth in line with the readings. The label has no "track" prefix, so
    // trackOfLabel() reads it as no track.
    ukmidas.truth.add(kNoTrack, referenceLabel);
}

void ZephorSim::fillHits() {
    hitsEvent.sector.clear();
    hitsEvent.pad.clear();
    hitsEvent.radius.clear();
    hitsEvent.energy.clear();
    hitsEvent.truth.clear();
    // No hit is left out here, and radius and energy go out unrounded, unlike in the raw forms
    // with their ticks, units and limits.
    for (const SimHit& hit : hits) {
        hitsEvent.sector.push_back(hit.sector);
        hitsEvent.pad.push_back(hit.pad);
        hitsEvent.radius.push_back(hit.r);
        hitsEvent.energy.push_back(hit.energy);
        hitsEvent.truth.add(hit.track, trackLabels[static_cast<std::size_t>(hit.track)]);
    }
    hitsEvent.truth.finish();
}
