// The MIDAS file reader on a file of the fuzz bytes (plain, or compressed when the bytes begin
// like a gzip, LZ4 or bzip2 stream), with the VF48 decoder and the converter behind it.
//
// One chain of reader, decoder and converter serves many inputs, as a host runs one chain
// again: Start begins afresh, and the reader's read buffers, which making and zeroing anew took
// most of each input's time, are kept. The chain is made anew for an input whose last byte is
// a multiple of 8, so that fresh objects and empty buffers stay reachable. The decoder and the
// converter bind their columns into the reader's event, so they are kept or made anew with it.
#include <memory>

#include "FuzzEvents.h"
#include "MidasFileReader.h"
#include "VF48Decoder.h"
#include "ZephorFromVF.h"

namespace {

struct Chain {
    explicit Chain(const std::string& path) {
        reader.AddReceiver("event", &decoder, "midas_event");
        decoder.AddReceiver(0, &sink, 0);
        decoder.AddReceiver(0, &converter, converter.FindInput("vf_fevent"));
        converter.AddReceiver("fevent", &sink, "event");
        converter.Init();
        std::string name = path;
        reader.setFile(&name);
    }
    MidasFileReader reader{"reader"};
    VF48Decoder decoder{"decoder"};
    ZephorFromVF converter{"vf48"};
    fuzz_events::ReadingSink sink;
};

constexpr std::uint8_t kFreshChainEvery = 8;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile file("run.mid");
    static std::unique_ptr<Chain> chain;
    file.write(data, size);
    if (!chain || size == 0 || data[size - 1] % kFreshChainEvery == 0) {
        chain.reset();
        chain = std::make_unique<Chain>(file.path());
    }
    MidasFileReader& reader = chain->reader;
    reader.Start();
    while (reader.SendNextEvent() == EventSource::Status::Sent) {
    }
    reader.Stop();
    return 0;
}
