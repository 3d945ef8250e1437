#pragma once

// The event table: a tab-separated text format for events, one line per hit or
// reading. The first line names the columns:
//
//   event<TAB>Channel:short<TAB>Pulseheight:short<TAB>Pedestal:float<TAB>Time:uint64
//
// and every further line starts with its event number, then one field per column.
// The lines of one event are consecutive and event numbers increase. An empty
// field means the column has no further entry in this event (columns of one event
// may differ in length; entries follow each other from the first line on); a line
// holding only the event number stands for an event without entries. Lines that
// are empty or start with '#' carry nothing. Text fields escape backslash, tab,
// newline and carriage return as \\ \t \n \r, and write the empty text as \e.

#include <cstddef>
#include <string>

#include "pf_type.h"

namespace event_table {

constexpr const char* kEventColumn = "event";  // first header field and name of the number property
constexpr char kSeparator = '\t';

// Element types of a column; each is kept in a vector of its type.
enum class Element { Short, UShort, UInt32, UInt64, Float, Double, Text };

// "short", "ushort", "uint32", "uint64", "float", "double", "string".
const char* elementWord(Element element);
bool elementFromWord(const std::string& word, Element& element);
// The words accepted in a header, for messages.
const char* knownElementWords();
pf_type elementType(Element element);
// The element written for a vector property type; false for types that are not columns.
bool elementOfType(pf_type type, Element& element);

// Appends text with tab, newline, carriage return and backslash escaped.
void appendEscaped(std::string& out, const char* text, std::size_t length);
// Undoes appendEscaped; false with a message for an unknown escape.
bool unescape(const char* begin, const char* end, std::string& out, std::string& error);

// Text of a file as a message shows it: in quotes, cut after maxLength characters, with bytes
// that would act on a terminal or are not UTF-8 written as \xNN (tab as \t), so that a binary
// file cannot garble the terminal and an invisible byte is seen.
std::string shown(const char* begin, const char* end, std::size_t maxLength = 40);
std::string shown(const std::string& text, std::size_t maxLength = 40);

// The UTF-8 byte-order mark some editors put at the start of a file.
constexpr const char* kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace event_table
