/*
 * Opens a file, recognises gzip, LZ4 frame or bzip2 by its first bytes and hands out the plain
 * bytes in portions of the caller's choosing. open() reads just enough to pick a codec; read()
 * then goes to readPlain() or, when a codec was chosen, to readCompressed(), which refills the
 * input block from the file and lets the codec move data from it into the caller's buffer. The
 * codecs put their libraries behind one decode() that moves two pointers, so the loop can judge
 * progress by those pointers alone. An error is stored by fail(), which also ends the reading
 * until the next open().
 */
#include "DecompressingReader.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lz4frame.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace {

constexpr std::size_t kInputBlock = 256 * 1024;  // compressed bytes read from the file at a time
constexpr std::size_t kMagicBytes = 4;           // enough to tell every compression apart

const unsigned char kGzipMagic[] = {0x1f, 0x8b};
const unsigned char kLz4Magic[] = {0x04, 0x22, 0x4d, 0x18};
const unsigned char kBzip2Magic[] = {0x42, 0x5a, 0x68};

template <std::size_t N>
bool startsWith(const unsigned char* data, std::size_t size, const unsigned char (&magic)[N]) {
    // The size test comes first, so that bytes the file did not supply are not compared: a file of
    // one byte matches no mark and is read as plain.
    return size >= N && std::memcmp(data, magic, N) == 0;
}

// The libraries count in unsigned int; larger spans are handed over in pieces.
unsigned int chunk(std::size_t size) { return size > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(size); }

}  // namespace

const char* compressionName(Compression compression) {
    switch (compression) {
        case Compression::Gzip: return "gzip";
        case Compression::Lz4: return "LZ4";
        case Compression::Bzip2: return "bzip2";
        case Compression::None: break;
    }
    return "none";
}

class DecompressingReader::Codec {
public:
    // Virtual because the reader owns its codec through a pointer to this base, while the library
    // state is released in the derived destructors.
    virtual ~Codec() = default;
    // Decompresses from [in, inEnd) into [out, outEnd), moving both on; false with a message
    // when the data is not valid.
    virtual bool decode(const unsigned char*& in, const unsigned char* inEnd, char*& out, char* outEnd,
                        std::string& error) = 0;
    // True when the data so far closes a whole stream, so that the file may end here.
    virtual bool complete() const = 0;
};

namespace {

class GzipCodec : public DecompressingReader::Codec {
public:
    GzipCodec() {
        constexpr int kGzipOnlyWindow = 15 + 16;  // largest window, gzip header and trailer
        inflateInit2(&stream, kGzipOnlyWindow);
    }
    ~GzipCodec() override { inflateEnd(&stream); }

    bool decode(const unsigned char*& in, const unsigned char* inEnd, char*& out, char* outEnd,
                std::string& error) override {
        // A finished member with nothing behind it leaves both pointers where they are, which
        // makes readCompressed() ask the file for more. The reset waits for a further byte, so
        // complete() still answers true if the file ends here.
        if (ended) {
            if (in == inEnd) return true;
            inflateReset(&stream);  // another gzip member follows
            ended = false;
        }
        stream.next_in = const_cast<Bytef*>(in);
        stream.avail_in = chunk(static_cast<std::size_t>(inEnd - in));
        stream.next_out = reinterpret_cast<Bytef*>(out);
        // A span beyond UINT_MAX is offered in part: with room for 5 GiB this call may fill
        // 4294967295 bytes, and the loop in readCompressed() calls again for the rest.
        stream.avail_out = chunk(static_cast<std::size_t>(outEnd - out));
        const int code = inflate(&stream, Z_NO_FLUSH);
        in = stream.next_in;
        out = reinterpret_cast<char*>(stream.next_out);
        if (code == Z_STREAM_END) {
            ended = true;
            return true;
        }
        // Z_BUF_ERROR means that this call could neither take input nor give output, not that the
        // data is bad. The caller sees the unmoved pointers and decides whether to read on or to
        // report a file cut short.
        if (code == Z_OK || code == Z_BUF_ERROR) return true;
        error = std::string("gzip data is corrupt: ") +
                (stream.msg != nullptr ? stream.msg : "zlib error " + std::to_string(code));
        return false;
    }
    bool complete() const override { return ended; }

private:
    z_stream stream{};
    bool ended = false;
};

class Lz4Codec : public DecompressingReader::Codec {
public:
    Lz4Codec() { LZ4F_createDecompressionContext(&context, LZ4F_VERSION); }
    ~Lz4Codec() override { LZ4F_freeDecompressionContext(context); }

    bool decode(const unsigned char*& in, const unsigned char* inEnd, char*& out, char* outEnd,
                std::string& error) override {
        // The sizes work both ways: going in they are the bytes available and the room, coming
        // back the bytes used and written. The pointers can be moved only after the call.
        std::size_t inSize = static_cast<std::size_t>(inEnd - in);
        std::size_t outSize = static_cast<std::size_t>(outEnd - out);
        const std::size_t hint = LZ4F_decompress(context, out, &outSize, in, &inSize, nullptr);
        if (LZ4F_isError(hint)) {
            error = std::string("LZ4 data is corrupt: ") + LZ4F_getErrorName(hint);
            return false;
        }
        in += inSize;
        out += outSize;
        // 0: the frame is done and every byte of it handed out; the next byte starts another.
        if (inSize > 0 || outSize > 0) frameDone = hint == 0;
        return true;
    }
    // Holds what the last call that moved any bytes found. A call with neither input nor output
    // returns a nonzero hint, the size of the next header, and must not turn a finished frame into
    // an unfinished one.
    bool complete() const override { return frameDone; }

private:
    LZ4F_dctx* context = nullptr;
    bool frameDone = false;
};

class Bzip2Codec : public DecompressingReader::Codec {
public:
    Bzip2Codec() { BZ2_bzDecompressInit(&stream, 0, 0); }
    ~Bzip2Codec() override { BZ2_bzDecompressEnd(&stream); }

    bool decode(const unsigned char*& in, const unsigned char* inEnd, char*& out, char* outEnd,
                std::string& error) override {
        if (ended) {
            if (in == inEnd) return true;
            // libbz2 has no counterpart to inflateReset, so the old state is freed and a new one
            // set up. The zeroed structure selects the library's standard allocation functions.
            BZ2_bzDecompressEnd(&stream);  // another bzip2 stream follows
            stream = bz_stream{};
            BZ2_bzDecompressInit(&stream, 0, 0);
            ended = false;
        }
        stream.next_in = reinterpret_cast<char*>(const_cast<unsigned char*>(in));
        stream.avail_in = chunk(static_cast<std::size_t>(inEnd - in));
        stream.next_out = out;
        stream.avail_out = chunk(static_cast<std::size_t>(outEnd - out));
        const int code = BZ2_bzDecompress(&stream);
        in = reinterpret_cast<const unsigned char*>(stream.next_in);
        out = stream.next_out;
        if (code == BZ_STREAM_END) {
            ended = true;
            return true;
        }
        // BZ_OK also comes back when the input runs out in the middle of a stream, so no second
        // code has to be let through as for zlib.
        if (code == BZ_OK) return true;
        error = "bzip2 data is corrupt (libbz2 error " + std::to_string(code) + ")";
        return false;
    }
    bool complete() const override { return ended; }

private:
    bz_stream stream{};
    bool ended = false;
};

}  // namespace

DecompressingReader::DecompressingReader()
    : file(-1),
      kind(Compression::None),
      inputBegin(0),
      inputEnd(0),
      fileEnded(false),
      finished(false),
      delivered(0) {}

// Defined here, where Codec is a complete type, because destroying the unique_ptr needs that.
DecompressingReader::~DecompressingReader() { close(); }

// May be called repeatedly or with nothing open. The error text, the name and the byte count stay
// readable until the next open().
void DecompressingReader::close() {
    if (file >= 0) ::close(file);
    file = -1;
    codec.reset();
}

void DecompressingReader::fail(const std::string& what) {
    readError = what;
    finished = true;
}

bool DecompressingReader::open(const std::string& path, std::string& error) {
    close();
    name = path;
    kind = Compression::None;
    inputBegin = inputEnd = 0;
    fileEnded = false;
    finished = false;
    delivered = 0;
    readError.clear();

    const int opened = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (opened < 0) {
        error = "cannot read " + path + ": " + std::strerror(errno);
        return false;
    }
    // Zeroed, so that after a failed fstat the mode names no regular file and the full block is
    // used below.
    struct stat status {};
    // Opening a folder for reading succeeds on POSIX systems and only the reading fails, so it is
    // caught here with a clear message.
    if (fstat(opened, &status) == 0 && S_ISDIR(status.st_mode)) {
        ::close(opened);
        error = "cannot read " + path + ": it is a folder";
        return false;
    }
    file = opened;
    // A short file needs no more room than it holds (one byte more, to see its end).
    std::size_t block = kInputBlock;
    // A file of 10 bytes gets a block of 11, one of 2 bytes a block of 5. The block must stay
    // larger than kMagicBytes: with no room left, the loop below would ask for 0 bytes, get 0 and
    // take that for the end of the file.
    if (S_ISREG(status.st_mode) && status.st_size >= 0 &&
        static_cast<std::size_t>(status.st_size) < kInputBlock)
        block = std::max(static_cast<std::size_t>(status.st_size), kMagicBytes) + 1;
    if (input.size() < block) input.resize(block);

    while (inputEnd < kMagicBytes && !fileEnded)
        if (!refill()) {
            error = "cannot read " + path + ": " + systemReason;
            close();
            return false;
        }
    const unsigned char* first = input.data();
    if (startsWith(first, inputEnd, kGzipMagic)) {
        kind = Compression::Gzip;
        codec = std::make_unique<GzipCodec>();
    } else if (startsWith(first, inputEnd, kLz4Magic)) {
        kind = Compression::Lz4;
        codec = std::make_unique<Lz4Codec>();
    } else if (startsWith(first, inputEnd, kBzip2Magic)) {
        kind = Compression::Bzip2;
        codec = std::make_unique<Bzip2Codec>();
    }
    return true;
}

// Appends what the file gives behind the unused input; false on a read error.
bool DecompressingReader::refill() {
    if (inputBegin == inputEnd) inputBegin = inputEnd = 0;
    while (true) {
        const ssize_t got = ::read(file, input.data() + inputEnd, input.size() - inputEnd);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Stored apart from the message given to fail(), because open() puts the bare reason
            // into a message of its own.
            systemReason = std::strerror(errno);
            fail("cannot read on: " + systemReason);
            return false;
        }
        if (got == 0) fileEnded = true;
        inputEnd += static_cast<std::size_t>(got);
        return true;
    }
}

std::size_t DecompressingReader::read(char* into, std::size_t size) {
    if (finished || file < 0 || size == 0) return 0;
    const std::size_t got = codec ? readCompressed(into, size) : readPlain(into, size);
    delivered += got;
    return got;
}

std::size_t DecompressingReader::readPlain(char* into, std::size_t size) {
    std::size_t done = 0;
    // The bytes read to recognise the compression come first.
    if (inputBegin < inputEnd) {
        done = std::min(size, inputEnd - inputBegin);
        std::memcpy(into, input.data() + inputBegin, done);
        inputBegin += done;
    }
    // The rest goes straight into the caller's buffer. A short read does not end the loop, so that
    // fewer bytes than asked for mean the end or an error.
    while (done < size && !fileEnded) {
        const ssize_t got = ::read(file, into + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            fail(std::string("cannot read on: ") + std::strerror(errno));
            break;
        }
        if (got == 0) fileEnded = true;
        done += static_cast<std::size_t>(got);
    }
    // A short last portion is still handed out as data; the call after it finds nothing and ends
    // the reading.
    if (done == 0 && fileEnded) finished = true;
    return done;
}

std::size_t DecompressingReader::readCompressed(char* into, std::size_t size) {
    char* out = into;
    char* const outEnd = into + size;
    while (out < outEnd) {
        // Once the file has ended the codec is still called, with empty input, since it may hold
        // output that did not fit into the caller's buffer before.
        if (inputBegin == inputEnd && !fileEnded && !refill()) break;
        const unsigned char* in = input.data() + inputBegin;
        const unsigned char* const inBefore = in;
        const char* const outBefore = out;
        std::string error;
        if (!codec->decode(in, input.data() + inputEnd, out, outEnd, error)) {
            fail(error);
            break;
        }
        inputBegin = static_cast<std::size_t>(in - input.data());
        // Either pointer counts as progress: a header takes input without giving output, and
        // output held back comes without taking input.
        if (in != inBefore || out != outBefore) continue;
        // No progress: the codec waits for input.
        if (inputBegin < inputEnd) {
            fail(std::string(compressionName(kind)) +
                 " data is corrupt: the decompressor takes no more of it");
            break;
        }
        // The codec has used up the block, so the next round refills it.
        if (!fileEnded) continue;
        if (!codec->complete())
            fail("the " + std::string(compressionName(kind)) +
                 " data ends in the middle of a stream: the file is cut short");
        finished = true;
        break;
    }
    return static_cast<std::size_t>(out - into);
}
