#pragma once

// MIDAS event files as this project reads and writes them.
//
// A file is a plain run of events without a file header, possibly compressed as a whole. Each
// event has a 16-byte header:
//
//   u16 event_id      0x8000 begin of run, 0x8001 end of run, 0x8002 message; else data
//   u16 trigger_mask  0x494D ("MI") in begin- and end-of-run events
//   u32 serial        counts data events; the run number in begin- and end-of-run events
//   u32 time_stamp    seconds since 1970
//   u32 data_size     bytes that follow the header
//
// Begin- and end-of-run events carry a dump of the acquisition's settings as text, a message
// event carries text. A data event's data is a bank list: u32 all_bank_size (= data_size - 8),
// u32 flags (0x01 16-bit bank headers, 0x11 32-bit, 0x31 32-bit with a reserved word), then
// the banks: char name[4], type, size (u16 or u32 each by the flags), the reserved u32 for
// 0x31, then size bytes of data padded with zeros to a multiple of 8.
//
// Files are written in the writer's byte order, normally little-endian; a file whose first u16
// reads 0x0080 (the begin-of-run id swapped) is byte-swapped: every header field and every bank
// element is swapped by its own size.
//
// In an event of this project a bank travels as a property named after the bank whose user1
// word holds the bank's type code (see markBank); MidasFileReader makes such properties and
// MidasFileWriter writes every property marked so.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "FlowProperty.h"
#include "pf_type.h"

namespace midas {

constexpr std::uint16_t kBeginOfRun = 0x8000;
constexpr std::uint16_t kEndOfRun = 0x8001;
constexpr std::uint16_t kMessage = 0x8002;
constexpr std::uint16_t kRunMark = 0x494D;  // "MI", the trigger mask of begin- and end-of-run events
constexpr std::uint16_t kSwappedBeginOfRun = 0x0080;

constexpr std::size_t kEventHeaderBytes = 16;
constexpr std::size_t kBankListHeaderBytes = 8;
constexpr std::size_t kBankNameBytes = 4;
constexpr std::size_t kBankAlignment = 8;  // bank data is padded to a multiple of this

constexpr std::uint32_t kBanks16 = 0x01;         // name, u16 type, u16 size
constexpr std::uint32_t kBanks32 = 0x11;         // name, u32 type, u32 size
constexpr std::uint32_t kBanks32Aligned = 0x31;  // name, u32 type, u32 size, u32 reserved

// Bytes of a bank header for the bank list's flags; 0 for flags that are none of the three.
std::size_t bankHeaderBytes(std::uint32_t flags);

inline std::size_t paddedBankSize(std::size_t size) {
    return (size + kBankAlignment - 1) / kBankAlignment * kBankAlignment;
}

inline bool isRunEvent(std::uint16_t id) { return id == kBeginOfRun || id == kEndOfRun; }
inline bool isDataEvent(std::uint16_t id) { return id != kBeginOfRun && id != kEndOfRun && id != kMessage; }

struct EventHeader {
    std::uint16_t id = 0;
    std::uint16_t triggerMask = 0;
    std::uint32_t serial = 0;
    std::uint32_t timeStamp = 0;
    std::uint32_t dataSize = 0;
};

// Integers in a file's byte order; swapped means the file's order is not little-endian.
class ByteOrder {
public:
    explicit ByteOrder(bool swapped = false);
    bool swapped() const { return fileSwapped; }
    std::uint16_t u16(const char* at) const;
    std::uint32_t u32(const char* at) const;
    EventHeader eventHeader(const char* at) const;
    // Copies elements of the given size, turning each into the machine's order.
    void copyElements(void* into, const char* from, std::size_t bytes, std::size_t elementBytes) const;

private:
    bool fileSwapped;
    bool differsFromMachine;
};

// A bank type code of the format: its element size, the property type its contents travel in
// and a word for messages. Codes whose contents are bytes (u8, i8, char, string, array, struct)
// travel as one std::string of those bytes; signed and unsigned integers of one size share
// one property type, the code in user1 telling them apart.
struct BankType {
    std::uint32_t code;
    std::size_t elementBytes;
    pf_type type;
    const char* word;
};

// The bank type of a code; null for a code the format does not define.
const BankType* findBankType(std::uint32_t code);
// The code a property of this type is written with when it carries none (0: cannot be a bank).
std::uint32_t defaultBankType(pf_type type);

// Bank properties: the code is kept in the property's user1 word.
inline void markBank(FlowProperty& property, std::uint32_t code) { property.user1 = static_cast<long>(code); }
inline std::uint32_t bankTypeOf(const FlowProperty& property) {
    return property.user1 > 0 && property.user1 <= 0xFFFF ? static_cast<std::uint32_t>(property.user1) : 0;
}

// Four printable characters.
bool isBankName(const char* name, std::size_t length);

// One bank of an event's bank list: its header fields and where its data lies.
struct BankView {
    char name[kBankNameBytes];
    std::uint32_t type;
    const char* data;
    std::size_t size;    // bytes of data, without padding
    std::size_t offset;  // of the bank's header from the start of the event's data
};

// Walks the bank list of a data event. Every header is checked against the event's size
// before it is read, so a corrupt list cannot lead outside the event.
class BankList {
public:
    // False with a message when the bank-list header is not valid for an event of this size.
    bool start(const char* data, std::size_t size, const ByteOrder& order, std::string& error);
    // The next bank; false at the end (error empty) or for a corrupt bank (error says why).
    bool next(BankView& bank, std::string& error);

private:
    const char* data = nullptr;
    std::size_t end = 0;       // end of the banks
    std::size_t position = 0;  // of the next bank header
    std::size_t headerBytes = 0;
    ByteOrder order;
};

// Writing, always little-endian.
void appendEventHeader(std::vector<char>& out, const EventHeader& header);
void putEventHeader(char* at, const EventHeader& header);
void appendU32(std::vector<char>& out, std::uint32_t value);
void putU32(std::vector<char>& out, std::size_t at, std::uint32_t value);
// A bank with a 32-bit aligned header (flags 0x31) and its padding; elements are written in
// the machine's order turned little-endian.
void appendBank(std::vector<char>& out, const char* name, std::uint32_t type, const void* data,
                std::size_t bytes, std::size_t elementBytes);

// "2024-05-01 12:00:00 UTC".
std::string utcText(std::uint32_t secondsSince1970);

}  // namespace midas
