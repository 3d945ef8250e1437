#pragma once

// Buffered text files for the sources and sinks: read line by line, written in
// large blocks. Names ending in ".gz" are gzip-compressed.

#include <cstddef>
#include <string>
#include <vector>

#include "InputFile.h"
#include "PendingFile.h"
#include "ShardMerge.h"

namespace text_files {

// Resolves a file name against the run's output folder (kept by the host under
// kOutputFolderKey); absolute names stay as they are.
std::string outputPath(const std::string& file);

class LineReader {
public:
    // The longest line held: longer ones end the reading with an error, so that a file
    // without line ends (or one that inflates to a huge line) cannot take memory without
    // bound. A header of 100,000 columns is about 1.5 MB.
    static constexpr std::size_t kMaxLineBytes = std::size_t(16) << 20;
    static constexpr const char* kMaxLineText = "16 MiB";

    LineReader();
    ~LineReader();
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Opens a plain or gzip-compressed file (told apart by content).
    bool open(const std::string& path, std::string& error);
    void close();
    // The next line without its end (\n or \r\n); the text stays valid until the
    // next call. False at the end of the file or on a read error (see error()).
    bool next(const char*& begin, const char*& end);
    long long lineNumber() const { return lines; }
    const std::string& error() const { return readError; }
    // The line the error is about (a line too long), 0 when it is about the file.
    long long errorLine() const { return lineOfError; }

private:
    bool fill();
    bool overlong();

    InputFile input;
    std::vector<char> buffer;
    std::size_t start;  // first unread byte
    std::size_t stop;   // one past the last byte read
    bool atEnd;
    long long lines;
    std::string readError;
    long long lineOfError;
};

// Writes a file under a temporary name and gives it its own name when closed (see
// PendingFile.h): a data file only when the run did not fail, a report that says whether the
// run was complete in any case.
class TextWriter {
public:
    enum class Contents { Data, Report };

    TextWriter();
    ~TextWriter();
    TextWriter(const TextWriter&) = delete;
    TextWriter& operator=(const TextWriter&) = delete;

    // "-" is standard output; other names are created with their folders, and
    // names ending in ".gz" are compressed.
    bool open(const std::string& path, std::string& error, Contents contents = Contents::Data);
    bool isOpen() const { return plain != nullptr || compressed != nullptr || toStdout; }
    // Text goes to pending() and is written when enough has gathered.
    std::string& pending() { return text; }
    bool flushIfFull(std::string& error);
    bool flush(std::string& error);
    // Writes the rest and closes; true when the file stands complete under its own name (or
    // when a data file of a failed run was left out, as it should be).
    bool close(std::string& error);
    const std::string& path() const { return name; }
    // Closes and removes what was written, leaving no file under its own name.
    void discard();

private:
    std::string name;
    PendingFile file;
    Contents contents;
    std::string text;
    void* plain;       // FILE*
    void* compressed;  // gzFile
    bool toStdout;
};

// Joins the files that the shards of a run wrote, in shard order, into output, as one run
// writes it (compressed when its name ends in ".gz"; shards are read plain or compressed).
// With headerLine, every shard's file begins with the same header (its first line and the
// comment lines right after it, such as the run's provenance), written once. Scratch files
// joined plain take the first as the joined file and append the others to it. False with one
// line saying what is wrong; output is then not left behind.
bool joinShardFiles(const std::vector<std::string>& shardFiles, const std::string& output, bool headerLine,
                    ShardFiles use, std::string& error);

}  // namespace text_files
