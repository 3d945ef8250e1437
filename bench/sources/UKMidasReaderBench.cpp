// Reading a UK MIDAS event file of 64 MiB in 64 KiB blocks: throughput of UKMidasFileReader
// against a bare pass over the same bytes, and heap allocations per event once the reading
// vectors have grown.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "EbyeFormat.h"
#include "UKMidasFileReader.h"

namespace {

constexpr std::size_t kFileBytes = 64u << 20;
constexpr std::size_t kBlockSize = 65536;
constexpr int kMostChannelsPerEvent = 40;   // pads hit in one event: 1 to this many
constexpr long long kWarmUpEvents = 10000;  // after these, the reading vectors have their size

struct EventFile {
    std::string path;
    long long bytes = 0;
    long long events = 0;
    ~EventFile() {
        if (!path.empty()) std::filesystem::remove(path);
    }
};

// Events as an acquisition writes them: per hit pad its ADC and TDC reading, most as a group
// item of two (items 0 and 1 of one group, with its padding word), some as two simple items,
// and now and then a reading of another item. Written once per process.
const EventFile& eventFile() {
    static EventFile file;
    if (!file.path.empty()) return file;
    file.path = (std::filesystem::temp_directory_path() /
                 ("zephor_bench_ukmidas_" + std::to_string(getpid()) + ".ebye"))
                    .string();
    std::mt19937_64 random(7);
    std::vector<unsigned char> block(kBlockSize), event;
    std::ofstream out(file.path, std::ios::binary);
    std::size_t fill = ebye::kBlockHeaderSize;
    std::uint32_t sequence = 0;
    auto flush = [&] {
        ebye::writeBlockHeader(block.data(), sequence++,
                               static_cast<std::uint32_t>(fill - ebye::kBlockHeaderSize));
        std::fill(block.begin() + static_cast<long>(fill), block.end(), ebye::kFiller);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(kBlockSize));
        fill = ebye::kBlockHeaderSize;
    };
    while (static_cast<std::size_t>(sequence) * kBlockSize < kFileBytes) {
        event.clear();
        ebye::appendWord(event, ebye::kEventStart);
        ebye::appendWord(event, 0);
        const int channels = 1 + static_cast<int>(random() % kMostChannelsPerEvent);
        for (int c = 0; c < channels; ++c) {
            const auto group = static_cast<unsigned>(random() % 128);
            const auto adc = static_cast<std::uint16_t>(random() % 4096);
            const auto tdc = static_cast<std::uint16_t>(random() % 65536);
            if (random() % 4 != 0) {
                ebye::appendWord(event, ebye::addressWord(ebye::kGroupItem, 2, group));
                ebye::appendWord(event, adc);
                ebye::appendWord(event, tdc);
                ebye::appendWord(event, 0);
            } else {
                ebye::appendWord(event, ebye::addressWord(ebye::kSimpleItem, ebye::kAdcItem, group));
                ebye::appendWord(event, adc);
                ebye::appendWord(event, ebye::addressWord(ebye::kSimpleItem, ebye::kTdcItem, group));
                ebye::appendWord(event, tdc);
            }
        }
        if (random() % 8 == 0) {
            ebye::appendWord(event, ebye::addressWord(ebye::kSimpleItem, 5, 0));
            ebye::appendWord(event, 1);
        }
        event[2] = static_cast<unsigned char>(event.size() & 0xFF);
        event[3] = static_cast<unsigned char>(event.size() >> 8);
        if (fill + event.size() > kBlockSize) flush();
        std::copy(event.begin(), event.end(), block.begin() + static_cast<long>(fill));
        fill += event.size();
        ++file.events;
    }
    if (fill > ebye::kBlockHeaderSize) flush();
    file.bytes = static_cast<long long>(sequence) * static_cast<long long>(kBlockSize);
    return file;
}

// Binds to the readings on the set-up pass and sums them, as a converter would read them.
class Consumer : public PFBase {
public:
    Consumer() : PFBase(nullptr, "consumer") { AddInput("event", &Consumer::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) {
        if (event->setupPass) {
            adc = static_cast<std::vector<unsigned short>*>((*event)["ADCValue"].data);
            tdc = static_cast<std::vector<unsigned short>*>((*event)["TDCValue"].data);
            return;
        }
        for (unsigned short value : *adc) sum += value;
        for (unsigned short value : *tdc) sum += value;
    }
    std::vector<unsigned short>* adc = nullptr;
    std::vector<unsigned short>* tdc = nullptr;
    long long sum = 0;
};

void BM_ReadFile(benchmark::State& state) {
    const EventFile& f = eventFile();
    // The reader's own lines (its summary at every Stop) would break up the table.
    std::cout.setstate(std::ios::failbit);
    UKMidasFileReader reader("reader");
    Consumer consumer;
    reader.AddReceiver("event", &consumer, "event");
    std::string path = f.path;
    reader.setFile(&path);
    std::uint64_t steadyAllocations = 0;
    long long steadyEvents = 0;
    for (auto _ : state) {
        reader.Start();
        long long events = 0;
        std::uint64_t before = 0;
        while (true) {
            if (events == kWarmUpEvents) before = allocation_counter::count();
            if (reader.SendNextEvent() != EventSource::Status::Sent) break;
            ++events;
        }
        steadyAllocations += allocation_counter::count() - before;
        steadyEvents += events - kWarmUpEvents;
        reader.Stop();
        if (events != f.events) state.SkipWithError("events lost");
    }
    std::cout.clear();
    benchmark::DoNotOptimize(consumer.sum);
    state.SetBytesProcessed(state.iterations() * f.bytes);
    state.SetItemsProcessed(state.iterations() * f.events);
    state.counters["events"] = static_cast<double>(f.events);
    state.counters["allocs_per_event"] =
        steadyEvents > 0 ? static_cast<double>(steadyAllocations) / static_cast<double>(steadyEvents) : 0.0;
}

// The floor: the same bytes read in 1 MiB pieces and their 16-bit words summed.
void BM_ReadAndSumFloor(benchmark::State& state) {
    const EventFile& f = eventFile();
    std::vector<unsigned char> piece(1u << 20);
    for (auto _ : state) {
        const int descriptor = ::open(f.path.c_str(), O_RDONLY);
        std::uint64_t sum = 0;
        ssize_t got = 0;
        while ((got = ::read(descriptor, piece.data(), piece.size())) > 0)
            for (ssize_t i = 0; i + 1 < got; i += 2) sum += ebye::readWord(piece.data() + i, false);
        ::close(descriptor);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * f.bytes);
}

}  // namespace

BENCHMARK(BM_ReadAndSumFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
