// The track finder's event input, fed with events built from the bytes.
#include "FuzzEvents.h"
#include "ZephorTracker.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_events::EventBuilder builder(
        in, {"Sector", "Pad", "r", "Energy", "z", "trackNo", "slope", "z0", "correl", "randoms", "rcalib"});
    ZephorTracker tracker("tracker");
    fuzz_events::ReadingSink sink;
    // Both outputs lead to the same sink, so an event sent on either one has somewhere to go.
    tracker.AddReceiver("fevent", &sink, "event");
    tracker.AddReceiver("special", &sink, "event");
    tracker.Init();
    // The callback gives drive a Reset to call, which can therefore come only after Init and with
    // both receivers connected.
    fuzz_events::drive(in, tracker, "fevent", builder, "", [&] { tracker.Reset(); });
    return 0;
}
