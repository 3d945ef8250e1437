#pragma once

// The few pieces of the HDF5 C API that the event-file writer needs: owned identifiers,
// one-dimensional datasets that grow by appending, and attributes on a group. Every failing
// call leaves its reason in an error text instead of printing HDF5's error stack.

#include <hdf5.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hdf5_file {

// Closes an HDF5 identifier of any kind when it goes out of use.
class Id {
public:
    Id() : id(H5I_INVALID_HID) {}
    explicit Id(hid_t owned) : id(owned) {}
    ~Id() { close(); }
    Id(Id&& other) noexcept : id(other.id) { other.id = H5I_INVALID_HID; }
    Id& operator=(Id&& other) noexcept;
    Id(const Id&) = delete;
    Id& operator=(const Id&) = delete;

    hid_t get() const { return id; }
    bool valid() const { return id >= 0; }
    // Gives the identifier up without closing it.
    hid_t release() {
        const hid_t owned = id;
        id = H5I_INVALID_HID;
        return owned;
    }
    // False when HDF5 could not close it (for a file: could not write what it held).
    bool close();

private:
    hid_t id;
};

// The innermost reason HDF5 gives for its last failed call on this thread, or a plain
// "HDF5 error" when it gives none. Also stops HDF5 from printing its own error stack.
std::string lastError();
void silenceErrorPrinting();

// Element types of the columns, stored in the machine's byte order (little-endian here).
enum class Element { Int16, UInt16, UInt32, UInt64, Float32, Float64, Text };
// "int16", "uint16", ..., "float64", "string": for messages and the README.
const char* elementWord(Element element);
std::size_t elementBytes(Element element);  // bytes of one value in memory (a pointer for Text)
// The HDF5 type of a number column, in the file and in memory alike (a type of the library's
// own: not closed); H5I_INVALID_HID for Text, whose type is made per dataset.
hid_t fileTypeOf(Element element);

// Compression of whole chunks at one deflate level, shared by the datasets of a file: HDF5's
// byte shuffle and deflate filters done here, the deflate by libdeflate, which is about twice
// as fast as zlib at the same level and writes the same zlib format.
class ChunkDeflater {
public:
    static constexpr int kSlots = 2;  // results kept at once, to compare two ways of storing a chunk

    explicit ChunkDeflater(int level);  // 0: chunks stay as they are
    ~ChunkDeflater();
    ChunkDeflater(const ChunkDeflater&) = delete;
    ChunkDeflater& operator=(const ChunkDeflater&) = delete;

    int level() const { return deflateLevel; }
    // The compressed bytes in slot 0 or 1, valid until that slot is used again; null when they
    // would not fit in the room kept for them.
    const unsigned char* compress(const void* chunk, std::size_t bytes, int slot,
                                  std::size_t& compressedBytes);
    // The chunk's values with their bytes grouped by significance (all first bytes, then all
    // second bytes, ...), as HDF5's shuffle filter stores them; valid until the next call.
    const unsigned char* shuffle(const unsigned char* chunk, std::size_t values, std::size_t bytesPerValue);

private:
    int deflateLevel;
    void* compressor;  // libdeflate_compressor
    std::vector<unsigned char> compressed[kSlots];
    std::vector<unsigned char> shuffled;
};

// A one-dimensional dataset that grows as values are appended: chunked, of unlimited length,
// deflate-compressed when the deflater's level is above 0. Values gather in memory and go to
// the file a whole chunk at a time (numbers as chunks compressed here and written directly),
// so the memory held is one chunk, whatever the length of the run.
class AppendedDataset {
public:
    AppendedDataset() = default;
    AppendedDataset(AppendedDataset&&) = default;
    AppendedDataset& operator=(AppendedDataset&&) = default;

    bool create(hid_t parent, const std::string& name, Element element, ChunkDeflater& deflater,
                std::string& error);
    // Continues a dataset that create made in an earlier file, now open for writing: the values of
    // its last, short chunk are read back and written again with those that follow.
    bool open(hid_t parent, const std::string& name, Element element, ChunkDeflater& deflater,
              std::string& error);
    // Numbers: count values of the dataset's element type.
    bool append(const void* values, std::size_t count, std::string& error);
    // Texts (Element::Text only): every string of the vector, as UTF-8 bytes. A string that
    // holds a NUL character cannot be stored and fails the append.
    bool appendTexts(const std::string* texts, std::size_t count, std::string& error);
    // The same number count times (offsets of the events before a column appeared).
    bool appendRepeated(unsigned long long value, std::size_t count, std::string& error);
    // Writes the values still in memory (the last chunk, filled up) and closes the dataset.
    bool close(std::string& error);

    unsigned long long size() const { return inFile + pending; }

private:
    void makeChunkBuffers();
    bool writePending(std::string& error);
    const void* compressChunk(std::size_t& storedBytes, std::uint32_t& skippedFilters);

    Id dataset;
    Id memoryType;
    ChunkDeflater* deflater = nullptr;
    enum class Shuffle { Untried, Used, Skipped };
    Shuffle shuffleChoice = Shuffle::Untried;
    Element element = Element::UInt64;
    std::size_t bytesPerValue = 0;
    std::size_t chunkValues = 0;
    unsigned long long inFile = 0;     // values already written to the file
    std::size_t pending = 0;           // values gathered since
    std::vector<unsigned char> bytes;  // numbers: one chunk
    std::vector<char> characters;      // texts: the pending strings, each ended by a NUL
    std::vector<std::size_t> starts;   // texts: where each pending string begins in characters
    std::vector<const char*> pointers;
};

// Attributes of a group or file.
bool writeTextAttribute(hid_t object, const std::string& name, const std::string& text, std::string& error);
bool writeIntAttribute(hid_t object, const std::string& name, const std::vector<int>& values, bool scalar,
                       std::string& error);

}  // namespace hdf5_file
