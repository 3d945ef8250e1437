// The noise plug-in's gain file: whatever it holds, reading it ends with every gain set and
// nothing read out of bounds.
#include "FuzzSupport.h"
#include "ZephorNoise.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile file("gains");
    file.write(data, size);
    ZephorNoise noise("noise");
    noise.Init();
    std::string name = file.path();
    noise.setGFile(&name);
    if (!noise.gainsApplied()) std::abort();  // the file opened, so the gains it gave are set
    return 0;
}
