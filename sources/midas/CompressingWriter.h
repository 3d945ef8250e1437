#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "DecompressingReader.h"
#include "PendingFile.h"

// Writes a file as one stream of bytes, compressed as a whole with gzip, LZ4 frame or bzip2
// or left plain, through a temporary name beside it (see PendingFile.h): the file appears under
// its own name only when close() has written every byte and the run did not fail, so that a
// run that fails leaves no half file behind.
class CompressingWriter {
public:
    CompressingWriter();
    ~CompressingWriter();  // a file still open is abandoned
    CompressingWriter(const CompressingWriter&) = delete;
    CompressingWriter& operator=(const CompressingWriter&) = delete;

    // Creates the folders and the file under its temporary name.
    bool open(const std::string& path, Compression compression, std::string& error);
    bool isOpen() const { return file >= 0; }
    bool write(const char* data, std::size_t size, std::string& error);
    // Ends the compressed stream, closes the file and gives it its name, unless the run failed.
    // False only for an error of the writing itself.
    bool close(std::string& error);
    // After close: whether the file now stands under its own name.
    bool kept() const { return keptFile; }
    // Closes and removes the temporary file.
    void abandon();

    const std::string& path() const { return target.FinalPath(); }
    // Bytes given to write so far, before compression.
    unsigned long long bytesWritten() const { return taken; }

    // Compresses one kind of stream; defined with the libraries that do the work.
    class Codec;

private:
    bool flush(std::string& error);
    bool writeOut(const char* data, std::size_t size, std::string& error);

    PendingFile target;
    bool keptFile = false;
    int file;
    std::unique_ptr<Codec> codec;
    std::vector<char> pending;     // plain bytes gathered before they go to the codec or file
    std::vector<char> compressed;  // the codec's output
    unsigned long long taken;
};
