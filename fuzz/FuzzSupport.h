#pragma once

// What every fuzz target shares: quiet standard output, files held in memory, and values drawn
// from the fuzz bytes with a fair share of the values that break arithmetic (NaN, infinities,
// the limits of each type, the chamber's marker values).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "PFBase.h"

namespace fuzz_support {

// Unless ZEPHOR_FUZZ_VERBOSE is set, the plug-ins' lines on std::cout, std::cerr and std::clog
// are discarded, and the C library's standard output goes to /dev/null: writing them would
// otherwise take much of the time. Call from LLVMFuzzerInitialize.
void quietStandardOutput();

// A file that lives in memory only (memfd), reachable by path as /proc/self/fd/N, so that
// readers which take a file name read the fuzz bytes without touching the disk.
class MemoryFile {
public:
    explicit MemoryFile(const char* label);
    ~MemoryFile();
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    // Replaces the content; the path stays the same.
    void write(const void* bytes, std::size_t size);
    void write(const std::string& text) { write(text.data(), text.size()); }
    const std::string& path() const { return name; }

private:
    int descriptor;
    std::string name;
};

// Reads every event of file through reader (an event source with a "file" input) until the end
// or the first fault, a receiver reading every column of every event. One reader serves every
// input, as a host runs one reader again: Start begins afresh, and the reader's buffers are not
// made and zeroed anew for each input. It is connected and given the file on its first call.
void readEveryEvent(PFBase& reader, const MemoryFile& file);

// gzip-compresses bytes, so that a reader's gzip path sees the fuzz bytes once inflated.
std::string gzipped(const std::uint8_t* data, std::size_t size);

short drawShort(FuzzedDataProvider& in);
int drawInt(FuzzedDataProvider& in);
unsigned long long drawULong(FuzzedDataProvider& in);
float drawFloat(FuzzedDataProvider& in);
double drawDouble(FuzzedDataProvider& in);
std::string drawText(FuzzedDataProvider& in, std::size_t maxLength);

// Feeds input index of plugin a value of its type drawn from the bytes (not event inputs).
void setInputFrom(FuzzedDataProvider& in, PFBase& plugin, int input);
// Picks one of the plug-in's configuration inputs, skipping those named in skipped (a
// space-separated list, e.g. inputs that name files), and feeds it.
void configure(FuzzedDataProvider& in, PFBase& plugin, const char* skipped = "");

}  // namespace fuzz_support
