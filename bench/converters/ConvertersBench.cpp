// Throughput of the two converters per hit, against a floor: one bare pass that reads the
// four input columns of a VF48 event and writes six output columns of the same length.
// Every benchmark also reports the heap allocations per event once the converter has seen
// the event object (steady state).

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <streambuf>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ChamberGeometry.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "ZephorFromUKM.h"
#include "ZephorFromVF.h"
#include "mapping.h"

namespace {

// Swallows the converters' messages ("adjusted <n>", the "Tracks" lines) while they run.
class NullBuffer : public std::streambuf {
protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

class Quiet {
public:
    Quiet() : saved(std::cout.rdbuf(&sink)) {}
    ~Quiet() { std::cout.rdbuf(saved); }

private:
    NullBuffer sink;
    std::streambuf* saved;
};

// Counts the events that reach the end of the chain.
class Counter : public PFBase {
public:
    Counter() : PFBase(nullptr, "counter") { AddInput("in", &Counter::receive, PF_EVENT, "events"); }
    void receive(FlowEvent*) { ++events; }
    long events = 0;
};

constexpr unsigned long long kRunStart = 1000000;
constexpr short kBGOChannel = 580;

// A VF48 event of the built-in map: hits spread over the sectors along their pads like
// straight tracks, with an offset between the modules of a sector as unsynchronised
// digitisers give it, and one BGO hit.
struct VFEvent {
    std::vector<short> channel, height;
    std::vector<float> pedestal;
    std::vector<unsigned long long> time, pristineTime;
    FlowEvent event;

    explicit VFEvent(int hits) {
        Quiet quiet;  // the map announces its BGO module
        const mapping map;
        for (int k = 0; k + 1 < hits; ++k) {
            const int sector = k % chamber::kSectors;
            const int pad = (k / chamber::kSectors) * chamber::kPadsPerSector * chamber::kSectors / hits %
                            chamber::kPadsPerSector;
            const short ch = static_cast<short>(map.GetChannel(sector, pad));
            channel.push_back(ch);
            height.push_back(static_cast<short>(400 + 7 * k % 300));
            pedestal.push_back(12.5f);
            const unsigned long long moduleOffset = ch / 48 >= 9 ? 0 : 1500;
            time.push_back(kRunStart + 20 * static_cast<unsigned long long>(pad) + 13 * sector +
                           moduleOffset);
        }
        channel.push_back(kBGOChannel);
        height.push_back(900);
        pedestal.push_back(3.0f);
        time.push_back(kRunStart + 4000);
        pristineTime = time;
        event["Channel"] = FlowProperty(PF_VSHORT, FlowBinning(), &channel);
        event["Pulseheight"] = FlowProperty(PF_VSHORT, FlowBinning(), &height);
        event["Pedestal"] = FlowProperty(PF_VFLOAT, FlowBinning(), &pedestal);
        event["Time"] = FlowProperty(PF_VULONG, FlowBinning(), &time);
    }
};

void reportAllocations(benchmark::State& state, std::uint64_t before, std::uint64_t after) {
    state.counters["allocs/event"] =
        benchmark::Counter(static_cast<double>(after - before) / static_cast<double>(state.iterations()));
}

void BM_VF48(benchmark::State& state) {
    const int hits = static_cast<int>(state.range(0));
    const short readjust = static_cast<short>(state.range(1));
    Quiet quiet;
    VFEvent input(hits);
    ZephorFromVF converter("vf");
    converter.Init();
    converter.setTAdjust(const_cast<short*>(&readjust));
    Counter counter;
    converter.AddReceiver(0, &counter, 0);
    converter.analyze(&input.event);  // binds and sizes the columns

    const std::uint64_t before = allocation_counter::count();
    for (auto _ : state) {
        // The readjustment moves the time stamps in place; every event starts from the same ones.
        if (readjust != 0) input.time = input.pristineTime;
        converter.analyze(&input.event);
    }
    reportAllocations(state, before, allocation_counter::count());
    state.SetItemsProcessed(state.iterations() * hits);
    state.counters["sent"] =
        benchmark::Counter(static_cast<double>(counter.events) / static_cast<double>(state.iterations() + 1));
}
BENCHMARK(BM_VF48)->ArgNames({"hits", "t_adjust"})->ArgsProduct({{50, 200, 480}, {0, 1}});

// The floor: the same four columns read and six columns written, nothing else.
void BM_Floor(benchmark::State& state) {
    const int hits = static_cast<int>(state.range(0));
    VFEvent input(hits);
    std::vector<short> sector, pad, totalPad;
    std::vector<double> energy, radius, driftTime;
    auto pass = [&] {
        sector.clear();
        pad.clear();
        totalPad.clear();
        energy.clear();
        radius.clear();
        driftTime.clear();
        for (std::size_t i = 0; i < input.channel.size(); ++i) {
            const short ch = input.channel[i];
            sector.push_back(ch);
            pad.push_back(ch);
            totalPad.push_back(ch);
            energy.push_back((input.height[i] - input.pedestal[i]) * 0.001);
            const double t = static_cast<double>(input.time[i]);
            radius.push_back(t);
            driftTime.push_back(t);
        }
        benchmark::DoNotOptimize(sector.data());
        benchmark::DoNotOptimize(pad.data());
        benchmark::DoNotOptimize(totalPad.data());
        benchmark::DoNotOptimize(energy.data());
        benchmark::DoNotOptimize(radius.data());
        benchmark::DoNotOptimize(driftTime.data());
        benchmark::ClobberMemory();
    };
    pass();
    const std::uint64_t before = allocation_counter::count();
    for (auto _ : state) pass();
    reportAllocations(state, before, allocation_counter::count());
    state.SetItemsProcessed(state.iterations() * hits);
}
BENCHMARK(BM_Floor)->ArgName("hits")->Arg(50)->Arg(200)->Arg(480);

// A UK MIDAS event: ADC readings on mapped channels of sectors 0 and 4, their TDC partners
// in another order, and a few readings without partner.
struct UKMEvent {
    std::vector<unsigned short> adcChannel, adcValue, tdcChannel, tdcValue;
    FlowEvent event;

    explicit UKMEvent(int readings) {
        std::vector<unsigned short> mapped;
        for (unsigned short c = 0; c < 128; ++c)
            if (!(c >= 30 && c <= 33) && !(c >= 94 && c <= 97)) mapped.push_back(c);
        for (int k = 0; k < readings; ++k) {
            const unsigned short adc = mapped[static_cast<std::size_t>(k) * 7 % mapped.size()];
            adcChannel.push_back(adc);
            adcValue.push_back(static_cast<unsigned short>(300 + k));
            if (k % 10 == 9) continue;  // no TDC reading
            const unsigned short tdc = adc >= 80 && adc <= 93 ? 432 - adc : adc + 256;
            tdcChannel.insert(tdcChannel.begin() + (k % 3 == 0 ? 0 : static_cast<long>(tdcChannel.size())),
                              tdc);
            tdcValue.insert(tdcValue.begin() + (k % 3 == 0 ? 0 : static_cast<long>(tdcValue.size())),
                            static_cast<unsigned short>(2000 + 13 * k));
        }
        event["ADCChannel"] = FlowProperty(PF_VSHORT, FlowBinning(), &adcChannel);
        event["ADCValue"] = FlowProperty(PF_VSHORT, FlowBinning(), &adcValue);
        event["TDCChannel"] = FlowProperty(PF_VSHORT, FlowBinning(), &tdcChannel);
        event["TDCValue"] = FlowProperty(PF_VSHORT, FlowBinning(), &tdcValue);
    }
};

void BM_UKMidas(benchmark::State& state) {
    const int readings = static_cast<int>(state.range(0));
    Quiet quiet;
    UKMEvent input(readings);
    ZephorFromUKM converter("ukm");
    converter.Init();
    Counter counter;
    converter.AddReceiver(0, &counter, 0);
    converter.analyze(&input.event);

    const std::uint64_t before = allocation_counter::count();
    for (auto _ : state) converter.analyze(&input.event);
    reportAllocations(state, before, allocation_counter::count());
    state.SetItemsProcessed(state.iterations() * readings);
}
BENCHMARK(BM_UKMidas)->ArgName("readings")->Arg(60)->Arg(120);

}  // namespace

BENCHMARK_MAIN();
