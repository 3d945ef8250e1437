#include "MidasJoin.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "CompressingWriter.h"
#include "MidasFormat.h"
#include "PendingFile.h"

namespace {

struct Ending {
    const char* text;
    Compression compression;
};
const Ending kEndings[] = {{".mid", Compression::None},
                           {".gz", Compression::Gzip},
                           {".lz4", Compression::Lz4},
                           {".bz2", Compression::Bzip2}};

// Data is read in pieces of this size, so that a corrupt size runs into the file's end before
// it can take memory without bound.
constexpr std::size_t kReadPiece = std::size_t(1) << 20;

// The events of one shard's file, in order, each checked to lie within the file.
class ShardEvents {
public:
    bool open(const std::string& file, std::string& error) {
        path = file;
        if (in.open(file, error)) return true;
        error = "cannot read " + file + ": " + error;
        return false;
    }
    // The next event (its 16 header bytes, then its data) into bytes; false at the end (error
    // empty) or for a file that is cut short or unreadable (error says so).
    bool next(midas::EventHeader& header, std::vector<char>& bytes, std::string& error) {
        const unsigned long long at = in.offset();
        bytes.resize(midas::kEventHeaderBytes);
        const std::size_t got = in.read(bytes.data(), midas::kEventHeaderBytes);
        if (got != midas::kEventHeaderBytes) {
            if (got != 0 || !in.error().empty()) error = fault(at, "the file ends inside an event header");
            return false;
        }
        header = midas::ByteOrder().eventHeader(bytes.data());
        std::size_t left = header.dataSize;
        while (left > 0) {
            const std::size_t piece = std::min(left, kReadPiece);
            const std::size_t before = bytes.size();
            bytes.resize(before + piece);
            if (in.read(bytes.data() + before, piece) != piece) {
                error = fault(at, "the file ends inside an event of " + std::to_string(header.dataSize) +
                                      " data bytes");
                return false;
            }
            left -= piece;
        }
        ++events;
        return true;
    }
    std::string fault(unsigned long long at, const std::string& what) const {
        return path +
               ": not a MIDAS file as the writer writes it: " + (in.error().empty() ? what : in.error()) +
               " (event " + std::to_string(events + 1) + ", byte " + std::to_string(at) + ")";
    }
    unsigned long long offset() const { return in.offset(); }
    Compression compression() const { return in.compression(); }

private:
    DecompressingReader in;
    std::string path;
    unsigned long long events = 0;
};

// A shard's run events: the begin-of-run event first, the end-of-run event last.
bool isRunEvent(const midas::EventHeader& header, std::uint16_t id) {
    return header.id == id && header.triggerMask == midas::kRunMark;
}

// The beginning of a shard's file: its begin-of-run event and whether data events follow.
bool beginningOf(const std::string& file, std::vector<char>& beginOfRun, bool& holdsData,
                 std::string& error) {
    ShardEvents events;
    if (!events.open(file, error)) return false;
    midas::EventHeader header;
    if (!events.next(header, beginOfRun, error)) {
        if (error.empty()) error = events.fault(0, "the file is empty");
        return false;
    }
    if (header.id == midas::kSwappedBeginOfRun) {
        error = events.fault(0, "it is byte-swapped, the writer writes little-endian");
        return false;
    }
    if (!isRunEvent(header, midas::kBeginOfRun)) {
        error = events.fault(0, "it does not begin with a begin-of-run event");
        return false;
    }
    const unsigned long long at = events.offset();
    std::vector<char> second;
    if (!events.next(header, second, error)) {
        if (error.empty()) error = events.fault(at, "it has no end-of-run event");
        return false;
    }
    holdsData = !isRunEvent(header, midas::kEndOfRun);
    return true;
}

// Where the joined events go: a new file, compressed or plain, or the first shard's file taken
// over and appended to.
class JoinedFile {
public:
    bool create(const std::string& output, Compression compression, std::string& error) {
        return fresh.open(output, compression, error);
    }
    // Takes the first shard's file over: renamed to the joined file's temporary name and cut at
    // its end-of-run event. False when it cannot be (the file is then written anew).
    bool takeOver(const std::string& first, unsigned long long endOfRun, const std::string& output) {
        std::string error;
        if (!pending.Begin(output, error) || pending.Direct()) return false;
        if (std::rename(first.c_str(), pending.WritePath().c_str()) != 0) return false;
        takenOver = true;  // from here the first shard's file is the joined one, kept or removed
        descriptor = ::open(pending.WritePath().c_str(), O_WRONLY | O_CLOEXEC);
        return descriptor >= 0 && ::ftruncate(descriptor, static_cast<off_t>(endOfRun)) == 0 &&
               ::lseek(descriptor, 0, SEEK_END) >= 0;
    }
    bool isTakenOver() const { return takenOver; }
    bool write(const char* data, std::size_t size, std::string& error) {
        if (!takenOver) return fresh.write(data, size, error);
        while (size > 0) {
            const ssize_t done = ::write(descriptor, data, size);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                error = "cannot write " + pending.FinalPath() + ": " +
                        (done < 0 ? std::strerror(errno) : "nothing was written");
                return false;
            }
            data += done;
            size -= static_cast<std::size_t>(done);
        }
        return true;
    }
    bool close(std::string& error) {
        if (!takenOver) return fresh.close(error) && fresh.kept();
        const bool closed = ::close(descriptor) == 0;
        descriptor = -1;
        if (!closed) {
            error = "cannot write " + pending.FinalPath() + ": " + std::strerror(errno);
            pending.Discard();
            return false;
        }
        return pending.Keep(error);
    }
    void abandon() {
        if (!takenOver) return fresh.abandon();
        if (descriptor >= 0) ::close(descriptor);
        descriptor = -1;
        pending.Discard();
    }

private:
    CompressingWriter fresh;
    PendingFile pending;
    bool takenOver = false;
    int descriptor = -1;
};

struct JoinState {
    JoinedFile out;
    std::vector<char> bytes;
    unsigned long long serialBase = 0;  // data events of the shards before this one
    std::vector<char> endOfRun;         // of the shard whose begin-of-run event is kept
    std::uint32_t endTime = 0;          // of the last shard
};

// Appends the events between the begin- and end-of-run events of one shard; keeps its end-of-run
// event aside.
bool appendShard(const std::string& file, bool keptShard, JoinState& state, std::string& error) {
    ShardEvents events;
    if (!events.open(file, error)) return false;
    midas::EventHeader header;
    unsigned long long local = 0;
    bool ended = false;
    for (bool first = true;; first = false) {
        const unsigned long long at = events.offset();
        if (!events.next(header, state.bytes, error)) {
            if (!error.empty()) return false;
            if (!ended) error = events.fault(at, "it has no end-of-run event");
            state.serialBase += local;
            return ended;
        }
        if (ended) {
            error = events.fault(at, "events follow its end-of-run event");
            return false;
        }
        if (first) {
            if (!isRunEvent(header, midas::kBeginOfRun)) {
                error = events.fault(at, "it does not begin with a begin-of-run event");
                return false;
            }
            continue;
        }
        if (isRunEvent(header, midas::kEndOfRun)) {
            ended = true;
            state.endTime = header.timeStamp;
            if (keptShard) state.endOfRun = state.bytes;
            continue;
        }
        if (header.id == midas::kBeginOfRun || header.id == midas::kEndOfRun) {
            error = events.fault(at, "a second begin- or end-of-run event");
            return false;
        }
        if (midas::isDataEvent(header.id)) {
            // The writer counts data events from 0 in each shard; the count goes on across
            // shards as in one run. A serial the events carried (a copied file) is kept.
            if (header.serial == local) {
                header.serial = static_cast<std::uint32_t>(state.serialBase + local);
                midas::putEventHeader(state.bytes.data(), header);
            }
            ++local;
        }
        if (!state.out.write(state.bytes.data(), state.bytes.size(), error)) return false;
    }
}

// A plain first shard's file as the writer left it: where its end-of-run event begins (0 when
// it is not last or the file is compressed), that event and its count of data events.
struct TakenShard {
    unsigned long long endOfRunAt = 0;
    std::vector<char> endOfRun;
    unsigned long long dataEvents = 0;
};
TakenShard scanFirstShard(const std::string& file) {
    TakenShard shard;
    ShardEvents events;
    std::string error;
    if (!events.open(file, error) || events.compression() != Compression::None) return shard;
    midas::EventHeader header;
    std::vector<char> bytes;
    unsigned long long last = 0;
    bool lastIsEnd = false;
    for (;;) {
        const unsigned long long at = events.offset();
        if (!events.next(header, bytes, error)) break;
        last = at;
        lastIsEnd = isRunEvent(header, midas::kEndOfRun);
        if (lastIsEnd) shard.endOfRun = bytes;
        if (midas::isDataEvent(header.id)) ++shard.dataEvents;
    }
    if (error.empty() && lastIsEnd) shard.endOfRunAt = last;
    return shard;
}

}  // namespace

bool midasCompressionOfName(const std::string& name, Compression& compression) {
    for (const Ending& ending : kEndings) {
        const std::size_t n = std::strlen(ending.text);
        if (name.size() > n && name.compare(name.size() - n, n, ending.text) == 0) {
            compression = ending.compression;
            return true;
        }
    }
    return false;
}

bool joinMidasFiles(const std::vector<std::string>& shardFiles, const std::string& output, ShardFiles use,
                    std::string& error) {
    Compression compression = Compression::None;
    if (!midasCompressionOfName(output, compression)) {
        error = "file name \"" + output + "\" must end in .mid, .mid.gz, .mid.lz4 or .mid.bz2";
        return false;
    }
    if (shardFiles.empty()) {
        error = "no shard files to join into " + output;
        return false;
    }
    // One run's begin-of-run event takes its run number and settings from the run's first
    // event: that of the first shard holding data events (any shard's when none does).
    std::size_t kept = 0;
    std::vector<char> beginOfRun, other;
    bool holdsData = false, found = false;
    for (std::size_t s = 0; s < shardFiles.size(); ++s) {
        if (!beginningOf(shardFiles[s], found ? other : beginOfRun, holdsData, error)) return false;
        if (!found && holdsData) {
            kept = s;
            found = true;
        }
    }
    if (!found && !beginningOf(shardFiles[0], beginOfRun, holdsData, error)) return false;

    JoinState state;
    // Only a plain file whose begin-of-run event is the one kept can become the joined file.
    bool takenOver = false;
    if (use == ShardFiles::Scratch && compression == Compression::None && kept == 0) {
        TakenShard first = scanFirstShard(shardFiles[0]);
        takenOver = first.endOfRunAt > 0 && state.out.takeOver(shardFiles[0], first.endOfRunAt, output);
        if (takenOver) {
            state.serialBase = first.dataEvents;
            state.endOfRun = std::move(first.endOfRun);
            state.endTime = midas::ByteOrder().eventHeader(state.endOfRun.data()).timeStamp;
        }
        if (!takenOver && state.out.isTakenOver()) {
            error = "cannot write " + output + ": " + std::strerror(errno);
            state.out.abandon();
            return false;
        }
    }
    if (!takenOver) {
        if (!state.out.create(output, compression, error)) return false;
        if (!state.out.write(beginOfRun.data(), beginOfRun.size(), error)) {
            state.out.abandon();
            return false;
        }
    }
    // A taken-over first shard's events are in the joined file already.
    for (std::size_t s = takenOver ? 1 : 0; s < shardFiles.size(); ++s) {
        if (!appendShard(shardFiles[s], s == kept, state, error)) {
            state.out.abandon();
            return false;
        }
    }
    midas::EventHeader end = midas::ByteOrder().eventHeader(state.endOfRun.data());
    end.timeStamp = state.endTime;  // one run ends when its last shard ends
    midas::putEventHeader(state.endOfRun.data(), end);
    if (!state.out.write(state.endOfRun.data(), state.endOfRun.size(), error)) {
        state.out.abandon();
        return false;
    }
    return state.out.close(error);
}
