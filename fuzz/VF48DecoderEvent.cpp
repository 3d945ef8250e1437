// The VF48 decoder's event input: banks of words made from the bytes, each word mostly of a
// kind the modules write (headers, time stamps, channel headers, samples, time and charge words,
// trailers, group markers, fill words) with the converter behind the decoder.
#include <cstdint>

#include "FuzzEvents.h"
#include "VF48Decoder.h"
#include "VF48Format.h"
#include "ZephorFromVF.h"

namespace {

std::uint32_t drawWord(FuzzedDataProvider& in) {
    const std::uint32_t low = in.ConsumeIntegral<std::uint32_t>();
    switch (in.ConsumeIntegralInRange<int>(0, 11)) {
        case 0: return (vf48::kHeader << 28) | (low & 0x3);  // few trigger numbers, so they agree
        case 1: return (vf48::kTimeStamp << 28) | (low & vf48::kFieldMask);
        case 2: return (vf48::kChannelHeader << 28) | (low & 0x77);
        case 3: return low & 0x03FF03FF;  // two samples of the 10-bit ADC
        case 4: return (vf48::kTime << 28) | (low & vf48::kFieldMask);
        case 5: return (vf48::kCharge << 28) | (low & 0x0FFFFFFF);
        case 6: return (vf48::kTrailer << 28) | (low & 0x3);
        case 7: return vf48::kGroupMarker | (low & 0x7);
        case 8: return (low & 1) != 0 ? 0xDEADBEEFu : 0xDEADDEADu;
        case 9: return 0;
        default: return low;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    fuzz_events::EventBuilder builder(in, {"VFA0", "VFA1", "VFAZ", "serial", "Channel"});
    VF48Decoder decoder("decoder");
    ZephorFromVF converter("vf48");
    fuzz_events::ReadingSink sink;
    decoder.AddReceiver(0, &converter, converter.FindInput("vf_fevent"));
    converter.AddReceiver("fevent", &sink, "event");
    converter.Init();
    fuzz_events::drive(in, decoder, "midas_event", builder, "", [&] {
        static const char kModuleNames[] = "0123456789AZ";
        const char module = kModuleNames[in.ConsumeIntegralInRange<std::size_t>(0, sizeof kModuleNames - 2)];
        std::vector<unsigned int>& words = builder.newWordColumn(std::string("VFA") + module);
        const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 200);
        for (std::size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) words.push_back(drawWord(in));
    });
    return 0;
}
