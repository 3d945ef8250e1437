// Track finder on generated events: 1, 4 or 16 straight tracks with a few stray hits, against
// a floor that reads every hit column once and accumulates per-sector fit sums.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <iostream>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "FlowEvent.h"
#include "ZephorTracker.h"

namespace {

constexpr int kSectors = 8;
constexpr int kPads = 60;
constexpr int kEventsPerPool = 64;
constexpr int kStrayHits = 3;
constexpr int kWarmUpRounds = 20;

double zOfPad(int pad) { return 4.0 * pad - 118.0; }

// Hit columns of one event.
struct Columns {
    std::vector<short> sector;
    std::vector<short> pad;
    std::vector<double> r;
    std::vector<double> energy;

    void swap(Columns& other) {
        sector.swap(other.sector);
        pad.swap(other.pad);
        r.swap(other.r);
        energy.swap(other.energy);
    }
};

struct HitRecord {
    short sector;
    short pad;
    double r;
    double energy;
};

// Straight tracks r = slope * (z - z0) from about 12 to 58 in radius, with 0.3 of radius
// resolution. A crossing track changes sector halfway along. Hits come in readout order
// (sector, then pad), or shuffled when asked.
class EventGenerator {
public:
    explicit EventGenerator(unsigned seed) : random(seed) {}

    Columns make(int tracks, bool shuffled) {
        std::vector<HitRecord> hits;
        std::array<std::array<bool, kPads>, kSectors> used{};
        if (tracks == 16) {
            // Two tracks per sector, pads 0 to 27 and 32 to 59, at least five pads apart so that the
            // search splits them.
            for (int s = 0; s < kSectors; ++s) {
                addTrack(hits, used, s, s, uniform(0, 4), uniform(20, 24));
                addTrack(hits, used, s, s, uniform(32, 36), uniform(20, 24));
            }
        } else {
            for (int t = 0; t < tracks; ++t) {
                const int sector = (2 * t) % kSectors;
                const int length = uniform(20, 60);
                const int first = uniform(0, kPads - length);
                const bool crossing = t % 2 == 0;
                addTrack(hits, used, sector, crossing ? sector + 1 : sector, first, length);
            }
        }
        for (int i = 0; i < kStrayHits; ++i) {
            int sector = 0;
            int pad = 0;
            do {
                sector = uniform(0, kSectors - 1);
                pad = uniform(0, kPads - 1);
            } while (used[sector][pad]);
            used[sector][pad] = true;
            hits.push_back(
                {static_cast<short>(sector), static_cast<short>(pad), real(10.0, 58.0), real(0.5, 2.0)});
        }
        if (shuffled) {
            std::shuffle(hits.begin(), hits.end(), random);
        } else {
            std::sort(hits.begin(), hits.end(), [](const HitRecord& a, const HitRecord& b) {
                return a.sector != b.sector ? a.sector < b.sector : a.pad < b.pad;
            });
        }
        Columns columns;
        for (const HitRecord& hit : hits) {
            columns.sector.push_back(hit.sector);
            columns.pad.push_back(hit.pad);
            columns.r.push_back(hit.r);
            columns.energy.push_back(hit.energy);
        }
        return columns;
    }

private:
    int uniform(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(random); }

    void addTrack(std::vector<HitRecord>& hits, std::array<std::array<bool, kPads>, kSectors>& used,
                  int sector, int secondSector, int firstPad, int length) {
        const int lastPad = std::min(firstPad + length - 1, kPads - 1);
        const double rInner = real(12.0, 22.0);
        const double rOuter = real(40.0, 58.0);
        const bool rising = uniform(0, 1) == 1;
        const double zFirst = zOfPad(firstPad);
        const double zLast = zOfPad(lastPad);
        const double slope = (rising ? rOuter - rInner : rInner - rOuter) / (zLast - zFirst);
        const double rFirst = rising ? rInner : rOuter;
        std::normal_distribution<double> resolution(0.0, 0.3);
        const int switchPad = (firstPad + lastPad) / 2;
        for (int pad = firstPad; pad <= lastPad; ++pad) {
            const int s = pad > switchPad ? secondSector : sector;
            if (used[s][pad]) continue;
            used[s][pad] = true;
            const double r = rFirst + slope * (zOfPad(pad) - zFirst) + resolution(random);
            hits.push_back({static_cast<short>(s), static_cast<short>(pad), r, real(0.5, 2.0)});
        }
    }

    std::mt19937 random;
};

// An event object that a converter would send: one FlowEvent whose columns are refilled for every
// event. Swapping a prepared event's vectors in and out changes the contents without copying and
// without moving the column objects that the tracker has bound.
class EventPool {
public:
    EventPool(int tracks, bool shuffled) {
        EventGenerator generator(20240611u + static_cast<unsigned>(tracks));
        for (int i = 0; i < kEventsPerPool; ++i) prepared.push_back(generator.make(tracks, shuffled));
        event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &live.sector);
        event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &live.pad);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(0.0, 70.0, 140), &live.r);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &live.energy);
    }
    FlowEvent* load(int i) {
        live.swap(prepared[static_cast<std::size_t>(i)]);
        return &event;
    }
    void unload(int i) { live.swap(prepared[static_cast<std::size_t>(i)]); }
    const Columns& columns() const { return live; }

private:
    std::vector<Columns> prepared;
    Columns live;
    FlowEvent event;
};

// The plug-in announces its creation and deletion; keep that out of the benchmark's table.
std::unique_ptr<ZephorTracker> quietTracker() {
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    auto tracker = std::make_unique<ZephorTracker>("bench");
    std::cout.rdbuf(saved);
    std::cout.clear();
    tracker->Init();
    return tracker;
}

void quietDelete(std::unique_ptr<ZephorTracker>& tracker) {
    std::streambuf* saved = std::cout.rdbuf(nullptr);
    tracker.reset();
    std::cout.rdbuf(saved);
    std::cout.clear();
}

void setCounters(benchmark::State& state, double hits, std::uint64_t allocations) {
    const double events = static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations());
    state.counters["hits/event"] = hits / events;
    state.counters["hits/s"] = benchmark::Counter(hits, benchmark::Counter::kIsRate);
    state.counters["time/hit"] =
        benchmark::Counter(hits, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["allocs/event"] = static_cast<double>(allocations) / events;
}

void runTracker(benchmark::State& state, bool shuffled) {
    EventPool pool(static_cast<int>(state.range(0)), shuffled);
    std::unique_ptr<ZephorTracker> tracker = quietTracker();
    // Rounds over the pool to bind the event and let every reused list reach its largest size
    // (candidate lists are recycled in varying order, so one round is not always enough).
    for (int round = 0; round < kWarmUpRounds; ++round) {
        for (int i = 0; i < kEventsPerPool; ++i) {
            tracker->track(pool.load(i));
            pool.unload(i);
        }
    }
    // The tracks found, read through the column the tracker attached, to show the search at work.
    const auto* slopes = static_cast<const std::vector<double>*>(pool.load(0)->at("slope").data);
    pool.unload(0);
    double hits = 0.0;
    double tracks = 0.0;
    int i = 0;
    const std::uint64_t allocationsBefore = allocation_counter::count();
    for (auto _ : state) {
        FlowEvent* event = pool.load(i);
        tracker->track(event);
        hits += static_cast<double>(pool.columns().sector.size());
        tracks += static_cast<double>(slopes->size());
        pool.unload(i);
        i = (i + 1) % kEventsPerPool;
    }
    const std::uint64_t allocations = allocation_counter::count() - allocationsBefore;
    setCounters(state, hits, allocations);
    state.counters["tracks/event"] = tracks / static_cast<double>(state.iterations());
    quietDelete(tracker);
}

void BM_Tracker(benchmark::State& state) { runTracker(state, false); }
void BM_TrackerShuffledHits(benchmark::State& state) { runTracker(state, true); }

// The floor: one pass over the four hit columns with the per-sector sums of a straight-line fit.
void BM_Floor(benchmark::State& state) {
    EventPool pool(static_cast<int>(state.range(0)), false);
    double hits = 0.0;
    int i = 0;
    const std::uint64_t allocationsBefore = allocation_counter::count();
    for (auto _ : state) {
        pool.load(i);
        const Columns& c = pool.columns();
        std::array<std::array<double, 6>, kSectors> sums{};
        const std::size_t n = c.sector.size();
        for (std::size_t h = 0; h < n; ++h) {
            const int pad = c.pad[h];
            const unsigned sector = static_cast<unsigned short>(c.sector[h]);
            if (pad < 0 || sector >= kSectors) continue;
            const double z = 4 * pad - 118;
            const double r = c.r[h];
            std::array<double, 6>& s = sums[sector];
            s[0] += z;
            s[1] += z * z;
            s[2] += z * r;
            s[3] += r;
            s[4] += r * r;
            s[5] += c.energy[h];
        }
        benchmark::DoNotOptimize(sums);
        hits += static_cast<double>(n);
        pool.unload(i);
        i = (i + 1) % kEventsPerPool;
    }
    setCounters(state, hits, allocation_counter::count() - allocationsBefore);
}

}  // namespace

BENCHMARK(BM_Floor)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_Tracker)->Arg(1)->Arg(4)->Arg(16);
BENCHMARK(BM_TrackerShuffledHits)->Arg(4);

BENCHMARK_MAIN();
