#include "ZephorFromUKM.h"

#include <iostream>

#include "ConverterFlow.h"
#include "GasInputs.h"
#include "InputColumns.h"
#include "UKMidasMap.h"

namespace {

constexpr double kEnergyPerUnit = 0.001;  // ADC units to energy
constexpr double kRadiusPending = 0.0;    // a row's radius until its drift time is known
constexpr int kPadsPerSector = chamber::kPadsPerSector;

const char* const kAdcChannelColumn = "ADCChannel";
const char* const kTdcChannelColumn = "TDCChannel";
const char* const kAdcValueColumn = "ADCValue";
const char* const kTdcValueColumn = "TDCValue";

// The readings hold unsigned 16-bit values under either code: 21 from a file reader, 20 from
// sources that give them as short.
pf_type readingsType(FlowEvent& event, const char* name) {
    return readColumn<unsigned short>(event, name, PF_VUSHORT).foundType() == PF_VUSHORT ? PF_VUSHORT
                                                                                         : PF_VSHORT;
}

}  // namespace

ZephorFromUKM::ZephorFromUKM(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    SetDescription("Create Zephor event from UKMidas and additional data");
    AddInput("mapping", &ZephorFromUKM::setMap, PF_VSTRING, "Vector of mapping strings (usually from ODB)");
    AddInput("ukm_fevent", &ZephorFromUKM::analyze, PF_EVENT, "FlowEvent from UKMidasFile");
    AddInput("hv", &ZephorFromUKM::setHV, PF_FLOAT, "Total high voltage");
    AddInput("press", &ZephorFromUKM::setP, PF_FLOAT, "ZEPHOR pressure in mbar");
    AddInput("gas", &ZephorFromUKM::setGas, PF_STRING, "drift gas (HeCO2, IsoB)");
    AddInput("R6R7", &ZephorFromUKM::setHVFrac, PF_VFLOAT,
             "R6 and R7 in MOhm, default '1.94723333 1.05276667'");
    AddOutput("fevent", PF_EVENT, "ZEPHOR FlowEvent");
    std::cout << GetName() << " instantiated" << std::endl;
}

ZephorFromUKM::~ZephorFromUKM() { std::cout << GetName() << " deleted" << std::endl; }

const ZephorFromUKM::ChannelMaps ZephorFromUKM::kNoMaps;

const ZephorFromUKM::ChannelMaps& ZephorFromUKM::builtInMaps() {
    static const ChannelMaps built = [] {
        ChannelMaps made;
        for (const ukmidas_map::ChannelBlock& block : ukmidas_map::kChannelBlocks) {
            for (int channel = block.first; channel <= block.last; ++channel) {
                const auto adc = static_cast<unsigned short>(channel);
                made.pad[adc] = ukmidas_map::totalPad(block, channel);
                made.tdc[adc] = ukmidas_map::tdcPartner(block, channel);
            }
        }
        return made;
    }();
    return built;
}

void ZephorFromUKM::Init() {
    calcParam();
    maps = &builtInMaps();
    timeRange.push_back(0);
}

void ZephorFromUKM::calcParam() { gas_inputs::recompute(gas, GetName()); }

// The map is fixed for this readout; the input exists so that chains feeding both
// converters the same configuration work unchanged.
void ZephorFromUKM::setMap(std::vector<std::string>*) {}

void ZephorFromUKM::setHV(float* volts) {
    if (volts != nullptr) gas_inputs::setHighVoltage(gas, *volts, GetName());
}

void ZephorFromUKM::setP(float* mbar) {
    if (mbar != nullptr) gas_inputs::setPressure(gas, *mbar, GetName());
}

void ZephorFromUKM::setGas(std::string* name) {
    if (name != nullptr) gas_inputs::setGas(gas, *name, GetName());
}

void ZephorFromUKM::setHVFrac(std::vector<float>* r6r7) {
    if (r6r7 != nullptr) gas_inputs::setResistors(gas, *r6r7, GetName());
}

void ZephorFromUKM::AddReceiver(int output, PFBase* receiver, int input) {
    PFBase::AddReceiver(output, receiver, input);
    sendSetupPassToLateReceiver(*this, currentEvent, output, receiver, input);
}

void ZephorFromUKM::setFE() {
    FlowEvent& event = *currentEvent;
    bindProblem.clear();
    auto bind = [&](const char* name, std::vector<unsigned short>*& column) {
        return bindInputColumn(event, name, readingsType(event, name), column, bindProblem);
    };
    const bool bound = bind(kAdcChannelColumn, adcChannels) && bind(kTdcChannelColumn, tdcChannels) &&
                       bind(kAdcValueColumn, adcValues) && bind(kTdcValueColumn, tdcValues);
    if (!bound) {
        adcChannels = nullptr;
        tdcChannels = nullptr;
        adcValues = nullptr;
        tdcValues = nullptr;
    }
    // Unbound columns show as null addresses; the problem itself is reported per event.
    std::cout << static_cast<const void*>(adcChannels) << ", " << static_cast<const void*>(tdcChannels)
              << ", " << static_cast<const void*>(adcValues) << ", " << static_cast<const void*>(tdcValues)
              << std::endl;

    event["ADCChannel_c"] = FlowProperty(PF_VSHORT, FlowBinning(), &adcChannelOut);
    event["TDCChannel_c"] = FlowProperty(PF_VSHORT, FlowBinning(), &tdcChannelOut);
    event["ADCValue_c"] = FlowProperty(PF_VSHORT, FlowBinning(), &adcValueOut);
    event["TDCValue_c"] = FlowProperty(PF_VSHORT, FlowBinning(), &tdcValueOut);
    event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
    event["r"] = FlowProperty(
        PF_VDOUBLE, FlowBinning(lowerRadiusEdge, chamber::kWallRadiusMm, chamber::kRadiusBins), &radius);
    event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kSectors, chamber::kSectors), &sector);
    event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(0, kPadsPerSector, kPadsPerSector), &pad);
    event["Drifttime"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &driftTime);
    event["Timerange"] = FlowProperty(PF_VULONG, FlowBinning(), &timeRange);
    event.SetBinnings();
}

// An input column that is missing, of another type or without data, or a pair of columns of
// unequal length, are reported for every event they spoil, and that event is not sent; the
// columns are bound anew with the next new event object or set-up pass.
void ZephorFromUKM::analyze(FlowEvent* event) {
    if (!admitEvent(
            *this, event, currentEvent, [this] { setFE(); }, bindProblem))
        return;
    if (!inputsUsable()) return;
    pairReadings();
    fillDriftTimes();
    SendOutput(0, currentEvent);
}

// The bound columns must exist and, for this event, be of one length pairwise.
bool ZephorFromUKM::inputsUsable() {
    const std::string* problem = &bindProblem;
    if (bindProblem.empty()) {
        eventProblem.clear();
        const bool equal = sameLength(kAdcValueColumn, adcValues->size(), kAdcChannelColumn,
                                      adcChannels->size(), eventProblem) &&
                           sameLength(kTdcValueColumn, tdcValues->size(), kTdcChannelColumn,
                                      tdcChannels->size(), eventProblem);
        if (equal) return true;
        problem = &eventProblem;
    }
    std::cout << GetName() << ": " << *problem << std::endl;
    return false;
}

// One row per ADC reading whose partner TDC channel has a reading (the first one, in TDC order).
void ZephorFromUKM::pairReadings() {
    const std::vector<unsigned short>& adcChannel = *adcChannels;
    const std::vector<unsigned short>& adcValue = *adcValues;
    const std::vector<unsigned short>& tdcChannel = *tdcChannels;
    const std::vector<unsigned short>& tdcValue = *tdcValues;

    referenceValue = 0;
    sector.clear();
    pad.clear();
    radius.clear();
    energy.clear();
    adcChannelOut.clear();
    tdcChannelOut.clear();
    adcValueOut.clear();
    tdcValueOut.clear();
    for (std::size_t p = 0; p < adcChannel.size(); ++p) {
        const auto partner = maps->tdc.find(adcChannel[p]);
        if (partner == maps->tdc.end()) continue;
        std::size_t q = 0;
        while (q < tdcChannel.size() && tdcChannel[q] != partner->second) ++q;
        if (q == tdcChannel.size()) continue;

        tdcChannelOut.push_back(tdcChannel[q]);
        adcChannelOut.push_back(adcChannel[p]);
        tdcValueOut.push_back(tdcValue[q]);
        adcValueOut.push_back(adcValue[p]);
        const unsigned short totalPad = maps->pad.find(adcChannel[p])->second;
        sector.push_back(static_cast<short>(totalPad / kPadsPerSector));
        pad.push_back(static_cast<short>(totalPad % kPadsPerSector));
        if (tdcValue[q] > referenceValue) referenceValue = tdcValue[q];
        radius.push_back(kRadiusPending);
        energy.push_back(adcValue[p] * kEnergyPerUnit);
    }
}

void ZephorFromUKM::fillDriftTimes() {
    driftTime.resize(tdcValueOut.size());
    for (std::size_t i = 0; i < tdcValueOut.size(); ++i) {
        // Never negative: the reference is the largest TDC value of the rows.
        const unsigned short ticks = static_cast<unsigned short>(referenceValue - tdcValueOut[i]);
        const double drift = gas.DriftTime(ticks / static_cast<double>(tickRate));
        driftTime[i] = drift;
        radius[i] = gas.Radius(drift, GasModel::Readout::UKMidas);
    }
}
