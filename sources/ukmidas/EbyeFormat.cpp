/*
 * Reads and writes the parts of a block of event data: the block header, the chain of events after
 * it, the items inside an event and a truth record of 16-bit words. readBlockHeader finds the byte
 * orders, and the data's order then goes to checkFraming and decodeEvent, which pick a matching
 * template instance. decodeEvent gets the bytes after one event's header and fills an
 * EventContents, whose per-event counts join the running totals only when the whole event decodes.
 * encodeTruth makes the words that decodeTruth reads back. Functions that can fail return false
 * and put the reason in problem, while checkFraming reports through its Framing.
 */
#include "EbyeFormat.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ebye {

namespace {

// An address word has its type in bits 14-15, an item number or a count in bits 8-13 and a group
// in bits 0-7: 0x4205 is type 1, field 2, group 5.
constexpr unsigned kTypeShift = 14;
constexpr unsigned kItemShift = 8;
constexpr unsigned kItemMask = 0x3F;
constexpr unsigned kGroupMask = 0xFF;
constexpr unsigned kExtendedCountMask = 0x3FFF;
// countOther uses this as an index, so eventOtherItems needs kItemNumbers + 1 entries.
constexpr unsigned kLastCountedItem = kItemNumbers;  // otherItems slot of items above 63
constexpr std::size_t kDoubleWords = 4;
// The largest count one word can hold; without the limit, the cast in encodeTruth would turn 65536
// into 0.
constexpr std::size_t kLongestCount = 0xFFFF;

// Put together from single bytes, so p needs no alignment and the host's byte order does not
// matter. Bytes 12 34 (hex) give 0x1234 big-endian and 0x3412 little-endian.
template <bool BigEndian>
std::uint16_t word(const unsigned char* p) {
    if (BigEndian) return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// The order of the two words switches along with the order of the bytes in them: 00 00 01 00 is
// 256 big-endian and 65536 little-endian.
std::uint32_t longIn(const unsigned char* p, bool bigEndian) {
    const std::uint32_t first = readWord(p, bigEndian), second = readWord(p + 2, bigEndian);
    return bigEndian ? (first << 16) | second : first | (second << 16);
}

void putWord(unsigned char* p, std::uint16_t word) {
    p[0] = static_cast<unsigned char>(word & 0xFF);
    p[1] = static_cast<unsigned char>(word >> 8);
}

void putLong(unsigned char* p, std::uint32_t value) {
    putWord(p, static_cast<std::uint16_t>(value & 0xFFFF));
    putWord(p + 2, static_cast<std::uint16_t>(value >> 16));
}

std::string hex(unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

// Takes a mark read as little-endian, because the order is not yet known: bytes 01 00 read as 1
// and mean little-endian, 00 01 read as 0x0100 and mean big-endian. With any other mark bigEndian
// is left as it was.
bool orderOfMark(std::uint16_t littleEndianReading, bool& bigEndian) {
    if (littleEndianReading == kOrderMark) {
        bigEndian = false;
        return true;
    }
    if (littleEndianReading == kOrderMarkSwapped) {
        bigEndian = true;
        return true;
    }
    return false;
}

// Steps from event header to event header without looking at the items. position never exceeds
// length, so length - position cannot wrap, and each step is at least one header long, so the loop
// ends. On a fault, position is still the start of the offending event and becomes faultOffset.
template <bool BigEndian>
Framing framingOf(const unsigned char* data, std::size_t length) {
    Framing framing;
    std::size_t position = 0;
    auto fault = [&](const std::string& problem) {
        framing.ok = false;
        framing.faultOffset = position;
        framing.problem = problem;
        return framing;
    };
    // Fewer than 4 bytes after the last event cannot hold one; they are left unread.
    while (length - position >= kEventHeaderSize) {
        const std::uint16_t start = word<BigEndian>(data + position);
        const std::size_t eventLength = word<BigEndian>(data + position + 2);
        if (start != kEventStart) return fault("event starts with " + hex(start) + ", not 0xFFFF");
        // Tested before the length rules, so that the end marker is not judged as an event length.
        // The marker itself is not counted in eventBytes.
        if (eventLength == kEndOfEvents) break;
        if (eventLength < kEventHeaderSize || eventLength % 4 != 0)
            return fault("event length " + std::to_string(eventLength) +
                         " is not a multiple of 4 of at least 4");
        if (eventLength > length - position)
            return fault("event length " + std::to_string(eventLength) + " runs past the block's data (" +
                         std::to_string(length - position) + " bytes left)");
        // An event's length includes its own header: length 12 is 4 bytes of header and 8 of
        // items.
        position += eventLength;
    }
    framing.eventBytes = position;
    return framing;
}

inline void countOther(EventContents& c, unsigned item) {
    ++c.eventOtherItems[std::min(item, kLastCountedItem)];
    c.eventHasOthers = true;
}

// One reading of (item, group): an ADC or TDC reading by the address rule, else counted.
inline void deliver(EventContents& c, unsigned item, unsigned group, std::uint16_t value) {
    // The bound on group keeps an ADC address from running into the TDC range. An extended group
    // item has a full 16-bit group, so large values can arrive here.
    if (item == kAdcItem || item == kTdcItem) {
        if (group >= kGroupsPerItem) {
            ++c.eventUnaddressable;
            c.eventHasOthers = true;
            return;
        }
        // ADC addresses fill 0 to kGroupsPerItem - 1 and TDC addresses the same number after them,
        // so an address alone tells which kind it is.
        const auto address = static_cast<unsigned short>(item * kGroupsPerItem + group);
        if (item == kAdcItem) {
            c.adcChannel.push_back(address);
            c.adcValue.push_back(value);
        } else {
            c.tdcChannel.push_back(address);
            c.tdcValue.push_back(value);
        }
        return;
    }
    countOther(c, item);
}

// The flag saves clearing the array for events without such items, so code that changes a
// per-event count must also set eventHasOthers.
void forgetEventCounts(EventContents& c) {
    if (!c.eventHasOthers) return;
    c.eventOtherItems.fill(0);
    c.eventUnaddressable = 0;
    c.eventHasOthers = false;
}

// Adds the event's counts to the totals and then clears them. decodeEvent does not reset these
// counts itself; it relies on decode ending either here or in forgetEventCounts.
void keepEventCounts(EventContents& c) {
    if (!c.eventHasOthers) return;
    for (std::size_t k = 0; k < c.otherItems.size(); ++k) c.otherItems[k] += c.eventOtherItems[k];
    c.unaddressable += c.eventUnaddressable;
    forgetEventCounts(c);
}

// The lowest 16 bits come first, so the loop runs from the last word down: 1.0 is stored as 0, 0,
// 0, 0x3FF0. Copying the bits brings back exactly the value that appendDouble took.
double doubleOf(const std::uint16_t* words) {
    std::uint64_t bits = 0;
    for (std::size_t k = kDoubleWords; k-- > 0;) bits = (bits << 16) | words[k];
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

void appendDouble(std::vector<std::uint16_t>& words, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (std::size_t k = 0; k < kDoubleWords; ++k)
        words.push_back(static_cast<std::uint16_t>(bits >> (16 * k)));
}

// Reads the header, then the tracks, the track of each hit and the labels. It appends to truth,
// which must be empty at the start, and a failure can leave it partly filled. The caller has
// already compared words[0] with kTruthMark.
bool decodeTruth(const std::vector<std::uint16_t>& words, Truth& truth, std::string& problem) {
    const std::size_t n = words.size();
    std::size_t i = 0;
    auto missing = [&](const char* part) {
        problem = std::string("truth record ends inside its ") + part + " (" + std::to_string(n) + " words)";
        return false;
    };
    if (n < kTruthHeaderWords) return missing("header");
    if (words[1] != kTruthVersion) {
        problem = "truth record of version " + std::to_string(words[1]) + " (this reader knows " +
                  std::to_string(kTruthVersion) + ")";
        return false;
    }
    const std::size_t tracks = words[2], hits = words[3], labels = words[4];
    i = kTruthHeaderWords;
    // This one check covers both loops below, which read without testing the end again. The counts
    // are 16-bit, so the product stays small.
    if (n - i < tracks * kTruthWordsPerTrack + hits) return missing("tracks and hits");
    for (std::size_t t = 0; t < tracks; ++t, i += kTruthWordsPerTrack) {
        const std::uint16_t* w = words.data() + i;
        truth.z0.push_back(doubleOf(w));
        truth.slope.push_back(doubleOf(w + kDoubleWords));
        truth.angle.push_back(doubleOf(w + 2 * kDoubleWords));
        truth.sector.push_back(static_cast<short>(w[3 * kDoubleWords]));
        truth.neighbour.push_back(static_cast<short>(w[3 * kDoubleWords + 1]));
        truth.pads.push_back(static_cast<short>(w[3 * kDoubleWords + 2]));
    }
    for (std::size_t h = 0; h < hits; ++h) truth.hitTrack.push_back(static_cast<short>(words[i++]));
    for (std::size_t l = 0; l < labels; ++l) {
        if (i == n) return missing("labels");
        const std::size_t bytes = words[i++];
        // Characters are packed two to a word, low byte first, and an odd length is rounded up:
        // "abc" is the length 3, then 0x6261 and 0x0063.
        if (n - i < (bytes + 1) / 2) return missing("labels");
        truth.labels.emplace_back(bytes, '\0');
        std::string& label = truth.labels.back();
        for (std::size_t b = 0; b < bytes; ++b)
            label[b] = static_cast<char>(b % 2 == 0 ? words[i + b / 2] & 0xFF : words[i + b / 2] >> 8);
        i += (bytes + 1) / 2;
    }
    // The record must use up its words exactly, so counts that do not match the content are
    // reported rather than ignored.
    if (i != n) {
        problem = "truth record holds " + std::to_string(n - i) + " words more than it declares";
        return false;
    }
    return true;
}

// Goes through the items by their address words; i counts 16-bit words and an odd last byte is not
// read. On failure only the per-event counts are undone: readings already delivered stay in c, so
// its contents are meaningful only after a true result.
template <bool BigEndian>
bool decode(const unsigned char* items, std::size_t length, EventContents& c, std::string& problem) {
    const std::size_t words = length / 2;
    std::size_t i = 0;
    bool truthInSequence = true;
    auto fail = [&](std::size_t at, const std::string& what) {
        forgetEventCounts(c);
        // Turns a word index into a byte offset from the event's start, header included: word 3 is
        // byte 10.
        problem = what + " at byte " + std::to_string(kEventHeaderSize + 2 * at) + " of the event";
        return false;
    };
    while (i < words) {
        const std::size_t at = i;
        const unsigned address = word<BigEndian>(items + 2 * i++);
        const unsigned type = address >> kTypeShift;
        if (type == kSimpleItem) {
            if (i == words) return fail(at, "simple item " + hex(address) + " without its value");
            const unsigned item = (address >> kItemShift) & kItemMask, group = address & kGroupMask;
            const std::uint16_t value = word<BigEndian>(items + 2 * i++);
            if (item == kTruthItem) {
                // Truth words arrive as simple items whose group is their place in the record
                // modulo 256, so word 256 has group 0 again. A break in the sequence is only noted
                // here, since the item counts as truth only if its first word turns out to be the
                // mark.
                truthInSequence = truthInSequence && group == (c.truthWords.size() & kGroupMask);
                c.truthWords.push_back(value);
            } else {
                deliver(c, item, group, value);
            }
            continue;
        }
        std::size_t count = 0;
        unsigned group = 0;
        if (type == kGroupItem) {
            // A group item has 6 bits for its count, so at most 63 values, and 8 for its group.
            // The extended form below allows 16383 values and takes a whole extra word for the
            // group.
            count = (address >> kItemShift) & kItemMask;
            group = address & kGroupMask;
        } else if (type == kExtendedGroupItem) {
            count = address & kExtendedCountMask;
            if (i == words)
                return fail(at, "extended group item " + hex(address) + " without its group word");
            group = word<BigEndian>(items + 2 * i++);
        } else {
            return fail(at, "address word " + hex(address) +
                                " of item type 3 (neither simple, group nor "
                                "extended group)");
        }
        // Checked before any value is read, so the reads below stay inside the event. A count of 0
        // passes and delivers nothing.
        if (count > words - i)
            return fail(at, std::string(type == kGroupItem ? "group" : "extended group") + " item " +
                                hex(address) + " holds " + std::to_string(count) + " values but only " +
                                std::to_string(words - i) +
                                (words - i == 1 ? " word follows" : " words follow"));
        // Items 0 and 1 of a group are its ADC and TDC readings; the rest are only counted.
        if (count > kAdcItem) deliver(c, kAdcItem, group, word<BigEndian>(items + 2 * i));
        if (count > kTdcItem) deliver(c, kTdcItem, group, word<BigEndian>(items + 2 * (i + 1)));
        for (std::size_t k = kTdcItem + 1; k < count; ++k) countOther(c, static_cast<unsigned>(k));
        // Address word and values together may end halfway through 32 bits: a group of 2 values at
        // the start of the event takes words 0 to 2 and leaves i at 3, where a zero word is
        // skipped.
        i += count;
        // The padding to 32 bits is a zero word; a writer that leaves it out is read as well,
        // since what stands there then is the next item's address word.
        if (i % 2 != 0 && i < words && word<BigEndian>(items + 2 * i) == 0) ++i;
    }

    if (!c.truthWords.empty()) {
        if (c.truthWords[0] != kTruthMark) {
            // Item 63 of some other use: readings like any other item.
            c.eventOtherItems[kTruthItem] += c.truthWords.size();
            // These counts did not go through countOther, so the flag is set here; otherwise
            // keepEventCounts would pass over them.
            c.eventHasOthers = true;
        } else if (!truthInSequence) {
            // Truth words may be spread over the event, so the offset given is that of its first
            // item.
            return fail(0, "truth words out of sequence (their group numbers do not count up)");
        } else {
            // problem is both the text passed in and the string fail assigns to; the longer text
            // is complete before the assignment, so nothing is lost.
            if (!decodeTruth(c.truthWords, c.truth, problem)) return fail(0, problem);
            c.hasTruth = true;
        }
    }
    keepEventCounts(c);
    return true;
}

}  // namespace

// Needs 24 readable bytes at p. Header and data have separate marks, because their byte orders may
// differ; both numbers read here belong to the header and follow its order.
bool readBlockHeader(const unsigned char* p, BlockHeader& header, std::string& problem) {
    const std::uint16_t headerMark = word<false>(p + 16), dataMark = word<false>(p + 18);
    if (!orderOfMark(headerMark, header.headerBigEndian)) {
        problem = "header order mark reads " + hex(headerMark) + ", neither 1 nor 1 byte-swapped";
        return false;
    }
    if (!orderOfMark(dataMark, header.dataBigEndian)) {
        problem = "data order mark reads " + hex(dataMark) + ", neither 1 nor 1 byte-swapped";
        return false;
    }
    header.sequence = longIn(p + 8, header.headerBigEndian);
    header.dataLength = longIn(p + 20, header.headerBigEndian);
    return true;
}

// Fills 24 bytes at p. putWord and putLong store the low byte first on any host, so
// readBlockHeader finds both marks to be little-endian, and the event data that follows must be
// little-endian too.
void writeBlockHeader(unsigned char* p, std::uint32_t sequence, std::uint32_t dataLength) {
    constexpr std::uint16_t kTape = 1, kStream = 1;
    std::memcpy(p, kBlockMark, sizeof kBlockMark);
    putLong(p + 8, sequence);
    putWord(p + 12, kTape);
    putWord(p + 14, kStream);
    putWord(p + 16, kOrderMark);
    putWord(p + 18, kOrderMark);
    putLong(p + 20, dataLength);
}

Framing checkFraming(const unsigned char* data, std::size_t length, bool bigEndian) {
    return bigEndian ? framingOf<true>(data, length) : framingOf<false>(data, length);
}

void Truth::clear() {
    z0.clear();
    slope.clear();
    angle.clear();
    sector.clear();
    neighbour.clear();
    pads.clear();
    hitTrack.clear();
    labels.clear();
}

// The view only points into truth, so it is valid no longer than that object.
TruthView viewOf(const Truth& truth) {
    return TruthView{&truth.z0,        &truth.slope, &truth.angle,    &truth.sector,
                     &truth.neighbour, &truth.pads,  &truth.hitTrack, &truth.labels};
}

// Writes the layout decodeTruth expects, and every pointer in the view must be set. A refusal in
// the first two checks leaves words untouched, but one for a label that is too long leaves part of
// a record in it.
bool encodeTruth(const TruthView& truth, std::vector<std::uint16_t>& words, std::string& problem) {
    const std::size_t tracks = truth.z0->size();
    if (truth.slope->size() != tracks || truth.angle->size() != tracks || truth.sector->size() != tracks ||
        truth.neighbour->size() != tracks || truth.pads->size() != tracks) {
        problem = "truth columns of the tracks differ in length (true_z0 " + std::to_string(tracks) +
                  ", true_slope " + std::to_string(truth.slope->size()) + ", true_angle " +
                  std::to_string(truth.angle->size()) + ", true_sector " +
                  std::to_string(truth.sector->size()) + ", true_sector2 " +
                  std::to_string(truth.neighbour->size()) + ", true_pads " +
                  std::to_string(truth.pads->size()) + ")";
        return false;
    }
    const std::size_t hits = truth.hitTrack->size(), labels = truth.labels->size();
    if (tracks > kLongestCount || hits > kLongestCount || labels > kLongestCount) {
        problem = "truth of " + std::to_string(tracks) + " tracks, " + std::to_string(hits) + " hits and " +
                  std::to_string(labels) + " labels: a truth record holds at most 65535 of each";
        return false;
    }
    words.clear();
    words.push_back(kTruthMark);
    words.push_back(kTruthVersion);
    words.push_back(static_cast<std::uint16_t>(tracks));
    words.push_back(static_cast<std::uint16_t>(hits));
    words.push_back(static_cast<std::uint16_t>(labels));
    for (std::size_t t = 0; t < tracks; ++t) {
        appendDouble(words, (*truth.z0)[t]);
        appendDouble(words, (*truth.slope)[t]);
        appendDouble(words, (*truth.angle)[t]);
        // Negative numbers survive the unsigned words: -1 is written as 0xFFFF and the cast to
        // short in decodeTruth makes it -1 again.
        words.push_back(static_cast<std::uint16_t>((*truth.sector)[t]));
        words.push_back(static_cast<std::uint16_t>((*truth.neighbour)[t]));
        words.push_back(static_cast<std::uint16_t>((*truth.pads)[t]));
    }
    for (short track : *truth.hitTrack) words.push_back(static_cast<std::uint16_t>(track));
    for (const std::string& label : *truth.labels) {
        if (label.size() > kLongestCount) {
            problem = "truth label of " + std::to_string(label.size()) + " bytes (at most 65535)";
            return false;
        }
        words.push_back(static_cast<std::uint16_t>(label.size()));
        for (std::size_t b = 0; b < label.size(); b += 2) {
            // Without the cast to unsigned char, a character above 0x7F could be sign-extended and
            // spoil the high byte. After an odd length the high byte is 0, and the stored length
            // keeps the reader from taking it as a character.
            const unsigned low = static_cast<unsigned char>(label[b]);
            const unsigned high = b + 1 < label.size() ? static_cast<unsigned char>(label[b + 1]) : 0;
            words.push_back(static_cast<std::uint16_t>(low | (high << 8)));
        }
    }
    return true;
}

// Empties the previous event's readings and truth, so one EventContents can serve for many events
// and its vectors keep their memory. The totals otherItems and unaddressable are left alone, as
// they run on over the events.
bool decodeEvent(const unsigned char* items, std::size_t length, bool bigEndian, EventContents& contents,
                 std::string& problem) {
    contents.adcChannel.clear();
    contents.adcValue.clear();
    contents.tdcChannel.clear();
    contents.tdcValue.clear();
    contents.truthWords.clear();
    contents.truth.clear();
    contents.hasTruth = false;
    return bigEndian ? decode<true>(items, length, contents, problem)
                     : decode<false>(items, length, contents, problem);
}

}  // namespace ebye
