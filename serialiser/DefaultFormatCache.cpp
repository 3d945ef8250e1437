#include "DefaultFormatCache.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "a text is kept as the bytes of a little-endian word");

namespace {

constexpr std::size_t kKeptChars = 8;

}  // namespace

// Every slot starts out holding 0 and its text, a true pair, so that no empty-slot mark
// can ever be taken for a value.
DefaultFormatCache::DefaultFormatCache() {
    const double zero = 0.0;
    Entry entry{};
    std::memcpy(&entry.bits, &zero, sizeof entry.bits);
    char text[kDefaultFormatMaxChars];
    std::memcpy(&entry.text, text, static_cast<std::size_t>(writeDefaultFormat(zero, text) - text));
    entries.assign(std::size_t{1} << kSlotBits, entry);
}

char* DefaultFormatCache::remember(Entry& entry, std::uint64_t bits, double value, char* first) {
    char* const end = writeDefaultFormat(value, first);
    const std::size_t length = static_cast<std::size_t>(end - first);
    if (length <= kKeptChars) {
        entry.bits = bits;
        entry.text = 0;
        std::memcpy(&entry.text, first, length);
    }
    return end;
}
