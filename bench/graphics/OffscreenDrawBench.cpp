// Events of 200 hits and 4 tracks drawn by the display plug-in through the Coin back
// end without a screen, at the default 800x600: events per second with the PNG
// picture written (the target is 60 or more), the same without the scales, sector
// numbers and event number drawn into it, with an Open Inventor file instead,
// and with neither (the scene is built and nothing rendered: the floor). Then the
// PNG encoding of one such picture alone, against a bare copy of its pixels.
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <vector>

#include "ChamberGeometry.h"
#include "DisplayBackend.h"
#include "FlowEvent.h"
#include "PFManager.h"
#include "PngFile.h"
#include "ZephorPlotter.h"

namespace {

constexpr int kHits = 200;
constexpr int kTracks = 4;
constexpr int kEventNumbers = 50;  // file names go round, so the folder stays small

struct Event {
    std::vector<short> sector, pad, startSector;
    std::vector<double> r, energy, z0, slope, zEnd;
    FlowEvent event;
    Event() {
        std::mt19937 random(7);
        std::uniform_real_distribution<double> radius(chamber::kCathodeRadiusMm, chamber::kWallRadiusMm),
            charge(0.05, 0.4);
        std::uniform_int_distribution<int> sectors(0, 7), pads(0, 59);
        for (int i = 0; i < kHits; ++i) {
            sector.push_back(static_cast<short>(sectors(random)));
            pad.push_back(static_cast<short>(pads(random)));
            r.push_back(radius(random));
            energy.push_back(charge(random));
        }
        for (int j = 0; j < kTracks; ++j) {
            z0.push_back(-20.0 * j);
            slope.push_back(0.2 + 0.05 * j);
            startSector.push_back(static_cast<short>(2 * j));
            zEnd.push_back(110.0);
        }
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

void drawEvents(benchmark::State& state, bool pictures, bool inventor, bool guides = true) {
    unsetenv("DISPLAY");
    std::string folder = (std::filesystem::temp_directory_path() / "zephor-bench-XXXXXX").string();
    if (mkdtemp(&folder[0]) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    DisplayOptions options;
    options.outputFolder = folder;
    options.writePictures = pictures;
    options.writeInventor = inventor;
    options.drawAxes = options.drawSectorNumbers = options.drawEventNumber = guides;
    std::string error;
    std::unique_ptr<DisplayBackend> display(zephorCreateDisplay(&options, &error));
    if (display == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    Event data;
    PFManager manager;
    manager.SetGui(display->Gui());
    {
        ZephorPlotter plotter("display");
        plotter.SetManager(&manager);
        std::cout.setstate(std::ios::failbit);  // the plug-in's lines would mix with the table
        plotter.Init();
        int yes = 1;
        plotter.setDraw(&yes);

        long long number = 0;
        for (auto _ : state) {
            display->BeginEvent(1 + number++ % kEventNumbers);
            plotter.draw(&data.event);
            display->EndEvent();
            // Pictures are compressed behind the run: the last ones count too.
            if (number == static_cast<long long>(state.max_iterations)) display->Finish();
        }
        state.SetItemsProcessed(state.iterations());
    }
    std::cout.clear();
    display.reset();
    std::filesystem::remove_all(folder);
}

void BM_OffscreenEventWithPicture(benchmark::State& state) { drawEvents(state, true, false); }
void BM_OffscreenEventWithPictureNoGuides(benchmark::State& state) { drawEvents(state, true, false, false); }
void BM_OffscreenEventWithInventorFile(benchmark::State& state) { drawEvents(state, false, true); }
void BM_FloorSceneBuiltNothingWritten(benchmark::State& state) { drawEvents(state, false, false); }

// Mesa renders in threads of its own: events per second are counted in wall-clock
// time, and the CPU column holds the whole process's time.
BENCHMARK(BM_OffscreenEventWithPicture)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OffscreenEventWithPictureNoGuides)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_OffscreenEventWithInventorFile)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_FloorSceneBuiltNothingWritten)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

// One event's picture as the renderer hands it over (rows from the bottom up), drawn once.
const std::vector<unsigned char>& eventPicture(int& width, int& height) {
    static std::vector<unsigned char> rgb;
    static int pictureWidth = 0, pictureHeight = 0;
    width = pictureWidth;
    height = pictureHeight;
    if (!rgb.empty()) return rgb;
    unsetenv("DISPLAY");
    std::string folder = (std::filesystem::temp_directory_path() / "zephor-bench-XXXXXX").string();
    if (mkdtemp(&folder[0]) == nullptr) return rgb;
    {
        DisplayOptions options;
        options.outputFolder = folder;
        std::string error;
        std::unique_ptr<DisplayBackend> display(zephorCreateDisplay(&options, &error));
        if (display == nullptr) return rgb;
        Event data;
        PFManager manager;
        manager.SetGui(display->Gui());
        ZephorPlotter plotter("display");
        plotter.SetManager(&manager);
        std::cout.setstate(std::ios::failbit);
        plotter.Init();
        int yes = 1;
        plotter.setDraw(&yes);
        display->BeginEvent(1);
        plotter.draw(&data.event);
        display->Finish();
    }
    std::cout.clear();
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, (folder + "/event_000001.png").c_str())) {
        image.format = PNG_FORMAT_RGB;
        rgb.resize(PNG_IMAGE_SIZE(image));
        const png_int_32 bottomUp = -static_cast<png_int_32>(PNG_IMAGE_ROW_STRIDE(image));
        if (png_image_finish_read(&image, nullptr, rgb.data(), bottomUp, nullptr)) {
            pictureWidth = static_cast<int>(image.width);
            pictureHeight = static_cast<int>(image.height);
        } else {
            rgb.clear();
        }
    }
    std::filesystem::remove_all(folder);
    width = pictureWidth;
    height = pictureHeight;
    return rgb;
}

void BM_PngEncodingOfAnEventPicture(benchmark::State& state) {
    int width = 0, height = 0;
    const std::vector<unsigned char>& rgb = eventPicture(width, height);
    if (rgb.empty()) {
        state.SkipWithError("no picture drawn");
        return;
    }
    PngFile png;
    std::string error;
    for (auto _ : state) {
        if (!png.Encode(rgb.data(), width, height, 3, &error)) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(png.Bytes().data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(rgb.size()));
    state.counters["file_bytes"] = static_cast<double>(png.Bytes().size());
}

void BM_FloorPictureCopied(benchmark::State& state) {
    int width = 0, height = 0;
    const std::vector<unsigned char>& rgb = eventPicture(width, height);
    if (rgb.empty()) {
        state.SkipWithError("no picture drawn");
        return;
    }
    std::vector<unsigned char> copy(rgb.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), rgb.data(), rgb.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(rgb.size()));
}

BENCHMARK(BM_PngEncodingOfAnEventPicture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorPictureCopied)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
