#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

// Compressions of raw data files, as their first bytes tell them apart.
enum class Compression { None, Gzip, Lz4, Bzip2 };

// "gzip", "LZ4", "bzip2" or "none".
const char* compressionName(Compression compression);

// Reads a file as one stream of bytes in bounded memory, decompressing it on the way when it
// is compressed as a whole: gzip (first bytes 1f 8b), LZ4 frame (04 22 4d 18) or bzip2
// (42 5a 68). The compression is recognised by those first bytes, never by the file's name;
// any other file is read as it stands. Several compressed streams one after another (as
// parallel compressors write them) read as one.
class DecompressingReader {
public:
    DecompressingReader();
    ~DecompressingReader();
    DecompressingReader(const DecompressingReader&) = delete;
    DecompressingReader& operator=(const DecompressingReader&) = delete;

    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return file >= 0; }

    // Reads up to size bytes; fewer only at the end of the data or on an error. 0 at the end;
    // after an error error() says what went wrong (a compressed stream cut short is one), without
    // the file's name, which the caller gives with its own place in the data.
    std::size_t read(char* into, std::size_t size);
    const std::string& error() const { return readError; }

    Compression compression() const { return kind; }
    // Bytes handed out so far: offsets in the decompressed data.
    unsigned long long offset() const { return delivered; }
    const std::string& path() const { return name; }

    // Decompresses one kind of stream; defined with the libraries that do the work.
    class Codec;

private:
    bool refill();
    std::size_t readPlain(char* into, std::size_t size);
    std::size_t readCompressed(char* into, std::size_t size);
    void fail(const std::string& what);

    std::string name;
    int file;
    Compression kind;
    std::unique_ptr<Codec> codec;
    std::vector<unsigned char> input;  // bytes read from the file, not yet used
    std::size_t inputBegin;
    std::size_t inputEnd;
    bool fileEnded;
    bool finished;  // the end of the data or an error: read gives nothing more
    unsigned long long delivered;
    std::string readError;
    std::string systemReason;  // of the last failed read
};
