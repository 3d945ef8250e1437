/*
 * Turns events into lines of a tab-separated table, one line per row of their vector columns, each
 * line led by the event's number. Start opens the file, the first event to arrive settles the
 * columns and the header, later events add rows, and Stop closes the file. Text gathers in the
 * buffer of the output object and is flushed between events. The first failure is kept and blocks
 * further writing until the next Start clears it.
 */
#include "EventTableWriter.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "EventColumn.h"
#include "PFManager.h"

using event_table::Element;

namespace {
constexpr std::size_t kNumberRoom = 64;  // enough for any number to_chars writes
constexpr const char* kProvenanceComment = "# provenance: ";

// Without a format or precision, to_chars gives the shortest digits that parse back to the same
// value, whatever the locale: the float 0.1 becomes "0.1", not "0.100000001".
template <class Number>
void appendNumber(std::string& out, Number value) {
    char digits[kNumberRoom];
    auto result = std::to_chars(digits, digits + kNumberRoom, value);
    out.append(digits, result.ptr);
}

// The cast is unchecked, so Vector must be the exact type behind the pointer; writeEvent picks it
// from the column's type code.
template <class Vector>
std::size_t sizeOf(const void* data) {
    return static_cast<const Vector*>(data)->size();
}

// A tab would split the name into two header fields and a line break would end the header early.
// The event column's name is taken by the first field of each line.
bool fitsHeader(const std::string& name) {
    return !name.empty() && name.find_first_of("\t\n\r") == std::string::npos &&
           name != event_table::kEventColumn;
}
}  // namespace

EventTableWriter::EventTableWriter(const std::string& name)
    : PFBase(nullptr, "NoName"), started(false), headerWritten(false), eventsWritten(0) {
    SetName(name);
    SetDescription(
        "Writes vector columns of every event it receives as a tab-separated event table that "
        "EventTableReader reads back unchanged; names ending in .gz are compressed");
    AddInput("event", &EventTableWriter::write, PF_EVENT, "events to write");
    AddInput("file", &EventTableWriter::setFile, PF_STRING,
             "event table to write, relative to the output folder (default \"events.tsv\")");
    AddInput("columns", &EventTableWriter::setColumns, PF_VSTRING,
             "columns to write, in this order (default: every vector column, by name)");
    fileName = "events.tsv";
}

// Covers an object destroyed while still running; after an ordinary Stop the flag is down and
// nothing happens.
EventTableWriter::~EventTableWriter() {
    if (started) Stop();
}

void EventTableWriter::setFile(std::string* file) { fileName = *file; }

// Uses the same outputPath call as Start, so the path reported is the path opened.
std::vector<FileUser::File> EventTableWriter::FilesInUse() const {
    if (fileName.empty() || fileName == "-") return {};
    return {File{text_files::outputPath(fileName), true, "file"}};
}
void EventTableWriter::setColumns(std::vector<std::string>* names) { chosen = *names; }

// Later messages are dropped, since they tend to follow from the first one.
void EventTableWriter::fail(const std::string& what) {
    if (failure.empty()) failure = what;
}

void EventTableWriter::Start() {
    failure.clear();
    columns.clear();
    headerWritten = false;
    eventsWritten = 0;
    started = true;
    std::string error;
    if (fileName.empty()) {
        fail("no file given (input \"file\")");
        return;
    }
    if (!out.open(text_files::outputPath(fileName), error)) fail(error);
}

void EventTableWriter::Stop() {
    if (!started) return;
    started = false;
    // A run without events still leaves a table that reads back as empty.
    if (out.isOpen() && !headerWritten && failure.empty()) writeHeader();
    std::string error;
    if (out.isOpen() && !out.close(error)) fail(error);
}

// The first event that arrives, usually the set-up pass, fixes the columns.
bool EventTableWriter::chooseColumns(FlowEvent& event) {
    if (chosen.empty()) {
        for (const auto& entry : event) {
            Element element;
            // The event number already leads each line, so its column is skipped here, as are
            // types a table cannot hold. A column named explicitly gets an error instead.
            if (entry.first == event_table::kEventColumn ||
                !event_table::elementOfType(entry.second.type, element))
                continue;
            if (!fitsHeader(entry.first)) {
                fail("column name \"" + entry.first + "\" cannot stand in a table header");
                return false;
            }
            columns.push_back(Column{entry.first, entry.second.type, element});
        }
    } else {
        for (const std::string& name : chosen) {
            auto it = event.find(name);
            if (it == event.end()) {
                std::string known;
                for (const auto& entry : event) known += (known.empty() ? "" : ", ") + entry.first;
                fail("column \"" + name + "\" is not in the event; its columns: " + known);
                return false;
            }
            Element element;
            if (!event_table::elementOfType(it->second.type, element)) {
                fail("column \"" + name + "\" is a " + pfTypeName(it->second.type) +
                     ", not a vector of short, unsigned short, unsigned int, unsigned long long, float, "
                     "double or string");
                return false;
            }
            if (!fitsHeader(name)) {
                fail("column name \"" + name + "\" cannot stand in a table header");
                return false;
            }
            // Counts over the whole list, so for "a", "b", "a" the error comes at the first "a".
            if (std::count(chosen.begin(), chosen.end(), name) > 1) {
                fail("column \"" + name + "\" is chosen twice");
                return false;
            }
            columns.push_back(Column{name, it->second.type, element});
        }
    }
    // One slot per column, index for index; writeEvent refills them for each event.
    data.assign(columns.size(), nullptr);
    lengths.assign(columns.size(), 0);
    return writeHeader();
}

bool EventTableWriter::writeHeader() {
    std::string& text = out.pending();
    text += event_table::kEventColumn;
    for (const Column& column : columns) {
        text += event_table::kSeparator;
        text += column.name;
        text += ':';
        text += event_table::elementWord(column.element);
    }
    text += '\n';
    // Where the table came from, on a comment line that readers skip (one line: the provenance
    // is JSON, its line breaks escaped).
    const std::vector<char*> provenance = PFManager::GetArgs(kProvenanceKey);
    if (!provenance.empty() && provenance[0] != nullptr && provenance[0][0] != '\0') {
        text += kProvenanceComment;
        text += provenance[0];
        text += '\n';
    }
    // Keeps later events from choosing columns again and Stop from adding a second header.
    headerWritten = true;
    return true;
}

void EventTableWriter::write(FlowEvent* event) {
    if (event == nullptr || !failure.empty() || !out.isOpen()) return;
    // Must come before the set-up check: a set-up pass may fix the columns, but it adds no rows
    // and does not advance the count.
    if (!headerWritten && !chooseColumns(*event)) return;
    if (event->setupPass) return;

    // The source's own number when it gives one, else the count of events received.
    unsigned long long number = eventsWritten + 1;
    const EventColumn<unsigned long long> numbers =
        readColumn<unsigned long long>(*event, event_table::kEventColumn, PF_VULONG);
    if (numbers && !numbers.data->empty()) number = numbers.data->front();
    writeEvent(*event, number);
    ++eventsWritten;
    std::string error;
    if (!out.flushIfFull(error)) fail(error);
}

// Works in two passes: the first collects pointers and lengths and checks types, the second
// writes. A type change therefore stops the event before any of its lines reach the buffer.
void EventTableWriter::writeEvent(FlowEvent& event, unsigned long long number) {
    std::size_t rows = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
        // Reset first, because the early continue below would otherwise leave the previous event's
        // pointer and length in place.
        data[c] = nullptr;
        lengths[c] = 0;
        auto it = event.find(columns[c].name);
        // A column missing from this event is written as one without entries.
        if (it == event.end() || it->second.data == nullptr) continue;
        // The casts below and in appendValue rely on the type fixed with the header, so a column
        // that changes type must not get past here.
        if (it->second.type != columns[c].type) {
            fail("column \"" + columns[c].name + "\" changed from " + pfTypeName(columns[c].type) + " to " +
                 pfTypeName(it->second.type) + " in event " + std::to_string(number));
            return;
        }
        data[c] = it->second.data;
        switch (columns[c].type) {
            case PF_VSHORT: lengths[c] = sizeOf<std::vector<short>>(data[c]); break;
            case PF_VUSHORT: lengths[c] = sizeOf<std::vector<unsigned short>>(data[c]); break;
            case PF_VUINT: lengths[c] = sizeOf<std::vector<unsigned int>>(data[c]); break;
            case PF_VULONG: lengths[c] = sizeOf<std::vector<unsigned long long>>(data[c]); break;
            case PF_VFLOAT: lengths[c] = sizeOf<std::vector<float>>(data[c]); break;
            case PF_VDOUBLE: lengths[c] = sizeOf<std::vector<double>>(data[c]); break;
            case PF_VSTRING: lengths[c] = sizeOf<std::vector<std::string>>(data[c]); break;
            default: break;
        }
        rows = std::max(rows, lengths[c]);
    }

    std::string& text = out.pending();
    // An event without entries still gets a line holding just its number, so it is not lost from
    // the table.
    if (rows == 0) {
        appendNumber(text, number);
        text += '\n';
        return;
    }
    for (std::size_t row = 0; row < rows; ++row) {
        appendNumber(text, number);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            text += event_table::kSeparator;
            // Shorter columns leave their field empty but keep the separator, so fields stay
            // aligned. With event 7 and columns of lengths 3 and 1, three lines start with 7, and
            // the second column is filled only on the first.
            if (row < lengths[c]) appendValue(columns[c], data[c], row);
        }
        text += '\n';
    }
}

// Expects row to be below the column's length and values to match its type; neither is checked
// here.
void EventTableWriter::appendValue(const Column& column, const void* values, std::size_t row) {
    std::string& text = out.pending();
    switch (column.type) {
        case PF_VSHORT: appendNumber(text, (*static_cast<const std::vector<short>*>(values))[row]); break;
        case PF_VUSHORT:
            appendNumber(text, (*static_cast<const std::vector<unsigned short>*>(values))[row]);
            break;
        case PF_VUINT:
            appendNumber(text, (*static_cast<const std::vector<unsigned int>*>(values))[row]);
            break;
        case PF_VULONG:
            appendNumber(text, (*static_cast<const std::vector<unsigned long long>*>(values))[row]);
            break;
        case PF_VFLOAT: appendNumber(text, (*static_cast<const std::vector<float>*>(values))[row]); break;
        case PF_VDOUBLE: appendNumber(text, (*static_cast<const std::vector<double>*>(values))[row]); break;
        case PF_VSTRING: {
            const std::string& value = (*static_cast<const std::vector<std::string>*>(values))[row];
            // Text is the one element type that could itself contain a tab or line break, so it is
            // not appended raw as numbers are.
            event_table::appendEscaped(text, value.data(), value.size());
            break;
        }
        default: break;
    }
}
