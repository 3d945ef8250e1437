#pragma once

// UK MIDAS event-by-event (EBYE) files: the layout that UKMidasFileReader and
// UKMidasFileWriter share.
//
// A file is a run of blocks, each a multiple of 1024 bytes long. A block:
//   offset  0  char[8] "EBYEDATA"
//           8  u32 sequence number
//          12  u16 tape, u16 stream (neither matters for reading)
//          16  u16 header order mark: 1 in the order the header fields were written in
//          18  u16 data order mark: 1 in the order the event words were written in
//          20  u32 data length: bytes of events after this 24-byte header
// then the events, then filler bytes 0x5E to the end of the block. A reader that finds
// filler where it looks for the next block tries again at the next 1024-byte boundary, so
// blocks of any multiple of 1 KiB read the same.
//
// An event: u16 0xFFFF, u16 length in bytes (these 4 included, a multiple of 4), then 16-bit
// items; 0xFFFF 0x0000 ends the block's events early. An item's address word holds its type
// in bits 14-15, its item number in bits 8-13 and its group in bits 0-7:
//   00 simple         one value for (group, item)
//   01 group          bits 8-13 are a count n: n values for items 0 .. n-1 of the group
//   10 extended group bits 0-13 are the count; the next word is the group; then the values
// A group or extended group is padded with one zero word to 32 bits where needed, so every
// item starts on a 32-bit boundary of its event.
//
// Readings: the channel address is item x 256 + group. Item 0 is an ADC reading (addresses
// 0-255), item 1 a TDC reading (256-511); readings of other items are counted and skipped.
//
// Simulated truth. EBYE has no named banks, so this project carries the truth of a simulated
// event as simple items of the reserved item 63, one 16-bit word of a truth record each, after
// the readings. Their group byte counts the words (0, 1, ... 255, 0, ...) so that a lost or
// reordered word shows. A reader that knows nothing of it counts item 63 as another item and
// skips it; this one takes item-63 words as truth only when the record opens with its mark.
// The record, in 16-bit words:
//   kTruthMark, kTruthVersion, tracks T, hit entries H, labels L
//   per track: z0, slope, angle (each an IEEE-754 double in 4 words, low word first),
//              sector, neighbouring sector, pads (each a 16-bit signed number)
//   H words: the true track of each hit (signed)
//   per label: its length in bytes, then its bytes two to a word, the first in the low half
// The reader hands them on as the columns the simulation attaches: "true_z0", "true_slope",
// "true_angle", "true_sector", "true_sector2", "true_pads", "true_track", "PointPart_s".

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ebye {

constexpr char kBlockMark[8] = {'E', 'B', 'Y', 'E', 'D', 'A', 'T', 'A'};
constexpr std::size_t kBlockHeaderSize = 24;
constexpr std::size_t kBoundary = 1024;  // blocks start on multiples of this
constexpr unsigned char kFiller = 0x5E;
constexpr std::uint16_t kOrderMark = 1;
constexpr std::uint16_t kOrderMarkSwapped = 0x0100;
constexpr std::uint16_t kEventStart = 0xFFFF;
constexpr std::uint16_t kEndOfEvents = 0;  // an event length of 0 ends the block's events
constexpr std::size_t kEventHeaderSize = 4;
constexpr std::size_t kLongestEvent = 0xFFFC;  // the largest multiple of 4 a u16 length holds

// Address word fields.
constexpr unsigned kSimpleItem = 0;
constexpr unsigned kGroupItem = 1;
constexpr unsigned kExtendedGroupItem = 2;
constexpr unsigned kItemNumbers = 64;  // items 0-63 of simple and group items
constexpr unsigned kGroupsPerItem = 256;
constexpr unsigned kAdcItem = 0;
constexpr unsigned kTdcItem = 1;
constexpr unsigned kTruthItem = 63;
constexpr unsigned kLongestGroup = 63;              // values of one group item
constexpr unsigned kLongestExtendedGroup = 0x3FFF;  // values of one extended group item

constexpr std::uint16_t kTruthMark = 0x5A54;  // "ZT"
constexpr std::uint16_t kTruthVersion = 1;
constexpr std::size_t kTruthHeaderWords = 5;
constexpr std::size_t kTruthWordsPerTrack = 15;

inline std::uint16_t addressWord(unsigned type, unsigned itemOrCount, unsigned group) {
    return static_cast<std::uint16_t>((type << 14) | ((itemOrCount & 0x3F) << 8) | (group & 0xFF));
}

// A u16 word as written in the given order.
inline std::uint16_t readWord(const unsigned char* p, bool bigEndian) {
    return bigEndian ? static_cast<std::uint16_t>((p[0] << 8) | p[1])
                     : static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

struct BlockHeader {
    std::uint32_t sequence = 0;
    bool headerBigEndian = false;
    bool dataBigEndian = false;
    std::uint32_t dataLength = 0;
};

// Reads the 24 header bytes at p, which begin with kBlockMark. False with the reason when an
// order mark is neither 1 nor 1 swapped.
bool readBlockHeader(const unsigned char* p, BlockHeader& header, std::string& problem);
// Writes a little-endian header for a block of the given sequence number and data length.
void writeBlockHeader(unsigned char* p, std::uint32_t sequence, std::uint32_t dataLength);

// Walks the events of a block's data (length bytes). Returns the bytes of the data that hold
// events (up to an early end mark or the last whole event), or on a fault the offset within
// the data of the event at fault, with the reason.
struct Framing {
    bool ok = true;
    std::size_t eventBytes = 0;
    std::size_t faultOffset = 0;
    std::string problem;
};
Framing checkFraming(const unsigned char* data, std::size_t length, bool bigEndian);

// The truth record of a simulated event, column by column.
struct Truth {
    std::vector<double> z0;
    std::vector<double> slope;
    std::vector<double> angle;
    std::vector<short> sector;
    std::vector<short> neighbour;
    std::vector<short> pads;
    std::vector<short> hitTrack;
    std::vector<std::string> labels;

    void clear();  // keeps the label texts' storage for the next event
};

// The truth columns of an event as the writer finds them (none null).
struct TruthView {
    const std::vector<double>* z0;
    const std::vector<double>* slope;
    const std::vector<double>* angle;
    const std::vector<short>* sector;
    const std::vector<short>* neighbour;
    const std::vector<short>* pads;
    const std::vector<short>* hitTrack;
    const std::vector<std::string>* labels;
};
TruthView viewOf(const Truth& truth);

// The words of the truth record; false with the reason when the columns do not fit it
// (per-track columns of unequal length, a count or a label longer than 65535).
bool encodeTruth(const TruthView& truth, std::vector<std::uint16_t>& words, std::string& problem);

// What one event holds, decoded. Reused from event to event: nothing is allocated once the
// vectors have grown.
struct EventContents {
    std::vector<unsigned short> adcChannel;
    std::vector<unsigned short> adcValue;
    std::vector<unsigned short> tdcChannel;
    std::vector<unsigned short> tdcValue;
    bool hasTruth = false;
    Truth truth;
    // Readings of items other than ADC and TDC, by item number (64: items above 63, which
    // only extended groups reach), and ADC or TDC readings of extended groups numbered above
    // 255, which have no channel address. These add up over events.
    std::array<unsigned long long, kItemNumbers + 1> otherItems{};
    unsigned long long unaddressable = 0;

    // Scratch of the event being decoded: its item-63 words and its own counts, added to the
    // counts above only when the whole event decodes.
    std::vector<std::uint16_t> truthWords;
    std::array<unsigned long long, kItemNumbers + 1> eventOtherItems{};
    unsigned long long eventUnaddressable = 0;
    bool eventHasOthers = false;
};

// Decodes the items of one event (the bytes after its 4-byte header). False with the reason
// (naming the byte of the event at fault) when an item is malformed; the readings are then
// partly filled and must not be used, and the counts are left as they were.
bool decodeEvent(const unsigned char* items, std::size_t length, bool bigEndian, EventContents& contents,
                 std::string& problem);

// "1 event", "2 events": counts in the reader's and writer's messages.
inline std::string counted(unsigned long long count, const char* thing) {
    return std::to_string(count) + " " + thing + (count == 1 ? "" : "s");
}

// Appends a u16 word to a byte vector in little-endian order.
inline void appendWord(std::vector<unsigned char>& bytes, std::uint16_t word) {
    bytes.push_back(static_cast<unsigned char>(word & 0xFF));
    bytes.push_back(static_cast<unsigned char>(word >> 8));
}

}  // namespace ebye
