#pragma once

#include <zlib.h>

#include <string>
#include <vector>

// Encodes pictures with 8 bits per channel, rows running from the bottom up as OpenGL reads
// them, as RGB PNG files: of pixels of 3 bytes (red, green, blue) or of 4, whose fourth (alpha,
// as OpenGL reads it fastest) is left out. Built for a picture per event: the fastest deflate
// level and no row filters (on these pictures, large areas of one colour, filters cost more time
// than they save bytes), each row compressed from the caller's buffer or from one row's copy
// without its alpha, and the compressor and the file's bytes kept from one picture to the next,
// so that nothing is allocated once the size is known.
class PngFile {
public:
    PngFile();
    ~PngFile();
    PngFile(const PngFile&) = delete;
    PngFile& operator=(const PngFile&) = delete;

    // The whole file in Bytes(); false and a one-line reason when there is no picture.
    // bytesPerPixel is 3 or 4.
    bool Encode(const unsigned char* pixelsBottomUp, int width, int height, int bytesPerPixel,
                std::string* error);
    const std::vector<unsigned char>& Bytes() const { return file; }

    // Encodes and writes the file at path in one piece.
    bool Write(const std::string& path, const unsigned char* pixelsBottomUp, int width, int height,
               int bytesPerPixel, std::string* error);

private:
    void addChunk(const char* type, const unsigned char* data, std::size_t size);

    z_stream stream;
    bool streamReady = false;
    std::vector<unsigned char> row;  // a row of 4-byte pixels without their alpha, after its filter byte
    std::vector<unsigned char> compressed;
    std::vector<unsigned char> file;
};

// Writes bytes to path in one piece; false and the system's reason when it cannot.
bool writeWholeFile(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error);
