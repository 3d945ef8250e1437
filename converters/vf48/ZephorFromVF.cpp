/*
 * Turns decoded VF48 hits into chamber hits and adds the results to the same event that came in.
 * setFE binds the decoder's columns and attaches the output columns; for each event inputsUsable
 * then checks the column lengths, fillHits sets sector, pad, energy and the common reference time,
 * and fillDriftTimes turns each mapped hit's distance from that reference into drift time and
 * radius. With readjustment on, TAdjust works between these two passes. The passes share the
 * member vectors, which the event refers to by address, and the sign of the radius tells the last
 * pass which hits are mapped.
 */
#include "ZephorFromVF.h"

#include <iostream>

#include "ConverterFlow.h"
#include "GasInputs.h"
#include "InputColumns.h"

namespace {

constexpr double kEnergyPerUnit = 0.001;  // pulse-height units to energy
constexpr double kNoRadius = -1.0;        // unmapped and BGO hits
constexpr double kNoEnergy = -1.0;
constexpr double kNoDriftTime = -99.0;
// Must not be negative: fillDriftTimes skips hits whose radius is below 0, so a mapped hit marked
// that way would never get a drift time.
constexpr double kRadiusPending = 0.0;  // a mapped hit's radius until its drift time is known

// Column names of the three kinds of decoder values ("soft_vals" 0, 1, 2).
struct ValueColumns {
    const char* pulseHeight;
    const char* pedestal;  // null: the pedestal is 0
    const char* time;
};
constexpr ValueColumns kFirmwareValues{"Pulseheight", "Pedestal", "Time"};
constexpr ValueColumns kWaveformValues{"WFPheight", "WFPed", "WFTime"};
constexpr ValueColumns kSoftCfdValues{"WFMWD", nullptr, "WFCFDTime"};
const char* const kChannelColumn = "Channel";

// Any value other than 1 or 2 selects the firmware columns, so an odd soft_vals setting falls back
// to the default.
const ValueColumns& valueColumns(short softValues) {
    if (softValues == 1) return kWaveformValues;
    if (softValues == 2) return kSoftCfdValues;
    return kFirmwareValues;
}

}  // namespace

ZephorFromVF::ZephorFromVF(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    SetDescription("Create Zephor event from VFEvent and additional data");
    AddInput("mapping", &ZephorFromVF::setMap, PF_VSTRING, "Vector of mapping strings (usually from ODB)");
    AddInput("vf_fevent", &ZephorFromVF::analyze, PF_EVENT, "FlowEvent from VFDecoder");
    AddInput("soft_vals", &ZephorFromVF::setSoft, PF_SHORT,
             "Use calculated pulseheight and time (1) or soft CFD/MWD (2) instead of FW value (0)");
    AddInput("hv", &ZephorFromVF::setHV, PF_FLOAT, "Total high voltage");
    AddInput("press", &ZephorFromVF::setP, PF_FLOAT, "ZEPHOR pressure in mbar");
    AddInput("gas", &ZephorFromVF::setGas, PF_STRING, "drift gas (HeCO2, IsoB)");
    AddInput("R6R7", &ZephorFromVF::setHVFrac, PF_VFLOAT,
             "R6 and R7 in MOhm, default '1.94723333 1.05276667'");
    AddInput("timeshift", &ZephorFromVF::setTShift, PF_DOUBLE,
             "number to add to calculated drift time in microsec (for shifting around to optimize radius "
             "formula)");
    AddInput("t_adjust", &ZephorFromVF::setTAdjust, PF_SHORT,
             "Set to 1 to adjust time values in coincidence events (for unsynchronized VF48s coarsely "
             "synched with "
             "VFTimes)");
    AddOutput("fevent", PF_EVENT, "ZEPHOR FlowEvent");

    // Room for the 8 single sectors and the 8 neighbouring pairs of the ring, so that these lists
    // need not grow while events flow.
    groups.reserve(2 * chamber::kSectors);
    for (std::vector<int>& hits : sectorHits) hits.reserve(chamber::kPadsPerSector);
    std::cout << GetName() << " instantiated" << std::endl;
}

ZephorFromVF::~ZephorFromVF() { std::cout << GetName() << " deleted" << std::endl; }

void ZephorFromVF::Init() { calcParam(); }

void ZephorFromVF::calcParam() { gas_inputs::recompute(gas, GetName()); }

// A null pointer keeps the present map, at first the built-in one. A given list replaces the whole
// table, so a module it leaves out becomes unmapped.
void ZephorFromVF::setMap(std::vector<std::string>* modules) {
    if (modules != nullptr) channelMap.mapperize(*modules);
}

// Takes effect only when setFE next binds the columns; until then events are read through the
// columns bound before.
void ZephorFromVF::setSoft(short* value) {
    if (value != nullptr) softValues = *value;
}

void ZephorFromVF::setHV(float* volts) {
    if (volts != nullptr) gas_inputs::setHighVoltage(gas, *volts, GetName());
}

void ZephorFromVF::setP(float* mbar) {
    if (mbar != nullptr) gas_inputs::setPressure(gas, *mbar, GetName());
}

void ZephorFromVF::setGas(std::string* name) {
    if (name != nullptr) gas_inputs::setGas(gas, *name, GetName());
}

void ZephorFromVF::setHVFrac(std::vector<float>* r6r7) {
    if (r6r7 != nullptr) gas_inputs::setResistors(gas, *r6r7, GetName());
}

void ZephorFromVF::setTShift(double* microseconds) {
    if (microseconds != nullptr) timeshift = *microseconds;
}

// Zero switches the readjustment off without a message; any other value switches it on and prints
// the caution each time it is set.
void ZephorFromVF::setTAdjust(short* value) {
    if (value == nullptr) return;
    timeReadjustment = *value;
    if (timeReadjustment == 0) return;
    static const char* const kCaution[] = {": ************************** CAUTION *************************",
                                           ": * You switched on time readjustment.                       *",
                                           ": * This means that drift times are adjusted                 *",
                                           ": * - to align upstream/downstream parts of one sector       *",
                                           ": * - to align crossing tracks in neighbouring sectors       *",
                                           ": * - to push coincident tracks down to start at the cathode *",
                                           ": * This could produce spurious coincidences and should      *",
                                           ": * never be used if the VF48s were properly synchronized.   *",
                                           ": ************************************************************"};
    for (const char* line : kCaution) std::cout << GetName() << line << std::endl;
}

void ZephorFromVF::AddReceiver(int output, PFBase* receiver, int input) {
    PFBase::AddReceiver(output, receiver, input);
    sendSetupPassToLateReceiver(*this, currentEvent, output, receiver, input);
}

void ZephorFromVF::setFE() {
    FlowEvent& event = *currentEvent;
    // Remembers which kind is bound, so that inputsUsable names the right columns even if
    // soft_vals has changed since.
    boundSoftValues = softValues;
    const ValueColumns& columns = valueColumns(boundSoftValues);
    bindProblem.clear();
    // The chain stops at the first column that cannot be bound. Soft CFD values name no pedestal
    // column and pass that step without a lookup.
    const bool bound = bindInputColumn(event, kChannelColumn, PF_VSHORT, channels, bindProblem) &&
                       bindInputColumn(event, columns.pulseHeight, PF_VSHORT, pulseHeights, bindProblem) &&
                       (columns.pedestal == nullptr ||
                        bindInputColumn(event, columns.pedestal, PF_VFLOAT, pedestals, bindProblem)) &&
                       bindInputColumn(event, columns.time, PF_VULONG, times, bindProblem);
    // An earlier binding may have left a pointer here. For soft CFD values it must be null,
    // because fillHits takes null to mean a pedestal of 0 and would otherwise subtract values of
    // another kind.
    if (!bound || columns.pedestal == nullptr) pedestals = nullptr;
    if (!bound) {
        channels = nullptr;
        pulseHeights = nullptr;
        times = nullptr;
    }

    // The event gets the addresses of this object's vectors. They are therefore members that are
    // refilled in place, and they must outlive every use of the event's columns.
    event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
    // From 12 to 50 mm in 2000 bins, which makes each bin 0.019 mm wide; the -1 of an unmapped hit
    // lies below the range.
    event["r"] = FlowProperty(
        PF_VDOUBLE, FlowBinning(lowerRadiusEdge, chamber::kWallRadiusMm, chamber::kRadiusBins), &radius);
    event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kSectors, chamber::kSectors), &sector);
    event["Pad"] =
        FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kPadsPerSector, chamber::kPadsPerSector), &pad);
    event["TotalPad"] =
        FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kTotalPads, chamber::kTotalPads), &totalPad);
    event["Drifttime"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &driftTime);
    event.SetBinnings();
}

// An input column that is missing, of another type or without data, or columns of unequal
// length, are reported for every event they spoil, and that event is not sent; the columns
// are bound anew with the next new event object or set-up pass.
void ZephorFromVF::analyze(FlowEvent* event) {
    if (!admitEvent(
            *this, event, currentEvent, [this] { setFE(); }, bindProblem))
        return;
    if (!inputsUsable()) return;

    // The order matters: fillHits sets the reference time and marks the mapped hits, TAdjust may
    // then move time stamps, and fillDriftTimes must come last to see the moved ones.
    fillHits();
    if (timeReadjustment != 0) readjusted = TAdjust() != 0;
    fillDriftTimes();
    if (timeReadjustment != 0 && !readjusted) return;
    SendOutput(0, currentEvent);
}

// The bound columns must exist and, for this event, be of one length.
bool ZephorFromVF::inputsUsable() {
    const std::string* problem = &bindProblem;
    // An empty bindProblem means the columns are bound; otherwise the pointers are null and must
    // not be followed.
    if (bindProblem.empty()) {
        const ValueColumns& columns = valueColumns(boundSoftValues);
        const std::size_t hits = channels->size();
        eventProblem.clear();
        // The later loops run over the channels and use the same index in the other columns, so a
        // shorter column would be read past its end. A null pedestal column has no length to
        // compare.
        const bool equal =
            sameLength(columns.pulseHeight, pulseHeights->size(), kChannelColumn, hits, eventProblem) &&
            (pedestals == nullptr ||
             sameLength(columns.pedestal, pedestals->size(), kChannelColumn, hits, eventProblem)) &&
            sameLength(columns.time, times->size(), kChannelColumn, hits, eventProblem);
        if (equal) return true;
        problem = &eventProblem;
    }
    std::cout << GetName() << ": " << *problem << std::endl;
    return false;
}

// Sector, pad, energy and the reference time (the latest time stamp of a chamber or BGO hit).
void ZephorFromVF::fillHits() {
    const std::vector<short>& channel = *channels;
    const std::vector<short>& height = *pulseHeights;
    const std::vector<unsigned long long>& time = *times;
    const int bgoModule = channelMap.GetBGOModule();
    const std::size_t hits = channel.size();

    // Clearing keeps the vector objects whose addresses the event holds, and also their capacity
    // for the next event.
    sector.clear();
    pad.clear();
    totalPad.clear();
    radius.clear();
    energy.clear();
    unsigned long long reference = 0;
    for (std::size_t i = 0; i < hits; ++i) {
        sector.push_back(chamber::kUnmappedSector);
        pad.push_back(chamber::kUnmappedPad);
        totalPad.push_back(chamber::kUnmappedPad);
        // These references stay valid because nothing more is appended to sector or pad within
        // this pass of the loop.
        short& hitSector = sector.back();
        short& hitPad = pad.back();
        // With the built-in map, channel 50 is channel 2 of module 1 and gives sector 1, pad 57
        // and total pad 60 x 1 + 57 = 117.
        if (channelMap.GetSectorAndPad(channel[i], hitSector, hitPad)) {
            totalPad.back() = static_cast<short>(chamber::kPadsPerSector * hitSector + hitPad);
            if (time[i] > reference) reference = time[i];
            radius.push_back(kRadiusPending);
            const float pedestal = pedestals != nullptr ? (*pedestals)[i] : 0.0f;
            // A height of 1500 over a pedestal of 500 gives 1000 x 0.001 = 1.0.
            energy.push_back((height[i] - pedestal) * kEnergyPerUnit);
            continue;
        }
        // A negative channel belongs to no module; it must not pass for module 0.
        const bool bgoHit =
            channel[i] >= 0 && bgoModule >= 0 && channel[i] / mapping::kChannelsPerModule == bgoModule;
        // A BGO hit can set the reference time although it gets no radius or energy itself. In the
        // built-in map these are channels 576 to 623; other unmapped channels have no influence on
        // the reference.
        if (bgoHit && time[i] > reference) reference = time[i];
        radius.push_back(kNoRadius);
        energy.push_back(kNoEnergy);
    }
    referenceTime = reference;
}

// Drift time and radius of every mapped hit. The readjustment may have moved a time stamp
// past the reference time: the difference is then negative, never a wrapped-around unsigned one.
void ZephorFromVF::fillDriftTimes() {
    const std::vector<unsigned long long>& time = *times;
    // Every hit starts as having no drift time, so the hits skipped below keep -99 and the column
    // stays as long as the others.
    driftTime.assign(time.size(), kNoDriftTime);
    for (std::size_t i = 0; i < radius.size(); ++i) {
        if (radius[i] < 0.0) continue;
        // With a reference of 1000, a stamp of 960 gives 40 ticks and a stamp of 1010 gives -10;
        // the cast to a signed type must come before the conversion to float.
        const long long ticks = static_cast<long long>(referenceTime - time[i]);
        const float delay = static_cast<float>(ticks) / tickRate;
        const double drift = gas.DriftTime(delay, timeshift);
        driftTime[i] = drift;
        // Replaces the pending mark, using the drift time that already includes the timeshift.
        radius[i] = gas.Radius(drift, GasModel::Readout::VF48);
    }
}
