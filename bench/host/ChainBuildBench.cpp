// How the time to build a chain grows with its size: one simulation feeding N event-table
// writers, each connection naming both of its instances, built as "zephor check" builds it
// (created, configured, connected, every check made, nothing run). Every look-up by name is
// constant time, so the time per instance stays flat as N grows; the complexity fit says so.
#include <benchmark/benchmark.h>

#include <string>

#include "Chain.h"
#include "ChainFile.h"
#include "PFManager.h"
#include "PluginLibraries.h"

namespace {

zephor_host::ChainSpec planOf(long long writers) {
    zephor_host::ChainSpec plan;
    plan.file = "bench.toml";
    zephor_host::InstanceSpec source;
    source.name = "src";
    source.library = "ZephorSim";
    plan.instances.push_back(source);
    for (long long k = 0; k < writers; ++k) {
        zephor_host::InstanceSpec writer;
        writer.name = "w" + std::to_string(k);
        writer.library = "EventTableWriter";
        zephor_host::ConfigValue file;
        file.kind = zephor_host::ConfigValue::Kind::String;
        file.text = writer.name + ".tsv";
        writer.inputs.push_back(zephor_host::InputSetting{"file", file, "bench.toml"});
        plan.instances.push_back(writer);
        zephor_host::ConnectionSpec connection;
        connection.from = zephor_host::Endpoint{"src", "hits", "src:hits", "bench.toml"};
        connection.to = zephor_host::Endpoint{writer.name, "event", writer.name + ":event", "bench.toml"};
        connection.where = "bench.toml";
        plan.connections.push_back(connection);
    }
    return plan;
}

void BM_BuildChain(benchmark::State& state) {
    const zephor_host::ChainSpec plan = planOf(state.range(0));
    PFManager::SetArgs(kOutputFolderKey, {"bench-out"});
    for (auto _ : state) {
        zephor_host::Problems problems;
        zephor_host::silenceStandardOutput(true);  // lifecycle lines of the simulation
        {
            zephor_host::Chain chain(plan);
            chain.build(true, problems);
            benchmark::DoNotOptimize(chain.connectionCount());
        }
        zephor_host::silenceStandardOutput(false);
        if (!problems.empty()) {
            state.SkipWithError(problems.front().c_str());
            break;
        }
    }
    state.SetComplexityN(state.range(0));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildChain)->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
