#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "DefaultFormat.h"

// Remembers the texts of the numbers a column of values was last written with, so that a value
// met again is copied rather than formatted again. Detector numbers repeat: radii come from whole
// time-stamp ticks and energies from whole pulse-height units, a few hundred values each, and a
// copy takes a fraction of the formatting's time. Texts of up to eight characters are kept.
class DefaultFormatCache {
public:
    DefaultFormatCache();

    // Writes value exactly as writeDefaultFormat does, with the same room needed behind first.
    char* Write(double value, char* first) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        Entry& entry = entries[slotOf(bits)];
        if (entry.bits == bits) {
            std::memcpy(first, &entry.text, sizeof entry.text);
            return first + textLength(entry.text);
        }
        return remember(entry, bits, value, first);
    }

private:
    // The text's bytes padded with zeros, its first character lowest; a text is never empty.
    struct Entry {
        std::uint64_t bits;
        std::uint64_t text;
    };
    static constexpr int kSlotBits = 11;  // 2048 slots of 16 bytes

    static std::size_t slotOf(std::uint64_t bits) {
        return static_cast<std::size_t>((bits * 0x9E3779B97F4A7C15ULL) >> (64 - kSlotBits));
    }
    static int textLength(std::uint64_t text) { return (71 - __builtin_clzll(text)) / 8; }
    static char* remember(Entry& entry, std::uint64_t bits, double value, char* first);

    std::vector<Entry> entries;
};
