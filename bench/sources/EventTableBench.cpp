// Reading an event table of 1,000,000 lines: text throughput of EventTableReader
// against a bare pass over the same lines (plain), and for gzip against bare inflating passes of
// zlib's gzread and of isa-l, the inflater the reader uses; heap allocations per event once the
// column vectors have grown; and the header check of a table of very many columns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "AllocationCounter.h"
#include "EventTableReader.h"

namespace {

constexpr long long kLines = 1000000;
constexpr int kMaxHitsPerEvent = 20;       // hits of one event: 1 to this many
constexpr long long kWarmUpEvents = 1000;  // after these, the column vectors have their size

struct Table {
    std::string path;
    long long bytes = 0;
    long long events = 0;
};

// Written once per process, like the output of a VF48 decoder, and removed at its end.
struct Tables {
    Table both[2];
    ~Tables() {
        for (const Table& t : both)
            if (!t.path.empty()) std::filesystem::remove(t.path);
    }
};

const Table& table(bool compressed) {
    static Tables tables;
    Table& t = tables.both[compressed ? 1 : 0];
    if (!t.path.empty()) return t;
    t.path = (std::filesystem::temp_directory_path() /
              ("zephor_bench_table_" + std::to_string(getpid()) + (compressed ? ".tsv.gz" : ".tsv")))
                 .string();
    std::mt19937_64 random(42);
    std::string text = "event\tChannel:short\tPulseheight:short\tPedestal:float\tTime:uint64\n";
    text.reserve(40 * kLines);
    long long line = 0;
    unsigned long long event = 1000;
    char row[128];
    while (line < kLines) {
        ++event;
        ++t.events;
        const long long hits = 1 + static_cast<long long>(random() % kMaxHitsPerEvent);
        for (long long h = 0; h < hits && line < kLines; ++h, ++line) {
            const int length = std::snprintf(
                row, sizeof row, "%llu\t%d\t%d\t%.2f\t%llu\n", event, static_cast<int>(random() % 48),
                static_cast<int>(random() % 4096), 480.0 + static_cast<double>(random() % 4000) / 100.0,
                1000000000ull + event * 5000 + random() % 400);
            text.append(row, static_cast<std::size_t>(length));
        }
    }
    t.bytes = static_cast<long long>(text.size());
    if (compressed) {
        gzFile out = gzopen(t.path.c_str(), "wb6");
        gzwrite(out, text.data(), static_cast<unsigned>(text.size()));
        gzclose(out);
    } else {
        std::ofstream(t.path, std::ios::binary) << text;
    }
    return t;
}

// Binds to the columns on the set-up pass and sums one, as a converter would read them.
class Consumer : public PFBase {
public:
    Consumer() : PFBase(nullptr, "consumer") { AddInput("event", &Consumer::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) {
        if (event->setupPass) {
            pulseheight = static_cast<std::vector<short>*>((*event)["Pulseheight"].data);
            return;
        }
        for (short value : *pulseheight) sum += value;
    }
    std::vector<short>* pulseheight = nullptr;
    long long sum = 0;
};

void readTable(benchmark::State& state, bool compressed) {
    const Table& t = table(compressed);
    EventTableReader reader("reader");
    Consumer consumer;
    reader.AddReceiver("event", &consumer, "event");
    std::string file = t.path;
    reader.setFile(&file);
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
        if (events != t.events) state.SkipWithError(reader.FailureMessage().c_str());
    }
    benchmark::DoNotOptimize(consumer.sum);
    state.SetBytesProcessed(state.iterations() * t.bytes);  // bytes of table text
    state.SetItemsProcessed(state.iterations() * kLines);
    state.counters["events"] = static_cast<double>(t.events);
    state.counters["allocs_per_event"] =
        steadyEvents > 0 ? static_cast<double>(steadyAllocations) / static_cast<double>(steadyEvents) : 0.0;
}

void BM_ReadTable(benchmark::State& state) { readTable(state, false); }
void BM_ReadCompressedTable(benchmark::State& state) { readTable(state, true); }

// The floor: the same text through zlib's reader and a search for line ends only.
void BM_LineScanFloor(benchmark::State& state) {
    const Table& t = table(false);
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        gzFile in = gzopen(t.path.c_str(), "rb");
        gzbuffer(in, 1 << 20);
        long long lines = 0;
        int got = 0;
        while ((got = gzread(in, block.data(), static_cast<unsigned>(block.size()))) > 0) {
            const char* p = block.data();
            const char* end = p + got;
            while ((p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) !=
                   nullptr) {
                ++lines;
                ++p;
            }
        }
        gzclose(in);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(state.iterations() * t.bytes);
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The floor of the compressed reading: zlib inflating the file into a block, nothing more. The
// bytes counted are those of the table text, as for the reader.
void BM_GzipReadFloor(benchmark::State& state) {
    const Table& t = table(true);
    std::vector<char> block(1 << 20);
    for (auto _ : state) {
        gzFile in = gzopen(t.path.c_str(), "rb");
        gzbuffer(in, 1 << 20);
        long long bytes = 0;
        int got = 0;
        while ((got = gzread(in, block.data(), static_cast<unsigned>(block.size()))) > 0) bytes += got;
        gzclose(in);
        if (bytes != t.bytes) state.SkipWithError("the compressed table inflates to other bytes");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * t.bytes);
    state.SetItemsProcessed(state.iterations() * kLines);
}

// The floor of the reader's compressed reading: isa-l inflating the file into a block, read in
// blocks of the same size as the reader's, nothing more.
void BM_GzipInflateFloor(benchmark::State& state) {
    const Table& t = table(true);
    std::vector<unsigned char> input(256 << 10);
    std::vector<unsigned char> block(1 << 20);
    auto inflater = std::make_unique<inflate_state>();
    for (auto _ : state) {
        const int in = ::open(t.path.c_str(), O_RDONLY);
        isal_inflate_init(inflater.get());
        inflater->crc_flag = ISAL_GZIP;
        long long bytes = 0;
        bool fault = false;
        while (inflater->block_state != ISAL_BLOCK_FINISH && !fault) {
            if (inflater->avail_in == 0) {
                const ssize_t got = ::read(in, input.data(), input.size());
                if (got <= 0) break;
                inflater->next_in = input.data();
                inflater->avail_in = static_cast<std::uint32_t>(got);
            }
            inflater->next_out = block.data();
            inflater->avail_out = static_cast<std::uint32_t>(block.size());
            fault = isal_inflate(inflater.get()) != ISAL_DECOMP_OK;
            bytes += static_cast<long long>(block.size() - inflater->avail_out);
        }
        ::close(in);
        if (bytes != t.bytes) state.SkipWithError("the compressed table inflates to other bytes");
        benchmark::DoNotOptimize(bytes);
    }
    state.SetBytesProcessed(state.iterations() * t.bytes);
    state.SetItemsProcessed(state.iterations() * kLines);
}

// A header of many columns, one of them named twice at the very end: the time to find that is
// the time of the duplicate check over every column, which grows with the count, not its square.
void BM_WideHeaderDuplicate(benchmark::State& state) {
    const long long columns = state.range(0);
    const std::string path =
        (std::filesystem::temp_directory_path() / ("zephor_bench_wide_" + std::to_string(getpid()) + ".tsv"))
            .string();
    std::string header = "event";
    for (long long c = 0; c < columns; ++c) header += "\tColumn" + std::to_string(c) + ":short";
    header += "\tColumn0:short\n";
    std::ofstream(path, std::ios::binary) << header;
    for (auto _ : state) {
        EventTableReader reader("reader");
        std::string file = path;
        reader.setFile(&file);
        reader.Start();
        if (reader.SendNextEvent() != EventSource::Status::Failed)
            state.SkipWithError("the column named twice was not found");
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(state.iterations() * columns);
}

}  // namespace

BENCHMARK(BM_WideHeaderDuplicate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineScanFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipReadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GzipInflateFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadCompressedTable)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
