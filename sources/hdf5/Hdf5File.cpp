/*
 * Wraps the HDF5 C library for columns of numbers or texts that grow by appending. After create or
 * open, the append calls gather values in memory and writePending sends each full chunk to the
 * file; close writes the short remainder and has to be called, since destruction alone drops
 * pending values. Numbers go past HDF5's own filters: compressChunk shuffles and deflates them
 * with the shared ChunkDeflater, which must outlive the datasets pointing to it. Texts go through
 * H5Dwrite. Failing dataset and attribute calls return false with a reason in error.
 */
#include "Hdf5File.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace hdf5_file {

namespace {
// A chunk of numbers holds this many bytes: large enough that deflate finds long runs and a
// write is one call per chunk, small enough that a column with few values holds little memory.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Texts are stored as references into the file's heap, so a chunk counts strings.
constexpr std::size_t kTextChunkValues = 4096;
// This makes 64 KiB, as much as a chunk of numbers; longer texts make the buffer grow.
constexpr std::size_t kTextBytesReserved = kTextChunkValues * 16;  // typical labels are short

struct ElementInfo {
    Element element;
    const char* word;
    std::size_t bytes;
};
// elementWord and elementBytes look types up here, so a new Element needs a row as well as a case
// in fileTypeOf. Without a row its size is 0, and create divides by that size.
constexpr ElementInfo kElements[] = {
    {Element::Int16, "int16", 2},
    {Element::UInt16, "uint16", 2},
    {Element::UInt32, "uint32", 4},
    {Element::UInt64, "uint64", 8},
    {Element::Float32, "float32", 4},
    {Element::Float64, "float64", 8},
    {Element::Text, "string", sizeof(const char*)},
};

// A variable-length UTF-8 string type; the caller owns it.
hid_t newTextType() {
    // HDF5's predefined types cannot be altered, so the size and character set are set on a copy.
    hid_t type = H5Tcopy(H5T_C_S1);
    if (type < 0) return type;
    if (H5Tset_size(type, H5T_VARIABLE) < 0 || H5Tset_cset(type, H5T_CSET_UTF8) < 0) {
        // The caller gets no identifier to close on this path, so the half-made copy is closed
        // here.
        H5Tclose(type);
        return H5I_INVALID_HID;
    }
    return type;
}

// H5Ewalk2 calls this for each entry of the error stack. Walking upward starts at the deepest
// call, so position 0 is the most specific reason; returning 0 lets the walk go on.
herr_t keepInnermost(unsigned position, const H5E_error2_t* entry, void* text) {
    if (position == 0 && entry->desc != nullptr) *static_cast<std::string*>(text) = entry->desc;
    return 0;
}
}  // namespace

// The stored type of numbers is the machine's own, as chunks go to the file as they lie in
// memory.
hid_t fileTypeOf(Element element) {
    switch (element) {
        case Element::Int16: return H5T_NATIVE_SHORT;
        case Element::UInt16: return H5T_NATIVE_USHORT;
        case Element::UInt32: return H5T_NATIVE_UINT;
        case Element::UInt64: return H5T_NATIVE_ULLONG;
        case Element::Float32: return H5T_NATIVE_FLOAT;
        case Element::Float64: return H5T_NATIVE_DOUBLE;
        case Element::Text: break;
    }
    return H5I_INVALID_HID;
}

Id& Id::operator=(Id&& other) noexcept {
    // Without this test, assigning an Id to itself would close the identifier it is meant to keep.
    if (this != &other) {
        close();
        id = other.id;
        other.id = H5I_INVALID_HID;
    }
    return *this;
}

bool Id::close() {
    if (id < 0) return true;
    // Dropping a reference works for files, datasets, types and spaces alike, which lets one class
    // own them all.
    const herr_t status = H5Idec_ref(id);
    // Cleared even when closing failed, so the destructor does not try the same identifier again.
    id = H5I_INVALID_HID;
    return status >= 0;
}

std::string lastError() {
    std::string text;
    // The description is copied into text before the stack holding it is cleared; clearing keeps a
    // later call from reporting this reason again.
    H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, keepInnermost, &text);
    H5Eclear2(H5E_DEFAULT);
    return text.empty() ? std::string("HDF5 error") : text;
}

// Only the automatic printing is turned off: HDF5 still records its error stack, which lastError
// reads.
void silenceErrorPrinting() { H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr); }

const char* elementWord(Element element) {
    for (const ElementInfo& e : kElements)
        if (e.element == element) return e.word;
    return "?";
}

std::size_t elementBytes(Element element) {
    for (const ElementInfo& e : kElements)
        if (e.element == element) return e.bytes;
    return 0;
}

ChunkDeflater::ChunkDeflater(int level) : deflateLevel(level), compressor(nullptr) {
    // At level 0 the compressor stays null, and compress then returns null for every chunk.
    if (level > 0) compressor = libdeflate_alloc_compressor(level);
}

ChunkDeflater::~ChunkDeflater() {
    libdeflate_free_compressor(static_cast<libdeflate_compressor*>(compressor));
}

const unsigned char* ChunkDeflater::compress(const void* chunk, std::size_t bytes, int slot,
                                             std::size_t& compressedBytes) {
    auto* c = static_cast<libdeflate_compressor*>(compressor);
    if (c == nullptr) return nullptr;
    std::vector<unsigned char>& out = compressed[slot];
    // The bound is the largest size the compressed form can take, so incompressible data fits too.
    // The buffer only grows, so later chunks of the same size need no new memory.
    const std::size_t room = libdeflate_zlib_compress_bound(c, bytes);
    if (out.size() < room) out.resize(room);
    compressedBytes = libdeflate_zlib_compress(c, chunk, bytes, out.data(), out.size());
    return compressedBytes > 0 ? out.data() : nullptr;
}

const unsigned char* ChunkDeflater::shuffle(const unsigned char* chunk, std::size_t values,
                                            std::size_t bytesPerValue) {
    shuffled.resize(values * bytesPerValue);
    // Pass b collects byte b of every value. Two values of two bytes, 01 02 and 03 04, become 01
    // 03 02 04: pass 0 writes 01 03 at position 0, pass 1 writes 02 04 at position 2.
    for (std::size_t b = 0; b < bytesPerValue; ++b) {
        unsigned char* to = shuffled.data() + b * values;
        const unsigned char* from = chunk + b;
        for (std::size_t i = 0; i < values; ++i) to[i] = from[i * bytesPerValue];
    }
    return shuffled.data();
}

// Room for one chunk of values, made once: texts gather their characters and pointers, numbers
// their bytes.
void AppendedDataset::makeChunkBuffers() {
    if (element == Element::Text) {
        memoryType = Id(newTextType());
        characters.reserve(kTextBytesReserved);
        starts.reserve(chunkValues);
        pointers.reserve(chunkValues);
    } else {
        // Has its full size from the start, since append copies to places within it and
        // writePending hands over the whole chunk even when few values are pending.
        bytes.assign(chunkValues * bytesPerValue, 0);
    }
}

bool AppendedDataset::create(hid_t parent, const std::string& name, Element type, ChunkDeflater& shared,
                             std::string& error) {
    deflater = &shared;
    element = type;
    bytesPerValue = elementBytes(type);
    // For numbers the byte size is fixed and the count follows: 65536 / 8 = 8192 values of eight
    // bytes, or 32768 of two.
    chunkValues = type == Element::Text ? kTextChunkValues : kChunkBytes / bytesPerValue;
    inFile = 0;
    pending = 0;
    // Has to come before the dataset is made, because a text dataset takes its file type from
    // memoryType, which is set here.
    makeChunkBuffers();

    const hsize_t initial = 0;
    const hsize_t unlimited = H5S_UNLIMITED;
    const hsize_t chunk = chunkValues;
    // The dataset starts with length 0 and no upper limit; HDF5 allows that only with a chunked
    // layout.
    Id space(H5Screate_simple(1, &initial, &unlimited));
    Id properties(H5Pcreate(H5P_DATASET_CREATE));
    bool ok = space.valid() && properties.valid() && H5Pset_chunk(properties.get(), 1, &chunk) >= 0;
    // Numbers arrive compressed already; the filters tell readers how to undo it, and each
    // chunk says whether its bytes were shuffled.
    shuffleChoice = type != Element::Text ? Shuffle::Untried : Shuffle::Skipped;
    // The order of these two calls fixes the filter order, shuffle first and deflate second, and
    // with it the meaning of the mask bits in compressChunk.
    if (ok && shared.level() > 0 && type != Element::Text) ok = H5Pset_shuffle(properties.get()) >= 0;
    if (ok && shared.level() > 0)
        ok = H5Pset_deflate(properties.get(), static_cast<unsigned>(shared.level())) >= 0;
    const hid_t fileType = type == Element::Text ? memoryType.get() : fileTypeOf(type);
    if (ok) {
        dataset = Id(H5Dcreate2(parent, name.c_str(), fileType, space.get(), H5P_DEFAULT, properties.get(),
                                H5P_DEFAULT));
        ok = dataset.valid();
    }
    if (!ok) error = "cannot create dataset " + name + ": " + lastError();
    return ok;
}

bool AppendedDataset::open(hid_t parent, const std::string& name, Element type, ChunkDeflater& shared,
                           std::string& error) {
    deflater = &shared;
    element = type;
    bytesPerValue = elementBytes(type);
    shuffleChoice = type != Element::Text ? Shuffle::Untried : Shuffle::Skipped;
    dataset = Id(H5Dopen2(parent, name.c_str(), H5P_DEFAULT));
    const Id properties(dataset.valid() ? H5Dget_create_plist(dataset.get()) : H5I_INVALID_HID);
    const Id space(dataset.valid() ? H5Dget_space(dataset.get()) : H5I_INVALID_HID);
    hsize_t chunk = 0, length = 0;
    // Only a one-dimensional chunked dataset can be continued; the test for chunk 0 also guards
    // the remainder taken below.
    if (!properties.valid() || !space.valid() || H5Pget_layout(properties.get()) != H5D_CHUNKED ||
        H5Pget_chunk(properties.get(), 1, &chunk) != 1 || chunk == 0 ||
        H5Sget_simple_extent_ndims(space.get()) != 1 ||
        H5Sget_simple_extent_dims(space.get(), &length, nullptr) < 0) {
        error = "cannot continue dataset " + name + ": " + lastError();
        return false;
    }
    // The chunk size comes from the file, not from the constants above, since chunks written
    // directly must match the layout the dataset was created with.
    chunkValues = static_cast<std::size_t>(chunk);
    // With 10000 values in chunks of 8192, inFile becomes 8192 and the last 1808 values are read
    // back as pending. The next writePending then starts at 8192 and replaces the short chunk.
    pending = static_cast<std::size_t>(length % chunk);
    inFile = length - pending;
    makeChunkBuffers();
    if (pending == 0) return true;
    const hsize_t first = inFile;
    const hsize_t count = pending;
    const Id memorySpace(H5Screate_simple(1, &count, nullptr));
    bool ok = memorySpace.valid() &&
              H5Sselect_hyperslab(space.get(), H5S_SELECT_SET, &first, nullptr, &count, nullptr) >= 0;
    if (ok && type == Element::Text) {
        std::vector<char*> texts(pending, nullptr);
        ok = H5Dread(dataset.get(), memoryType.get(), memorySpace.get(), space.get(), H5P_DEFAULT,
                     texts.data()) >= 0;
        // Rebuilds characters and starts just as appendTexts would have left them; a null pointer
        // counts as an empty string.
        for (std::size_t i = 0; ok && i < pending; ++i) {
            starts.push_back(characters.size());
            if (texts[i] != nullptr)
                characters.insert(characters.end(), texts[i], texts[i] + std::strlen(texts[i]));
            characters.push_back('\0');
        }
        // HDF5 allocated the strings it read, so they are handed back to it once copied.
        if (ok) H5Dvlen_reclaim(memoryType.get(), memorySpace.get(), H5P_DEFAULT, texts.data());
    } else if (ok) {
        // The values land at the start of the buffer, so the next append goes on right behind
        // them.
        ok = H5Dread(dataset.get(), fileTypeOf(type), memorySpace.get(), space.get(), H5P_DEFAULT,
                     bytes.data()) >= 0;
    }
    if (!ok) error = "cannot read the last values of dataset " + name + ": " + lastError();
    return ok;
}

bool AppendedDataset::append(const void* values, std::size_t count, std::string& error) {
    const auto* from = static_cast<const unsigned char*>(values);
    while (count > 0) {
        // Fills the current chunk first and carries the rest over. With room for 8192 values, 8000
        // pending and 500 to add, 192 complete the chunk, it is written, and 308 start the next
        // one.
        const std::size_t take = std::min(count, chunkValues - pending);
        std::memcpy(bytes.data() + pending * bytesPerValue, from, take * bytesPerValue);
        pending += take;
        from += take * bytesPerValue;
        count -= take;
        if (pending == chunkValues && !writePending(error)) return false;
    }
    return true;
}

// Copies all eight bytes of value into each place, so it is meant for columns of eight-byte
// integers such as the offsets.
bool AppendedDataset::appendRepeated(unsigned long long value, std::size_t count, std::string& error) {
    while (count > 0) {
        const std::size_t take = std::min(count, chunkValues - pending);
        for (std::size_t i = 0; i < take; ++i)
            std::memcpy(bytes.data() + (pending + i) * bytesPerValue, &value, sizeof value);
        pending += take;
        count -= take;
        if (pending == chunkValues && !writePending(error)) return false;
    }
    return true;
}

bool AppendedDataset::appendTexts(const std::string* texts, std::size_t count, std::string& error) {
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& text = texts[i];
        // Strings are passed to HDF5 as NUL-terminated pointers, so a NUL inside would cut the
        // text short. Texts before the refused one stay appended.
        if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
            error = "a text holds a NUL character, which an HDF5 string cannot hold";
            return false;
        }
        // Positions are kept instead of pointers, because characters may move in memory as it
        // grows.
        starts.push_back(characters.size());
        characters.insert(characters.end(), text.begin(), text.end());
        characters.push_back('\0');
        if (++pending == chunkValues && !writePending(error)) return false;
    }
    return true;
}

// Writes the pending values as the next chunk. Only the last chunk of a dataset can be short:
// it is filled up with zeros, which lie beyond the dataset's length and are never read.
bool AppendedDataset::writePending(std::string& error) {
    // Happens in close when the values filled their last chunk exactly, or when there were none.
    if (pending == 0) return true;
    const hsize_t start = inFile;
    const hsize_t total = inFile + pending;
    // The length must grow first, as HDF5 refuses a chunk or selection outside the dataset. It
    // counts real values only, even when the chunk is filled up with zeros.
    bool ok = H5Dset_extent(dataset.get(), &total) >= 0;
    if (ok && element == Element::Text) {
        // Texts go to the file's heap; the chunk holds references to them.
        pointers.clear();
        // Pointers are taken only now, when characters no longer grows before the write.
        for (std::size_t at : starts) pointers.push_back(characters.data() + at);
        const hsize_t count = pending;
        Id fileSpace(H5Dget_space(dataset.get()));
        Id memorySpace(H5Screate_simple(1, &count, nullptr));
        ok = fileSpace.valid() && memorySpace.valid() &&
             H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &start, nullptr, &count, nullptr) >= 0 &&
             H5Dwrite(dataset.get(), memoryType.get(), memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                      pointers.data()) >= 0;
        characters.clear();
        starts.clear();
    } else if (ok) {
        const std::size_t chunkBytes = chunkValues * bytesPerValue;
        // With 100 values of eight bytes pending, 800 bytes are data and the other 64736 are
        // cleared, so that no values of the previous chunk reach the file.
        if (pending < chunkValues)
            std::memset(bytes.data() + pending * bytesPerValue, 0, chunkBytes - pending * bytesPerValue);
        const void* stored = bytes.data();
        std::size_t storedBytes = chunkBytes;
        // Mask 0 tells readers that every filter of the dataset was applied. At level 0 the
        // dataset has no filters, so 0 is right there too.
        std::uint32_t skippedFilters = 0;
        if (deflater->level() > 0) stored = compressChunk(storedBytes, skippedFilters);
        ok = H5Dwrite_chunk(dataset.get(), H5P_DEFAULT, skippedFilters, &start, storedBytes, stored) >= 0;
    }
    if (!ok) {
        error = "cannot write: " + lastError();
        return false;
    }
    // Moves on only after a successful write. Since just the last write may be short, every chunk
    // starts at a multiple of chunkValues, as H5Dwrite_chunk requires.
    inFile = total;
    pending = 0;
    return true;
}

// Shuffled bytes compress better for some columns (time stamps, raw readings) and worse for
// others (quantised radii, whose whole values repeat); the first chunk of a column is stored
// both ways and the smaller way is kept for the rest of the column.
const void* AppendedDataset::compressChunk(std::size_t& storedBytes, std::uint32_t& skippedFilters) {
    constexpr std::uint32_t kShuffleSkipped = 1u << 0;  // bits of the filter mask, in filter order
    constexpr std::uint32_t kDeflateSkipped = 1u << 1;
    const std::size_t chunkBytes = chunkValues * bytesPerValue;
    std::size_t plainBytes = 0, shuffledBytes = 0;
    const unsigned char* plain = nullptr;
    const unsigned char* shuffled = nullptr;
    // Once the choice is made, only one of the two ways is computed. While it is Untried both are,
    // in separate slots, so the second result does not overwrite the first.
    if (shuffleChoice != Shuffle::Used) plain = deflater->compress(bytes.data(), chunkBytes, 0, plainBytes);
    if (shuffleChoice != Shuffle::Skipped)
        shuffled = deflater->compress(deflater->shuffle(bytes.data(), chunkValues, bytesPerValue), chunkBytes,
                                      1, shuffledBytes);
    // Decided only when both results exist: 20000 bytes plain against 15000 shuffled gives Used,
    // while a tie gives Skipped, which saves the shuffling. Otherwise the next chunk tries both
    // again.
    if (shuffleChoice == Shuffle::Untried && plain != nullptr && shuffled != nullptr)
        shuffleChoice = shuffledBytes < plainBytes ? Shuffle::Used : Shuffle::Skipped;
    if (shuffled != nullptr && (shuffleChoice == Shuffle::Used || plain == nullptr)) {
        storedBytes = shuffledBytes;
        skippedFilters = 0;
        return shuffled;
    }
    if (plain != nullptr) {
        storedBytes = plainBytes;
        skippedFilters = kShuffleSkipped;
        return plain;
    }
    storedBytes = chunkBytes;  // deflate found no room: the chunk is stored as it is
    skippedFilters = kShuffleSkipped | kDeflateSkipped;
    return bytes.data();
}

bool AppendedDataset::close(std::string& error) {
    // Makes closing twice, or closing a dataset that was never opened, a success without effect.
    if (!dataset.valid()) return true;
    bool ok = writePending(error);
    memoryType.close();
    // The dataset is closed even if the last write failed, but the write's error is then the one
    // reported.
    if (!dataset.close() && ok) {
        error = "cannot close a dataset: " + lastError();
        ok = false;
    }
    return ok;
}

bool writeTextAttribute(hid_t object, const std::string& name, const std::string& text, std::string& error) {
    Id type(newTextType());
    Id space(H5Screate(H5S_SCALAR));
    Id attribute(type.valid() && space.valid()
                     ? H5Acreate2(object, name.c_str(), type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT)
                     : H5I_INVALID_HID);
    // For a variable-length string HDF5 expects the address of a pointer to the characters, not
    // the characters themselves.
    const char* characters = text.c_str();
    if (!attribute.valid() || H5Awrite(attribute.get(), type.get(), &characters) < 0) {
        error = "cannot write attribute " + name + ": " + lastError();
        return false;
    }
    return true;
}

bool writeIntAttribute(hid_t object, const std::string& name, const std::vector<int>& values, bool scalar,
                       std::string& error) {
    const hsize_t length = values.size();
    // A scalar attribute takes just values[0], so values must then hold at least one number.
    Id space(scalar ? H5Screate(H5S_SCALAR) : H5Screate_simple(1, &length, nullptr));
    Id attribute(space.valid()
                     ? H5Acreate2(object, name.c_str(), H5T_STD_I32LE, space.get(), H5P_DEFAULT, H5P_DEFAULT)
                     : H5I_INVALID_HID);
    // HDF5 converts from the machine's int to the 32-bit little-endian type the attribute is
    // stored in.
    if (!attribute.valid() || H5Awrite(attribute.get(), H5T_NATIVE_INT, values.data()) < 0) {
        error = "cannot write attribute " + name + ": " + lastError();
        return false;
    }
    return true;
}

}  // namespace hdf5_file
