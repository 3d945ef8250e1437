// The event-table reader on a plain file of the fuzz bytes: every event is read until the end
// or the first fault; a receiver reads every column of every event.
#include "EventTableReader.h"
#include "FuzzEvents.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile file("table");
    file.write(data, size);
    // One reader for every input, as a host runs one reader again: Start begins afresh, and the
    // reader's block buffer is not made and zeroed anew for each input.
    static EventTableReader reader("reader");
    static fuzz_events::ReadingSink sink;
    static const bool connected = [] {
        reader.AddReceiver("event", &sink, "event");
        std::string name = file.path();
        reader.setFile(&name);
        return true;
    }();
    (void)connected;
    reader.Start();
    while (reader.SendNextEvent() == EventSource::Status::Sent) {
    }
    reader.Stop();
    return 0;
}
