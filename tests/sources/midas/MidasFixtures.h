/*
 * Builds event files in memory, field by field, and catches what comes out of a reader. Bytes
 * fixes the byte order; BankList puts banks together with it, Event adds a header in front, and
 * the results are joined into a file image that can be compressed or written to the test's folder.
 * The byte order must be given again at each level, because data already turned into a string is
 * never swapped later. On the receiving side, Capture turns each event into a SeenEvent that stays
 * valid after the sender has moved on.
 */
#pragma once

// Hand-made MIDAS files for the tests: bytes put together field by field in either byte order,
// compressed with the compression libraries themselves, and a receiver that copies what it is sent.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <lz4frame.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"

// Integers and floats in a chosen byte order.
class Bytes {
public:
    explicit Bytes(bool bigEndian = false) : big(bigEndian) {}
    Bytes& u8(unsigned value) {
        text.push_back(static_cast<char>(value));
        return *this;
    }
    Bytes& u16(unsigned value) { return put(value, 2); }
    Bytes& u32(std::uint32_t value) { return put(value, 4); }
    Bytes& u64(std::uint64_t value) { return put(value, 8); }
    // The bit pattern is copied into an integer of the same size, so put() can order its bytes
    // like those of any other number.
    Bytes& f32(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, 4);
        return put(bits, 4);
    }
    Bytes& f64(double value) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, 8);
        return put(bits, 8);
    }
    // Appended as it stands, whatever the chosen byte order.
    Bytes& raw(const std::string& bytes) {
        text += bytes;
        return *this;
    }
    const std::string& str() const { return text; }

private:
    Bytes& put(std::uint64_t value, int size) {
        for (int i = 0; i < size; ++i) {
            // Picks the byte to write next. For 0x1234 in two bytes, little-endian shifts by 0 and
            // then 8 and writes 34 12; big-endian shifts by 8 and then 0 and writes 12 34. Bits
            // above the given size are dropped.
            const int shift = 8 * (big ? size - 1 - i : i);
            text.push_back(static_cast<char>(value >> shift & 0xFF));
        }
        return *this;
    }
    bool big;
    std::string text;
};

struct BankBytes {
    std::string name;
    std::uint32_t type;
    std::string data;  // in the file's byte order
};

// A bank list (u32 size, u32 flags, then the banks, each padded to 8 bytes) in one byte order.
inline std::string BankList(std::uint32_t flags, const std::vector<BankBytes>& banks, bool big = false) {
    Bytes list(big);
    for (const BankBytes& bank : banks) {
        // Written without padding or a length check, so the name must have exactly four characters
        // for the following fields to fall into place.
        list.raw(bank.name);
        // The flags choose the bank header: 4 + 2 + 2 = 8 bytes for 0x01, 4 + 4 + 4 = 12
        // otherwise, and 16 with the extra zero word of 0x31. The short form has room for sizes up
        // to 65535 only.
        if (flags == 0x01) {
            list.u16(bank.type).u16(static_cast<unsigned>(bank.data.size()));
        } else {
            list.u32(bank.type).u32(static_cast<std::uint32_t>(bank.data.size()));
            if (flags == 0x31) list.u32(0);
        }
        list.raw(bank.data);
        // Six bytes of data get two zeros; eight get none, thanks to the outer remainder. The
        // bank's own size field leaves the padding out, while the size of the list includes it.
        list.raw(std::string((8 - bank.data.size() % 8) % 8, '\0'));
    }
    // Made last because it needs the finished length of the list, which does not count these eight
    // bytes.
    Bytes header(big);
    header.u32(static_cast<std::uint32_t>(list.str().size())).u32(flags);
    return header.str() + list.str();
}

// Puts a 16-byte header before the data. The flag swaps the header only, so the data must already
// be in the same order.
inline std::string Event(unsigned id, unsigned mask, std::uint32_t serial, std::uint32_t time,
                         const std::string& data, bool big = false) {
    Bytes header(big);
    header.u16(id).u16(mask).u32(serial).u32(time).u32(static_cast<std::uint32_t>(data.size()));
    return header.str() + data;
}

// The run number takes the place of the serial, and the settings text is the event's data.
inline std::string BeginOfRun(std::uint32_t run, std::uint32_t time, const std::string& settings,
                              bool big = false) {
    return Event(0x8000, 0x494D, run, time, settings, big);
}
inline std::string EndOfRun(std::uint32_t run, std::uint32_t time, const std::string& settings,
                            bool big = false) {
    return Event(0x8001, 0x494D, run, time, settings, big);
}

// Words of a u32 bank in one byte order.
inline std::string Words(const std::vector<std::uint32_t>& words, bool big = false) {
    Bytes bytes(big);
    for (std::uint32_t word : words) bytes.u32(word);
    return bytes.str();
}

// Compressed with the libraries directly, so that the reader is checked against them and not
// against this project's own writer.
inline std::string Gzip(const std::string& plain) {
    z_stream stream{};
    // Adding 16 to the 15 window bits makes zlib write a gzip header and trailer instead of its
    // own.
    deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, plain.size()) + 64, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    stream.avail_in = static_cast<unsigned>(plain.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<unsigned>(out.size());
    // The output has room for the worst case, so a single call must finish the stream; any other
    // result means an incomplete file.
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::string Lz4(const std::string& plain) {
    std::string out(LZ4F_compressFrameBound(plain.size(), nullptr), '\0');
    // Returns either the compressed size or an error code in the same type, which is why it goes
    // through LZ4F_isError.
    const std::size_t size = LZ4F_compressFrame(&out[0], out.size(), plain.data(), plain.size(), nullptr);
    EXPECT_FALSE(LZ4F_isError(size));
    out.resize(size);
    return out;
}

inline std::string Bzip2(const std::string& plain) {
    // The library asks for the input size plus one percent and 600 bytes; this leaves a little
    // more. The size variable goes in as the room available and comes back as the length used.
    std::string out(plain.size() + plain.size() / 100 + 700, '\0');
    unsigned int size = static_cast<unsigned int>(out.size());
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(&out[0], &size, const_cast<char*>(plain.data()),
                                       static_cast<unsigned int>(plain.size()), 9, 0, 0),
              BZ_OK);
    out.resize(size);
    return out;
}

// A fresh folder per test.
class FolderTest : public ::testing::Test {
public:
    void SetUp() override {
        std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Names of parameterised tests contain a slash, as in
        // "FailTheRunAndLeaveNoFile/UnknownEnding", which would otherwise make a nested folder.
        // The process id in the path keeps test processes running side by side apart.
        for (char& c : test) c = c == '/' ? '_' : c;
        folder = std::filesystem::path(::testing::TempDir()) /
                 ("zephor_midas_" + std::to_string(getpid()) + "_" + test);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        // A failed test keeps its folder, so its files can still be looked at.
        if (!HasFailure()) std::filesystem::remove_all(folder);
    }
    std::string path(const std::string& name) const { return (folder / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete when the path is returned. Missing parent folders are not created.
        std::ofstream(path(name), std::ios::binary) << bytes;
        return path(name);
    }
    // A file that cannot be opened gives an empty string, not an error.
    static std::string read(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }
    std::filesystem::path folder;
};

// Standard output of a piece of code.
template <class Action>
std::string StdoutOf(Action action) {
    ::testing::internal::CaptureStdout();
    // GoogleTest allows one capture of standard output at a time, so the action must not call
    // StdoutOf itself.
    action();
    return ::testing::internal::GetCapturedStdout();
}

// A copy of one event as a receiver saw it.
struct SeenEvent {
    std::map<std::string, pf_type> types;
    std::map<std::string, long> bankTypes;  // user1
    std::map<std::string, std::vector<unsigned int>> u32s;
    std::map<std::string, std::vector<unsigned short>> u16s;
    std::map<std::string, std::vector<short>> shorts;
    std::map<std::string, std::vector<float>> floats;
    std::map<std::string, std::vector<double>> doubles;
    std::map<std::string, std::vector<unsigned long long>> ulongs;
    std::map<std::string, std::vector<std::string>> texts;
    std::map<std::string, std::string> strings;
    std::map<std::string, int> ints;
    // Gives the first element, or the largest 64-bit value if the property is missing or empty, so
    // a comparison with an expected number fails without an exception.
    unsigned long long number(const std::string& name) const {
        const auto it = ulongs.find(name);
        return it == ulongs.end() || it->second.empty() ? ~0ull : it->second[0];
    }
};

class Capture : public PFBase {
public:
    Capture() : PFBase(nullptr, "capture") { AddInput("event", &Capture::take, PF_EVENT, "events"); }
    void take(FlowEvent* event) {
        // A set-up pass is not stored as an event. It notes how many events came before it: 0 for
        // a pass ahead of the first event, 3 for one after the third.
        if (event->setupPass) {
            ++setupPasses;
            setupBeforeEvent.push_back(events.size());
            return;
        }
        SeenEvent seen;
        for (const auto& [name, property] : *event) {
            seen.types[name] = property.type;
            seen.bankTypes[name] = property.user1;
            const void* data = property.data;
            // A property without data still has its type and user1 recorded above, but gets no
            // entry in the value maps.
            if (data == nullptr) continue;
            switch (property.type) {
                // Copies the contents, not the pointer, so later changes by the sender do not
                // reach the stored event. The cast relies on the type tag matching what the
                // pointer refers to.
                case PF_VUINT: seen.u32s[name] = *static_cast<const std::vector<unsigned int>*>(data); break;
                case PF_VUSHORT:
                    seen.u16s[name] = *static_cast<const std::vector<unsigned short>*>(data);
                    break;
                case PF_VSHORT: seen.shorts[name] = *static_cast<const std::vector<short>*>(data); break;
                case PF_VFLOAT: seen.floats[name] = *static_cast<const std::vector<float>*>(data); break;
                case PF_VDOUBLE: seen.doubles[name] = *static_cast<const std::vector<double>*>(data); break;
                case PF_VULONG:
                    seen.ulongs[name] = *static_cast<const std::vector<unsigned long long>*>(data);
                    break;
                case PF_VSTRING:
                    seen.texts[name] = *static_cast<const std::vector<std::string>*>(data);
                    break;
                case PF_STRING: seen.strings[name] = *static_cast<const std::string*>(data); break;
                case PF_INT: seen.ints[name] = *static_cast<const int*>(data); break;
                default: break;
            }
        }
        events.push_back(seen);
    }
    std::vector<SeenEvent> events;
    int setupPasses = 0;
    std::vector<std::size_t> setupBeforeEvent;  // events already seen at each set-up pass
};
