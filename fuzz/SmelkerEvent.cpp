// The text serialiser's event input, fed with events built from the bytes; its text is read
// through to its end.
#include "FuzzEvents.h"
#include "Smelker.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_events::EventBuilder builder(
        in, {"Sector", "Pad", "r", "Energy", "Channel", "Pulseheight", "Time", "Timerange", "BGO"});
    Smelker smelker("smelker");
    fuzz_events::ReadingSink sink;
    smelker.AddReceiver("smelked", &sink, "text");
    smelker.Init();
    fuzz_events::drive(in, smelker, "fevent", builder);
    return 0;
}
