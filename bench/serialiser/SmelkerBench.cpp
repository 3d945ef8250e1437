// Text of a 200-hit event: hits per second, and heap allocations per event once the
// text buffer has grown (expected 0), for Smelker alone and with TextSink writing the texts
// to /dev/null in its blocks. The floor is a bare pass over the same columns.
// Smelker keeps the texts of the radii and energies it met last: the argument "events" is the
// number of different events written in turn. With 1 every number is met again and its text
// copied, as with the converters' radii of whole time-stamp ticks; with 256 the 51,200 random
// radii are mostly new and formatted, the cost of numbers that do not repeat.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ChamberGeometry.h"
#include "FlowEvent.h"
#include "Smelker.h"
#include "TextSink.h"

namespace {

constexpr int kHits = 200;
constexpr double kEnergyPerUnit = 0.001;

class Sink : public PFBase {
public:
    Sink() : PFBase(nullptr, "sink") { AddInput("text", &Sink::take, PF_CSTRING, "texts"); }
    void take(char* text) { benchmark::DoNotOptimize(characters += std::strlen(text)); }
    std::size_t characters = 0;
};

// Hits sorted by sector as the converters give them, with measured-looking numbers.
struct Event {
    std::vector<short> sector, pad;
    std::vector<double> r, energy;
    std::vector<unsigned long long> timeRange{123456789012ULL};
    FlowEvent event;
    explicit Event(unsigned seed = 7) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<double> radius(chamber::kCathodeRadiusMm, chamber::kWallRadiusMm),
            charge(0.0, 2.0);
        for (int i = 0; i < kHits; ++i) {
            sector.push_back(static_cast<short>(i * chamber::kSectors / kHits));
            pad.push_back(static_cast<short>(i % chamber::kPadsPerSector));
            r.push_back(radius(random));
            // The converters' energies are whole pulse-height units of 0.001.
            energy.push_back(std::floor(charge(random) / kEnergyPerUnit) * kEnergyPerUnit);
        }
        event["Sector"] =
            FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kSectors, chamber::kSectors), &sector);
        event["Pad"] =
            FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kPadsPerSector, chamber::kPadsPerSector), &pad);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(12, 50, 2000), &r);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
        event["Timerange"] = FlowProperty(PF_VULONG, FlowBinning(), &timeRange);
    }
};

// Different events to write in turn; built once, outside the timing.
std::vector<std::unique_ptr<Event>> eventsToCycle(std::int64_t count) {
    std::vector<std::unique_ptr<Event>> events;
    for (std::int64_t i = 0; i < count; ++i)
        events.push_back(std::make_unique<Event>(7 + static_cast<unsigned>(i)));
    return events;
}

void BM_SmelkerEvent(benchmark::State& state) {
    const std::vector<std::unique_ptr<Event>> events = eventsToCycle(state.range(0));
    Smelker smelker("smelker");
    Sink sink;
    smelker.AddReceiver(0, &sink, 0);
    for (const auto& data : events) smelker.smelk(&data->event);  // the text buffer reaches its size

    std::size_t next = 0;
    std::size_t characters = 0;
    const std::uint64_t allocationsBefore = allocation_counter::count();
    for (auto _ : state) {
        smelker.smelk(&events[next]->event);
        characters += smelker.text().size();
        if (++next == events.size()) next = 0;
    }
    const std::uint64_t allocations = allocation_counter::count() - allocationsBefore;

    state.SetItemsProcessed(state.iterations() * kHits);
    state.counters["allocs/event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["chars/event"] = static_cast<double>(characters) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SmelkerEvent)->ArgName("events")->Arg(1)->Arg(256);

void BM_SmelkerIntoTextSink(benchmark::State& state) {
    const std::vector<std::unique_ptr<Event>> events = eventsToCycle(state.range(0));
    Smelker smelker("smelker");
    TextSink text("text");
    std::string devNull = "/dev/null";
    text.setFile(&devNull);
    text.Start();
    smelker.AddReceiver("smelked", &text, "text");
    // Enough events for the text buffer and the sink's block to reach their sizes.
    for (int i = 0; i < 1000; ++i) smelker.smelk(&events[static_cast<std::size_t>(i) % events.size()]->event);

    std::size_t next = 0;
    const std::uint64_t allocationsBefore = allocation_counter::count();
    for (auto _ : state) {
        smelker.smelk(&events[next]->event);
        if (++next == events.size()) next = 0;
    }
    const std::uint64_t allocations = allocation_counter::count() - allocationsBefore;
    text.Stop();
    if (!text.StageFailure().empty()) state.SkipWithError(text.StageFailure().c_str());

    state.SetItemsProcessed(state.iterations() * kHits);
    state.counters["allocs/event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SmelkerIntoTextSink)->ArgName("events")->Arg(1)->Arg(256);

void BM_FloorPassOverColumns(benchmark::State& state) {
    Event data;
    for (auto _ : state) {
        double sum = 0.0;
        for (int i = 0; i < kHits; ++i) sum += data.sector[i] + data.pad[i] + data.r[i] + data.energy[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_FloorPassOverColumns);

}  // namespace

BENCHMARK_MAIN();
