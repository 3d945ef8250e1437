// Reading a simulated MIDAS run with VF48 banks: MidasFileReader and VF48Decoder together, with
// the firmware values only and with every waveform column, from a plain and an LZ4 file, against
// a bare read of the same bytes. Throughput counts bytes of the uncompressed .mid file; heap
// allocations are counted per event once the vectors have their size (after a first pass over
// the file, from the second event of each pass: opening a file allocates its buffers).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "DecompressingReader.h"
#include "MidasFileReader.h"
#include "MidasFileWriter.h"
#include "VF48Decoder.h"
#include "VF48Encoder.h"
#include "ZephorSim.h"

namespace {

constexpr int kEvents = 3000;                // 4 true tracks each, as the main job simulates them
constexpr long long kFirstCountedEvent = 1;  // opening the file and the first event are not counted

// Standard output stays quiet while the plug-ins run (lifecycle and run lines).
class Quiet {
public:
    Quiet() : saved(std::cout.rdbuf(sink.rdbuf())) {}
    ~Quiet() { std::cout.rdbuf(saved); }

private:
    std::ostringstream sink;
    std::streambuf* saved;
};

struct RunFiles {
    std::string plain, lz4;
    long long bytes = 0;  // of the plain file
    ~RunFiles() {
        for (const std::string& file : {plain, lz4})
            if (!file.empty()) std::filesystem::remove(file);
    }
};

void Simulate(const std::string& file) {
    Quiet quiet;
    ZephorSim sim("sim");
    VF48Encoder encoder("encoder");
    MidasFileWriter writer("writer");
    sim.Init();
    int events = kEvents;
    sim.setEvents(&events);
    std::string name = file;
    writer.setFile(&name);
    sim.AddReceiver("vf48", &encoder, "vf_fevent");
    encoder.AddReceiver("midas_event", &writer, "event");
    writer.Start();
    sim.Start();
    while (sim.SendNextEvent() == EventSource::Status::Sent) {
    }
    sim.Stop();
    writer.Stop();
}

// Written once per process, removed at its end.
const RunFiles& Files() {
    static RunFiles files;
    if (!files.plain.empty()) return files;
    const std::string stem =
        (std::filesystem::temp_directory_path() / ("zephor_bench_midas_" + std::to_string(getpid())))
            .string();
    files.plain = stem + ".mid";
    files.lz4 = stem + ".mid.lz4";
    Simulate(files.plain);
    Simulate(files.lz4);
    files.bytes = static_cast<long long>(std::filesystem::file_size(files.plain));
    return files;
}

// Reads what a converter reads, so that nothing is decoded for nobody.
class Consumer : public PFBase {
public:
    Consumer() : PFBase(nullptr, "consumer") { AddInput("event", &Consumer::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) {
        if (event->setupPass) {
            channel = static_cast<std::vector<short>*>((*event)["Channel"].data);
            time = static_cast<std::vector<unsigned long long>*>((*event)["Time"].data);
            waveformTime = static_cast<std::vector<unsigned long long>*>((*event)["WFCFDTime"].data);
            return;
        }
        hits += static_cast<long long>(channel->size());
        for (unsigned long long t : *time) sum += t;
        for (unsigned long long t : *waveformTime) sum += t;
    }
    std::vector<short>* channel = nullptr;
    std::vector<unsigned long long>* time = nullptr;
    std::vector<unsigned long long>* waveformTime = nullptr;
    long long hits = 0;
    unsigned long long sum = 0;
};

void ReadAndDecode(benchmark::State& state, bool compressed, bool waveforms) {
    const RunFiles& files = Files();
    Quiet quiet;
    MidasFileReader reader("reader");
    VF48Decoder decoder("decoder");
    Consumer consumer;
    reader.AddReceiver("event", &decoder, "midas_event");
    decoder.AddReceiver("fevent", &consumer, "event");
    std::string file = compressed ? files.lz4 : files.plain;
    reader.setFile(&file);
    short on = waveforms ? 1 : 0;
    decoder.setWaveforms(&on);
    // One pass before the measured ones, so that every vector has grown to its size.
    reader.Start();
    while (reader.SendNextEvent() == EventSource::Status::Sent) {
    }
    reader.Stop();
    consumer.hits = 0;
    std::uint64_t steadyAllocations = 0;
    long long steadyEvents = 0;
    for (auto _ : state) {
        reader.Start();
        long long events = 0;
        std::uint64_t before = 0;
        while (true) {
            if (events == kFirstCountedEvent) before = allocation_counter::count();
            if (reader.SendNextEvent() != EventSource::Status::Sent) break;
            ++events;
        }
        steadyAllocations += allocation_counter::count() - before;
        steadyEvents += events - kFirstCountedEvent;
        reader.Stop();
        if (events != kEvents) state.SkipWithError(reader.FailureMessage().c_str());
    }
    benchmark::DoNotOptimize(consumer.sum);
    state.SetBytesProcessed(state.iterations() * files.bytes);
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["hits_per_event"] =
        static_cast<double>(consumer.hits) / static_cast<double>(state.iterations() * kEvents);
    state.counters["allocs_per_event"] =
        steadyEvents > 0 ? static_cast<double>(steadyAllocations) / static_cast<double>(steadyEvents) : 0.0;
}

void BM_FirmwareValues(benchmark::State& state) { ReadAndDecode(state, false, false); }
void BM_EveryWaveformColumn(benchmark::State& state) { ReadAndDecode(state, false, true); }
void BM_FirmwareValuesLz4(benchmark::State& state) { ReadAndDecode(state, true, false); }
void BM_EveryWaveformColumnLz4(benchmark::State& state) { ReadAndDecode(state, true, true); }

// The floor: the same bytes read and, for LZ4, decompressed, with nothing done to them.
void ReadBytes(benchmark::State& state, bool compressed) {
    const RunFiles& files = Files();
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        DecompressingReader in;
        std::string error;
        if (!in.open(compressed ? files.lz4 : files.plain, error)) state.SkipWithError(error.c_str());
        long long bytes = 0;
        std::size_t got;
        while ((got = in.read(block.data(), block.size())) > 0) bytes += static_cast<long long>(got);
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * files.bytes);
}

void BM_ReadFloor(benchmark::State& state) { ReadBytes(state, false); }
void BM_ReadFloorLz4(benchmark::State& state) { ReadBytes(state, true); }

}  // namespace

BENCHMARK(BM_ReadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFloorLz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirmwareValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirmwareValuesLz4)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryWaveformColumn)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EveryWaveformColumnLz4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
