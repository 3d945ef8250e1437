#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "EventSource.h"
#include "FlowEvent.h"
#include "MidasTruth.h"
#include "PFBase.h"
#include "VF48Format.h"
#include "VF48Waveform.h"

// Turns the columns of a decoded VF48 event ("Channel", "Pulseheight", "Pedestal", "Time", as
// ZephorSim's "vf48" output or VF48Decoder make them) back into VF48 banks (VF48Format.h), so
// that simulated runs become MIDAS files. Every module writes all six groups; each hit becomes a
// channel with a sampled pulse (PulseSample in VF48Waveform.h) whose waveform values decode back
// to its pulse height and time, its time word and its charge word. Every clock is the
// converter's 40 MHz, as the decoder takes them by default. The simulation's truth goes into
// banks of its own (MidasTruth.h), per hit in the order the decoder will read the hits. The
// trigger number counts the events from 0, or is the event's "event" number less 1 when it
// carries one (the simulation's number of the event in the whole run).
class VF48Encoder : public PFBase, public SettingRefusals, public EventRefusals {
public:
    static constexpr short kDefaultModules = 16;  // the modules of ZephorFromVF's built-in map

    explicit VF48Encoder(const std::string& name);
    ~VF48Encoder() override;

    void Stop() override;
    // Events not sent because their columns could not be encoded, each reported (the events of an
    // object whose columns cannot be read, once for the object).
    unsigned long long EventsRefused() const override { return eventsRefused; }
    using PFBase::AddReceiver;
    // A receiver connected after events have flowed gets the output's event at once as a set-up pass.
    void AddReceiver(int output, PFBase* receiver, int input) override;

    void encode(FlowEvent* event);
    void setBankPrefix(std::string* prefix);
    void setLayout(short* layout);
    void setModules(short* count);

    enum Layout : short { kGroupsInSequence = 0, kInterleaved = 1 };

private:
    struct Placed {
        std::uint64_t key;  // channel, then place in the input, so that sorting keeps input order
        std::size_t index;
    };

    bool bind(FlowEvent& event);
    void attach();
    void sendSetupPass();
    bool encodeEvent();
    void writeModule(int module, std::size_t first, std::size_t last, std::uint64_t eventStamp);
    void writeGroup(int group, std::size_t first, std::size_t last, std::uint64_t eventStamp);
    void writeTruth();

    // Inputs.
    std::string prefix = vf48::kDefaultPrefix;
    short layout = kGroupsInSequence;
    int moduleCount = kDefaultModules;

    // Bound to the input event.
    FlowEvent* input = nullptr;
    const std::vector<short>* channels = nullptr;
    const std::vector<short>* pulseHeights = nullptr;
    const std::vector<float>* pedestals = nullptr;
    const std::vector<unsigned long long>* times = nullptr;
    const std::vector<unsigned long long>* eventNumbers = nullptr;  // "event", when the events carry it
    midas_truth::TruthSource truthSource;
    bool hasTruth = false;
    std::string bindProblem;

    // The output event.
    FlowEvent output;
    bool attached = false;
    int attachedModules = 0;
    std::array<std::vector<unsigned int>, vf48::kModules> banks;
    std::array<std::vector<unsigned int>, vf48::kGroupsPerModule> groupWords;
    std::vector<double> truthTracks;
    std::vector<short> truthHitTracks;
    std::string truthLabels;

    std::vector<Placed> placed;  // the event's hits in bank order
    WaveformSettings pulse;      // the decoder's defaults
    std::uint32_t trigger = 0;
    unsigned long long outsideModules = 0;  // hits left out, for the report at the end
    unsigned long long eventsRefused = 0;
    unsigned long long outsideTimeRange = 0;
};
