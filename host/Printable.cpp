#include "Printable.h"

#include <cstdio>

namespace zephor_host {

namespace {
constexpr std::size_t kKeptHead = 600;  // of a shortened line, its beginning
constexpr std::size_t kKeptTail = 300;  // and its end
constexpr unsigned kByteOrderMark = 0xFEFF;

std::string hexEscape(const char* form, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at text[i] and its code point; 0 when the bytes
// there are not one (overlong forms, surrogates and values beyond U+10FFFF included).
std::size_t utf8Sequence(const std::string& text, std::size_t i, unsigned& codePoint) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(1) < low || byte(1) > high) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if (!isContinuation(byte(k))) return 0;
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
    }
    return length;
}

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (c == '\n') {
            out += "\\n";
            ++i;
        } else if (c == '\r') {
            out += "\\r";
            ++i;
        } else if (c == '\t') {
            out += "\\t";
            ++i;
        } else if (c < 0x80) {
            out += hexEscape("\\x%02x", c);
            ++i;
        } else {
            unsigned codePoint = 0;
            const std::size_t length = utf8Sequence(text, i, codePoint);
            if (length == 0) {
                out += hexEscape("\\x%02x", c);
                ++i;
            } else if (codePoint < 0xA0 || codePoint == kByteOrderMark) {
                out += hexEscape("\\u%04X", codePoint);  // C1 controls and the invisible mark
                i += length;
            } else {
                out.append(text, i, length);
                i += length;
            }
        }
    }
    return out;
}

// Moves a cut forward past continuation bytes, so that no character is split.
std::size_t characterStart(const std::string& text, std::size_t at) {
    while (at < text.size() && isContinuation(static_cast<unsigned char>(text[at]))) ++at;
    return at;
}
}  // namespace

std::string printableLine(const std::string& text) {
    std::string line = escaped(text);
    if (line.size() <= kLongestMessage) return line;
    const std::size_t headEnd = characterStart(line, kKeptHead);
    const std::size_t tailStart = characterStart(line, line.size() - kKeptTail);
    return line.substr(0, headEnd) + " [... " + std::to_string(tailStart - headEnd) +
           " bytes left out ...] " + line.substr(tailStart);
}

}  // namespace zephor_host
