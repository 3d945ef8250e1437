// Puts the two optional drawing functions into the test program's global symbols.
#include "RecordingPlotter.h"

// C linkage and default visibility leave the plain name among the exported symbols, where a
// look-up by name can find it.
extern "C" __attribute__((visibility("default"))) int ZephorPlotter_PlotEvent(
    std::vector<short>* sector, std::vector<short>* pad, std::vector<double>* r, std::vector<double>* energy,
    std::vector<double>* z0, std::vector<double>* slope, std::vector<short>* startSector,
    std::vector<double>* zEnd) {
    // A null sector vector counts as 0 hits. The size is noted during the call, since the vector
    // may change later.
    const std::size_t hits = sector == nullptr ? 0 : sector->size();
    globalDrawing().plotEventCalls.push_back({sector, pad, r, energy, z0, slope, startSector, zEnd, hits});
    return 0;
}

extern "C" __attribute__((visibility("default"))) void ZephorPlotter_PlotDetector() {
    ++globalDrawing().plotDetectorCalls;
}
