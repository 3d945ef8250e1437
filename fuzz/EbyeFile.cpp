// The UK MIDAS (EBYE) file reader on a file of the fuzz bytes, in blocks of a size the first
// byte picks, with the converter behind it.
#include "FuzzEvents.h"
#include "UKMidasFileReader.h"
#include "ZephorFromUKM.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile file("run.ebye");
    if (size < 1) return 0;
    static const int kBlockSizes[] = {65536, 1024, 2048, 4096, 16384, 32768, 0, -1, 1, 24, 1025};
    int blockSize = kBlockSizes[data[0] % std::size(kBlockSizes)];
    file.write(data + 1, size - 1);
    UKMidasFileReader reader("reader");
    ZephorFromUKM converter("ukm");
    fuzz_events::ReadingSink sink;
    reader.AddReceiver(0, &sink, 0);
    reader.AddReceiver(0, &converter, converter.FindInput("ukm_fevent"));
    converter.AddReceiver("fevent", &sink, "event");
    converter.Init();
    std::string name = file.path();
    reader.setFile(&name);
    reader.setBlockSize(&blockSize);
    reader.Start();
    while (reader.SendNextEvent() == EventSource::Status::Sent) {
    }
    reader.Stop();
    return 0;
}
