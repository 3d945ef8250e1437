// The event-table reader on a plain file of the fuzz bytes: every event is read until the end
// or the first fault; a receiver reads every column of every event.
#include "EventTableReader.h"
#include "FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile file("table");
    file.write(data, size);
    static EventTableReader reader("reader");
    fuzz_support::readEveryEvent(reader, file);
    return 0;
}
