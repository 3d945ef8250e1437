#include "TextFiles.h"

#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "EventSource.h"
#include "FilePaths.h"
#include "PFManager.h"

namespace text_files {

namespace {
constexpr std::size_t kReadBlock = 1 << 20;   // bytes of text asked of the file at a time
constexpr std::size_t kWriteBlock = 1 << 20;  // bytes gathered before a write

bool endsWith(const std::string& text, const char* ending) {
    const std::size_t n = std::strlen(ending);
    return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

std::string zlibError(gzFile file) {
    int code = 0;
    const char* message = gzerror(file, &code);
    if (code == Z_ERRNO) return std::strerror(errno);
    return message != nullptr ? message : "unknown zlib error";
}
}  // namespace

std::string outputPath(const std::string& file) { return file_paths::outputPath(file); }

LineReader::LineReader() : start(0), stop(0), atEnd(false), lines(0), lineOfError(0) {}
LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path, std::string& error) {
    close();
    if (std::filesystem::is_directory(path)) {
        error = "cannot read " + path + ": it is a folder";
        return false;
    }
    if (!input.Open(path, error)) return false;
    if (buffer.size() < 2 * kReadBlock) buffer.resize(2 * kReadBlock);
    start = stop = 0;
    atEnd = false;
    lines = 0;
    readError.clear();
    lineOfError = 0;
    return true;
}

void LineReader::close() { input.Close(); }

// Moves the unread rest to the front and reads more behind it; a line longer
// than the buffer makes the buffer grow.
bool LineReader::fill() {
    if (atEnd || !input.IsOpen()) return false;
    if (start > 0) {
        std::memmove(buffer.data(), buffer.data() + start, stop - start);
        stop -= start;
        start = 0;
    }
    if (buffer.size() - stop < kReadBlock) buffer.resize(buffer.size() * 2);
    const long long got = input.Read(buffer.data() + stop, kReadBlock);
    if (got <= 0) {
        if (got < 0) readError = input.Error();
        atEnd = true;
        return false;
    }
    stop += static_cast<std::size_t>(got);
    return true;
}

bool LineReader::next(const char*& begin, const char*& end) {
    std::size_t searched = start;
    while (true) {
        const char* base = buffer.data();
        const void* newline = searched < stop ? std::memchr(base + searched, '\n', stop - searched) : nullptr;
        if (newline != nullptr) {
            begin = base + start;
            end = static_cast<const char*>(newline);
            start = static_cast<std::size_t>(end - base) + 1;
            break;
        }
        if (stop - start > kMaxLineBytes) return overlong();
        searched = stop - start;  // offset after fill moves the rest to the front
        if (!fill()) {
            if (!readError.empty() || start == stop) return false;
            // The last line may lack its newline.
            begin = buffer.data() + start;
            end = buffer.data() + stop;
            start = stop;
            break;
        }
        searched += start;
    }
    if (static_cast<std::size_t>(end - begin) > kMaxLineBytes) return overlong();
    if (end > begin && end[-1] == '\r') --end;
    ++lines;
    return true;
}

bool LineReader::overlong() {
    lineOfError = lines + 1;
    readError = std::string("line longer than ") + kMaxLineText + ", the most a line may hold";
    atEnd = true;
    start = stop;
    return false;
}

TextWriter::TextWriter() : contents(Contents::Data), plain(nullptr), compressed(nullptr), toStdout(false) {}

TextWriter::~TextWriter() {
    std::string ignored;
    close(ignored);
}

bool TextWriter::open(const std::string& path, std::string& error, Contents kind) {
    close(error);
    error.clear();
    name = path;
    contents = kind;
    text.clear();
    text.reserve(kWriteBlock + kWriteBlock / 4);
    if (path == "-") {
        toStdout = true;
        return true;
    }
    if (!file.Begin(path, error)) return false;
    errno = 0;
    const std::string& written = file.WritePath();
    if (endsWith(path, ".gz")) {
        compressed = gzopen(written.c_str(), "wb");
    } else {
        plain = std::fopen(written.c_str(), "wb");
    }
    if (!isOpen()) {
        error = "cannot write " + path + ": " + (errno != 0 ? std::strerror(errno) : "cannot open it");
        file.Discard();
        return false;
    }
    return true;
}

// Standard output is shared with the messages of every plug-in, so texts go out
// in the order they are made.
bool TextWriter::flushIfFull(std::string& error) {
    return (text.size() < kWriteBlock && !toStdout) || flush(error);
}

bool TextWriter::flush(std::string& error) {
    if (text.empty()) return true;
    bool ok = true;
    if (toStdout) {
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
        ok = static_cast<bool>(std::cout);
        if (!ok) error = "cannot write to standard output";
    } else if (plain != nullptr) {
        ok = std::fwrite(text.data(), 1, text.size(), static_cast<std::FILE*>(plain)) == text.size();
        if (!ok) error = "cannot write " + name + ": " + std::strerror(errno);
    } else if (compressed != nullptr) {
        ok = gzwrite(static_cast<gzFile>(compressed), text.data(), static_cast<unsigned>(text.size())) ==
             static_cast<int>(text.size());
        if (!ok) error = "cannot write " + name + ": " + zlibError(static_cast<gzFile>(compressed));
    }
    text.clear();
    return ok;
}

bool TextWriter::close(std::string& error) {
    bool ok = flush(error);
    if (toStdout) {
        std::cout.flush();
        if (!std::cout && ok) {
            error = "cannot write to standard output";
            ok = false;
        }
    }
    if (plain != nullptr) {
        const bool closed = std::fclose(static_cast<std::FILE*>(plain)) == 0;
        if (!closed && ok) {
            error = "cannot write " + name + ": " + std::strerror(errno);
            ok = false;
        }
    }
    if (compressed != nullptr) {
        const int code = gzclose(static_cast<gzFile>(compressed));
        if (code != Z_OK && ok) {
            error = "cannot write " + name + ": " +
                    (code == Z_ERRNO       ? std::strerror(errno)
                     : code == Z_MEM_ERROR ? "out of memory while compressing"
                                           : "the compressed stream cannot be completed (zlib error " +
                                                 std::to_string(code) + ")");
            ok = false;
        }
    }
    plain = nullptr;
    compressed = nullptr;
    toStdout = false;
    if (file.Begun()) {
        if (ok && (contents == Contents::Report || HowTheRunEnds() != RunEnd::Failed))
            ok = file.Keep(error);
        else
            file.Discard();  // written in part, or data of a failed run
    }
    return ok;
}

}  // namespace text_files
