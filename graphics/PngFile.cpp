/*
 * Builds a complete PNG in memory, then writes it out in one go. Encode feeds the rows through a
 * zlib stream into one compressed buffer, which addChunk then frames piece by piece into the
 * file's bytes; Write hands these to writeWholeFile. The stream and the buffers outlive a picture,
 * so later ones of the same size reuse them, and an object can serve only one thread at a time.
 */
#include "PngFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
const unsigned char kTrueColour = 2;        // colour type of RGB pixels
const unsigned char kNoFilter = 0;          // filter byte in front of every row
const std::size_t kLargestChunk = 1 << 20;  // bytes of compressed data in one IDAT chunk
const std::size_t kChunkFrame = 12;         // length, type and CRC around a chunk's data

// Highest byte first, as PNG stores its numbers: 258 becomes 0, 0, 1, 2.
void putBigEndian(unsigned char* to, unsigned long value) {
    to[0] = static_cast<unsigned char>(value >> 24);
    to[1] = static_cast<unsigned char>(value >> 16);
    to[2] = static_cast<unsigned char>(value >> 8);
    to[3] = static_cast<unsigned char>(value);
}

}  // namespace

// Null allocator fields make zlib use its own memory functions when the stream is first set up.
PngFile::PngFile() { std::memset(&stream, 0, sizeof stream); }

PngFile::~PngFile() {
    if (streamReady) deflateEnd(&stream);
}

// Appends to file, which may move in memory as it grows, so data must not point into it.
void PngFile::addChunk(const char* type, const unsigned char* data, std::size_t size) {
    const std::size_t at = file.size();
    file.resize(at + kChunkFrame + size);
    unsigned char* chunk = file.data() + at;
    putBigEndian(chunk, static_cast<unsigned long>(size));
    std::memcpy(chunk + 4, type, 4);
    // The end chunk comes with a null pointer, which memcpy must not be given even for no bytes.
    if (size > 0) std::memcpy(chunk + 8, data, size);
    // The checksum covers the type and the data, but not the length in front.
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), chunk + 4, static_cast<uInt>(4 + size));
    putBigEndian(chunk + 8 + size, crc);
}

bool PngFile::Encode(const unsigned char* pixelsBottomUp, int width, int height, int bytesPerPixel,
                     std::string* error) {
    auto fail = [error](const std::string& reason) {
        if (error != nullptr) *error = reason;
        return false;
    };
    if (pixelsBottomUp == nullptr || width <= 0 || height <= 0) return fail("no picture to write");
    if (bytesPerPixel != 3 && bytesPerPixel != 4)
        return fail(std::to_string(bytesPerPixel) + " bytes per pixel: expected 3 (RGB) or 4 (RGBA)");
    // Later pictures only reset the stream, which keeps the memory zlib allocated for the first.
    if (!streamReady) {
        if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return fail("cannot start the compression");
        streamReady = true;
    } else {
        deflateReset(&stream);
    }
    const std::size_t rowBytes = static_cast<std::size_t>(3) * width;
    const std::size_t rawBytes = (rowBytes + 1) * height;
    // Room for the worst case lets the rows be compressed without ever stopping to empty the
    // output.
    const std::size_t bound = deflateBound(&stream, static_cast<uLong>(rawBytes));
    if (compressed.size() < bound) compressed.resize(bound);
    stream.next_out = compressed.data();
    stream.avail_out = static_cast<uInt>(compressed.size());
    const std::size_t inputRowBytes = static_cast<std::size_t>(bytesPerPixel) * width;
    unsigned char filter = kNoFilter;
    // The loop below writes from the second byte on, so the filter byte set here stays in front of
    // each row. A width of 2 gives 7 bytes: the filter, then two RGB pixels.
    if (bytesPerPixel == 4 && row.size() != rowBytes + 1) row.assign(rowBytes + 1, kNoFilter);
    for (int y = height - 1; y >= 0; --y) {  // the file runs from the top row down
        const unsigned char* pixels = pixelsBottomUp + inputRowBytes * y;
        if (bytesPerPixel == 3) {
            // The filter byte goes in by a call of its own, so that an RGB row can be read
            // straight from the caller's picture without a copy.
            stream.next_in = &filter;
            stream.avail_in = 1;
            deflate(&stream, Z_NO_FLUSH);
            stream.next_in = const_cast<unsigned char*>(pixels);
            stream.avail_in = static_cast<uInt>(rowBytes);
        } else {
            unsigned char* rgb = row.data() + 1;
            for (int x = 0; x < width; ++x, pixels += 4, rgb += 3) {
                rgb[0] = pixels[0];
                rgb[1] = pixels[1];
                rgb[2] = pixels[2];
            }
            stream.next_in = row.data();
            stream.avail_in = static_cast<uInt>(row.size());
        }
        deflate(&stream, Z_NO_FLUSH);
    }
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return fail("the compressed picture outgrew its buffer");
    const std::size_t compressedBytes = compressed.size() - stream.avail_out;

    unsigned char header[13];
    putBigEndian(header, static_cast<unsigned long>(width));
    putBigEndian(header + 4, static_cast<unsigned long>(height));
    header[8] = 8;  // bits per channel
    header[9] = kTrueColour;
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, of which only "none" is used
    header[12] = 0;  // not interlaced
    file.reserve(sizeof kSignature + kChunkFrame + sizeof header +
                 (compressedBytes / kLargestChunk + 1) * kChunkFrame + compressedBytes + kChunkFrame);
    // Drops the previous picture's bytes but keeps the capacity, since addChunk appends from here.
    file.resize(sizeof kSignature);
    std::memcpy(file.data(), kSignature, sizeof kSignature);
    addChunk("IHDR", header, sizeof header);
    // Consecutive IDAT chunks form one zlib stream, so the cuts may fall anywhere: 2.5 MiB becomes
    // chunks of 1, 1 and 0.5 MiB.
    for (std::size_t at = 0; at < compressedBytes; at += kLargestChunk)
        addChunk("IDAT", compressed.data() + at, std::min(kLargestChunk, compressedBytes - at));
    addChunk("IEND", nullptr, 0);
    return true;
}

bool PngFile::Write(const std::string& path, const unsigned char* pixelsBottomUp, int width, int height,
                    int bytesPerPixel, std::string* error) {
    return Encode(pixelsBottomUp, width, height, bytesPerPixel, error) && writeWholeFile(path, file, error);
}

// Replaces what stands at path. On failure a partly written file can remain there, and removing it
// is left to the caller.
bool writeWholeFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        if (error != nullptr) *error = std::strerror(errno);
        return false;
    }
    std::setvbuf(out, nullptr, _IONBF, 0);  // one write of the whole file, no copy through a buffer
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    // Saved at once because fclose may overwrite errno.
    const int writeError = errno;
    // Closing can fail too, so its result counts towards success.
    const bool closed = std::fclose(out) == 0;
    if (written && closed) return true;
    if (error != nullptr) *error = std::strerror(written ? errno : writeError);
    return false;
}
