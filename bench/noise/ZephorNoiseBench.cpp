// A 200-hit event through gains, energy and radius noise and spurious hits: hits per
// second and heap allocations per event. Every iteration first restores the event, as
// a converter refills its columns; the floor measures that restoring alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "ChamberGeometry.h"
#include "FlowEvent.h"
#include "ZephorNoise.h"

namespace {

constexpr int kHits = 200;
// The rate the input's description calls typical: one spurious signal per event or so.
constexpr double kSpuriousProbability = 2e-3;

struct Event {
    std::vector<short> pad, sector, padTemplate, sectorTemplate;
    std::vector<double> energy, r, energyTemplate, rTemplate;
    std::vector<std::string> part, partTemplate;
    FlowEvent event;
    Event() {
        std::mt19937 random(11);
        std::uniform_real_distribution<double> radius(chamber::kCathodeRadiusMm, chamber::kWallRadiusMm),
            charge(0.0, 2.0);
        for (int i = 0; i < kHits; ++i) {
            sectorTemplate.push_back(static_cast<short>(i * chamber::kSectors / kHits));
            padTemplate.push_back(static_cast<short>(i % chamber::kPadsPerSector));
            rTemplate.push_back(radius(random));
            energyTemplate.push_back(charge(random));
            partTemplate.push_back("track");
        }
        // Room for the spurious hits, as a converter's reused vectors have.
        for (auto* v : {&pad, &sector}) v->reserve(2 * kHits);
        for (auto* v : {&energy, &r}) v->reserve(2 * kHits);
        part.reserve(2 * kHits);
        restore();
        event["Pad"] =
            FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kPadsPerSector, chamber::kPadsPerSector), &pad);
        event["Sector"] =
            FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kSectors, chamber::kSectors), &sector);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(12, 50, 2000), &r);
        event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &part);
    }
    void restore() {
        pad = padTemplate;
        sector = sectorTemplate;
        energy = energyTemplate;
        r = rTemplate;
        part = partTemplate;
    }
};

void BM_NoiseAllEffects(benchmark::State& state) {
    Event data;
    ZephorNoise noise("noise");
    noise.Init();
    std::srand(1);
    std::vector<double> sigmaGain{0.05, 0.02};
    double sigmaE = 0.01, sigmaR = 0.5, pNoise = kSpuriousProbability;
    noise.setSigma_gain(&sigmaGain);
    noise.setSigma_E(&sigmaE);
    noise.setSigma_r(&sigmaR);
    noise.setP_Noise(&pNoise);
    noise.processFe(&data.event);  // binds

    const std::uint64_t allocationsBefore = allocation_counter::count();
    for (auto _ : state) {
        data.restore();
        noise.processFe(&data.event);
        benchmark::DoNotOptimize(data.r.data());
    }
    const std::uint64_t allocations = allocation_counter::count() - allocationsBefore;
    state.SetItemsProcessed(state.iterations() * kHits);
    state.counters["allocs/event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_NoiseAllEffects);

void BM_FloorRestoreEvent(benchmark::State& state) {
    Event data;
    for (auto _ : state) {
        data.restore();
        benchmark::DoNotOptimize(data.r.data());
    }
    state.SetItemsProcessed(state.iterations() * kHits);
}
BENCHMARK(BM_FloorRestoreEvent);

}  // namespace

BENCHMARK_MAIN();
