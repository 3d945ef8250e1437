#pragma once

// A file read in blocks as it stands or, when it begins as gzip data does, inflated.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace text_files {

class InputFile {
public:
    InputFile();
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Opens a plain or gzip-compressed file, told apart by its first bytes.
    bool Open(const std::string& path, std::string& error);
    void Close();
    bool IsOpen() const { return descriptor >= 0; }
    // Puts up to room (> 0) bytes of the file's text at into; returns how many, 0 at the end
    // and -1 when the file cannot be read further (Error() says why, in words).
    long long Read(char* into, std::size_t room);
    const std::string& Error() const { return error; }

private:
    struct Inflation;

    long long readPlain(char* into, std::size_t room);
    long long readCompressed(char* into, std::size_t room);
    bool readInput();
    void nextMember();
    long long fail(const std::string& what);

    int descriptor;
    bool compressed;
    bool inputEnded;                   // the file has given its last byte
    bool finished;                     // the compressed data has ended as it should
    std::vector<unsigned char> input;  // bytes read from the file and not yet used
    std::size_t inputStart;
    std::size_t inputStop;
    std::unique_ptr<Inflation> inflation;  // kept between files: it is large
    std::string error;
};

}  // namespace text_files
