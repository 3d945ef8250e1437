/*
 * Holds the byte-level rules of MIDAS events, for reading and writing. ByteOrder turns file
 * numbers into machine numbers, and BankList walks the banks of one event in place, checking each
 * before handing it out. The append and put functions build events the other way, always
 * little-endian and with 16-byte bank headers. Both directions share the table of bank types.
 */
#include "MidasFormat.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace midas {

namespace {

constexpr bool kMachineBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;

// Name, type and size take 4+2+2 bytes in the 16-bit form and 4+4+4 in the 32-bit form; the
// aligned form adds a reserved 4-byte word.
constexpr std::size_t kBank16HeaderBytes = 8;
constexpr std::size_t kBank32HeaderBytes = 12;
constexpr std::size_t kBank32AlignedHeaderBytes = 16;

// Codes 15 and 16 are absent, so entries must be found by code and not by index. Several codes
// share a property type: i32, bool and bitfield all travel as unsigned 32-bit values with their
// bits unchanged.
const BankType kBankTypes[] = {
    {1, 1, PF_STRING, "u8"},     {2, 1, PF_STRING, "i8"},       {3, 1, PF_STRING, "char"},
    {4, 2, PF_VUSHORT, "u16"},   {5, 2, PF_VSHORT, "i16"},      {6, 4, PF_VUINT, "u32"},
    {7, 4, PF_VUINT, "i32"},     {8, 4, PF_VUINT, "bool"},      {9, 4, PF_VFLOAT, "f32"},
    {10, 8, PF_VDOUBLE, "f64"},  {11, 4, PF_VUINT, "bitfield"}, {12, 1, PF_STRING, "string"},
    {13, 1, PF_STRING, "array"}, {14, 1, PF_STRING, "struct"},  {17, 8, PF_VULONG, "i64"},
    {18, 8, PF_VULONG, "u64"},
};

std::string hex(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

void swapInPlace(char* element, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes / 2; ++i) std::swap(element[i], element[bytes - 1 - i]);
}

}  // namespace

std::size_t bankHeaderBytes(std::uint32_t flags) {
    switch (flags) {
        case kBanks16: return kBank16HeaderBytes;
        case kBanks32: return kBank32HeaderBytes;
        case kBanks32Aligned: return kBank32AlignedHeaderBytes;
        // No bank header has length 0, so 0 tells the caller that the flags are unknown.
        default: return 0;
    }
}

// A swapped file is big-endian. It needs conversion on a little-endian machine but not on a
// big-endian one, where an unswapped file does.
ByteOrder::ByteOrder(bool swapped) : fileSwapped(swapped), differsFromMachine(swapped != kMachineBigEndian) {}

std::uint16_t ByteOrder::u16(const char* at) const {
    std::uint16_t value;
    // Copied rather than read through a cast pointer, because a field may lie at any address in
    // the buffer.
    std::memcpy(&value, at, sizeof value);
    return differsFromMachine ? static_cast<std::uint16_t>(__builtin_bswap16(value)) : value;
}

std::uint32_t ByteOrder::u32(const char* at) const {
    std::uint32_t value;
    std::memcpy(&value, at, sizeof value);
    return differsFromMachine ? __builtin_bswap32(value) : value;
}

// The caller must have 16 readable bytes at this address.
EventHeader ByteOrder::eventHeader(const char* at) const {
    EventHeader header;
    header.id = u16(at);
    header.triggerMask = u16(at + 2);
    header.serial = u32(at + 4);
    header.timeStamp = u32(at + 8);
    header.dataSize = u32(at + 12);
    return header;
}

void ByteOrder::copyElements(void* into, const char* from, std::size_t bytes,
                             std::size_t elementBytes) const {
    // An empty vector may have a null data pointer, which memcpy must not be given even for 0
    // bytes.
    if (bytes == 0) return;
    std::memcpy(into, from, bytes);
    if (!differsFromMachine || elementBytes < 2) return;
    char* data = static_cast<char*>(into);
    if (elementBytes == 2) {
        for (std::size_t i = 0; i + 2 <= bytes; i += 2) {
            std::uint16_t value;
            std::memcpy(&value, data + i, 2);
            value = __builtin_bswap16(value);
            std::memcpy(data + i, &value, 2);
        }
    } else if (elementBytes == 4) {
        for (std::size_t i = 0; i + 4 <= bytes; i += 4) {
            std::uint32_t value;
            std::memcpy(&value, data + i, 4);
            value = __builtin_bswap32(value);
            std::memcpy(data + i, &value, 4);
        }
    } else {
        // Handles the 8-byte types by exchanging bytes from the outside in: 0 with 7, 1 with 6, 2
        // with 5, 3 with 4.
        for (std::size_t i = 0; i + elementBytes <= bytes; i += elementBytes)
            swapInPlace(data + i, elementBytes);
    }
}

const BankType* findBankType(std::uint32_t code) {
    for (const BankType& type : kBankTypes)
        if (type.code == code) return &type;
    return nullptr;
}

// Picks one code where several share a property type, such as 3 (char) for strings and 18 (u64)
// for PF_VULONG. 0 means the type cannot be a bank.
std::uint32_t defaultBankType(pf_type type) {
    switch (type) {
        case PF_STRING: return 3;
        case PF_VUSHORT: return 4;
        case PF_VSHORT: return 5;
        case PF_VUINT: return 6;
        case PF_VFLOAT: return 9;
        case PF_VDOUBLE: return 10;
        case PF_VULONG: return 18;
        default: return 0;
    }
}

bool isBankName(const char* name, std::size_t length) {
    if (length != kBankNameBytes) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (name[i] < 0x20 || name[i] > 0x7E) return false;
    return true;
}

bool BankList::start(const char* eventData, std::size_t size, const ByteOrder& byteOrder,
                     std::string& error) {
    data = eventData;
    order = byteOrder;
    position = kBankListHeaderBytes;
    // Until the checks pass, end stays 0, so next() finds no banks after a failed start.
    end = 0;
    if (size < kBankListHeaderBytes) {
        error = "data event of " + std::to_string(size) + " bytes is too short for a bank list (8 bytes)";
        return false;
    }
    const std::uint32_t banksSize = order.u32(data);
    const std::uint32_t flags = order.u32(data + 4);
    headerBytes = bankHeaderBytes(flags);
    if (headerBytes == 0) {
        error = "bank list flags " + hex(flags) + " are none of 0x1, 0x11, 0x31 (corrupt header?)";
        return false;
    }
    // The two sizes must match exactly: an event of 32 bytes has to announce 24 bytes of banks.
    if (banksSize != size - kBankListHeaderBytes) {
        error = "bank list gives " + std::to_string(banksSize) + " bytes of banks, the event holds " +
                std::to_string(size - kBankListHeaderBytes) + " (corrupt header?)";
        return false;
    }
    end = size;
    return true;
}

// Returns false both at the end of the list and on an error; only an error writes to the text, so
// the caller should pass it in empty. The view points into the event's data and lasts only as long
// as that does.
bool BankList::next(BankView& bank, std::string& error) {
    if (position >= end) return false;
    const std::size_t at = position;
    if (end - at < headerBytes) {
        error = "bank header at byte " + std::to_string(at) + " of the event runs past its end";
        position = end;
        return false;
    }
    const char* header = data + at;
    std::memcpy(bank.name, header, kBankNameBytes);
    const bool small = headerBytes == kBank16HeaderBytes;
    bank.type = small ? order.u16(header + 4) : order.u32(header + 4);
    bank.size = small ? order.u16(header + 6) : order.u32(header + 8);
    bank.offset = at;
    // Any failure below thus ends the walk, and a further call returns false.
    position = end;  // until the bank is known to be sound
    if (!isBankName(bank.name, kBankNameBytes)) {
        error =
            "bank at byte " + std::to_string(at) + " of the event has no name of four printable characters";
        return false;
    }
    const std::string name(bank.name, kBankNameBytes);  // four characters: no allocation
    const BankType* type = findBankType(bank.type);
    if (type == nullptr) {
        error = "bank " + name + " has type code " + std::to_string(bank.type) +
                ", which is none of the format's";
        return false;
    }
    // Compared by subtraction, so a huge size from the file cannot overflow; the header check
    // above keeps the right side from going below 0.
    if (bank.size > end - at - headerBytes) {
        error = "bank " + name + " of " + std::to_string(bank.size) + " bytes runs past the end of the event";
        return false;
    }
    // For example, 6 bytes of f32 leave a remainder of 2 and are refused.
    if (bank.size % type->elementBytes != 0) {
        error = "bank " + name + " of " + std::to_string(bank.size) + " bytes does not hold whole " +
                type->word + " elements";
        return false;
    }
    bank.data = header + headerBytes;
    // The padding of the last bank may be missing; its data is whole either way.
    position = std::min(end, at + headerBytes + paddedBankSize(bank.size));
    return true;
}

void appendU32(std::vector<char>& out, std::uint32_t value) {
    if (kMachineBigEndian) value = __builtin_bswap32(value);
    const char* bytes = reinterpret_cast<const char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// Overwrites four bytes in place, so they must already exist in the buffer.
void putU32(std::vector<char>& out, std::size_t at, std::uint32_t value) {
    if (kMachineBigEndian) value = __builtin_bswap32(value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// Writes 16 bytes, the inverse of ByteOrder::eventHeader. The two 16-bit fields are swapped
// separately, since swapping them as one word would exchange id and mask.
void putEventHeader(char* at, const EventHeader& header) {
    std::uint16_t halves[2] = {header.id, header.triggerMask};
    std::uint32_t words[3] = {header.serial, header.timeStamp, header.dataSize};
    if (kMachineBigEndian) {
        for (std::uint16_t& half : halves) half = __builtin_bswap16(half);
        for (std::uint32_t& word : words) word = __builtin_bswap32(word);
    }
    std::memcpy(at, halves, sizeof halves);
    std::memcpy(at + sizeof halves, words, sizeof words);
}

void appendEventHeader(std::vector<char>& out, const EventHeader& header) {
    const std::size_t at = out.size();
    out.resize(at + kEventHeaderBytes);
    putEventHeader(out.data() + at, header);
}

// Writes the aligned 32-bit form, so the event's bank list must carry the kBanks32Aligned flag.
void appendBank(std::vector<char>& out, const char* name, std::uint32_t type, const void* data,
                std::size_t bytes, std::size_t elementBytes) {
    out.insert(out.end(), name, name + kBankNameBytes);
    appendU32(out, type);
    // The size excludes the padding, which the reader works out again from it.
    appendU32(out, static_cast<std::uint32_t>(bytes));
    appendU32(out, 0);  // reserved
    const std::size_t at = out.size();
    out.resize(at + paddedBankSize(bytes), 0);
    // Machine order to little-endian is the same copy as little-endian to machine order.
    ByteOrder(false).copyElements(out.data() + at, static_cast<const char*>(data), bytes, elementBytes);
}

// Gives "1970-01-01 00:00:00 UTC" for 0.
std::string utcText(std::uint32_t secondsSince1970) {
    const std::time_t seconds = static_cast<std::time_t>(secondsSince1970);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text;
}

}  // namespace midas
