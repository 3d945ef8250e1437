// The MIDAS file reader on a file of the fuzz bytes (plain, or compressed when the bytes begin
// like a gzip, LZ4 or bzip2 stream), with the VF48 decoder and the converter behind it.
#include "FuzzEvents.h"
#include "MidasFileReader.h"
#include "VF48Decoder.h"
#include "ZephorFromVF.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile file("run.mid");
    file.write(data, size);
    MidasFileReader reader("reader");
    VF48Decoder decoder("decoder");
    ZephorFromVF converter("vf48");
    fuzz_events::ReadingSink sink;
    reader.AddReceiver("event", &decoder, "midas_event");
    decoder.AddReceiver(0, &sink, 0);
    decoder.AddReceiver(0, &converter, converter.FindInput("vf_fevent"));
    converter.AddReceiver("fevent", &sink, "event");
    converter.Init();
    std::string name = file.path();
    reader.setFile(&name);
    reader.Start();
    while (reader.SendNextEvent() == EventSource::Status::Sent) {
    }
    reader.Stop();
    return 0;
}
