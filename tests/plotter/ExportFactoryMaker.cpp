// Puts "Coin_createPlotterFactory" into the test program's global symbols, handing
// out the recording factory, as the graphics library hands out its own.
#include "RecordingPlotter.h"

extern "C" __attribute__((visibility("default"))) PlotterFactory* Coin_createPlotterFactory() {
    GlobalDrawing& drawing = globalDrawing();
    ++drawing.factoryRequests;
    return drawing.factoryMakerGivesNone ? nullptr : &drawing.factory;
}
