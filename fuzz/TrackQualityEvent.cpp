// The tracking-quality tally's event inputs, fed with events built from the bytes; the report
// is made at the end without writing a file.
//
// One plug-in serves every input, started and stopped again for each as a host runs it again:
// its tallies are large, and making them anew took most of each input's time. The event objects
// are new for each input, so it binds afresh every time; the acceptance it was given is set back
// to its default first, so that an input's run does not depend on the one before. The report
// copies the tallies whole: it is made for one input in sixteen (by the last byte), and without
// it the next Start begins afresh all the same.
#include "FuzzEvents.h"
#include "QualityTally.h"
#include "TrackQuality.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TrackQuality& quality = []() -> TrackQuality& {
        static TrackQuality plugin("quality");
        std::string noFile;
        plugin.setFile(&noFile);
        plugin.Init();
        return plugin;
    }();
    const bool report = size > 0 && data[size - 1] % 16 == 0;
    FuzzedDataProvider in(data, size);
    fuzz_events::EventBuilder builder(
        in, {"Sector", "Pad", "trackNo", "z0", "slope", "PointPart_s", "true_track", "true_z0", "true_slope",
             "true_angle", "true_sector", "true_sector2", "true_pads"});
    short minPads = QualityTally::kDefaultMinPads;
    quality.setMinPads(&minPads);
    quality.Start();
    const char* const inputs[] = {"fevent", "special", "source"};
    while (in.remaining_bytes() > 0) {
        const int step = in.ConsumeIntegralInRange<int>(0, 9);
        if (step < 5)
            builder.change();
        else if (step < 9)
            quality.SetInput(inputs[in.ConsumeIntegralInRange<int>(0, 2)], &builder.eventToSend());
        else
            fuzz_support::configure(in, quality, "file");
    }
    if (report) quality.Stop();
    return 0;
}
