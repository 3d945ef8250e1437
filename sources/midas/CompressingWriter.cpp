/*
 * Gathers plain bytes in memory, compresses them block by block as gzip, LZ4 or bzip2, or not at
 * all, and writes them to a file under a temporary name. write fills the pending buffer and flush
 * passes it through the codec to writeOut; close flushes the rest, appends the end of the stream
 * and lets the file take its final name. The three codecs share one interface that appends to a
 * vector, so the code around them does not depend on the format. A file that is abandoned instead
 * of closed is discarded.
 */
#include "CompressingWriter.h"

#include <bzlib.h>
#include <fcntl.h>
#include <lz4frame.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace {

constexpr std::size_t kPendingBlock = 1 << 20;   // plain bytes gathered before compressing
constexpr std::size_t kOutputStep = 256 * 1024;  // room added to the compressed output at a time
constexpr int kGzipLevel = 6;                    // zlib's own default balance
constexpr int kBzip2BlockSize = 9;               // in 100 kB, the best compression

unsigned int chunk(std::size_t size) { return size > UINT_MAX ? UINT_MAX : static_cast<unsigned int>(size); }

}  // namespace

// One codec serves one stream: compress may be called many times, then finish once. Both append to
// out and leave what it already holds, so the caller clears it between blocks.
class CompressingWriter::Codec {
public:
    virtual ~Codec() = default;
    // Appends the compressed form of the bytes to out.
    virtual bool compress(const char* data, std::size_t size, std::vector<char>& out, std::string& error) = 0;
    // Appends the end of the stream to out.
    virtual bool finish(std::vector<char>& out, std::string& error) = 0;
};

namespace {

class GzipCodec : public CompressingWriter::Codec {
public:
    GzipCodec() {
        constexpr int kGzipWindow = 15 + 16;  // largest window, with gzip header and trailer
        constexpr int kMemoryLevel = 8;
        deflateInit2(&stream, kGzipLevel, Z_DEFLATED, kGzipWindow, kMemoryLevel, Z_DEFAULT_STRATEGY);
    }
    ~GzipCodec() override { deflateEnd(&stream); }

    bool compress(const char* data, std::size_t size, std::vector<char>& out, std::string& error) override {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = chunk(size);
        return run(Z_NO_FLUSH, out, error);
    }
    bool finish(std::vector<char>& out, std::string& error) override {
        stream.next_in = nullptr;
        stream.avail_in = 0;
        return run(Z_FINISH, out, error);
    }

private:
    // Offers zlib a fresh 256 KiB of room per turn and trims what it did not use.
    bool run(int flush, std::vector<char>& out, std::string& error) {
        while (true) {
            const std::size_t used = out.size();
            out.resize(used + kOutputStep);
            stream.next_out = reinterpret_cast<Bytef*>(out.data() + used);
            stream.avail_out = static_cast<unsigned int>(kOutputStep);
            const int code = deflate(&stream, flush);
            out.resize(used + kOutputStep - stream.avail_out);
            if (code == Z_STREAM_ERROR) {
                error = "zlib cannot compress (error " + std::to_string(code) + ")";
                return false;
            }
            // A full output buffer may mean zlib holds more, so input used up is not enough to
            // stop. If the output fills the step exactly, one more turn yields nothing and zlib
            // answers Z_BUF_ERROR, which is harmless here; only Z_STREAM_ERROR counts as a
            // failure.
            if (flush == Z_FINISH ? code == Z_STREAM_END : stream.avail_in == 0 && stream.avail_out > 0)
                return true;
        }
    }
    z_stream stream{};
};

class Lz4Codec : public CompressingWriter::Codec {
public:
    Lz4Codec() {
        LZ4F_createCompressionContext(&context, LZ4F_VERSION);
        // Blocks of 64 KiB decompress straight into the reader's buffer, faster than larger ones.
        // No content checksum, as the library leaves it by default: checking it takes a reader
        // three times as long as decompressing; the events' structure is still checked one by one.
        preferences.frameInfo.blockSizeID = LZ4F_max64KB;
    }
    ~Lz4Codec() override { LZ4F_freeCompressionContext(context); }

    bool compress(const char* data, std::size_t size, std::vector<char>& out, std::string& error) override {
        // The frame header goes out with the first block. finish makes the same check, so a stream
        // without any data still becomes a valid, empty frame.
        if (!begun && !begin(out, error)) return false;
        const std::size_t used = out.size();
        // LZ4F needs room for the worst case up front, including bytes it still holds from earlier
        // calls; settle then cuts the vector to what was written.
        out.resize(used + LZ4F_compressBound(size, &preferences));
        const std::size_t written =
            LZ4F_compressUpdate(context, out.data() + used, out.size() - used, data, size, nullptr);
        return settle(written, used, out, error);
    }
    bool finish(std::vector<char>& out, std::string& error) override {
        if (!begun && !begin(out, error)) return false;
        const std::size_t used = out.size();
        // A bound for size 0 covers what the library still holds plus the end of the frame.
        out.resize(used + LZ4F_compressBound(0, &preferences));
        const std::size_t written = LZ4F_compressEnd(context, out.data() + used, out.size() - used, nullptr);
        return settle(written, used, out, error);
    }

private:
    bool begin(std::vector<char>& out, std::string& error) {
        begun = true;
        const std::size_t used = out.size();
        out.resize(used + LZ4F_HEADER_SIZE_MAX);
        return settle(LZ4F_compressBegin(context, out.data() + used, LZ4F_HEADER_SIZE_MAX, &preferences),
                      used, out, error);
    }
    // LZ4F returns either a byte count or an error code in the same value, so it must be tested
    // before it is used as a size. On an error out goes back to its former length.
    static bool settle(std::size_t written, std::size_t used, std::vector<char>& out, std::string& error) {
        if (LZ4F_isError(written)) {
            out.resize(used);
            error = std::string("LZ4 cannot compress: ") + LZ4F_getErrorName(written);
            return false;
        }
        out.resize(used + written);
        return true;
    }
    LZ4F_cctx* context = nullptr;
    LZ4F_preferences_t preferences{};
    bool begun = false;
};

class Bzip2Codec : public CompressingWriter::Codec {
public:
    Bzip2Codec() { BZ2_bzCompressInit(&stream, kBzip2BlockSize, 0, 0); }
    ~Bzip2Codec() override { BZ2_bzCompressEnd(&stream); }

    bool compress(const char* data, std::size_t size, std::vector<char>& out, std::string& error) override {
        stream.next_in = const_cast<char*>(data);
        stream.avail_in = chunk(size);
        return run(BZ_RUN, out, error);
    }
    bool finish(std::vector<char>& out, std::string& error) override {
        stream.next_in = nullptr;
        stream.avail_in = 0;
        return run(BZ_FINISH, out, error);
    }

private:
    bool run(int action, std::vector<char>& out, std::string& error) {
        while (true) {
            const std::size_t used = out.size();
            out.resize(used + kOutputStep);
            stream.next_out = out.data() + used;
            stream.avail_out = static_cast<unsigned int>(kOutputStep);
            const int code = BZ2_bzCompress(&stream, action);
            out.resize(used + kOutputStep - stream.avail_out);
            if (code < 0) {
                error = "libbz2 cannot compress (error " + std::to_string(code) + ")";
                return false;
            }
            // Unlike zlib, libbz2 reports an error when a BZ_RUN call can make no progress, so the
            // loop ends as soon as the input is used up. Output still held inside comes with later
            // calls, at the latest with BZ_FINISH.
            if (action == BZ_FINISH ? code == BZ_STREAM_END : stream.avail_in == 0) return true;
        }
    }
    bz_stream stream{};
};

}  // namespace

CompressingWriter::CompressingWriter() : file(-1), taken(0) {}

CompressingWriter::~CompressingWriter() { abandon(); }

bool CompressingWriter::open(const std::string& path, Compression compression, std::string& error) {
    // A file still open from an earlier call is dropped, not finished; call close first to keep
    // it.
    abandon();
    taken = 0;
    keptFile = false;
    pending.clear();
    pending.reserve(kPendingBlock);
    compressed.clear();
    if (!target.Begin(path, error)) return false;
    constexpr mode_t kReadWrite = 0666;  // narrowed by the umask
    file = ::open(target.WritePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, kReadWrite);
    if (file < 0) {
        error = "cannot write " + target.WritePath() + ": " + std::strerror(errno);
        target.Discard();
        return false;
    }
    switch (compression) {
        case Compression::Gzip: codec = std::make_unique<GzipCodec>(); break;
        case Compression::Lz4: codec = std::make_unique<Lz4Codec>(); break;
        case Compression::Bzip2: codec = std::make_unique<Bzip2Codec>(); break;
        case Compression::None: codec.reset(); break;
    }
    return true;
}

bool CompressingWriter::write(const char* data, std::size_t size, std::string& error) {
    if (file < 0) {
        error = "cannot write " + target.FinalPath() + ": it is not open";
        return false;
    }
    // Counts plain bytes as they are accepted, before compression and before they reach the disk.
    taken += size;
    pending.insert(pending.end(), data, data + size);
    // Two writes of 600000 bytes: the first stays below 1048576 and only waits, the second brings
    // 1200000 and all of it is flushed as one block.
    return pending.size() < kPendingBlock || flush(error);
}

bool CompressingWriter::flush(std::string& error) {
    if (pending.empty()) return true;
    bool ok = true;
    if (codec) {
        compressed.clear();
        ok = codec->compress(pending.data(), pending.size(), compressed, error) &&
             writeOut(compressed.data(), compressed.size(), error);
    } else {
        ok = writeOut(pending.data(), pending.size(), error);
    }
    pending.clear();
    return ok;
}

// The system may take fewer bytes than offered, so the rest is offered again until none is left. A
// call interrupted by a signal is repeated.
bool CompressingWriter::writeOut(const char* data, std::size_t size, std::string& error) {
    while (size > 0) {
        const ssize_t done = ::write(file, data, size);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) {
            error = "cannot write " + target.WritePath() + ": " + std::strerror(errno);
            return false;
        }
        data += done;
        size -= static_cast<std::size_t>(done);
    }
    return true;
}

// Without an open file this returns true at once, so a second close does no harm. The descriptor
// and codec are released even after an error, and error keeps the text of the first failure.
bool CompressingWriter::close(std::string& error) {
    if (file < 0) return true;
    bool ok = flush(error);
    // The end of the stream is needed even when nothing was pending, because a reader takes a
    // compressed file without it as cut short.
    if (ok && codec) {
        compressed.clear();
        ok = codec->finish(compressed, error) && writeOut(compressed.data(), compressed.size(), error);
    }
    // Some file systems report a failed write only at close, so its result decides whether the
    // file may take its name.
    if (::close(file) != 0 && ok) {
        error = "cannot write " + target.WritePath() + ": " + std::strerror(errno);
        ok = false;
    }
    file = -1;
    codec.reset();
    std::string renaming;
    keptFile = target.Finish(ok, renaming);
    if (ok && !renaming.empty()) {
        error = renaming;
        ok = false;
    }
    return ok;
}

// Also run by the destructor. After a close, file is -1 and nothing happens, so a finished file is
// left alone.
void CompressingWriter::abandon() {
    if (file < 0) return;
    ::close(file);
    file = -1;
    codec.reset();
    target.Discard();
}
