/*
 * Supplies the input event and the fixture for tests of ZephorFromVF. A test fills the decoder's
 * columns with add(), passes the event through the converter with send(), and reads the result
 * from the columns the converter attached to the same event or from the deliveries kept by the
 * sink. Console text is captured at each step and returned where a test may want to compare it.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "TestSupport.h"
#include "ZephorFromVF.h"
#include "mapping.h"

// The columns of a VF48 decoder's event, owned here as the decoder owns them. Every hit
// carries three kinds of values: firmware ("Pulseheight", "Pedestal", "Time"), waveform
// ("WFPheight", "WFPed", "WFTime") and soft CFD/MWD ("WFMWD", "WFCFDTime").
struct DecoderEvent {
    struct Hit {
        short channel;
        short height;
        float pedestal;
        unsigned long long time;
    };

    // Entry i of every vector belongs to hit i, so they must grow together, as add() makes them
    // do.
    std::vector<short> channel, height, waveformHeight, mwd;
    std::vector<float> pedestal, waveformPedestal;
    std::vector<unsigned long long> time, waveformTime, cfdTime;
    FlowEvent event;

    DecoderEvent() {
        event["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &channel);
        event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &height);
        event["Pedestal"] = FlowProperty(PF_VFLOAT, FlowBinning(), &pedestal);
        event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &time);
        event["WFPheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &waveformHeight);
        event["WFPed"] = FlowProperty(PF_VFLOAT, FlowBinning(), &waveformPedestal);
        event["WFTime"] = FlowProperty(PF_VULONG, FlowBinning(), &waveformTime);
        event["WFMWD"] = FlowProperty(PF_VSHORT, FlowBinning(), &mwd);
        event["WFCFDTime"] = FlowProperty(PF_VULONG, FlowBinning(), &cfdTime);
    }
    // The event stores the addresses of the vectors above, so a copy's event would still point
    // into the original.
    DecoderEvent(const DecoderEvent&) = delete;
    DecoderEvent& operator=(const DecoderEvent&) = delete;

    // Waveform and soft values differ from the firmware ones by fixed amounts, so a test can
    // tell which kind a converter read.
    static constexpr short kWaveformHeightOffset = 100;
    static constexpr float kWaveformPedestalOffset = 1.0f;
    static constexpr short kMwdOffset = 200;

    // Height 500 and pedestal 0 become waveform values 600 and 1 and an MWD value of 700. The
    // stamps are passed separately, so a test can also tell the three times apart.
    void add(const Hit& hit, unsigned long long waveformStamp, unsigned long long cfdStamp) {
        channel.push_back(hit.channel);
        height.push_back(hit.height);
        pedestal.push_back(hit.pedestal);
        time.push_back(hit.time);
        waveformHeight.push_back(static_cast<short>(hit.height + kWaveformHeightOffset));
        waveformPedestal.push_back(hit.pedestal + kWaveformPedestalOffset);
        waveformTime.push_back(waveformStamp);
        mwd.push_back(static_cast<short>(hit.height + kMwdOffset));
        cfdTime.push_back(cfdStamp);
    }
    void add(const Hit& hit) { add(hit, hit.time, hit.time); }

    // Empties the vectors in place; their addresses in the event stay valid.
    void clear() {
        for (auto* v : {&channel, &height, &waveformHeight, &mwd}) v->clear();
        for (auto* v : {&pedestal, &waveformPedestal}) v->clear();
        for (auto* v : {&time, &waveformTime, &cfdTime}) v->clear();
    }
};

// The channel of the built-in map that reads this pad.
inline short channelOf(int sector, int pad) {
    // Built once, on the first call, and kept until the program ends. That first call captures
    // stdout, so it must not happen inside another stdoutOf().
    static const mapping* map = [] {
        mapping* made = nullptr;
        stdoutOf([&] { made = new mapping(); });
        return made;
    }();
    return static_cast<short>(map->GetChannel(sector, pad));
}

// A converter named "vf" after Init, with a recording receiver on its output.
class VFConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        stdoutOf([&] {
            converter = std::make_unique<ZephorFromVF>("vf");
            converter->Init();
        });
        // "in" is the sink's second input, so deliveries carry input index 1.
        converter->AddReceiver("fevent", &sink, "in");
    }
    void TearDown() override {
        stdoutOf([&] { converter.reset(); });
    }
    std::string send() {
        return stdoutOf([&] { converter->analyze(&decoder.event); });
    }
    std::string sendSetupPass() {
        // The flag is put back afterwards, so that a following send() is an ordinary event again.
        decoder.event.setupPass = true;
        std::string output = send();
        decoder.event.setupPass = false;
        return output;
    }
    template <class Value, class Setter>
    std::string set(Setter setter, Value value) {
        // The setter receives the address of this call's own copy. Value must be exactly the type
        // the setter points to, which is why callers write short{1}.
        return stdoutOf([&] { ((*converter).*setter)(&value); });
    }

    // These columns exist only once the converter has attached them; before that, column() records
    // a failure and returns an empty vector.
    const std::vector<short>& sectors() { return column<short>(decoder.event, "Sector", PF_VSHORT); }
    const std::vector<short>& pads() { return column<short>(decoder.event, "Pad", PF_VSHORT); }
    const std::vector<short>& totalPads() { return column<short>(decoder.event, "TotalPad", PF_VSHORT); }
    const std::vector<double>& radii() { return column<double>(decoder.event, "r", PF_VDOUBLE); }
    const std::vector<double>& energies() { return column<double>(decoder.event, "Energy", PF_VDOUBLE); }
    const std::vector<double>& driftTimes() { return column<double>(decoder.event, "Drifttime", PF_VDOUBLE); }
    double longestDrift() const { return converter->GetGasModel().MaxDriftTime(); }
    double radiusAt(double drift) const {
        return converter->GetGasModel().Radius(drift, GasModel::Readout::VF48);
    }

    DecoderEvent decoder;
    RecordingSink sink;
    // Declared after the decoder and the sink, so it is destroyed before the objects it points to,
    // even if TearDown() has not reset it.
    std::unique_ptr<ZephorFromVF> converter;
};
