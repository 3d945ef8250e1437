// What the host itself costs per event: a source that sends empty events and three stages that
// pass them on and do nothing else, run by the host's run loop as "zephor run" runs a chain
// (progress and summary off). The figure is the time per event; the plug-ins add only their
// virtual calls, so nearly all of it is the loop's: the source's call, the deliveries along the
// connections, and the stages' failure checks after every event.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "Chain.h"
#include "ChainFile.h"
#include "PFManager.h"
#include "PluginLibraries.h"

namespace {

zephor_host::ChainSpec sourceAndThreeStages() {
    zephor_host::ChainSpec plan;
    plan.file = "bench.toml";
    auto add = [&](const std::string& name, const char* library) {
        zephor_host::InstanceSpec instance;
        instance.name = name;
        instance.library = library;
        plan.instances.push_back(instance);
    };
    add("src", "BenchSource");
    const char* from = "src";
    for (const char* stage : {"a", "b", "c"}) {
        add(stage, "BenchStage");
        zephor_host::ConnectionSpec connection;
        connection.from = zephor_host::Endpoint{from, "event", std::string(from) + ":event", "bench.toml"};
        connection.to = zephor_host::Endpoint{stage, "event", std::string(stage) + ":event", "bench.toml"};
        connection.where = "bench.toml";
        plan.connections.push_back(connection);
        from = stage;
    }
    return plan;
}

void BM_HostPerEvent(benchmark::State& state) {
    ::setenv("ZEPHOR_PLUGIN_PATH", BENCH_PLUGIN_DIR, 1);
    PFManager::SetArgs(kOutputFolderKey, {"bench-out"});
    zephor_host::Problems problems;
    zephor_host::Chain chain(sourceAndThreeStages());
    chain.build(false, problems);
    if (!problems.empty()) {
        state.SkipWithError(problems.front().c_str());
        return;
    }
    zephor_host::RunSettings settings;
    settings.events = state.range(0);
    settings.quiet = true;
    for (auto _ : state) {
        if (chain.run(settings) != zephor_host::kExitSuccess) {
            state.SkipWithError("the run failed");
            break;
        }
    }
    state.counters["per_event"] =
        benchmark::Counter(static_cast<double>(state.iterations() * state.range(0)),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_HostPerEvent)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
