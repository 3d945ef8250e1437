// Writing events to an HDF5 file: bytes of column data per second of CPU time through
// Hdf5Writer at deflate levels 0, 1 and 4 (the default), heap allocations per event once every
// chunk is in place, and a floor: the same events refilled and their columns copied once into
// a buffer, the least any writer does.
//
// The events are the main job's: 5,000 events of the simulation (4 tracks each) through
// ZephorFromVF and ZephorTracker, recorded once and sent again and again, so that deflate sees
// the numbers of a real run: raw VF48 columns, hits, track results and truth, about 50 hits an
// event. The text column "PointPart_s" (a label per hit) is left out but in one row, as texts
// go to the file one by one.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "AllocationCounter.h"
#include "FlowEvent.h"
#include "Hdf5Writer.h"
#include "ZephorFromVF.h"
#include "ZephorSim.h"
#include "ZephorTracker.h"

namespace {

constexpr int kEvents = 5000;              // recorded once
constexpr long long kWarmUpEvents = 1000;  // by then every column's chunks are allocated
constexpr const char* kTextColumn = "PointPart_s";

// Every entry of one column over the recorded events, and the vector the replay refills.
template <class Value>
struct Store {
    std::vector<Value> values;
    std::vector<std::size_t> ends;  // per event, one past its last value
    std::vector<Value> current;

    void record(const void* data) {
        const auto& v = *static_cast<const std::vector<Value>*>(data);
        values.insert(values.end(), v.begin(), v.end());
        ends.push_back(values.size());
    }
    std::size_t load(std::size_t event) {
        const std::size_t begin = event == 0 ? 0 : ends[event - 1];
        current.assign(values.begin() + static_cast<long>(begin),
                       values.begin() + static_cast<long>(ends[event]));
        if constexpr (std::is_same_v<Value, std::string>) {
            std::size_t bytes = 0;
            for (const std::string& text : current) bytes += text.size();
            return bytes;
        } else {
            return current.size() * sizeof(Value);
        }
    }
};

struct RecordedColumn {
    std::string name;
    pf_type type;
    Store<short> shorts;
    Store<unsigned long long> ulongs;
    Store<float> floats;
    Store<double> doubles;
    Store<std::string> texts;

    void record(const void* data) {
        switch (type) {
            case PF_VSHORT: shorts.record(data); break;
            case PF_VULONG: ulongs.record(data); break;
            case PF_VFLOAT: floats.record(data); break;
            case PF_VDOUBLE: doubles.record(data); break;
            case PF_VSTRING: texts.record(data); break;
            default: break;
        }
    }
    std::size_t load(std::size_t event) {
        switch (type) {
            case PF_VSHORT: return shorts.load(event);
            case PF_VULONG: return ulongs.load(event);
            case PF_VFLOAT: return floats.load(event);
            case PF_VDOUBLE: return doubles.load(event);
            case PF_VSTRING: return texts.load(event);
            default: return 0;
        }
    }
    void* current() {
        switch (type) {
            case PF_VSHORT: return &shorts.current;
            case PF_VULONG: return &ulongs.current;
            case PF_VFLOAT: return &floats.current;
            case PF_VDOUBLE: return &doubles.current;
            case PF_VSTRING: return &texts.current;
            default: return nullptr;
        }
    }
};

// Keeps every vector column of the events the track finder sends.
class Recorder : public PFBase {
public:
    Recorder() : PFBase(nullptr, "recorder") { AddInput("event", &Recorder::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) {
        if (event->setupPass) return;
        if (columns.empty()) {
            for (const auto& [name, property] : *event)
                if (property.type == PF_VSHORT || property.type == PF_VULONG || property.type == PF_VFLOAT ||
                    property.type == PF_VDOUBLE || property.type == PF_VSTRING)
                    columns.push_back(RecordedColumn{name, property.type, {}, {}, {}, {}, {}});
        }
        for (RecordedColumn& column : columns) column.record((*event)[column.name].data);
        ++events;
    }
    std::vector<RecordedColumn> columns;
    int events = 0;
};

std::vector<RecordedColumn>& recorded() {
    static Recorder recorder;
    if (recorder.events > 0) return recorder.columns;
    ZephorSim sim("sim");
    ZephorFromVF converter("vf48");
    ZephorTracker tracker("tracker");
    for (PFBase* plugin : std::initializer_list<PFBase*>{&sim, &converter, &tracker}) plugin->Init();
    int count = kEvents;
    sim.setEvents(&count);
    sim.AddReceiver("vf48", &converter, "vf_fevent");
    converter.AddReceiver("fevent", &tracker, "fevent");
    tracker.AddReceiver("fevent", &recorder, "event");
    tracker.AddReceiver("special", &recorder, "event");
    sim.Start();
    while (recorder.events < kEvents && sim.SendNextEvent() == EventSource::Status::Sent) {
    }
    sim.Stop();
    return recorder.columns;
}

// One event object whose columns are refilled from the recording, as a converter refills its own.
struct Replay {
    std::vector<RecordedColumn>& columns;
    FlowEvent event;
    explicit Replay(bool withText) : columns(recorded()) {
        for (RecordedColumn& column : columns)
            if (withText || column.name != kTextColumn)
                event[column.name] = FlowProperty(column.type, FlowBinning(), column.current());
    }
    std::size_t load(std::size_t index) {
        std::size_t bytes = 0;
        for (auto& [name, property] : event) {
            (void)property;
            for (RecordedColumn& column : columns)
                if (column.name == name) bytes += column.load(index);
        }
        return bytes;
    }
};

void writeEvents(benchmark::State& state, bool withText) {
    int level = static_cast<int>(state.range(0));
    Replay replay(withText);
    std::size_t bytes = 0;
    std::uint64_t steadyAllocations = 0;
    long long steadyEvents = 0;
    const std::string file =
        (std::filesystem::temp_directory_path() / ("zephor_bench_" + std::to_string(getpid()) + ".h5"))
            .string();
    for (auto _ : state) {
        Hdf5Writer writer("h5");
        std::string name = file;
        writer.setFile(&name);
        writer.setCompression(&level);
        writer.Start();
        std::uint64_t before = 0;
        for (long long i = 0; i < kEvents; ++i) {
            if (i == kWarmUpEvents) before = allocation_counter::count();
            state.PauseTiming();  // the refill is the floor's work, not the writer's
            bytes += replay.load(static_cast<std::size_t>(i));
            state.ResumeTiming();
            writer.write(&replay.event);
        }
        steadyAllocations += allocation_counter::count() - before;
        steadyEvents += kEvents - kWarmUpEvents;
        writer.Stop();
        if (!writer.StageFailure().empty()) state.SkipWithError(writer.StageFailure().c_str());
    }
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(file)) / 1e6;
    std::filesystem::remove(file);
    state.SetBytesProcessed(static_cast<long long>(bytes));  // column data; texts count their characters
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["columns"] = static_cast<double>(replay.event.size());
    state.counters["allocs_per_event"] =
        steadyEvents > 0 ? static_cast<double>(steadyAllocations) / static_cast<double>(steadyEvents) : 0.0;
}

void BM_WriteHdf5(benchmark::State& state) { writeEvents(state, false); }
void BM_WriteHdf5WithText(benchmark::State& state) { writeEvents(state, true); }

// The floor: every column's bytes of each event copied once into a reused buffer.
void BM_CopyFloor(benchmark::State& state) {
    Replay replay(false);
    std::vector<unsigned char> buffer;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < kEvents; ++i) {
            state.PauseTiming();
            const std::size_t eventBytes = replay.load(i);
            state.ResumeTiming();
            if (buffer.size() < eventBytes) buffer.resize(eventBytes);
            std::size_t at = 0;
            for (RecordedColumn& column : replay.columns) {
                if (column.name == kTextColumn) continue;
                const void* from = nullptr;
                std::size_t n = 0;
                switch (column.type) {
                    case PF_VSHORT:
                        from = column.shorts.current.data(), n = column.shorts.current.size() * 2;
                        break;
                    case PF_VULONG:
                        from = column.ulongs.current.data(), n = column.ulongs.current.size() * 8;
                        break;
                    case PF_VFLOAT:
                        from = column.floats.current.data(), n = column.floats.current.size() * 4;
                        break;
                    case PF_VDOUBLE:
                        from = column.doubles.current.data(), n = column.doubles.current.size() * 8;
                        break;
                    default: break;
                }
                if (n > 0) std::memcpy(buffer.data() + at, from, n);
                at += n;
            }
            bytes += at;
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.SetBytesProcessed(static_cast<long long>(bytes));
    state.SetItemsProcessed(state.iterations() * kEvents);
}

}  // namespace

BENCHMARK(BM_CopyFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteHdf5)->Arg(0)->Arg(1)->Arg(4)->ArgName("level")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteHdf5WithText)->Arg(4)->ArgName("level")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
