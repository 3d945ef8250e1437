/*
 * Reads an event table line by line and sends one event for each run of lines with the same
 * number. Start opens the file, turns the header into columns, binds their vectors to the
 * properties of a single event object and sends it as a set-up pass; afterwards the same vectors
 * are refilled for each event. An event's end shows only when a line with another number has been
 * read, so that line is kept as pending for the next call. After a failure, readEvent refuses to
 * go on until Start clears the message. CountEvents uses a line reader of its own and leaves the
 * reading position alone.
 */
#include "EventTableReader.h"

#include <charconv>
#include <cstring>
#include <iostream>
#include <limits>
#include <type_traits>
#include <unordered_set>

#include "FilePaths.h"

using event_table::Element;

namespace {

// What one event may hold in its columns. An event is the run of lines with one number, so a
// larger one is a file whose number never changes, or no table at all; holding it would take
// memory without bound.
constexpr std::size_t kMaxEventBytes = std::size_t(64) << 20;
// Wording of kMaxEventBytes for the message in parseRow; the two must change together.
constexpr const char* kMaxEventText = "64 MiB";
// Each column costs a property and its vectors, so a header may name only so many.
constexpr std::size_t kMaxColumns = 200000;

bool isNumberBlank(char c) { return c == ' '; }

// Whole-field parse; hand-written tables may pad numbers with spaces or give a '+'.
template <class Number>
bool parseNumber(const char* begin, const char* end, Number& value) {
    // The plain form is tried first because from_chars accepts neither leading blanks nor a '+';
    // only a field that fails is trimmed and read again.
    auto direct = std::from_chars(begin, end, value);
    // Without the test of ptr, "12abc" would pass as 12.
    if (direct.ec == std::errc() && direct.ptr == end) return true;
    while (begin < end && isNumberBlank(*begin)) ++begin;
    while (end > begin && isNumberBlank(end[-1])) --end;
    // "+5" loses its sign and reads as 5, while "+-5" keeps the '+' and is refused by from_chars
    // instead of passing as -5.
    if (end - begin > 1 && *begin == '+' && begin[1] != '-') ++begin;
    if (begin == end) return false;
    auto retried = std::from_chars(begin, end, value);
    return retried.ec == std::errc() && retried.ptr == end;
}

bool endsField(const char* p, const char* end) { return p == end || *p == event_table::kSeparator; }

// Characters below '0' wrap round to large unsigned values ('/' gives 255), so a single comparison
// covers both ends of the range.
bool isDigit(char c) { return static_cast<unsigned char>(c - '0') < 10; }

// Appends the run of decimal digits at p (before end) to magnitude; returns the end of the run.
const char* digitRun(const char* p, const char* end, unsigned long long& magnitude) {
    while (p != end && isDigit(*p)) magnitude = magnitude * 10 + static_cast<unsigned>(*p++ - '0');
    return p;
}

// The usual forms of a table's numbers, read without the generality of from_chars: a run of at
// most kMostDigits digits, after a '-' where the type takes one, and for reals a fraction. Null
// when the text is of any other form, which from_chars then reads; what this reads, from_chars
// reads alike.
template <class Number>
struct ShortForm;

template <class Whole>
struct WholeForm {
    static constexpr int kMostDigits = 18;  // below 10^18 nothing overflows on the way
    static const char* read(const char* p, const char* end, Whole& value) {
        // For unsigned types this is false whatever the text, so a '-' stays in place, no digit is
        // found and the form is refused.
        const bool negative = std::is_signed_v<Whole> && p != end && *p == '-';
        if (negative) ++p;
        const char* first = p;
        unsigned long long magnitude = 0;
        p = digitRun(p, end, magnitude);
        // The length is tested after the run is read: a longer run may have wrapped the unsigned
        // magnitude, and its value is dropped here before use.
        if (p == first || p - first > kMostDigits || !endsField(p, end)) return nullptr;
        if (negative) {
            // The negative side reaches one further than the positive: for short, -32768 is taken
            // and -32769 is not, while 32768 without a sign fails the test below.
            if (magnitude > static_cast<unsigned long long>(std::numeric_limits<Whole>::max()) + 1)
                return nullptr;
            // Negated as long long, which holds each magnitude of up to 18 digits, and narrowed
            // only afterwards.
            value = static_cast<Whole>(-static_cast<long long>(magnitude));
        } else {
            if (magnitude > static_cast<unsigned long long>(std::numeric_limits<Whole>::max()))
                return nullptr;
            value = static_cast<Whole>(magnitude);
        }
        return p;
    }
};
// ShortForm has no general body, so a further number type does not compile in parseWholeField
// until it gets a specialisation here.
template <>
struct ShortForm<short> : WholeForm<short> {};
template <>
struct ShortForm<unsigned short> : WholeForm<unsigned short> {};
template <>
struct ShortForm<unsigned int> : WholeForm<unsigned int> {};
template <>
struct ShortForm<unsigned long long> : WholeForm<unsigned long long> {};

// A decimal of few significant digits is the quotient of two numbers the type holds exactly, so
// one division gives the correctly rounded value, as from_chars does.
template <class Real, int MostDigits, int MostDecimals>
struct DecimalForm {
    // For "-12.5" the digits on both sides of the point run into one mantissa, 125, with one
    // decimal; 125 / 10 gives 12.5, and the sign is put on last.
    static const char* read(const char* p, const char* end, Real& value) {
        // Not each power is exact in a float, but the float form stops at ten decimals and so uses
        // none of the larger entries.
        static constexpr Real kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                           1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                           1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const bool negative = p != end && *p == '-';
        if (negative) ++p;
        const char* first = p;
        unsigned long long mantissa = 0;
        p = digitRun(p, end, mantissa);
        if (p == first) return nullptr;
        int digits = static_cast<int>(p - first);
        int decimals = 0;
        if (p != end && *p == '.') {
            const char* fraction = ++p;
            p = digitRun(p, end, mantissa);
            decimals = static_cast<int>(p - fraction);
            // A point without digits after it, as in "12.", is left to from_chars.
            if (decimals == 0) return nullptr;
            digits += decimals;
        }
        // This must precede the division, since decimals indexes kPowers and the mantissa may have
        // wrapped on a long run of digits.
        if (digits > MostDigits || decimals > MostDecimals || !endsField(p, end)) return nullptr;
        const Real magnitude = static_cast<Real>(mantissa) / kPowers[decimals];
        // Applying the sign to the finished quotient keeps the negative zero of "-0.0", which a
        // whole-number mantissa could not carry.
        value = negative ? -magnitude : magnitude;
        return p;
    }
};
// float: mantissas below 10^7 < 2^24 and 10^10 are exact in a float; double: below 10^15 < 2^53
// and up to 10^22.
template <>
struct ShortForm<float> : DecimalForm<float, 7, 10> {};
template <>
struct ShortForm<double> : DecimalForm<double, 15, 22> {};

// The number a field holds when it holds nothing else: the end of the field, found in passing.
// Null when the field holds more (blanks, a '+', other text) or is out of range; the caller then
// reads the field whole.
template <class Number>
const char* parseWholeField(const char* begin, const char* end, Number& value) {
    // A form such as "1e5" stops at the 'e', gives null here and is read by from_chars below.
    if (const char* after = ShortForm<Number>::read(begin, end, value)) return after;
    const auto result = std::from_chars(begin, end, value);
    // from_chars stops at the first character it cannot use, so a number followed by a blank is
    // turned down here and goes to parseNumber in the callers.
    if (result.ec != std::errc() || !endsField(result.ptr, end)) return nullptr;
    return result.ptr;
}

// The last field of a line has no tab after it and runs to end; callers tell the two cases apart
// by comparing the result with end.
const char* fieldEnd(const char* begin, const char* end) {
    const void* tab = std::memchr(begin, event_table::kSeparator, static_cast<std::size_t>(end - begin));
    return tab != nullptr ? static_cast<const char*>(tab) : end;
}

std::size_t countFields(const char* begin, const char* end) {
    std::size_t fields = 1;
    for (const char* p = begin; p < end; ++p)
        if (*p == event_table::kSeparator) ++fields;
    return fields;
}

// The empty line is tested first, so begin is never read at end. A '#' counts only as the very
// first character; after a blank it is ordinary text.
bool carriesNothing(const char* begin, const char* end) { return begin == end || *begin == '#'; }

const char* expectedOf(Element element) {
    switch (element) {
        case Element::Short: return " (a whole number from -32768 to 32767)";
        case Element::UShort: return " (a whole number from 0 to 65535)";
        case Element::UInt32: return " (a whole number from 0 to 4294967295)";
        case Element::UInt64: return " (a whole number >= 0)";
        default: return " (a number)";
    }
}

}  // namespace

// Returns the address of the vector, not of its elements, so a property made from it survives
// growth of the vector but not a move of the Column. Start therefore binds only after readHeader
// has added the last column.
void* EventTableReader::Column::data() {
    switch (element) {
        case Element::Short: return &shorts;
        case Element::UShort: return &ushorts;
        case Element::UInt32: return &uint32s;
        case Element::UInt64: return &uint64s;
        case Element::Float: return &floats;
        case Element::Double: return &doubles;
        case Element::Text: return &texts;
    }
    return nullptr;
}

// The texts themselves stay, only their count returns to zero, so that parseField can reuse the
// storage of the strings; readEvent cuts off the surplus once the event is complete.
void EventTableReader::Column::clear() {
    shorts.clear();
    ushorts.clear();
    uint32s.clear();
    uint64s.clear();
    floats.clear();
    doubles.clear();
    textCount = 0;
    ended = false;
}

EventTableReader::EventTableReader(const std::string& name)
    : PFBase(nullptr, "NoName"),
      opened(false),
      pending(false),
      pendingBegin(nullptr),
      pendingFields(nullptr),
      pendingEnd(nullptr),
      pendingNumber(0),
      eventBytes(0),
      rowBegin(nullptr),
      anyEventSent(false) {
    SetName(name);
    SetDescription(
        "Reads events from a tab-separated event table (a header line \"event<TAB>Name:type...\", then one "
        "line per entry starting with its event number; types short, ushort, uint32, uint64, float, double, "
        "string); "
        "gzip-compressed files (.gz) are inflated as they are read");
    AddInput("file", &EventTableReader::setFile, PF_STRING, "event table to read (plain or gzip-compressed)");
    AddOutput("event", PF_EVENT,
              "each event in turn, one column per table column and \"event\" (its number)");
    eventNumber.reserve(1);
}

EventTableReader::~EventTableReader() = default;

// A null pointer leaves the earlier file name in place.
void EventTableReader::setFile(std::string* file) {
    if (file != nullptr) fileName = file_paths::inputPath(*file);
}

// Returns false so that a caller can record the message and leave in one statement.
bool EventTableReader::fail(const std::string& what) {
    failure = what;
    return false;
}

bool EventTableReader::failAtLine(const std::string& what) {
    return fail(fileName + ":" + std::to_string(reader.lineNumber()) + ": " + what);
}

bool EventTableReader::failReading() {
    // The reader may know no line for its fault; the number is then left out of the message.
    const long long line = reader.errorLine();
    return fail(fileName + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reader.error());
}

// The next line that carries something; false at the end of the file (failure left empty) or
// when the file cannot be read further.
bool EventTableReader::nextLine(const char*& begin, const char*& end) {
    do {
        if (!reader.next(begin, end)) {
            if (!reader.error().empty()) failReading();
            return false;
        }
    } while (carriesNothing(begin, end));
    return true;
}

// May follow an earlier run, so all reading state is reset first. The block chosen by SelectEvents
// is not touched. On a fault the method returns with failure set and opened false, and no set-up
// pass is sent.
void EventTableReader::Start() {
    failure.clear();
    opened = false;
    pending = false;
    anyEventSent = false;
    // Columns and properties are dropped together, as the properties point into the columns.
    columns.clear();
    event.clear();
    if (fileName.empty()) {
        fail("no event table given (input \"file\")");
        return;
    }
    std::string error;
    if (!reader.open(fileName, error)) {
        fail(error);
        return;
    }
    if (!readHeader()) return;
    opened = true;

    eventNumber.assign(1, 0);
    // The property is given the vector's address once and is not bound again; readEvent changes
    // the contents in place.
    event[event_table::kEventColumn] = FlowProperty(PF_VULONG, FlowBinning(), &eventNumber);
    for (Column& column : columns)
        event[column.name] =
            FlowProperty(event_table::elementType(column.element), FlowBinning(), column.data());
    // The set-up pass goes out with no entry in any column, the event number included; readEvent
    // puts the number back.
    eventNumber.clear();

    // Receivers bind their pointers to the columns before the first event.
    event.setupPass = true;
    SendOutput(0, &event);
    event.setupPass = false;
}

void EventTableReader::Stop() {
    reader.close();
    // readEvent tests this flag before it looks at a pending line, so the pointers of that line
    // are not followed once the reader is closed.
    opened = false;
}

bool EventTableReader::readHeader() {
    const char* begin = nullptr;
    const char* end = nullptr;
    if (!nextLine(begin, end)) {
        // With no failure recorded, the file ended normally and held nothing but empty lines and
        // comments.
        if (!failure.empty()) return false;
        return fail(fileName + ": empty file, expected a header line \"event<TAB>Name:type...\"");
    }
    const std::size_t markLength = std::strlen(event_table::kByteOrderMark);
    if (static_cast<std::size_t>(end - begin) >= markLength &&
        std::memcmp(begin, event_table::kByteOrderMark, markLength) == 0)
        return failAtLine(
            "the header starts with a UTF-8 byte-order mark (bytes EF BB BF) before \"event\"; save the "
            "table without it");

    std::unordered_set<std::string> names;
    std::size_t field = 0;
    for (const char* text = begin;; ++field) {
        const char* textEnd = fieldEnd(text, end);
        // Field 0 is the event number, so the index equals the count of columns so far and exactly
        // kMaxColumns of them are accepted.
        if (field > kMaxColumns)
            return failAtLine("the header names more than " + std::to_string(kMaxColumns) +
                              " columns, the most a table may have");
        if (field == 0) {
            if (std::string(text, textEnd) != event_table::kEventColumn)
                return failAtLine("header must start with \"event\", found " +
                                  event_table::shown(text, textEnd));
        } else {
            const std::string whole(text, textEnd);
            // Splitting at the last colon lets a name contain colons itself: "a:b:short" is the
            // column "a:b" of type short.
            const std::size_t colon = whole.rfind(':');
            if (colon == std::string::npos || colon == 0)
                return failAtLine("header field " + std::to_string(field + 1) + " " +
                                  event_table::shown(whole) +
                                  " is not Name:type (types: " + event_table::knownElementWords() + ")");
            Column column;
            column.name = whole.substr(0, colon);
            const std::string word = whole.substr(colon + 1);
            if (!event_table::elementFromWord(word, column.element))
                return failAtLine("unknown type " + event_table::shown(word) + " of column " +
                                  event_table::shown(column.name) +
                                  " (types: " + event_table::knownElementWords() + ")");
            if (column.name == event_table::kEventColumn)
                return failAtLine("column name \"event\" is taken by the event number");
            // Names must be unique because each one is a key in the event, where a second column
            // would replace the first.
            if (!names.insert(column.name).second)
                return failAtLine("column " + event_table::shown(column.name) + " appears twice");
            column.textCount = 0;
            column.ended = false;
            columns.push_back(std::move(column));
        }
        // A header of "event" alone ends here with no columns, which is allowed. A tab at the end
        // of the line leads to one more, empty field, which is refused as not Name:type.
        if (textEnd == end) break;
        text = textEnd + 1;
    }
    return true;
}

// Reads the number that starts a line; fields is set to the tab after it, or to end.
bool EventTableReader::parseEventNumber(const char* begin, const char* end, unsigned long long& number,
                                        const char*& fields) {
    fields = parseWholeField(begin, end, number);
    if (fields != nullptr) return true;
    // Only numbers that are padded, carry a '+' or are faulty get here. fields is set before
    // parsing, so the message can show exactly the text of the field.
    fields = fieldEnd(begin, end);
    if (parseNumber(begin, fields, number)) return true;
    return failAtLine("event number " + event_table::shown(begin, fields) + " is not a whole number >= 0");
}

// Counts changes of the event number and checks neither the other fields nor that the numbers
// increase. A limit of zero or less means the whole file; the result is -1, with error set, when
// the file or a number cannot be read.
long long EventTableReader::CountEvents(long long limit, std::string& error) {
    text_files::LineReader lines;
    if (fileName.empty()) {
        error = "no event table given (input \"file\")";
        return -1;
    }
    if (!lines.open(fileName, error)) return -1;
    const char* begin = nullptr;
    const char* end = nullptr;
    bool header = true;
    long long events = 0;
    unsigned long long last = 0;
    // The limit is tested before the next line is fetched, so nothing after the line that reaches
    // it is looked at.
    while ((limit <= 0 || events < limit) && lines.next(begin, end)) {
        if (carriesNothing(begin, end)) continue;
        if (header) {
            header = false;
            continue;
        }
        const void* tab = std::memchr(begin, event_table::kSeparator, static_cast<std::size_t>(end - begin));
        unsigned long long number = 0;
        if (!parseNumber(begin, tab != nullptr ? static_cast<const char*>(tab) : end, number)) {
            error = fileName + ":" + std::to_string(lines.lineNumber()) + ": event number " +
                    event_table::shown(begin, tab != nullptr ? static_cast<const char*>(tab) : end) +
                    " is not a whole number >= 0";
            return -1;
        }
        // The numbers 5, 5, 7, 8 give three events. The test for zero events is needed because a
        // first event numbered 0 equals the starting value of last.
        if (events == 0 || number != last) ++events;
        last = number;
    }
    if (!lines.error().empty()) {
        error = fileName + ": " + lines.error();
        return -1;
    }
    return events;
}

bool EventTableReader::SelectEvents(long long first, long long count, std::string& error) {
    if (!IsEventBlock(first, count, error)) return false;
    // With first 10 and count 5, SendNextEvent reads ten events without sending them, sends the
    // next five and then reports Exhausted.
    skipEvents = first;
    eventsToSend = count;
    return true;
}

EventSource::Status EventTableReader::SendNextEvent() {
    // The events before a shard's block are read, so that their lines are checked, but not sent.
    for (; skipEvents > 0; --skipEvents) {
        // A file that ends or fails within the skipped part returns that status at once, without
        // sending anything.
        const Status skipped = readEvent();
        if (skipped != Status::Sent) return skipped;
    }
    if (eventsToSend == 0) return Status::Exhausted;
    const Status status = readEvent();
    if (status != Status::Sent) return status;
    // A negative count means no end of its own and must stay negative; only a selected block is
    // counted down.
    if (eventsToSend > 0) --eventsToSend;
    SendOutput(0, &event);
    return Status::Sent;
}

EventSource::Status EventTableReader::readEvent() {
    // The order matters: a Start that failed leaves opened false as well, and must be reported as
    // Failed, not as the end of the data.
    if (!failure.empty()) return Status::Failed;
    if (!opened) return Status::Exhausted;

    const char* begin = nullptr;
    const char* fields = nullptr;
    const char* end = nullptr;
    unsigned long long number = 0;
    // The kept pointers refer to the reader's current line, which holds because no further line is
    // fetched between storing them and using them here.
    if (pending) {
        begin = pendingBegin;
        fields = pendingFields;
        end = pendingEnd;
        number = pendingNumber;
        pending = false;
    } else {
        if (!nextLine(begin, end)) return failure.empty() ? Status::Exhausted : Status::Failed;
        if (!parseEventNumber(begin, end, number, fields)) return Status::Failed;
    }
    // eventNumber still holds the previous event here, so it must not be overwritten earlier. In
    // 5, 5, 7, 5 the last line is refused. Skipped events set anyEventSent too, so the order is
    // also checked across the start of a block, while the very first event may be number 0.
    if (anyEventSent && number <= eventNumber[0]) {
        failAtLine("event " + std::to_string(number) + " follows event " + std::to_string(eventNumber[0]) +
                   "; events must increase and the lines of one event stand together");
        return Status::Failed;
    }

    for (Column& column : columns) column.clear();
    eventBytes = 0;
    // Set before the rows are parsed, since the size message in parseRow names the event by it.
    eventNumber.assign(1, number);
    while (true) {
        if (!parseRow(begin, fields, end)) return Status::Failed;
        if (!nextLine(begin, end)) {
            // A read error drops the event gathered so far, while the normal end of the file
            // completes it.
            if (!failure.empty()) return Status::Failed;
            break;
        }
        unsigned long long next = 0;
        // The line after an event is checked before that event is returned, so a bad number there
        // also holds back the event before it.
        if (!parseEventNumber(begin, end, next, fields)) return Status::Failed;
        if (next != number) {
            pending = true;
            pendingBegin = begin;
            pendingFields = fields;
            pendingEnd = end;
            pendingNumber = next;
            break;
        }
    }
    // Text columns reuse old strings: after an event with three texts, one with two would still
    // show the third. The number vectors hold only what this event appended.
    for (Column& column : columns)
        if (column.element == Element::Text) column.texts.resize(column.textCount);

    anyEventSent = true;
    return Status::Sent;
}

// One line's fields after its event number (fields points at the tab before them, or at end).
bool EventTableReader::parseRow(const char* begin, const char* fields, const char* end) {
    if (fields == end) return true;  // only the event number: an event without entries
    // Must come before last is computed, because columns.size() - 1 would wrap round for a table
    // without columns.
    if (columns.empty()) return failAtLine(fieldCountMessage(begin, end));
    // Kept for failField, which is given only the field but may have to count the fields of the
    // whole line.
    rowBegin = begin;
    const char* field = fields + 1;
    const std::size_t last = columns.size() - 1;
    for (std::size_t index = 0;; ++index) {
        const char* after = parseField(columns[index], index, field, end);
        if (after == nullptr) return false;
        // The line must end exactly at the last column: with three columns, one that stops after
        // the second and one that goes on after the third are both refused.
        if ((after == end) != (index == last)) return failAtLine(fieldCountMessage(begin, end));
        if (index == last) break;
        field = after + 1;
    }
    // Tested once per line, after its values are stored, so an event can exceed the limit by the
    // values of one line before it is refused.
    if (eventBytes > kMaxEventBytes)
        return failAtLine("event " + std::to_string(eventNumber[0]) + " holds more than " + kMaxEventText +
                          " of values by this line, the most one event may hold");
    return true;
}

std::string EventTableReader::fieldCountMessage(const char* begin, const char* end) const {
    return "expected " + std::to_string(columns.size() + 1) + " tab-separated fields (event and " +
           std::to_string(columns.size()) + " columns) or the event number alone, found " +
           std::to_string(countFields(begin, end));
}

// Reads the field that starts at begin into its column; returns where the field ends (the tab
// after it, or end), null on a fault.
const char* EventTableReader::parseField(Column& column, std::size_t index, const char* begin,
                                         const char* end) {
    // The field ends where it begins, so returning begin gives parseRow the tab or the line end
    // just as for a filled field.
    if (begin == end || *begin == event_table::kSeparator) {
        column.ended = true;
        return begin;
    }
    // Entries are stored without gaps, so a value after an empty field would slide up to the place
    // of the missing one and no longer match the other columns.
    if (column.ended) {
        failField(column, index, begin, end);
        return nullptr;
    }
    switch (column.element) {
        case Element::Short: return readNumber(column, index, column.shorts, begin, end);
        case Element::UShort: return readNumber(column, index, column.ushorts, begin, end);
        case Element::UInt32: return readNumber(column, index, column.uint32s, begin, end);
        case Element::UInt64: return readNumber(column, index, column.uint64s, begin, end);
        case Element::Float: return readNumber(column, index, column.floats, begin, end);
        case Element::Double: return readNumber(column, index, column.doubles, begin, end);
        case Element::Text: {
            const char* after = fieldEnd(begin, end);
            // textCount is the number of entries in use; a new string is added only when those
            // left from earlier events are used up.
            if (column.textCount == column.texts.size()) column.texts.emplace_back();
            std::string& text = column.texts[column.textCount];
            // Text without a backslash is copied in one piece instead of character by character.
            // When unescape fails, its message is left in scratch, where failField picks it up.
            if (std::memchr(begin, '\\', static_cast<std::size_t>(after - begin)) == nullptr) {
                text.assign(begin, after);
            } else if (!event_table::unescape(begin, after, text, scratch)) {
                failField(column, index, begin, end);
                return nullptr;
            }
            ++column.textCount;
            // The string object is counted along with its characters, so that an event of very
            // many empty texts reaches the limit too.
            eventBytes += sizeof(std::string) + text.size();
            return after;
        }
    }
    return nullptr;
}

template <class Number>
const char* EventTableReader::readNumber(Column& column, std::size_t index, std::vector<Number>& values,
                                         const char* begin, const char* end) {
    Number value{};
    const char* after = parseWholeField(begin, end, value);
    // The quick reading gives null for padded numbers as well as for wrong ones; only the second
    // try on the whole field decides.
    if (after == nullptr) {
        after = fieldEnd(begin, end);
        if (!parseNumber(begin, after, value)) {
            failField(column, index, begin, end);
            return nullptr;
        }
    }
    // Appended only after the whole field has been read, so a refused field adds no entry.
    values.push_back(value);
    eventBytes += sizeof(Number);
    return after;
}

// Says what is wrong with the field at begin: the line's field count when the field stands where
// the count says it cannot, else its value.
bool EventTableReader::failField(const Column& column, std::size_t index, const char* begin,
                                 const char* end) {
    const char* after = fieldEnd(begin, end);
    // The field count comes first because a missing or extra tab shifts values into columns of
    // another type, where a message about the value would mislead.
    if ((after == end) != (index + 1 == columns.size())) return failAtLine(fieldCountMessage(rowBegin, end));
    // Tested before the text case: a column that had ended never reached unescape, so scratch
    // holds no message about this field. The + 2 turns the index from 0 into the field's place on
    // the line, where the event number is 1.
    if (column.ended)
        return failAtLine("column " + std::to_string(index + 2) + " (" + column.name + ") has a value " +
                          event_table::shown(begin, after) + " after an empty field of the same event");
    if (column.element == Element::Text)
        return failAtLine("column " + std::to_string(index + 2) + " (" + column.name + "): " + scratch);
    return failAtLine("column " + std::to_string(index + 2) + " (" + column.name + ":" +
                      event_table::elementWord(column.element) + "): " + event_table::shown(begin, after) +
                      " is not a " + event_table::elementWord(column.element) + expectedOf(column.element));
}
