#include "EventTableReader.h"

#include <charconv>
#include <cstring>
#include <iostream>
#include <limits>

using event_table::Element;

namespace {

bool isNumberBlank(char c) { return c == ' '; }

// Whole-field parse; hand-written tables may pad numbers with spaces or give a '+'.
template <class Number>
bool parseNumber(const char* begin, const char* end, Number& value) {
    auto direct = std::from_chars(begin, end, value);
    if (direct.ec == std::errc() && direct.ptr == end) return true;
    while (begin < end && isNumberBlank(*begin)) ++begin;
    while (end > begin && isNumberBlank(end[-1])) --end;
    if (end - begin > 1 && *begin == '+' && begin[1] != '-') ++begin;
    if (begin == end) return false;
    auto retried = std::from_chars(begin, end, value);
    return retried.ec == std::errc() && retried.ptr == end;
}

template <class Number>
bool parseInto(const char* begin, const char* end, std::vector<Number>& values) {
    Number value{};
    if (!parseNumber(begin, end, value)) return false;
    values.push_back(value);
    return true;
}

std::string quoted(const char* begin, const char* end) {
    constexpr std::size_t kShownLength = 40;  // longer fields are cut in messages
    std::string text(begin, static_cast<std::size_t>(end - begin));
    if (text.size() > kShownLength) text = text.substr(0, kShownLength) + "...";
    return "\"" + text + "\"";
}

std::size_t countFields(const char* begin, const char* end) {
    std::size_t fields = 1;
    for (const char* p = begin; p < end; ++p)
        if (*p == event_table::kSeparator) ++fields;
    return fields;
}

bool carriesNothing(const char* begin, const char* end) { return begin == end || *begin == '#'; }

}  // namespace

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
      pendingEnd(nullptr),
      pendingNumber(0),
      anyEventSent(false) {
    SetName(name);
    SetDescription(
        "Reads events from a tab-separated event table (a header line \"event<TAB>Name:type...\", then one "
        "line per entry starting with its event number; types short, ushort, uint32, uint64, float, double, "
        "string); "
        "files ending in .gz are read through zlib");
    AddInput("file", &EventTableReader::setFile, PF_STRING, "event table to read (plain or gzip-compressed)");
    AddOutput("event", PF_EVENT,
              "each event in turn, one column per table column and \"event\" (its number)");
    eventNumber.reserve(1);
}

EventTableReader::~EventTableReader() = default;

void EventTableReader::setFile(std::string* file) { fileName = *file; }

bool EventTableReader::fail(const std::string& what) {
    failure = what;
    return false;
}

bool EventTableReader::failAtLine(const std::string& what) {
    return fail(fileName + ":" + std::to_string(reader.lineNumber()) + ": " + what);
}

void EventTableReader::Start() {
    failure.clear();
    opened = false;
    pending = false;
    anyEventSent = false;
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
    event[event_table::kEventColumn] = FlowProperty(PF_VULONG, FlowBinning(), &eventNumber);
    for (Column& column : columns)
        event[column.name] =
            FlowProperty(event_table::elementType(column.element), FlowBinning(), column.data());
    eventNumber.clear();

    // Receivers bind their pointers to the columns before the first event.
    event.setupPass = true;
    SendOutput(0, &event);
    event.setupPass = false;
}

void EventTableReader::Stop() {
    reader.close();
    opened = false;
}

bool EventTableReader::readHeader() {
    const char* begin = nullptr;
    const char* end = nullptr;
    do {
        if (!reader.next(begin, end)) {
            if (!reader.error().empty()) return fail(fileName + ": " + reader.error());
            return fail(fileName + ": empty file, expected a header line \"event<TAB>Name:type...\"");
        }
    } while (carriesNothing(begin, end));

    const std::string line(begin, end);
    std::size_t position = 0;
    std::size_t field = 0;
    while (true) {
        const std::size_t tab = line.find(event_table::kSeparator, position);
        const std::string text =
            line.substr(position, tab == std::string::npos ? std::string::npos : tab - position);
        if (field == 0) {
            if (text != event_table::kEventColumn)
                return failAtLine("header must start with \"event\", found \"" + text + "\"");
        } else {
            const std::size_t colon = text.rfind(':');
            if (colon == std::string::npos || colon == 0)
                return failAtLine("header field " + std::to_string(field + 1) + " \"" + text +
                                  "\" is not Name:type (types: " + event_table::knownElementWords() + ")");
            Column column;
            column.name = text.substr(0, colon);
            const std::string word = text.substr(colon + 1);
            if (!event_table::elementFromWord(word, column.element))
                return failAtLine("unknown type \"" + word + "\" of column \"" + column.name +
                                  "\" (types: " + event_table::knownElementWords() + ")");
            if (column.name == event_table::kEventColumn)
                return failAtLine("column name \"event\" is taken by the event number");
            for (const Column& other : columns)
                if (other.name == column.name)
                    return failAtLine("column \"" + column.name + "\" appears twice");
            column.textCount = 0;
            column.ended = false;
            columns.push_back(std::move(column));
        }
        ++field;
        if (tab == std::string::npos) break;
        position = tab + 1;
    }
    return true;
}

bool EventTableReader::parseEventNumber(const char* begin, const char* end, unsigned long long& number) {
    const void* tab = std::memchr(begin, event_table::kSeparator, static_cast<std::size_t>(end - begin));
    const char* fieldEnd = tab != nullptr ? static_cast<const char*>(tab) : end;
    if (parseNumber(begin, fieldEnd, number)) return true;
    return failAtLine("event number " + quoted(begin, fieldEnd) + " is not a whole number >= 0");
}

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
                    quoted(begin, tab != nullptr ? static_cast<const char*>(tab) : end) +
                    " is not a whole number >= 0";
            return -1;
        }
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
    if (first < 0 || count < 0) {
        error = "a block of events must begin at 0 or later and hold 0 events or more";
        return false;
    }
    skipEvents = first;
    eventsToSend = count;
    return true;
}

EventSource::Status EventTableReader::SendNextEvent() {
    // The events before a shard's block are read, so that their lines are checked, but not sent.
    for (; skipEvents > 0; --skipEvents) {
        const Status skipped = readEvent();
        if (skipped != Status::Sent) return skipped;
    }
    if (eventsToSend == 0) return Status::Exhausted;
    const Status status = readEvent();
    if (status != Status::Sent) return status;
    if (eventsToSend > 0) --eventsToSend;
    SendOutput(0, &event);
    return Status::Sent;
}

EventSource::Status EventTableReader::readEvent() {
    if (!failure.empty()) return Status::Failed;
    if (!opened) return Status::Exhausted;

    const char* begin = nullptr;
    const char* end = nullptr;
    unsigned long long number = 0;
    if (pending) {
        begin = pendingBegin;
        end = pendingEnd;
        number = pendingNumber;
        pending = false;
    } else {
        do {
            if (!reader.next(begin, end)) {
                if (reader.error().empty()) return Status::Exhausted;
                fail(fileName + ": " + reader.error());
                return Status::Failed;
            }
        } while (carriesNothing(begin, end));
        if (!parseEventNumber(begin, end, number)) return Status::Failed;
    }
    if (anyEventSent && number <= eventNumber[0]) {
        failAtLine("event " + std::to_string(number) + " follows event " + std::to_string(eventNumber[0]) +
                   "; events must increase and the lines of one event stand together");
        return Status::Failed;
    }

    for (Column& column : columns) column.clear();
    eventNumber.assign(1, number);
    while (true) {
        if (!parseRow(begin, end)) return Status::Failed;
        do {
            if (!reader.next(begin, end)) {
                if (!reader.error().empty()) {
                    fail(fileName + ": " + reader.error());
                    return Status::Failed;
                }
                begin = nullptr;
                break;
            }
        } while (carriesNothing(begin, end));
        if (begin == nullptr) break;
        unsigned long long next = 0;
        if (!parseEventNumber(begin, end, next)) return Status::Failed;
        if (next != number) {
            pending = true;
            pendingBegin = begin;
            pendingEnd = end;
            pendingNumber = next;
            break;
        }
    }
    for (Column& column : columns)
        if (column.element == Element::Text) column.texts.resize(column.textCount);

    anyEventSent = true;
    return Status::Sent;
}

bool EventTableReader::parseRow(const char* begin, const char* end) {
    const char* field = static_cast<const char*>(
        std::memchr(begin, event_table::kSeparator, static_cast<std::size_t>(end - begin)));
    if (field == nullptr) return true;  // only the event number: an event without entries
    if (columns.empty()) return failAtLine(fieldCountMessage(begin, end));
    ++field;
    for (std::size_t index = 0; index < columns.size(); ++index) {
        const void* tab = std::memchr(field, event_table::kSeparator, static_cast<std::size_t>(end - field));
        const char* fieldEnd = tab != nullptr ? static_cast<const char*>(tab) : end;
        const bool last = index + 1 == columns.size();
        if ((tab == nullptr) != last) {
            return failAtLine(fieldCountMessage(begin, end));
        }
        if (!parseField(columns[index], index, field, fieldEnd)) return false;
        field = fieldEnd + 1;
    }
    return true;
}

std::string EventTableReader::fieldCountMessage(const char* begin, const char* end) const {
    return "expected " + std::to_string(columns.size() + 1) + " tab-separated fields (event and " +
           std::to_string(columns.size()) + " columns) or the event number alone, found " +
           std::to_string(countFields(begin, end));
}

bool EventTableReader::parseField(Column& column, std::size_t index, const char* begin, const char* end) {
    if (begin == end) {
        column.ended = true;
        return true;
    }
    if (column.ended)
        return failAtLine("column " + std::to_string(index + 2) + " (" + column.name + ") has a value " +
                          quoted(begin, end) + " after an empty field of the same event");
    bool ok = true;
    switch (column.element) {
        case Element::Short: ok = parseInto(begin, end, column.shorts); break;
        case Element::UShort: ok = parseInto(begin, end, column.ushorts); break;
        case Element::UInt32: ok = parseInto(begin, end, column.uint32s); break;
        case Element::UInt64: ok = parseInto(begin, end, column.uint64s); break;
        case Element::Float: ok = parseInto(begin, end, column.floats); break;
        case Element::Double: ok = parseInto(begin, end, column.doubles); break;
        case Element::Text: {
            if (column.textCount == column.texts.size()) column.texts.emplace_back();
            std::string& text = column.texts[column.textCount];
            if (std::memchr(begin, '\\', static_cast<std::size_t>(end - begin)) == nullptr) {
                text.assign(begin, end);
            } else if (!event_table::unescape(begin, end, text, scratch)) {
                return failAtLine("column " + std::to_string(index + 2) + " (" + column.name +
                                  "): " + scratch);
            }
            ++column.textCount;
            break;
        }
    }
    if (ok) return true;
    return failAtLine("column " + std::to_string(index + 2) + " (" + column.name + ":" +
                      event_table::elementWord(column.element) + "): " + quoted(begin, end) + " is not a " +
                      event_table::elementWord(column.element) +
                      (column.element == Element::Short    ? " (a whole number from -32768 to 32767)"
                       : column.element == Element::UShort ? " (a whole number from 0 to 65535)"
                       : column.element == Element::UInt32 ? " (a whole number from 0 to 4294967295)"
                       : column.element == Element::UInt64 ? " (a whole number >= 0)"
                                                           : " (a number)"));
}
