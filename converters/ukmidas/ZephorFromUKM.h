#pragma once

#include <map>
#include <string>
#include <vector>

#include "ChamberGeometry.h"
#include "FlowEvent.h"
#include "GasModel.h"
#include "PFBase.h"

// Turns a UK MIDAS event (separate ADC and TDC readings) into a ZEPHOR event: pairs every
// ADC reading with the reading of its partner TDC channel, maps the pair to sector and pad
// through the built-in map (sectors 0 and 4), computes energy, drift time and radius,
// attaches the columns to the reader's own event and sends it on "fevent".
class ZephorFromUKM : public PFBase {
public:
    explicit ZephorFromUKM(const std::string& name);
    ~ZephorFromUKM() override;

    // Recomputes the gas parameters, takes up the channel maps and adds an entry to "Timerange".
    void Init() override;
    using PFBase::AddReceiver;
    // A receiver connected while an event is held gets that event at once as a set-up pass.
    void AddReceiver(int output, PFBase* receiver, int input) override;

    // Inputs.
    void setMap(std::vector<std::string>* modules);
    void analyze(FlowEvent* event);
    void setHV(float* volts);
    void setP(float* mbar);
    void setGas(std::string* name);
    void setHVFrac(std::vector<float>* r6r7);

    void calcParam();
    // Binds the current event's input columns and attaches the output columns.
    void setFE();

    const GasModel& GetGasModel() const { return gas; }

private:
    bool inputsUsable();
    void pairReadings();
    void fillDriftTimes();

    GasModel gas;
    float lowerRadiusEdge = static_cast<float>(chamber::kCathodeRadiusMm);
    float tickRate = GasModel::kUKMidasTickRate;
    FlowEvent* currentEvent = nullptr;

    // Columns of the current event; all null while bindProblem says why they could not be bound.
    std::vector<unsigned short>* adcChannels = nullptr;
    std::vector<unsigned short>* tdcChannels = nullptr;
    std::vector<unsigned short>* adcValues = nullptr;
    std::vector<unsigned short>* tdcValues = nullptr;
    std::string bindProblem;
    std::string eventProblem;

    struct ChannelMaps {
        std::map<unsigned short, unsigned short> pad;  // ADC channel -> 60 x sector + pad
        std::map<unsigned short, unsigned short> tdc;  // ADC channel -> partner TDC channel
    };
    // The built-in maps, the same for every instance and made once; empty ones until Init.
    static const ChannelMaps& builtInMaps();
    static const ChannelMaps kNoMaps;
    const ChannelMaps* maps = &kNoMaps;
    unsigned short referenceValue = 0;  // the event's largest paired TDC value

    std::vector<unsigned short> adcChannelOut;
    std::vector<unsigned short> tdcChannelOut;
    std::vector<unsigned short> adcValueOut;
    std::vector<unsigned short> tdcValueOut;
    std::vector<double> energy;
    std::vector<double> radius;
    std::vector<short> sector;
    std::vector<short> pad;
    std::vector<double> driftTime;
    std::vector<unsigned long long> timeRange;
};
