// The UK MIDAS converter's event input, fed with events built from the bytes, and receivers
// connected while it holds an event.
#include <memory>

#include "FuzzEvents.h"
#include "ZephorFromUKM.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_events::EventBuilder builder(in, {"ADCChannel", "ADCValue", "TDCChannel", "TDCValue", "ADCChannel_c",
                                           "ADCValue_c", "TDCChannel_c", "TDCValue_c", "Sector"});
    std::vector<std::unique_ptr<fuzz_events::ReadingSink>> sinks;
    sinks.push_back(std::make_unique<fuzz_events::ReadingSink>());
    ZephorFromUKM converter("ukm");
    converter.AddReceiver("fevent", sinks.back().get(), "event");
    converter.Init();
    fuzz_events::drive(in, converter, "ukm_fevent", builder, "", [&] {
        sinks.push_back(std::make_unique<fuzz_events::ReadingSink>());
        converter.AddReceiver("fevent", sinks.back().get(), "event");
    });
    return 0;
}
