/*
 * Opens all shard files first and works out the block size of each one that isn't empty, refusing
 * shards whose sizes differ, and only then begins the output. ShardBlocks hands out the checked
 * events of one block at a time, and BlockPacker copies them into blocks of the same size and
 * writes those. The events lie in one block buffer that joinEbyeFiles owns and that each read
 * overwrites, so they must be packed before the next block is read. A failure puts one line in the
 * caller's error string and comes back as false through every level.
 */
#include "EbyeJoin.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "EbyeFormat.h"
#include "PendingFile.h"

namespace {

// One shard's file, read a block at a time.
class ShardBlocks {
public:
    // The descriptor belongs to this object alone. A copy would close it a second time, which is
    // why joinEbyeFiles makes its vector of shards at full length and never grows it.
    ~ShardBlocks() {
        if (descriptor >= 0) ::close(descriptor);
    }
    bool open(const std::string& file, std::string& error) {
        path = file;
        descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
            error = "cannot read " + file + ": " + std::strerror(errno);
            return false;
        }
        size = static_cast<unsigned long long>(status.st_size);
        return true;
    }
    unsigned long long bytes() const { return size; }

    // The size of the blocks the writer wrote: from the first block's header to the next one
    // found on a 1024-byte boundary after its data, or the whole file when it holds one block.
    bool blockSizeOf(std::size_t& blockSize, std::string& error) {
        unsigned char header[ebye::kBlockHeaderSize];
        ebye::BlockHeader fields;
        if (!readAt(0, header, sizeof header, error) || !blockHeader(0, header, fields, error)) return false;
        // Rounds the end of the first block's data up to a boundary: 2000 data bytes give 24 +
        // 2000 = 2024, so the search begins at 2048. Starting behind the data keeps event bytes
        // that happen to spell the mark from being taken for a header.
        std::size_t at = (ebye::kBlockHeaderSize + fields.dataLength + ebye::kBoundary - 1) /
                         ebye::kBoundary * ebye::kBoundary;
        for (; at < size; at += ebye::kBoundary) {
            char mark[sizeof ebye::kBlockMark];
            if (!readAt(at, mark, sizeof mark, error)) return false;
            if (std::memcmp(mark, ebye::kBlockMark, sizeof mark) == 0) break;
        }
        // Without a second mark the one block reaches to the end of the file. The first read has
        // already shown that the file holds a whole header, so blockSize is never 0 in the
        // division below.
        blockSize = at < size ? at : static_cast<std::size_t>(size);
        if (blockSize > kLargestBlock) return fault(0, "its first block is longer than 65536 bytes", error);
        if (size % blockSize != 0)
            return fault(0,
                         "its " + std::to_string(size) + " bytes are no whole number of blocks of " +
                             std::to_string(blockSize),
                         error);
        return true;
    }

    // The events of block number index (blockSize bytes), checked as the writer writes them.
    bool events(std::size_t index, std::vector<unsigned char>& block, const unsigned char*& begin,
                std::size_t& length, std::string& error) {
        const unsigned long long at = static_cast<unsigned long long>(index) * block.size();
        ebye::BlockHeader fields;
        if (!readAt(at, block.data(), block.size(), error) || !blockHeader(at, block.data(), fields, error))
            return false;
        // Each shard numbers its blocks from 0, so a lost, repeated or moved block shows here as a
        // number that differs from its place in the file.
        if (fields.sequence != index)
            return fault(
                at,
                "block " + std::to_string(index) + " has sequence number " + std::to_string(fields.sequence),
                error);
        // Must come before checkFraming, which walks dataLength bytes of the buffer and would
        // otherwise run past its end.
        if (fields.dataLength > block.size() - ebye::kBlockHeaderSize)
            return fault(at,
                         "block " + std::to_string(index) + " holds " + std::to_string(fields.dataLength) +
                             " data bytes, more than its size",
                         error);
        begin = block.data() + ebye::kBlockHeaderSize;
        const ebye::Framing framing = ebye::checkFraming(begin, fields.dataLength, fields.dataBigEndian);
        if (!framing.ok)
            return fault(at + ebye::kBlockHeaderSize + framing.faultOffset,
                         "block " + std::to_string(index) + ": " + framing.problem, error);
        // An end mark inside the data would leave bytes that are no events. The join walks the
        // whole data length from event to event, so it needs events right up to the end.
        if (framing.eventBytes != fields.dataLength)
            return fault(at, "block " + std::to_string(index) + " ends its events early", error);
        length = fields.dataLength;
        return true;
    }

    static constexpr std::size_t kLargestBlock = 65536;

private:
    // Reads exactly the bytes asked for or fails: pread may return fewer, so the loop goes on
    // behind what it has, and starts again when a signal interrupts it. Each call names its own
    // offset, so the order of reads doesn't matter.
    bool readAt(unsigned long long at, void* into, std::size_t bytes, std::string& error) {
        std::size_t done = 0;
        while (done < bytes) {
            const ssize_t got = ::pread(descriptor, static_cast<char*>(into) + done, bytes - done,
                                        static_cast<off_t>(at + done));
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                error = "cannot read " + path + ": " + std::strerror(errno);
                return false;
            }
            if (got == 0) return fault(at + done, "the file ends inside a block", error);
            done += static_cast<std::size_t>(got);
        }
        return true;
    }
    bool blockHeader(unsigned long long at, const unsigned char* p, ebye::BlockHeader& fields,
                     std::string& error) {
        if (std::memcmp(p, ebye::kBlockMark, sizeof ebye::kBlockMark) != 0)
            return fault(at, "no block begins here (\"EBYEDATA\" expected)", error);
        std::string problem;
        if (!ebye::readBlockHeader(p, fields, problem)) return fault(at, problem, error);
        // The join copies event bytes unchanged under little-endian headers and reads event
        // lengths low byte first, so swapped data can't be passed on.
        if (fields.headerBigEndian || fields.dataBigEndian)
            return fault(at, "the block is byte-swapped, the writer writes little-endian", error);
        return true;
    }
    // Returns false so that a check can report and leave in one statement.
    bool fault(unsigned long long at, const std::string& what, std::string& error) const {
        error = path + ": not a UK MIDAS file as the writer writes it: " + what + " (byte " +
                std::to_string(at) + ")";
        return false;
    }

    std::string path;
    int descriptor = -1;
    unsigned long long size = 0;
};

// Packs events into blocks as the writer does: a block is written when the next event does not
// fit in it, and the last one at the end.
class BlockPacker {
public:
    // Must be called before any other method, as it sizes the buffer. The header's 24 bytes stay
    // reserved at the front until flush knows the data length to put there.
    void begin(int file, const std::string& name, std::size_t blockSize, std::uint32_t firstSequence) {
        descriptor = file;
        path = name;
        block.assign(blockSize, ebye::kFiller);
        fill = ebye::kBlockHeaderSize;
        sequence = firstSequence;
    }
    // Continues a block whose events are given (a taken-over file's last block).
    void refill(const unsigned char* events, std::size_t length) {
        // Doesn't check for room: the caller sees to it that length fits behind fill.
        std::memcpy(block.data() + fill, events, length);
        fill += length;
    }
    bool add(const unsigned char* event, std::size_t length, std::string& error) {
        // After a flush the event has the whole block to itself. It fits because it comes from a
        // shard block of the same size, whose data was checked to be no longer than the size less
        // the header.
        if (fill + length > block.size() && !flush(error)) return false;
        refill(event, length);
        return true;
    }
    bool flush(std::string& error) {
        // A block without events is not written, so a run whose shards are all empty gives an
        // empty file, and a second flush adds nothing.
        if (fill == ebye::kBlockHeaderSize) return true;
        ebye::writeBlockHeader(block.data(), sequence++,
                               static_cast<std::uint32_t>(fill - ebye::kBlockHeaderSize));
        // The buffer still holds events of the block before, which would otherwise stand behind
        // the shorter data of this one.
        std::memset(block.data() + fill, ebye::kFiller, block.size() - fill);
        const unsigned char* bytes = block.data();
        std::size_t left = block.size();
        while (left > 0) {
            const ssize_t done = ::write(descriptor, bytes, left);
            if (done < 0 && errno == EINTR) continue;
            if (done <= 0) {
                error =
                    "cannot write " + path + ": " + (done < 0 ? std::strerror(errno) : "nothing was written");
                return false;
            }
            bytes += done;
            left -= static_cast<std::size_t>(done);
        }
        fill = ebye::kBlockHeaderSize;
        return true;
    }

private:
    int descriptor = -1;
    std::string path;
    std::vector<unsigned char> block;
    std::size_t fill = 0;
    std::uint32_t sequence = 0;
};

}  // namespace

bool joinEbyeFiles(const std::vector<std::string>& shardFiles, const std::string& output, ShardFiles use,
                   std::string& error) {
    // Every shard that wrote events wrote blocks of the same size; a shard without events wrote
    // an empty file.
    std::vector<ShardBlocks> shards(shardFiles.size());
    // first stays at the number of shards until one with blocks is found, and then names the shard
    // that the others are compared with.
    std::size_t blockSize = 0, first = shardFiles.size();
    for (std::size_t s = 0; s < shardFiles.size(); ++s) {
        if (!shards[s].open(shardFiles[s], error)) return false;
        if (shards[s].bytes() == 0) continue;
        std::size_t size = 0;
        if (!shards[s].blockSizeOf(size, error)) return false;
        if (first == shardFiles.size()) {
            first = s;
            blockSize = size;
        } else if (size != blockSize) {
            error = shardFiles[s] + " is written in blocks of " + std::to_string(size) + " bytes, " +
                    shardFiles[first] + " in blocks of " + std::to_string(blockSize) +
                    "; the shards were not written by the same writer";
            return false;
        }
    }

    PendingFile pending;
    if (!pending.Begin(output, error)) return false;
    std::vector<unsigned char> block(blockSize);
    const unsigned char* events = nullptr;
    std::size_t length = 0;
    // The first shard's file is taken over when it holds blocks: its last block, part-filled,
    // is cut off and filled up again.
    const bool takenOver =
        use == ShardFiles::Scratch && first == 0 && !pending.Direct() &&
        shards[0].events(shards[0].bytes() / blockSize - 1, block, events, length, error) &&
        std::rename(shardFiles[0].c_str(), pending.WritePath().c_str()) == 0;
    // A refused last block has set error and ends the join. A rename that fails leaves error
    // empty, and the join goes on by copying the first shard like the others. This holds only if
    // the caller passes error in empty.
    if (!error.empty()) {
        pending.Discard();
        return false;
    }
    const int out = takenOver
                        ? ::open(pending.WritePath().c_str(), O_WRONLY | O_CLOEXEC)
                        : ::open(pending.WritePath().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    // For a first shard of 3 blocks of 1024 bytes, block 2 was read above, 3072 - 1024 = 2048
    // bytes are kept, and the packer goes on with sequence number 2048 / 1024 = 2.
    const unsigned long long kept = takenOver ? shards[0].bytes() - blockSize : 0;
    // Opening without O_TRUNC leaves the offset at 0, so without the seek the first write would
    // land on the blocks that are kept.
    if (out < 0 ||
        (takenOver && (::ftruncate(out, static_cast<off_t>(kept)) != 0 || ::lseek(out, 0, SEEK_END) < 0))) {
        error = "cannot write " + output + ": " + std::strerror(errno);
        if (out >= 0) ::close(out);
        pending.Discard();
        return false;
    }
    BlockPacker packer;
    packer.begin(out, output, blockSize, static_cast<std::uint32_t>(takenOver ? kept / blockSize : 0));
    // Copies the last block's events out of the buffer before the loop below reads the next shard
    // into it.
    if (takenOver) packer.refill(events, length);
    bool ok = true;
    for (std::size_t s = takenOver ? 1 : 0; ok && s < shards.size(); ++s) {
        if (shards[s].bytes() == 0) continue;
        const std::size_t blocks = static_cast<std::size_t>(shards[s].bytes() / blockSize);
        for (std::size_t b = 0; ok && b < blocks; ++b) {
            ok = shards[s].events(b, block, events, length, error);
            for (std::size_t at = 0; ok && at < length;) {
                // The length is never 0 here, because events() refuses a block that ends early, so
                // the walk always moves on.
                const std::size_t eventLength =
                    static_cast<std::size_t>(events[at + 2] | (events[at + 3] << 8));
                ok = packer.add(events + at, eventLength, error);
                at += eventLength;
            }
        }
    }
    // A failure is carried in ok rather than returned at once, so that out always reaches
    // CloseAndKeep.
    ok = ok && packer.flush(error);
    return pending.CloseAndKeep(out, ok, error);
}
