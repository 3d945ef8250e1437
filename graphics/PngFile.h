#pragma once

#include <zlib.h>

#include <string>
#include <vector>

// Encodes RGB pictures with 8 bits per channel, rows running from the bottom up as OpenGL reads
// them, as PNG files. Built for a picture per event: the fastest deflate level and no row
// filters (on these pictures, large areas of one colour, filters cost more time than they save
// bytes), the rows compressed straight from the caller's buffer, and the compressor and the
// file's bytes kept from one picture to the next, so that nothing is allocated once the size
// is known.
class PngFile {
public:
    PngFile();
    ~PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    // The whole file in bytes(); false and a one-line reason when there is no picture.
    bool Encode(const unsigned char* rgbBottomUp, int width, int height, std::string* error);
    const std::vector<unsigned char>& Bytes() const { return file; }

    // Encodes and writes the file at path in one piece.
    bool Write(const std::string& path, const unsigned char* rgbBottomUp, int width, int height,
               std::string* error);

private:
    void addChunk(const char* type, const unsigned char* data, std::size_t size);

    z_stream stream;
    bool streamReady = false;
    std::vector<unsigned char> compressed;
    std::vector<unsigned char> file;
};

// Writes bytes to path in one piece; false and the system's reason when it cannot.
bool writeWholeFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error);
