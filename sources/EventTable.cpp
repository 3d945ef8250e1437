/*
 * Translates between the type words of a table header, the Element values and the framework's
 * property types, and between text in memory and its escaped form in a table field. Words and
 * types come from one constant table, while the way back from a property type is a separate
 * switch, since two elements share a property type in that table. appendEscaped and unescape are
 * inverses of each other, whereas shown writes a one-way form for messages. No function here keeps
 * state between calls.
 */
#include "EventTable.h"

#include <cstring>

namespace event_table {

namespace {
// The word points at a string literal, so elementWord can return it without the caller owning or
// freeing anything.
struct ElementName {
    Element element;
    const char* word;
    pf_type type;
};
// ushort columns are read as pf_type 20 like short ones, as the converters take the
// unsigned readings of some acquisition systems; a writer writes "ushort" for columns of
// unsigned shorts (pf_type 21) and "short" for pf_type 20, which keeps the same 16 bits.
constexpr ElementName kElements[] = {
    {Element::Short, "short", PF_VSHORT},  {Element::UShort, "ushort", PF_VSHORT},
    {Element::UInt32, "uint32", PF_VUINT}, {Element::UInt64, "uint64", PF_VULONG},
    {Element::Float, "float", PF_VFLOAT},  {Element::Double, "double", PF_VDOUBLE},
    {Element::Text, "string", PF_VSTRING},
};
}  // namespace

const char* elementWord(Element element) {
    for (const ElementName& e : kElements)
        if (e.element == element) return e.word;
    // Reached only by a value that is none of the enumerators, since each of them has a row in
    // kElements; a new enumerator needs a row there.
    return "?";
}

// The match is exact, so "Short" is refused, and element keeps its old value when no word fits.
bool elementFromWord(const std::string& word, Element& element) {
    for (const ElementName& e : kElements) {
        if (word == e.word) {
            element = e.element;
            return true;
        }
    }
    return false;
}

// Written out by hand, so it must be kept in step with the words in kElements.
const char* knownElementWords() { return "short, ushort, uint32, uint64, float, double, string"; }

pf_type elementType(Element element) {
    for (const ElementName& e : kElements)
        if (e.element == element) return e.type;
    return PF_NONE;
}

// This does not undo elementType: UShort goes to PF_VSHORT there, and PF_VSHORT comes back as
// Short here.
bool elementOfType(pf_type type, Element& element) {
    switch (type) {
        case PF_VSHORT: element = Element::Short; return true;
        case PF_VUSHORT: element = Element::UShort; return true;
        case PF_VUINT: element = Element::UInt32; return true;
        case PF_VULONG: element = Element::UInt64; return true;
        case PF_VFLOAT: element = Element::Float; return true;
        case PF_VDOUBLE: element = Element::Double; return true;
        case PF_VSTRING: element = Element::Text; return true;
        default: return false;
    }
}

void appendEscaped(std::string& out, const char* text, std::size_t length) {
    if (length == 0) {
        // An empty field already means that the column has no further entry, so an empty text
        // needs a mark of its own. A text made of a backslash and an e is written with the
        // backslash doubled and stays distinct from it.
        out += "\\e";
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        const char c = text[i];
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
}

bool unescape(const char* begin, const char* end, std::string& out, std::string& error) {
    out.clear();
    // The mark for an empty text counts only as the whole field; inside a longer text, \e ends in
    // the default case below as an unknown escape.
    if (end - begin == 2 && begin[0] == '\\' && begin[1] == 'e') return true;
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
        // Steps on to the character after the backslash, and the loop's own increment then passes
        // it. On failure out keeps what was decoded so far.
        if (++p == end) {
            error = "text ends in a lone backslash";
            return false;
        }
        switch (*p) {
            case '\\': out += '\\'; break;
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            default:
                error = std::string("unknown escape \\") + *p + " (known: \\\\ \\t \\n \\r, and \\e alone)";
                return false;
        }
    }
    return true;
}

namespace {

// Length of the UTF-8 sequence at p (before end) of a visible character, 0 when the bytes are
// not one: malformed, overlong, a surrogate, a C1 control character (U+0080 to U+009F) or an
// invisible one.
std::size_t printableSequence(const unsigned char* p, const unsigned char* end) {
    std::size_t length = 0;
    unsigned codePoint = 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
        codePoint = p[0] & 0x1Fu;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        codePoint = p[0] & 0x0Fu;
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        codePoint = p[0] & 0x07u;
    } else {
        return 0;
    }
    // Must come before the loop, which reads length bytes without testing for the end.
    if (static_cast<std::size_t>(end - p) < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((p[i] & 0xC0u) != 0x80u) return 0;
        codePoint = (codePoint << 6) | (p[i] & 0x3Fu);
    }
    // Indexed by sequence length: the bytes E0 80 AF decode to 0x2F, below the 0x800 that three
    // bytes must reach, and are refused as overlong.
    constexpr unsigned kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (codePoint < kSmallest[length] || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    if (codePoint <= 0x9F) return 0;
    // Characters that show nothing or turn the text round: a byte-order mark, zero-width
    // spaces and joiners, direction marks and overrides, the soft hyphen.
    if (codePoint == 0xFEFF || codePoint == 0xAD || (codePoint >= 0x200B && codePoint <= 0x200F) ||
        (codePoint >= 0x2028 && codePoint <= 0x202E) || (codePoint >= 0x2060 && codePoint <= 0x206F))
        return 0;
    return length;
}

}  // namespace

std::string shown(const char* begin, const char* end, std::size_t maxLength) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string text = "\"";
    const auto* p = reinterpret_cast<const unsigned char*>(begin);
    const auto* last = reinterpret_cast<const unsigned char*>(end);
    std::size_t characters = 0;
    while (p < last) {
        // Tested only while input remains, so a text of exactly maxLength characters gets no dots.
        // A UTF-8 sequence or an escaped byte counts as one character, however much it adds to the
        // output.
        if (characters == maxLength) return text + "...\"";
        ++characters;
        if (*p == '\t') {
            text += "\\t";
            ++p;
        } else if (*p >= 0x20 && *p < 0x7F) {
            text += static_cast<char>(*p++);
        } else if (const std::size_t length = printableSequence(p, last); length > 0) {
            text.append(reinterpret_cast<const char*>(p), length);
            p += length;
        } else {
            // Consumes a single byte, so decoding starts afresh at the next one; a byte-order mark
            // comes out as \xEF\xBB\xBF.
            text += "\\x";
            text += kHex[*p >> 4];
            text += kHex[*p & 0xF];
            ++p;
        }
    }
    return text + "\"";
}

std::string shown(const std::string& text, std::size_t maxLength) {
    return shown(text.data(), text.data() + text.size(), maxLength);
}

}  // namespace event_table
