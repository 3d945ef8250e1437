#include "EventTable.h"

#include <cstring>

namespace event_table {

namespace {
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
    return "?";
}

bool elementFromWord(const std::string& word, Element& element) {
    for (const ElementName& e : kElements) {
        if (word == e.word) {
            element = e.element;
            return true;
        }
    }
    return false;
}

const char* knownElementWords() { return "short, ushort, uint32, uint64, float, double, string"; }

pf_type elementType(Element element) {
    for (const ElementName& e : kElements)
        if (e.element == element) return e.type;
    return PF_NONE;
}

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
    if (end - begin == 2 && begin[0] == '\\' && begin[1] == 'e') return true;
    for (const char* p = begin; p < end; ++p) {
        if (*p != '\\') {
            out += *p;
            continue;
        }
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

}  // namespace event_table
