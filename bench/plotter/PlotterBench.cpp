// The display's own work for an event of 200 hits and 4 tracks, against a plotter
// factory that does nothing: events per second and heap allocations per event
// (expected 0). The floor computes the same values in a bare pass over the columns.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "AllocationCounter.h"
#include "ChamberGeometry.h"
#include "FlowEvent.h"
#include "PFManager.h"
#include "PlotterFactory.h"
#include "ZephorPlotter.h"

// Empty types: the null factory only needs objects whose addresses can serve as handles.
struct PlotterNode {};
struct PlotterField {};

namespace {

constexpr int kHits = 200;
constexpr int kTracks = 4;

// Hands out the same handles for everything and keeps a sum of what it is given,
// so that no value goes unused.
class NullFactory : public PlotterFactory {
public:
    // Each creator returns the addresses of the same two members, so handing out a node allocates
    // nothing and the count in the loop is not raised by the factory.
    PlotterNode* newGroup() override { return &node; }
    PlotterDrawStyle newDrawStyle() override { return {&node, &field, &field}; }
    PlotterSphere newSphere() override { return {&node, &field}; }
    PlotterCylinder newCylinder() override { return {&node, &field, &field, &field}; }
    PlotterTranslation newTranslation() override { return {&node, &field}; }
    PlotterRotation newRotation() override { return {&node, &field}; }
    PlotterAxisRotation newAxisRotation() override { return {&node, &field, &field}; }
    PlotterMaterial newMaterial() override { return {&node, &field, &field}; }
    PlotterCoordinates newCoordinates() override { return {&node, &field}; }
    PlotterLineSet newLineSet() override { return {&node, &field}; }
    void setEnum(PlotterField*, int code) override { sum += code; }
    void setFloat(PlotterField*, float value) override { sum += value; }
    void setColor(PlotterField*, float r, float g, float b) override { sum += r + g + b; }
    void setRotation(PlotterField*, float, float, float, float angle) override { sum += angle; }
    void setVector(PlotterField*, float x, float y, float z) override { sum += x + y + z; }
    // xyz holds three floats per point, so for four points this reads index 11, the z of the last
    // one. count must be at least 1.
    void setPoints(PlotterField*, int, int count, const float* xyz) override { sum += xyz[3 * count - 1]; }
    void setCount(PlotterField*, int count) override { sum += count; }
    void addChild(PlotterNode*, PlotterNode*) override {}
    void keep(PlotterNode*) override {}
    void clearChildren(PlotterNode*) override {}
    void beginUpdate() override {}
    void endUpdate() override {}
    void showScene(PlotterNode*) override {}
    void redraw() override {}

    // Grows over the whole run and is never reset; only the fact that it is used matters, not its
    // value.
    double sum = 0.0;

private:
    PlotterNode node;
    PlotterField field;
};

// Static, so the pointer handed out by the exported function at the end stays valid for the whole
// run.
NullFactory nullFactory;

// One object plays the access, the opened GUI and every widget, so each look-up gives a non-null
// pointer and nothing is shown. release() does nothing because the benchmark keeps the object on
// its stack.
struct NoGui : GuiAccess, GuiInterface, GuiWidget {
    GuiInterface* openGui(int, char**, const std::string&, const std::string&) override { return this; }
    GuiWidget* findWidget(const std::string&) override { return this; }
    void release() override {}
    void show() override {}
};

struct Event {
    std::vector<short> sector, pad, startSector;
    std::vector<double> r, energy, z0, slope, zEnd;
    FlowEvent event;
    Event() {
        // The fixed seed gives both benchmarks the same radii and charges, so the plotter and the
        // floor work on equal values.
        std::mt19937 random(7);
        std::uniform_real_distribution<double> radius(chamber::kCathodeRadiusMm, chamber::kWallRadiusMm),
            charge(0.0, 2.0);
        for (int i = 0; i < kHits; ++i) {
            // Integer division deals the hits out in blocks of rising sector number: with 8
            // sectors, hits 0 to 24 go to sector 0 and hit 199 to 1592 / 200 = 7.
            sector.push_back(static_cast<short>(i * chamber::kSectors / kHits));
            pad.push_back(static_cast<short>(i % chamber::kPadsPerSector));
            r.push_back(radius(random));
            energy.push_back(charge(random));
        }
        for (int j = 0; j < kTracks; ++j) {
            z0.push_back(-20.0 * j);
            slope.push_back(0.2 + 0.05 * j);
            startSector.push_back(static_cast<short>(2 * j));
            zEnd.push_back(110.0);
        }
        // The columns are handed over by address, so the vectors have to stay in place while the
        // event is in use.
        event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
        event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &pad);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
        event["z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &z0);
        event["slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &slope);
        event["StartSec"] = FlowProperty(PF_VSHORT, FlowBinning(), &startSector);
        event["zEnd"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &zEnd);
    }
};

void BM_PlotterEventThroughNullFactory(benchmark::State& state) {
    Event data;
    // Declared before the manager and the plotter, which are given pointers to it or to each
    // other: destruction runs in reverse, so the plotter goes first and the GUI last.
    NoGui gui;
    PFManager manager;
    manager.SetGui(&gui);
    ZephorPlotter plotter("display");
    plotter.SetManager(&manager);
    plotter.Init();
    int yes = 1;
    plotter.setDraw(&yes);
    plotter.draw(&data.event);  // binds the columns

    // Read only after the first draw, so that the set-up made for the first event stays out of the
    // figure.
    const std::uint64_t allocationsBefore = allocation_counter::count();
    for (auto _ : state) plotter.draw(&data.event);
    // Taken before the results are stored, since adding an entry to state.counters can allocate as
    // well.
    const std::uint64_t allocations = allocation_counter::count() - allocationsBefore;

    benchmark::DoNotOptimize(nullFactory.sum);
    // An item is one event here, not one hit, so the rate reads as events per second.
    state.SetItemsProcessed(state.iterations());
    state.counters["allocs/event"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlotterEventThroughNullFactory);

void BM_FloorSameValuesBarePass(benchmark::State& state) {
    Event data;
    const double pi = 3.141592653589793;
    for (auto _ : state) {
        double sum = 0.0;
        // Pad 30 is the zero point: pad 0 gives -30 * 4 / 10 = -12 and pad 59 gives 11.6. Sector 2
        // gives half of pi.
        for (int i = 0; i < kHits; ++i)
            sum += static_cast<float>(data.sector[i] / 4.0 * pi) + static_cast<float>(data.r[i] / 10.0) +
                   static_cast<float>((data.pad[i] - 30.0) * 4.0 / 10.0) +
                   static_cast<float>(data.energy[i] * 4.0f / 2.0);
        // Rise of a track between its two z values, divided by 10: track 3 has slope 0.35 and runs
        // from -60 to 110, which gives 0.35 * 170 / 10 = 5.95.
        for (int j = 0; j < kTracks; ++j)
            sum += static_cast<float>(data.slope[j] * (data.zEnd[j] - data.z0[j]) / 10.0);
        // Inside the loop because sum starts afresh in each iteration; without this use the
        // compiler could drop the whole pass.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FloorSameValuesBarePass);

}  // namespace

// C linkage and default visibility keep the name unmangled and exported, so it can be found by
// name at run time. The caller gets a pointer to a static object and must not delete it.
extern "C" __attribute__((visibility("default"))) PlotterFactory* Coin_createPlotterFactory() {
    return &nullFactory;
}

BENCHMARK_MAIN();
