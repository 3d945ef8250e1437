// The event-table reader on a gzip file: the fuzz bytes compressed, then now and then cut short
// or with one byte changed, so that both the table's and the inflater's faults are met.
#include "EventTableReader.h"
#include "FuzzSupport.h"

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
    static EventTableReader reader("reader");
    fuzz_support::readEveryEvent(reader, file);
    return 0;
}
