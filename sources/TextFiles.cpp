/*
 * Reads text line by line from plain or gzip files, gathers output and writes it in large blocks,
 * and joins the files of shards into one. LineReader keeps a window from start to stop in one
 * buffer: next() takes lines out of it and fill() tops it up from InputFile. TextWriter collects
 * text in a string that flush() sends to standard output, a stdio file or a gzip stream, and
 * close() decides whether the file gets its own name or is dropped. joinShardFiles uses kernel
 * copies when output and shards are all plain, and otherwise passes the bytes through a
 * TextWriter.
 */
#include "TextFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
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
constexpr std::size_t kReadBlock = 1 << 20;      // bytes of text asked of the file at a time
constexpr std::size_t kWriteBlock = 1 << 20;     // bytes gathered before a write
constexpr std::size_t kCopiedStretch = 8 << 20;  // bytes of a shard's file joined at a time

bool endsWith(const std::string& text, const char* ending) {
    const std::size_t n = std::strlen(ending);
    // The size test comes first because text.size() - n would wrap around for a text shorter than
    // the ending.
    return text.size() >= n && text.compare(text.size() - n, n, ending) == 0;
}

std::string zlibError(gzFile file) {
    int code = 0;
    const char* message = gzerror(file, &code);
    // Z_ERRNO means that the failure came from the file system, so the reason is in errno and not
    // in zlib's message.
    if (code == Z_ERRNO) return std::strerror(errno);
    return message != nullptr ? message : "unknown zlib error";
}
}  // namespace

std::string outputPath(const std::string& file) { return file_paths::outputPath(file); }

LineReader::LineReader() : start(0), stop(0), atEnd(false), lines(0), lineOfError(0) {}
LineReader::~LineReader() { close(); }

bool LineReader::open(const std::string& path, std::string& error) {
    close();
    // Linux lets a folder be opened for reading and fails only at the first read, so it is caught
    // here with a plainer message.
    if (std::filesystem::is_directory(path)) {
        error = "cannot read " + path + ": it is a folder";
        return false;
    }
    if (!input.Open(path, error)) return false;
    // The buffer is kept from file to file with whatever size it has grown to. Two blocks are the
    // least, so that a block can be read behind an unread rest of up to one block.
    if (buffer.size() < 2 * kReadBlock) buffer.resize(2 * kReadBlock);
    start = stop = 0;
    atEnd = false;
    lines = 0;
    readError.clear();
    lineOfError = 0;
    return true;
}

// Leaves the line count and the error as they are, so both can still be asked for until the next
// open().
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
    // Input.Read is given a whole block of room, so at least that much must be free. With 1.5 MiB
    // of an unfinished line in a 2 MiB buffer only 0.5 MiB is left, and the buffer grows to 4 MiB.
    if (buffer.size() - stop < kReadBlock) buffer.resize(buffer.size() * 2);
    const long long got = input.Read(buffer.data() + stop, kReadBlock);
    if (got <= 0) {
        // Both the end of the file and a failed read set atEnd; only the failure leaves a text in
        // readError, which is how next() tells them apart.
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
        // Taken anew in each round, because fill() may have moved the text or reallocated the
        // buffer.
        const char* base = buffer.data();
        const void* newline = searched < stop ? std::memchr(base + searched, '\n', stop - searched) : nullptr;
        if (newline != nullptr) {
            begin = base + start;
            end = static_cast<const char*>(newline);
            start = static_cast<std::size_t>(end - base) + 1;
            break;
        }
        // Tested before more is read, so a text without line ends stops the reading soon after the
        // limit instead of growing the buffer further.
        if (stop - start > kMaxLineBytes) return overlong();
        // Keeps bytes already searched from being searched again. With start 100 and stop 700 and
        // no newline between, searched becomes 600; fill() moves the rest to 0..600, and the
        // search goes on at 600 with the new bytes.
        searched = stop - start;  // offset after fill moves the rest to the front
        if (!fill()) {
            // After a read error the unfinished rest is not given out as a line, since its end is
            // unknown. An empty rest means that the file ended right after a newline.
            if (!readError.empty() || start == stop) return false;
            // The last line may lack its newline.
            begin = buffer.data() + start;
            end = buffer.data() + stop;
            start = stop;
            break;
        }
        searched += start;
    }
    // The test above sees only unfinished lines; this one catches a line whose newline arrived
    // with the block that took it over the limit.
    if (static_cast<std::size_t>(end - begin) > kMaxLineBytes) return overlong();
    // An empty line has begin equal to end, and end[-1] would then lie before the line. One
    // carriage return at most is dropped.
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

// A writer that is still open is closed as usual, so its file can still get its own name. A caller
// that must know whether this worked has to call close() itself, as the error is lost here.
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
    // Text is flushed only after it has passed kWriteBlock, so a quarter more is reserved for the
    // piece that crosses the mark, without a reallocation.
    text.reserve(kWriteBlock + kWriteBlock / 4);
    // No pending file is begun for standard output, so close() and discard() have nothing to
    // rename or remove.
    if (path == "-") {
        toStdout = true;
        return true;
    }
    if (!file.Begin(path, error)) return false;
    // gzopen can fail without setting errno; clearing it first keeps an old code from being
    // reported as the reason.
    errno = 0;
    const std::string& written = file.WritePath();
    // The ending is looked up in the name asked for, not in the path being written, which may be a
    // temporary one.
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
    // True without writing while a file has less than a block gathered: 300 bytes for a file wait,
    // 300 bytes for standard output go out at once.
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
        // gzwrite returns the number of uncompressed bytes it took, and 0 on an error, so the
        // count is compared with the text's own size and not with what reaches the disk.
        ok = gzwrite(static_cast<gzFile>(compressed), text.data(), static_cast<unsigned>(text.size())) ==
             static_cast<int>(text.size());
        if (!ok) error = "cannot write " + name + ": " + zlibError(static_cast<gzFile>(compressed));
    }
    text.clear();
    if (ok) file.PushWritten();
    return ok;
}

// Flushes, closes the handle and only then settles the file's name, so that a file is complete
// before it is kept. The first failure sets the message; later steps still run but do not
// overwrite it.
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
        // stdio may hold bytes back until now, so a full disk can show up first in fclose, and its
        // result counts as a write error.
        const bool closed = std::fclose(static_cast<std::FILE*>(plain)) == 0;
        if (!closed && ok) {
            error = "cannot write " + name + ": " + std::strerror(errno);
            ok = false;
        }
    }
    if (compressed != nullptr) {
        // gzclose compresses what is left and writes the gzip trailer, without which the file
        // would read as cut short.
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
    // With the handles cleared, a second close(), such as the destructor's, does not close them
    // again.
    plain = nullptr;
    compressed = nullptr;
    toStdout = false;
    if (file.Begun()) {
        // A report is kept whenever it was written in full; data also needs a run that did not
        // fail. Data of a failed run is dropped with ok still true, so the caller sees no error.
        if (ok && (contents == Contents::Report || HowTheRunEnds() != RunEnd::Failed))
            ok = file.Keep(error);
        else
            file.Discard();  // written in part, or data of a failed run
    }
    return ok;
}

void TextWriter::discard() {
    text.clear();
    // The results of closing do not matter here, because the file is removed next.
    if (plain != nullptr) std::fclose(static_cast<std::FILE*>(plain));
    if (compressed != nullptr) gzclose(static_cast<gzFile>(compressed));
    plain = nullptr;
    compressed = nullptr;
    toStdout = false;
    if (file.Begun()) file.Discard();
}

namespace {
bool gzipCompressed(const std::string& path) {
    unsigned char magic[2] = {0, 0};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // A file that cannot be opened counts as plain; the joining code opens it again and reports
    // the reason.
    if (file == nullptr) return false;
    const bool compressed = std::fread(magic, 1, 2, file) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
    std::fclose(file);
    return compressed;
}

// The line of a file that begins at offset at, with its end, as bytes (empty at the end).
bool lineAt(int descriptor, off_t at, std::string& line) {
    line.clear();
    char block[4096];
    for (;;) {
        // pread leaves the descriptor's own position alone. joinPlainFiles relies on this: it
        // reads the header through the output descriptor after placing that at the end for
        // appending.
        const ssize_t got = ::pread(descriptor, block, sizeof block, at);
        if (got < 0) return false;
        if (got == 0) return true;
        const void* newline = std::memchr(block, '\n', static_cast<std::size_t>(got));
        if (newline != nullptr) {
            // The newline is part of the line, so line sizes add up to file offsets. A newline at
            // index 9 of the block gives 10 bytes.
            line.append(block, static_cast<std::size_t>(static_cast<const char*>(newline) + 1 - block));
            return true;
        }
        line.append(block, static_cast<std::size_t>(got));
        at += got;
    }
}

// The header of a file: its first line and the comment lines ('#') right after it, which say
// where the file came from and are the same in every shard of a run.
bool headerOf(int descriptor, std::string& header) {
    std::string line;
    if (!lineAt(descriptor, 0, header)) return false;
    while (!header.empty() && header.back() == '\n') {
        // The header's size so far is the offset of the next line: after "a,b\n" (4 bytes) and "#
        // x\n" (4 bytes) the next line is read at 8. A header without a final newline has reached
        // the end of the file, which ends the loop.
        if (!lineAt(descriptor, static_cast<off_t>(header.size()), line)) return false;
        if (line.empty() || line[0] != '#') break;
        header += line;
    }
    return true;
}

// Plain files joined by the kernel, without passing their bytes through this process. Scratch
// files are not copied whole: the first is renamed to the joined file's temporary name and the
// others appended to it.
bool joinPlainFiles(const std::vector<std::string>& shardFiles, const std::string& output, bool headerLine,
                    ShardFiles use, std::string& error) {
    PendingFile pending;
    if (!pending.Begin(output, error)) return false;
    // A file written in place (a device, a pipe) is never replaced by a rename.
    const bool takenOver = use == ShardFiles::Scratch && !pending.Direct() && !shardFiles.empty() &&
                           std::rename(shardFiles[0].c_str(), pending.WritePath().c_str()) == 0;
    // A file taken over is opened for reading as well, since its header is read back from it, and
    // without O_TRUNC, which would empty it. O_APPEND is not used because copy_file_range refuses
    // such a descriptor; the seek to the end takes its place. When the rename fails, as it does
    // between file systems, every shard is copied instead.
    const int out = takenOver
                        ? ::open(pending.WritePath().c_str(), O_RDWR | O_CLOEXEC)
                        : ::open(pending.WritePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || (takenOver && ::lseek(out, 0, SEEK_END) < 0)) {
        error = "cannot write " + output + ": " + std::strerror(errno);
        if (out >= 0) ::close(out);
        pending.Discard();
        return false;
    }
    std::string header, line;
    bool ok = true;
    if (takenOver && headerLine && !headerOf(out, header)) {
        error = "cannot read " + output + ": " + std::strerror(errno);
        ok = false;
    }
    // A first shard that was taken over is already in place, so copying begins with the second.
    for (std::size_t s = takenOver ? 1 : 0; ok && s < shardFiles.size(); ++s) {
        const std::string& path = shardFiles[s];
        const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (in < 0 || ::fstat(in, &status) != 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            if (in >= 0) ::close(in);
            ok = false;
            break;
        }
        // Where copying starts in this shard. It stays 0 for the first one, whose header is copied
        // along with its rows.
        loff_t at = 0;
        if (headerLine) {
            if (!headerOf(in, line)) {
                error = "cannot read " + path + ": " + std::strerror(errno);
                ok = false;
            } else if (s == 0) {
                header = line;
            } else if (line != header) {
                error = path + " begins with another header than " + shardFiles[0] +
                        "; the shards did not write the same columns of the same run";
                ok = false;
            } else {
                // Skips the repeated header: with a header of 8 bytes, a shard of 100 bytes adds
                // its last 92.
                at = static_cast<loff_t>(line.size());
            }
        }
        // In stretches, each sent on to the disk while the next is copied.
        while (ok && at < status.st_size) {
            const std::size_t stretch =
                std::min<std::size_t>(kCopiedStretch, static_cast<std::size_t>(status.st_size - at));
            // Moves at forward by what was copied, and out's own position too, as no offset is
            // given for it. The kernel may copy less than asked; the loop then goes on from at.
            // Nothing copied before the size taken by fstat is reached means that the file has
            // become shorter.
            const ssize_t copied = ::copy_file_range(in, &at, out, nullptr, stretch, 0);
            if (copied <= 0) {
                error = "cannot join " + path + " into " + output + ": " +
                        (copied < 0 ? std::strerror(errno) : "it ended early");
                ok = false;
            }
            pending.PushWritten();
        }
        ::close(in);
    }
    return pending.CloseAndKeep(out, ok, error);
}
}  // namespace

bool joinShardFiles(const std::vector<std::string>& shardFiles, const std::string& output, bool headerLine,
                    ShardFiles use, std::string& error) {
    // Kernel copies can neither compress nor inflate, so one compressed shard or a ".gz" output is
    // enough to choose the slower way below. That way copies every shard and does not look at use.
    if (!endsWith(output, ".gz") && std::none_of(shardFiles.begin(), shardFiles.end(),
                                                 [](const std::string& f) { return gzipCompressed(f); }))
        return joinPlainFiles(shardFiles, output, headerLine, use, error);
    TextWriter out;
    if (!out.open(output, error)) return false;
    std::string header;
    std::vector<char> block(kReadBlock);
    for (std::size_t s = 0; s < shardFiles.size(); ++s) {
        const std::string& path = shardFiles[s];
        errno = 0;
        // gzread passes plain files through unchanged, so plain and compressed shards can be
        // mixed.
        gzFile in = gzopen(path.c_str(), "rb");
        if (in == nullptr) {
            error = "cannot read " + path + ": " + (errno != 0 ? std::strerror(errno) : "cannot open it");
            return false;
        }
        std::string& text = out.pending();
        // The header: the first line and the comment lines right after it (see headerOf).
        bool inHeader = headerLine;
        // Kept across blocks, since a header line can be split between two reads. If a block ends
        // inside "# run", the next one starts in mid-line, and its first byte must not be taken
        // for the start of a row.
        bool atLineStart = true;
        std::string firstLine;
        bool ok = true;
        for (;;) {
            const int got = gzread(in, block.data(), static_cast<unsigned>(block.size()));
            if (got < 0) {
                error = "cannot read " + path + ": " + zlibError(in);
                ok = false;
                break;
            }
            if (got == 0) break;
            const char* begin = block.data();
            const char* end = begin + got;
            while (inHeader && begin != end) {
                // The header ends at the first line start without '#', once the first line is in.
                // The first line itself is taken whatever it begins with.
                if (atLineStart && !firstLine.empty() && *begin != '#') {
                    inHeader = false;
                    break;
                }
                const char* newline = static_cast<const char*>(std::memchr(begin, '\n', end - begin));
                const char* stop = newline != nullptr ? newline + 1 : end;
                firstLine.append(begin, stop);
                if (s == 0) text.append(begin, stop);  // the first shard's header stays, written once
                atLineStart = newline != nullptr;
                begin = stop;
            }
            // What is left of the block once the header is done; nothing when the header fills the
            // whole block.
            text.append(begin, end);
            if (!out.flushIfFull(error)) {
                ok = false;
                break;
            }
        }
        gzclose(in);
        if (!ok) {
            // Discarded, not closed, because close() would give the partly written file its own
            // name.
            out.discard();
            return false;
        }
        if (headerLine) {
            // Compared after the shard's rows have gone to the writer, so a mismatch has to throw
            // away the whole output. FirstLine holds the comment lines too, and an empty shard
            // fails here when the first one has a header.
            if (s == 0) {
                header = firstLine;
            } else if (firstLine != header) {
                error = path + " begins with another header than " + shardFiles[0] +
                        "; the shards did not write the same columns of the same run";
                out.discard();
                return false;
            }
        }
    }
    return out.close(error);
}

}  // namespace text_files
