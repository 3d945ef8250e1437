// Writing events to an HDF5 file: bytes of column data per second of CPU time through
// Hdf5Writer at deflate levels 0, 1 and 4 (the default), heap allocations per event once every
// chunk is in place, and a floor: the columns of the same events copied once into a buffer,
// the least any writer does.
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

// Every recorded event's vector of one column.
template <class Value>
struct Store {
    std::vector<std::vector<Value>> events;

    void record(const void* data) { events.push_back(*static_cast<const std::vector<Value>*>(data)); }
    std::size_t bytes(std::size_t event) const {
        if constexpr (std::is_same_v<Value, std::string>) {
            std::size_t n = 0;
            for (const std::string& text : events[event]) n += text.size();
            return n;
        } else {
            return events[event].size() * sizeof(Value);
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
    // The vector of an event and its bytes of column data.
    void* vector(std::size_t event, std::size_t& bytes) {
        switch (type) {
            case PF_VSHORT: bytes = shorts.bytes(event); return &shorts.events[event];
            case PF_VULONG: bytes = ulongs.bytes(event); return &ulongs.events[event];
            case PF_VFLOAT: bytes = floats.bytes(event); return &floats.events[event];
            case PF_VDOUBLE: bytes = doubles.bytes(event); return &doubles.events[event];
            case PF_VSTRING: bytes = texts.bytes(event); return &texts.events[event];
            default: bytes = 0; return nullptr;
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

// One event object whose columns point, event after event, at the recorded vectors: the writer
// reads them as it reads a source's refilled ones, and the replay itself costs next to nothing.
struct Replay {
    std::vector<RecordedColumn*> columns;
    std::vector<FlowProperty*> properties;
    FlowEvent event;
    explicit Replay(bool withText) {
        for (RecordedColumn& column : recorded()) {
            if (!withText && column.name == kTextColumn) continue;
            std::size_t bytes = 0;
            event[column.name] = FlowProperty(column.type, FlowBinning(), column.vector(0, bytes));
            columns.push_back(&column);
        }
        for (RecordedColumn* column : columns) properties.push_back(&event[column->name]);
    }
    std::size_t load(std::size_t index) {
        std::size_t total = 0;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            std::size_t bytes = 0;
            properties[c]->data = columns[c]->vector(index, bytes);
            total += bytes;
        }
        return total;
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
            bytes += replay.load(static_cast<std::size_t>(i));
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
            const std::size_t eventBytes = replay.load(i);
            if (buffer.size() < eventBytes) buffer.resize(eventBytes);
            std::size_t at = 0;
            for (const FlowProperty* property : replay.properties) {
                const void* from = nullptr;
                std::size_t n = 0;
                switch (property->type) {
                    case PF_VSHORT: {
                        const auto& v = *static_cast<const std::vector<short>*>(property->data);
                        from = v.data(), n = v.size() * sizeof(short);
                        break;
                    }
                    case PF_VULONG: {
                        const auto& v = *static_cast<const std::vector<unsigned long long>*>(property->data);
                        from = v.data(), n = v.size() * sizeof(unsigned long long);
                        break;
                    }
                    case PF_VFLOAT: {
                        const auto& v = *static_cast<const std::vector<float>*>(property->data);
                        from = v.data(), n = v.size() * sizeof(float);
                        break;
                    }
                    case PF_VDOUBLE: {
                        const auto& v = *static_cast<const std::vector<double>*>(property->data);
                        from = v.data(), n = v.size() * sizeof(double);
                        break;
                    }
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
