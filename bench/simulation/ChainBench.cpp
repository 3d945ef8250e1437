// The default chain (ZephorSim -> ZephorFromVF -> ZephorTracker -> Smelker -> TextSink, and
// TrackQuality and Hdf5Writer, with the main job's columns and compression), built up one stage at a time, 4
// true tracks per event: events per second and heap allocations per event of each prefix of the chain. The
// difference between two rows is the cost of the stage added; the first row (the simulation feeding a
// receiver that does nothing) is the floor. Each row is run several times, a chain built afresh
// each time, and reported as aggregates: the medians are the figures to read, since a shared
// machine slows some runs and never speeds one up.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "ChainFile.h"
#include "FlowEvent.h"
#include "Hdf5Writer.h"
#include "Smelker.h"
#include "TextSink.h"
#include "TrackQuality.h"
#include "ZephorFromVF.h"
#include "ZephorSim.h"
#include "ZephorTracker.h"

namespace {

constexpr int kWarmUpEvents = 2000;  // buffers reach their size
constexpr const char* kStageNames[] = {
    "sim", "+ZephorFromVF", "+ZephorTracker", "+Smelker+TextSink", "+TrackQuality", "+Hdf5Writer"};

// The inputs the main job's chain file gives its Hdf5Writer, so that the stage costs what it
// costs there.
void configureAsMainJob(Hdf5Writer& writer) {
    zephor_host::Problems problems;
    const zephor_host::ChainSpec plan = zephor_host::readChainFile(MAIN_JOB_CHAIN, problems);
    for (const zephor_host::InstanceSpec& instance : plan.instances) {
        if (instance.library != "Hdf5Writer") continue;
        for (const zephor_host::InputSetting& setting : instance.inputs) {
            if (setting.input == "columns") {
                std::vector<std::string> columns;
                for (const zephor_host::ConfigValue& name : setting.value.elements)
                    columns.push_back(name.text);
                writer.setColumns(&columns);
            } else if (setting.input == "compression") {
                int level = std::stoi(setting.value.text);
                writer.setCompression(&level);
            }
        }
    }
}

class NullSink : public PFBase {
public:
    NullSink() : PFBase(nullptr, "null") { AddInput("event", &NullSink::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) { benchmark::DoNotOptimize(event); }
};

// The chain up to and including stage `stages` (0: the simulation alone).
struct Chain {
    ZephorSim sim{"sim"};
    ZephorFromVF converter{"vf48"};
    ZephorTracker tracker{"tracker"};
    Smelker smelker{"smelker"};
    TextSink text{"text"};
    TrackQuality quality{"quality"};
    Hdf5Writer h5{"h5"};
    std::string h5File;
    NullSink null;
    std::vector<PFBase*> started;

    explicit Chain(int stages) {
        for (PFBase* plugin :
             std::initializer_list<PFBase*>{&sim, &converter, &tracker, &smelker, &text, &quality})
            plugin->Init();
        int events = 0;  // no end
        sim.setEvents(&events);
        std::string devNull = "/dev/null";
        text.setFile(&devNull);
        std::string noFile;
        quality.setFile(&noFile);

        if (stages == 0) sim.AddReceiver("vf48", &null, "event");
        if (stages >= 1) sim.AddReceiver("vf48", &converter, "vf_fevent");
        if (stages >= 2) converter.AddReceiver("fevent", &tracker, "fevent");
        if (stages >= 3) {
            tracker.AddReceiver("fevent", &smelker, "fevent");
            smelker.AddReceiver("smelked", &text, "text");
            started.push_back(&text);
        }
        if (stages >= 4) {
            tracker.AddReceiver("fevent", &quality, "fevent");
            tracker.AddReceiver("special", &quality, "special");
            sim.AddReceiver("vf48", &quality, "source");
            started.push_back(&quality);
        }
        if (stages >= 5) {
            h5File = (std::filesystem::temp_directory_path() /
                      ("zephor_chain_bench_" + std::to_string(getpid()) + ".h5"))
                         .string();
            h5.setFile(&h5File);
            configureAsMainJob(h5);
            tracker.AddReceiver("fevent", &h5, "event");
            tracker.AddReceiver("special", &h5, "event");
            started.push_back(&h5);
        }
        for (PFBase* stage : started) stage->Start();
        sim.Start();
        for (int i = 0; i < kWarmUpEvents; ++i) sim.SendNextEvent();
    }
    ~Chain() {
        text.Stop();
        h5.Stop();
        if (!h5File.empty()) std::filesystem::remove(h5File);
    }
};

void BM_DefaultChain(benchmark::State& state) {
    const int stages = static_cast<int>(state.range(0));
    Chain chain(stages);
    const std::uint64_t allocationsBefore = allocation_counter::count();
    for (auto _ : state) {
        if (chain.sim.SendNextEvent() != EventSource::Status::Sent)
            state.SkipWithError("the simulation stopped");
    }
    const std::uint64_t allocations = allocation_counter::count() - allocationsBefore;
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(kStageNames[stages]);
    state.counters["allocs/event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.counters["tracks/event"] = static_cast<double>(chain.sim.Tracks().size());
}
constexpr int kRepetitions = 3;

BENCHMARK(BM_DefaultChain)
    ->DenseRange(0, 5)
    ->ArgName("stages")
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
