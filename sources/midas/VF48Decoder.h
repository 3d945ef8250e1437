#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "VF48Format.h"
#include "VF48Waveform.h"

// Unpacks the VF48 banks of a MIDAS event (VF48Format.h) into one entry per channel pulse, in
// the columns ZephorFromVF reads: "Channel", "Pulseheight", "Pedestal", "Time" (the firmware's
// values) and "WFPheight", "WFPed", "WFTime", "WFMWD", "WFCFDTime" (from the samples,
// VF48Waveform.h). The columns are attached to the event it receives, which it sends on.
//
// Hits come module by module, each module's groups in order, each group's channels as written.
// A module whose groups disagree on the trigger number or end without their trailer is reported
// in one line for the event and its hits left out; an unexpected word loses the group's words
// up to its next event header. The rest of the event is sent either way.
class VF48Decoder : public PFBase, public SettingRefusals {
public:
    explicit VF48Decoder(const std::string& name);
    ~VF48Decoder() override;

    using PFBase::AddReceiver;
    // A receiver connected while the decoder holds an event binds to it at once (a set-up pass).
    void AddReceiver(int output, PFBase* receiver, int input) override;

    void decode(FlowEvent* event);
    void setBankPrefix(std::string* prefix);
    void setClockMhz(double* mhz);
    void setTimeWordMhz(double* mhz);
    void setSampleMhz(double* mhz);
    void setPedestalSamples(short* count);
    void setCfdDelay(short* samples);
    void setCfdFraction(double* fraction);
    void setMwdDecayUs(double* microseconds);
    void setMwdWindow(short* samples);
    void setMwdAverage(short* samples);
    void setWaveforms(short* on);

private:
    struct Hit {
        short channel;
        short pulseHeight;
        float pedestal;
        unsigned long long time;
        short waveformPeak;
        unsigned long long waveformTime;
        short deconvolved;
        unsigned long long constantFractionTime;
    };
    // The words of one group within a bank, read as they come.
    struct GroupStream {
        enum class State { Idle, StampLow, StampHigh, Channels, Samples, Charge, Skipping };
        State state = State::Idle;
        int block = -1;  // headers seen: the group's place in a bank without group markers
        std::uint32_t trigger = 0;
        std::uint64_t stamp = 0;
        int channel = 0;
        int group = 0;
        std::uint32_t timeWord = 0;
        std::vector<std::uint16_t> samples;
        std::vector<Hit> staged;  // channels of the open block, kept once its trailer agrees
    };

    void bind(FlowEvent& event);
    void decodeModule(int module, const std::vector<unsigned int>& words);
    void unexpected(GroupStream& stream, int group, std::size_t at, std::uint32_t word);
    void finishChannel(GroupStream& stream, int module, std::uint32_t charge);
    void keepHit(const Hit& hit);
    void clearColumns();

    // Inputs.
    std::string prefix = vf48::kDefaultPrefix;
    double clockMhz = 40.0;
    double timeWordMhz = 40.0;
    WaveformSettings waveformSettings;
    bool waveforms = true;

    // Bound to the current event.
    FlowEvent* current = nullptr;
    std::array<const std::vector<unsigned int>*, vf48::kModules> moduleWords{};
    std::array<std::string, vf48::kModules> bankNames;
    const std::vector<unsigned long long>* serial = nullptr;

    // Per module, reused.
    std::array<GroupStream, vf48::kGroupsPerModule> streams;
    std::array<std::vector<Hit>, vf48::kGroupsPerModule> groupHits;  // complete blocks, by group
    bool markers = false;
    bool moduleTriggerKnown = false;
    std::uint32_t moduleTrigger = 0;
    int moduleTriggerGroup = 0;
    bool dropModule = false;
    std::string problem;  // the module's first problem in this event
    WaveformAnalyser analyser;

    // Columns attached to the event.
    std::vector<short> channel;
    std::vector<short> pulseHeight;
    std::vector<float> pedestal;
    std::vector<unsigned long long> time;
    std::vector<short> waveformPeak;
    std::vector<float> waveformPedestal;
    std::vector<unsigned long long> waveformTime;
    std::vector<short> deconvolved;
    std::vector<unsigned long long> constantFractionTime;
};
