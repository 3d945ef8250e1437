#include "InputFile.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

namespace text_files {

namespace {
constexpr std::size_t kInputBlock = std::size_t(256) << 10;  // bytes of the file read at a time
constexpr unsigned char kGzipMagic[] = {0x1f, 0x8b};

std::string damaged(const char* what) { return std::string("the compressed data is damaged (") + what + ")"; }

// What isa-l's inflate found, in words.
std::string inflateError(int code) {
    switch (code) {
        case ISAL_INVALID_BLOCK: return damaged("invalid block");
        case ISAL_INVALID_SYMBOL: return damaged("invalid code");
        case ISAL_INVALID_LOOKBACK: return damaged("invalid distance too far back");
        case ISAL_INVALID_WRAPPER: return damaged("invalid gzip header");
        case ISAL_UNSUPPORTED_METHOD: return damaged("unknown compression method");
        case ISAL_INCORRECT_CHECKSUM: return damaged("incorrect data check");
        default: return "cannot decompress the file (inflate stopped with code " + std::to_string(code) + ")";
    }
}
}  // namespace

// isa-l's inflate: about three times as fast as zlib's on this machine's tables, which makes the
// parsing, not the inflating, the larger part of reading a compressed table.
struct InputFile::Inflation {
    inflate_state state;
};

InputFile::InputFile()
    : descriptor(-1), compressed(false), inputEnded(false), finished(false), inputStart(0), inputStop(0) {}

InputFile::~InputFile() { Close(); }

bool InputFile::Open(const std::string& path, std::string& openError) {
    Close();
    error.clear();
    compressed = false;
    inputEnded = false;
    finished = false;
    inputStart = inputStop = 0;
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        openError = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    if (input.size() < kInputBlock) input.resize(kInputBlock);
    // Enough of the start to tell gzip data from text.
    while (inputStop < sizeof kGzipMagic && !inputEnded) {
        if (!readInput()) {
            openError = "cannot read " + path + ": " + error;
            Close();
            return false;
        }
    }
    compressed =
        inputStop >= sizeof kGzipMagic && std::memcmp(input.data(), kGzipMagic, sizeof kGzipMagic) == 0;
    if (compressed) {
        if (!inflation) inflation = std::make_unique<Inflation>();
        isal_inflate_init(&inflation->state);
        inflation->state.crc_flag = ISAL_GZIP;
    }
    return true;
}

void InputFile::Close() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
}

long long InputFile::fail(const std::string& what) {
    error = what;
    return -1;
}

// Moves the unused rest of the input to the front and reads more behind it.
bool InputFile::readInput() {
    if (inputStart > 0) {
        std::memmove(input.data(), input.data() + inputStart, inputStop - inputStart);
        inputStop -= inputStart;
        inputStart = 0;
    }
    while (true) {
        const ssize_t got = ::read(descriptor, input.data() + inputStop, input.size() - inputStop);
        if (got > 0) {
            inputStop += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            inputEnded = true;
            return true;
        }
        if (errno != EINTR) {
            error = std::strerror(errno);
            return false;
        }
    }
}

long long InputFile::Read(char* into, std::size_t room) {
    if (!error.empty()) return -1;
    if (descriptor < 0) return 0;
    return compressed ? readCompressed(into, room) : readPlain(into, room);
}

// What the first read left in the input goes first; then the file straight into the caller's room.
long long InputFile::readPlain(char* into, std::size_t room) {
    if (inputStart < inputStop) {
        const std::size_t n = std::min(room, inputStop - inputStart);
        std::memcpy(into, input.data() + inputStart, n);
        inputStart += n;
        return static_cast<long long>(n);
    }
    while (!inputEnded) {
        const ssize_t got = ::read(descriptor, into, room);
        if (got > 0) return got;
        if (got == 0)
            inputEnded = true;
        else if (errno != EINTR)
            return fail(std::strerror(errno));
    }
    return 0;
}

// Inflates straight into the caller's room.
long long InputFile::readCompressed(char* into, std::size_t room) {
    inflate_state& state = inflation->state;
    while (!finished) {
        if (inputStart == inputStop && !inputEnded && !readInput()) return -1;
        state.next_in = input.data() + inputStart;
        state.avail_in = static_cast<std::uint32_t>(inputStop - inputStart);
        state.next_out = reinterpret_cast<std::uint8_t*>(into);
        state.avail_out = static_cast<std::uint32_t>(std::min<std::size_t>(room, UINT32_MAX));
        const int code = isal_inflate(&state);
        const std::size_t used = inputStop - inputStart - state.avail_in;
        const std::size_t produced =
            static_cast<std::size_t>(state.next_out - reinterpret_cast<std::uint8_t*>(into));
        inputStart += used;
        // Text inflated before a fault is given first; the fault ends the next read.
        if (code != ISAL_DECOMP_OK)
            error = inflateError(code);
        else if (state.block_state == ISAL_BLOCK_FINISH)
            nextMember();
        if (produced > 0) return static_cast<long long>(produced);
        if (!error.empty()) return -1;
        if (used == 0 && !finished) {
            if (inputEnded)
                return fail("the compressed data ends early (unexpected end of file): the file is cut short");
            if (inputStart == 0 && inputStop == input.size())
                return fail(damaged("no progress over a whole block of input"));
            if (!readInput()) return -1;
        }
    }
    return 0;
}

// After one gzip member another may follow (files joined with cat read as one, as gzip reads
// them). Other bytes after the end are ignored, as zlib's reader and gzip ignore them.
void InputFile::nextMember() {
    while (inputStop - inputStart < sizeof kGzipMagic && !inputEnded)
        if (!readInput()) return;
    if (inputStop - inputStart < sizeof kGzipMagic ||
        std::memcmp(input.data() + inputStart, kGzipMagic, sizeof kGzipMagic) != 0) {
        finished = true;
        return;
    }
    isal_inflate_reset(&inflation->state);
    inflation->state.crc_flag = ISAL_GZIP;
}

}  // namespace text_files
