// The event-table reader on a gzip file: the fuzz bytes compressed, then now and then cut short
// or with one byte changed, so that both the table and zlib's faults are met.
#include "EventTableReader.h"
#include "FuzzEvents.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz_support::MemoryFile file("table.gz");
    if (size < 3) return 0;
    const unsigned spoil = data[0];  // 0-63: intact; else cut or change one byte
    const unsigned at = data[1] | (data[2] << 8u);
    std::string compressed = fuzz_support::gzipped(data + 3, size - 3);
    if (spoil >= 64 && spoil < 160)
        compressed.resize(at % (compressed.size() + 1));
    else if (spoil >= 160)
        compressed[at % compressed.size()] = static_cast<char>(compressed[at % compressed.size()] ^ spoil);
    file.write(compressed);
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
