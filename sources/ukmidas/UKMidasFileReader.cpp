/*
 * Reads a list of EBYE files as one stream of events and sends them one at a time. Start checks
 * the inputs, decodes the first event and shows it in a set-up pass; SendNextEvent then sends that
 * same event and decodes the following ones, and Stop prints the totals. nextEvent drives the
 * reading: it walks the events of the current block, asks nextBlock for another and openNextFile
 * when a file is used up. The columns sent point into contents, which each decoding overwrites.
 * The first fatal error stays in failure and ends the reading, while bad blocks and events are
 * skipped, without a report when passing is set.
 */
#include "UKMidasFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "ChamberGeometry.h"
#include "FilePaths.h"

namespace {

using ebye::counted;

constexpr std::size_t kLargestBlock = 16u << 20;  // bounds the window's memory
constexpr std::size_t kLeastWindow = 1u << 20;    // bytes read at a time, at least

const char* const kAdcChannelColumn = "ADCChannel";
const char* const kAdcValueColumn = "ADCValue";
const char* const kTdcChannelColumn = "TDCChannel";
const char* const kTdcValueColumn = "TDCValue";

// Rounds up and leaves a boundary as it is: 1024 stays 1024, 1025 becomes 2048.
std::uint64_t nextBoundary(std::uint64_t offset) {
    return (offset + ebye::kBoundary - 1) / ebye::kBoundary * ebye::kBoundary;
}

// The first bytes of what stands where a block header was looked for, as a user can read them.
std::string shown(const unsigned char* bytes, std::size_t length) {
    // Quotes and backslashes are written as hex too, so that the text reads only one way: a line
    // feed (0x0A) gives \x0A, and a quote gives \x22.
    std::string text = "\"";
    for (std::size_t i = 0; i < length; ++i) {
        const unsigned char c = bytes[i];
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
            text += static_cast<char>(c);
        } else {
            static const char kDigits[] = "0123456789ABCDEF";
            text += "\\x";
            text += kDigits[c >> 4];
            text += kDigits[c & 0xF];
        }
    }
    return text + "\"";
}

}  // namespace

bool UKMidasFileReader::Window::open(const std::string& path, std::size_t capacity, std::string& error) {
    close();
    descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0) {
        error = path + ": cannot open: " + std::strerror(errno);
        close();
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        error = path + ": not a plain file";
        close();
        return false;
    }
    fileSize = static_cast<std::uint64_t>(status.st_size);
    // Every range asked for lies within the file: a short file needs no more room than it holds.
    const std::size_t room =
        static_cast<std::size_t>(std::min<std::uint64_t>(capacity, std::max<std::uint64_t>(fileSize, 1)));
    // A buffer of the right size is kept from file to file. Its old bytes do no harm, since fill =
    // 0 marks them as not held.
    if (bytes.size() != room) bytes.assign(room, 0);
    start = position = 0;
    fill = 0;
    readError.clear();
    return true;
}

void UKMidasFileReader::Window::close() {
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
    fill = 0;
    start = position = fileSize = 0;
}

// Returns a pointer to length bytes at offset, or null with readError set. The pointer holds only
// until the next call, which may move or overwrite the buffer. The range must lie within the file
// and be no longer than the buffer; openNextFile makes the buffer large enough for a whole block
// unless the file itself is shorter.
const unsigned char* UKMidasFileReader::Window::at(std::uint64_t offset, std::size_t length) {
    if (offset >= start && offset + length <= start + fill) return bytes.data() + (offset - start);
    if (offset >= start && offset < start + fill) {
        // Keep what is held of the range and read on behind it.
        const std::size_t kept = static_cast<std::size_t>(start + fill - offset);
        // The ranges can overlap, hence memmove. With bytes 0 to 999 held and 200 bytes wanted at
        // 900, the last 100 move to the front and reading goes on at 1000, where the descriptor
        // already stands.
        std::memmove(bytes.data(), bytes.data() + (offset - start), kept);
        fill = kept;
    } else {
        fill = 0;
        // position is where the descriptor stands, so a range that begins right behind the bytes
        // read so far needs no seek.
        if (position != offset &&
            ::lseek(descriptor, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(-1)) {
            readError = std::string("cannot seek: ") + std::strerror(errno);
            return nullptr;
        }
        position = offset;
    }
    start = offset;
    while (fill < length) {
        // Asks for as much as the buffer holds, not just for length, so that the blocks that
        // follow are mostly served from memory.
        const ssize_t got = ::read(descriptor, bytes.data() + fill, bytes.size() - fill);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            readError = std::string("cannot read: ") + std::strerror(errno);
            return nullptr;
        }
        // The size was taken when the file was opened and no range goes beyond it, so an end met
        // here means that the file has shrunk.
        if (got == 0) {
            readError = "the file became shorter while it was read";
            return nullptr;
        }
        fill += static_cast<std::size_t>(got);
        position += static_cast<std::uint64_t>(got);
    }
    return bytes.data();
}

UKMidasFileReader::UKMidasFileReader(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    SetDescription(
        "Reads UK MIDAS event-by-event files (EBYE blocks of either byte order) and sends each event with "
        "its ADC and TDC readings as ADCChannel, ADCValue, TDCChannel, TDCValue (channel address = item x "
        "256 "
        "+ group; item 0 ADC, item 1 TDC) and, for a simulated file, its truth columns; bad blocks and "
        "malformed events are reported and skipped");
    AddInput("file", &UKMidasFileReader::setFile, PF_STRING, "UK MIDAS event file to read");
    AddInput("files", &UKMidasFileReader::setFiles, PF_VSTRING,
             "UK MIDAS event files to read in this order, as one stream of events");
    AddInput("block_size", &UKMidasFileReader::setBlockSize, PF_INT,
             "largest block of the files in bytes, a multiple of 1024 (default 65536)");
    AddOutput(
        "event", PF_EVENT,
        "each event in turn: ADCChannel, ADCValue, TDCChannel, TDCValue (vector<unsigned short>) and the "
        "truth columns of a simulated file");
    std::cout << GetName() << " instantiated" << std::endl;
}

UKMidasFileReader::~UKMidasFileReader() { std::cout << GetName() << " deleted" << std::endl; }

// A null input leaves the earlier setting alone. This input and setFiles both replace the same
// list, and the two flags let Start refuse a run that gives both.
void UKMidasFileReader::setFile(std::string* file) {
    if (file == nullptr) return;
    fileNames.assign(1, file_paths::inputPath(*file));
    fileGiven = true;
}

void UKMidasFileReader::setFiles(std::vector<std::string>* files) {
    if (files == nullptr) return;
    fileNames.clear();
    for (const std::string& file : *files) fileNames.push_back(file_paths::inputPath(file));
    filesGiven = true;
}

void UKMidasFileReader::setBlockSize(int* bytes) {
    if (bytes == nullptr) return;
    // The range is checked before the cast to an unsigned size, so a negative number is refused
    // too. 1536 lies in the range but is refused, as it leaves 512 over.
    if (*bytes < static_cast<int>(ebye::kBoundary) || *bytes > static_cast<int>(kLargestBlock) ||
        *bytes % static_cast<int>(ebye::kBoundary) != 0)
        return RefuseSetting("a multiple of 1024 from 1024 to " + std::to_string(kLargestBlock));
    blockSize = static_cast<std::size_t>(*bytes);
}

std::vector<FileUser::File> UKMidasFileReader::FilesInUse() const {
    std::vector<File> files;
    for (const std::string& name : fileNames)
        files.push_back(File{name, false, filesGiven ? "files" : "file"});
    return files;
}

// Keeps the first reason, since later failures tend to follow from it. Returns false so that
// callers can report and leave in one statement.
bool UKMidasFileReader::fail(const std::string& what) {
    if (failure.empty()) failure = what;
    return false;
}

// Begins afresh whatever CountEvents or an earlier run left behind, including the counts that
// contents adds up over events. An error is kept in failure, and the next SendNextEvent returns it
// as Failed. skipEvents is not reset, so SelectEvents has to come first.
void UKMidasFileReader::Start() {
    failure.clear();
    counts = Counts();
    contents.otherItems.fill(0);
    contents.unaddressable = 0;
    started = true;
    pending = false;
    truthAttached = false;
    fileIndex = 0;
    fileOpen = false;
    blockEvents = nullptr;
    window.close();

    if (fileGiven && filesGiven) {
        fail("give either \"file\" or \"files\", not both");
        return;
    }
    if (fileNames.empty()) {
        fail("no file given (input \"file\" or \"files\")");
        return;
    }
    // Every file is checked before the first event, so that a mistyped name in a long list
    // ends the run before hours of work rather than after.
    for (std::size_t i = 0; i < fileNames.size(); ++i) {
        if (fileNames[i].empty()) {
            fail("file " + std::to_string(i + 1) + " of \"files\" has an empty name");
            return;
        }
        const int descriptor = ::open(fileNames[i].c_str(), O_RDONLY | O_CLOEXEC);
        if (descriptor < 0) {
            fail(fileNames[i] + ": cannot open: " + std::strerror(errno));
            return;
        }
        ::close(descriptor);
    }

    // The first event says whether the files carry truth, which decides the columns that the
    // set-up pass shows; it is sent as the first event.
    // A shard whose block begins later reads it without reports: the first shard makes them.
    passing = skipEvents > 0;
    // False with no failure means that the files hold no good event; the set-up pass is then still
    // sent, with the reading columns alone.
    pending = nextEvent();
    passing = false;
    if (!failure.empty()) return;
    truthAttached = pending && contents.hasTruth;
    attachColumns();
    // The flag is set only around this one send. The event stays pending, so SendNextEvent sends
    // it again as a real one.
    event.setupPass = true;
    SendOutput(0, &event);
    event.setupPass = false;
}

// Ties each column to the address of a vector in contents. These addresses stay the same while the
// vectors are refilled, so one call serves the whole run, and contents must not be replaced or
// moved during it.
void UKMidasFileReader::attachColumns() {
    event.clear();
    event[kAdcChannelColumn] = FlowProperty(PF_VUSHORT, FlowBinning(), &contents.adcChannel);
    event[kAdcValueColumn] = FlowProperty(PF_VUSHORT, FlowBinning(), &contents.adcValue);
    event[kTdcChannelColumn] = FlowProperty(PF_VUSHORT, FlowBinning(), &contents.tdcChannel);
    event[kTdcValueColumn] = FlowProperty(PF_VUSHORT, FlowBinning(), &contents.tdcValue);
    if (truthAttached) {
        ebye::Truth& truth = contents.truth;
        event["true_z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &truth.z0);
        event["true_slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &truth.slope);
        event["true_angle"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &truth.angle);
        event["true_sector"] =
            FlowProperty(PF_VSHORT, FlowBinning(0, chamber::kSectors, chamber::kSectors), &truth.sector);
        event["true_sector2"] = FlowProperty(PF_VSHORT, FlowBinning(), &truth.neighbour);
        event["true_pads"] = FlowProperty(PF_VSHORT, FlowBinning(), &truth.pads);
        event["true_track"] = FlowProperty(PF_VSHORT, FlowBinning(), &truth.hitTrack);
        event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &truth.labels);
    }
    event.SetBinnings();
}

void UKMidasFileReader::Stop() {
    // A second Stop, or one without a Start, prints nothing.
    if (!started) return;
    started = false;
    pending = false;
    blockEvents = nullptr;
    window.close();
    fileOpen = false;

    const std::string& name = GetName();
    std::cout << name << ": read " << counted(counts.events, "event") << " in "
              << counted(counts.blocks, "block") << " from " << counted(counts.files, "file");
    if (counts.emptyFiles > 0) std::cout << " (" << counts.emptyFiles << " empty)";
    std::cout << std::endl;
    if (counts.badBlocks > 0 || counts.badEvents > 0)
        std::cout << name << ": skipped " << counted(counts.badBlocks, "bad block") << " and "
                  << counted(counts.badEvents, "malformed event") << ", each reported where it was met"
                  << std::endl;
    const std::string others = otherItemsText();
    if (!others.empty()) std::cout << name << ": " << others << std::endl;
    if (contents.unaddressable > 0)
        std::cout << name << ": skipped " << counted(contents.unaddressable, "ADC or TDC reading")
                  << " of extended groups numbered above 255, which have no channel address" << std::endl;
    // If the first event carried truth, those counted here lack it, and the other way round.
    if (counts.truthDiffers > 0)
        std::cout << name << ": " << counted(counts.truthDiffers, "event") << " differed from the first in "
                  << (truthAttached ? "lacking" : "carrying")
                  << " truth; the truth columns follow the first event" << std::endl;
}

std::string UKMidasFileReader::otherItemsText() const {
    unsigned long long total = 0;
    std::string byItem;
    // The last index, 64, gathers the items above 63. With 5 readings of item 2 and 3 of item 63
    // the text ends in "skipped 8 readings of items other than ADC (0) and TDC (1): item 2: 5,
    // item 63: 3".
    for (unsigned item = 0; item < contents.otherItems.size(); ++item) {
        const unsigned long long n = contents.otherItems[item];
        if (n == 0) continue;
        total += n;
        byItem +=
            (byItem.empty() ? "" : ", ") +
            (item == ebye::kItemNumbers ? std::string("items above 63") : "item " + std::to_string(item)) +
            ": " + std::to_string(n);
    }
    if (total == 0) return std::string();
    return "skipped " + counted(total, "reading") + " of items other than ADC (0) and TDC (1): " + byItem;
}

// Opens the file at fileIndex, stepping over empty ones. False means either the end of the list or
// a failure, and callers look at failure to tell which.
bool UKMidasFileReader::openNextFile() {
    while (fileIndex < fileNames.size()) {
        const std::string& path = fileNames[fileIndex];
        std::string error;
        // The window must hold the largest block allowed, because takeBlock asks for header and
        // data in one piece.
        if (!window.open(path, std::max(blockSize, kLeastWindow), error)) return fail(error);
        ++counts.files;
        if (window.size() == 0) {
            if (!passing) {
                ++counts.emptyFiles;
                std::cout << GetName() << ": " << path << ": empty file, no blocks" << std::endl;
            }
            window.close();
            ++fileIndex;
            continue;
        }
        fileOpen = true;
        // What nextBlock has learnt belongs to one file: block numbers start again, and each file
        // has to show a block mark of its own.
        anyBlockHeader = false;
        resynchronising = false;
        deferredReport.clear();
        blockNumber = 0;
        nextBlockAt = 0;
        return true;
    }
    return false;
}

// Prints the block number that nextBlock has just set, so the number must be raised before this is
// called.
void UKMidasFileReader::reportBadBlock(std::uint64_t offset, const std::string& what) {
    if (passing) return;
    ++counts.badBlocks;
    std::cout << GetName() << ": " << fileNames[fileIndex] << ": block " << blockNumber << " at offset "
              << offset << ": " << what << "; block skipped" << std::endl;
}

// Finds the next good block of the open file from nextBlockAt on; false at its end.
bool UKMidasFileReader::nextBlock() {
    const std::uint64_t size = window.size();
    while (nextBlockAt < size) {
        const std::uint64_t offset = nextBlockAt;
        // Fewer than 24 bytes may be left at the end of the file, and the window must not be asked
        // for more than there are.
        const std::size_t available =
            static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, ebye::kBlockHeaderSize));
        const unsigned char* head = window.at(offset, available);
        if (head == nullptr) return fail(fileNames[fileIndex] + ": " + window.error());
        const std::size_t markLength = std::min(available, sizeof ebye::kBlockMark);
        // The next place to look if nothing good is found here. takeBlock moves it behind the data
        // once a block has passed its checks.
        nextBlockAt = offset + ebye::kBoundary;

        // With fewer than 8 bytes left only those are compared, so a file that ends in "EBY" on a
        // boundary is reported as a header cut short.
        if (std::memcmp(head, ebye::kBlockMark, markLength) == 0) {
            ++blockNumber;
            resynchronising = false;
            if (!anyBlockHeader) {
                anyBlockHeader = true;
                // Held back until now, since a file without a single mark is refused as a whole
                // instead, below.
                if (!deferredReport.empty() && !passing) {
                    ++counts.badBlocks;
                    std::cout << deferredReport << std::endl;
                }
            }
            if (available < ebye::kBlockHeaderSize) {
                reportBadBlock(offset, "block header cut short: the file ends " + std::to_string(available) +
                                           " bytes into it");
                nextBlockAt = size;
                return false;
            }
            if (takeBlock(offset, head)) return true;
            // takeBlock returns false both for a bad block and for a read error, and only the
            // second sets failure.
            if (!failure.empty()) return false;
            continue;
        }
        // Filler on a boundary is the tail of a block larger than 1024 bytes, so it is passed over
        // without a report.
        if (std::all_of(head, head + markLength, [](unsigned char c) { return c == ebye::kFiller; }))
            continue;
        // Set after a bad block too, whose own data may still lie on the following boundaries.
        // Without it one damaged block would be reported once for each KiB.
        if (resynchronising) continue;
        // Neither a block nor filler: a bad block, after which the next header is looked for at
        // each boundary without further reports.
        resynchronising = true;
        ++blockNumber;
        const std::string what = "header reads " + shown(head, markLength) + ", not \"EBYEDATA\"";
        if (anyBlockHeader) {
            reportBadBlock(offset, what);
        } else if (deferredReport.empty()) {
            // Reported once a block shows that this is a UK MIDAS file at all.
            deferredReport = GetName() + ": " + fileNames[fileIndex] + ": block " +
                             std::to_string(blockNumber) + " at offset " + std::to_string(offset) + ": " +
                             what + "; block skipped";
        }
    }
    if (!anyBlockHeader)
        return fail(
            fileNames[fileIndex] +
            ": not a UK MIDAS event file: no block starting with \"EBYEDATA\" at any 1024-byte boundary");
    return false;
}

// Reads and checks the block whose header is at offset; false, with the block reported, when
// it is bad.
bool UKMidasFileReader::takeBlock(std::uint64_t offset, const unsigned char* head) {
    ebye::BlockHeader header;
    std::string problem;
    // The header is copied out of the window here; head must not be used after the larger
    // window.at call below, which may move the bytes.
    if (!ebye::readBlockHeader(head, header, problem)) {
        reportBadBlock(offset, problem);
        resynchronising = true;
        return false;
    }
    const std::size_t dataRoom = blockSize - ebye::kBlockHeaderSize;
    // With a block_size of 65536 the data can be 65512 bytes at most. This check also keeps the
    // request to the window within its buffer.
    if (header.dataLength > dataRoom) {
        // The length cannot be trusted; the next header is looked for at each boundary.
        reportBadBlock(offset, "data length " + std::to_string(header.dataLength) +
                                   " runs past the block of " + std::to_string(blockSize) +
                                   " bytes (input \"block_size\")");
        resynchronising = true;
        return false;
    }
    const std::uint64_t dataEnd = offset + ebye::kBlockHeaderSize + header.dataLength;
    if (dataEnd > window.size()) {
        // A cut-short last block, or a broken length: either way the next header, if any,
        // is looked for at each boundary.
        reportBadBlock(offset, "data length " + std::to_string(header.dataLength) +
                                   " runs past the end of the file (" +
                                   std::to_string(window.size() - offset - ebye::kBlockHeaderSize) +
                                   " bytes after the header)");
        resynchronising = true;
        return false;
    }
    // The header is asked for again along with the data, so that the events follow it in one piece
    // of memory.
    const unsigned char* block = window.at(offset, ebye::kBlockHeaderSize + header.dataLength);
    if (block == nullptr) return fail(fileNames[fileIndex] + ": " + window.error());
    const ebye::Framing framing =
        ebye::checkFraming(block + ebye::kBlockHeaderSize, header.dataLength, header.dataBigEndian);
    if (!framing.ok) {
        // The data length may be what is broken, so it is not trusted to find the next block.
        reportBadBlock(offset, "event at offset " +
                                   std::to_string(offset + ebye::kBlockHeaderSize + framing.faultOffset) +
                                   ": " + framing.problem);
        resynchronising = true;
        return false;
    }
    // Reckoned from the data length, not from the end of the events, which may come earlier. A
    // block at 2048 with 1500 data bytes ends at 3572, so the search goes on at 4096.
    nextBlockAt = nextBoundary(dataEnd);
    ++counts.blocks;
    // Points into the window and stays good while the block's events are walked, because the
    // window is not read again until nextEvent has used them up.
    blockEvents = block + ebye::kBlockHeaderSize;
    blockEventsOffset = offset + ebye::kBlockHeaderSize;
    eventAt = 0;
    eventsEnd = framing.eventBytes;
    dataBigEndian = header.dataBigEndian;
    return true;
}

// Decodes the next event into contents, across blocks and files; false at the end of the last
// file or on a failure.
bool UKMidasFileReader::nextEvent() {
    std::string problem;
    while (true) {
        if (blockEvents != nullptr && eventAt < eventsEnd) {
            const unsigned char* start = blockEvents + eventAt;
            const std::size_t length = ebye::readWord(start + 2, dataBigEndian);
            const std::uint64_t offset = blockEventsOffset + eventAt;
            // Moves on before decoding, so that a malformed event is left behind. Its length can
            // be relied on for this, since checkFraming has already walked the block by these
            // lengths.
            eventAt += length;
            if (ebye::decodeEvent(start + ebye::kEventHeaderSize, length - ebye::kEventHeaderSize,
                                  dataBigEndian, contents, problem))
                return true;
            if (passing) continue;
            ++counts.badEvents;
            std::cout << GetName() << ": " << fileNames[fileIndex] << ": block " << blockNumber
                      << ", event at offset " << offset << ": " << problem << "; event skipped" << std::endl;
            continue;
        }
        // Cleared before the window is read again, which may overwrite the block it points into.
        blockEvents = nullptr;
        if (!fileOpen && !openNextFile()) return false;
        if (nextBlock()) continue;
        // Tells a read error, or a file that is no EBYE file, from the plain end of a file.
        if (!failure.empty()) return false;
        window.close();
        fileOpen = false;
        ++fileIndex;
    }
}

// Returns the number of events that decode, which are those a run would send, or -1 with the
// reason. A limit of 0 or less counts them all, and a positive one stops the reading there. It
// uses the same window and contents as a run, so it must not be called between Start and Stop.
long long UKMidasFileReader::CountEvents(long long limit, std::string& error) {
    if (fileGiven && filesGiven) {
        error = "give either \"file\" or \"files\", not both";
        return -1;
    }
    if (fileNames.empty()) {
        error = "no file given (input \"file\" or \"files\")";
        return -1;
    }
    // The reading of the whole run, without sending or reporting anything; Start begins afresh.
    auto rewind = [this] {
        window.close();
        fileIndex = 0;
        fileOpen = false;
        blockEvents = nullptr;
    };
    failure.clear();
    rewind();
    passing = true;
    long long events = 0;
    while ((limit <= 0 || events < limit) && nextEvent()) ++events;
    passing = false;
    rewind();
    if (!failure.empty()) {
        error = failure;
        // Handed to the caller in error, and cleared so that it doesn't linger as the failure of a
        // run.
        failure.clear();
        return -1;
    }
    return events;
}

// A negative count means no limit. SendNextEvent counts both numbers down, so they hold for one
// run. Call this before Start, which decides by first whether the opening event is read without
// reports.
bool UKMidasFileReader::SelectEvents(long long first, long long count, std::string& error) {
    if (!IsEventBlock(first, count, error)) return false;
    skipEvents = first;
    eventsToSend = count;
    return true;
}

EventSource::Status UKMidasFileReader::SendNextEvent() {
    if (!failure.empty()) return Status::Failed;
    if (!started) return Status::Exhausted;
    // The events before a shard's block are read, but neither sent nor reported.
    for (; skipEvents > 0; --skipEvents) {
        if (pending) {
            pending = false;
            continue;
        }
        passing = true;
        const bool read = nextEvent();
        passing = false;
        if (!read) return failure.empty() ? Status::Exhausted : Status::Failed;
    }
    if (eventsToSend == 0) return Status::Exhausted;
    // contents still holds the event that Start decoded, so it is sent without reading.
    if (pending) {
        pending = false;
    } else if (!nextEvent()) {
        return failure.empty() ? Status::Exhausted : Status::Failed;
    }
    // Only a positive number is counted down; a negative one stays as it is and never reaches the
    // 0 that ends the block.
    if (eventsToSend > 0) --eventsToSend;
    // The columns were fixed in Start and aren't changed in the middle of a run, so an event of
    // the other kind is only counted, for Stop to report.
    if (contents.hasTruth != truthAttached) ++counts.truthDiffers;
    ++counts.events;
    SendOutput(0, &event);
    return Status::Sent;
}
