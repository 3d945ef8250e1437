// The noise plug-in's event input, fed with events built from the bytes. Gain files are the
// gain-file target's; here only gains drawn at random.
#include <cstdlib>

#include "FuzzEvents.h"
#include "ZephorNoise.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_events::EventBuilder builder(in, {"Pad", "Sector", "Energy", "r", "PointPart_s"});
    ZephorNoise noise("noise");
    fuzz_events::ReadingSink sink;
    noise.AddReceiver("fevent", &sink, "event");
    noise.Init();
    std::srand(1);  // Init seeds from the clock; an input must give the same run each time
    fuzz_events::drive(in, noise, "fevent", builder, "gainfile");
    return 0;
}
