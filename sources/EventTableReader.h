#pragma once

#include <string>
#include <vector>

#include "EventSource.h"
#include "EventTable.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "TextFiles.h"

// Reads events from an event table (see EventTable.h), plain or gzip-compressed,
// and sends them like an outside source: one FlowEvent object again and again,
// each column a property backed by a member vector refilled for every event,
// after a set-up pass sent at Start.
class EventTableReader : public PFBase, public EventSource, public FileUser, public ShardableSource {
public:
    explicit EventTableReader(const std::string& name);
    ~EventTableReader() override;

    void Start() override;
    void Stop() override;
    Status SendNextEvent() override;
    std::string FailureMessage() const override { return failure; }
    // Counts the table's events in a pass over its lines that reads only their event numbers.
    long long CountEvents(long long limit, std::string& error) override;
    bool SelectEvents(long long first, long long count, std::string& error) override;
    std::vector<File> FilesInUse() const override {
        if (fileName.empty()) return {};
        return {File{fileName, false, "file"}};
    }

    void setFile(std::string* file);

    // Column names and types as the header gave them, after Start.
    std::size_t columnCount() const { return columns.size(); }

private:
    struct Column {
        std::string name;
        event_table::Element element;
        std::vector<short> shorts;
        std::vector<unsigned short> ushorts;
        std::vector<unsigned int> uint32s;
        std::vector<unsigned long long> uint64s;
        std::vector<float> floats;
        std::vector<double> doubles;
        std::vector<std::string> texts;
        std::size_t textCount;  // texts in use; the rest keep their storage for later events
        bool ended;             // an empty field closed this column for the current event
        void* data();
        void clear();
    };

    bool readHeader();
    Status readEvent();
    bool nextLine(const char*& begin, const char*& end);
    bool parseEventNumber(const char* begin, const char* end, unsigned long long& number,
                          const char*& fields);
    bool parseRow(const char* begin, const char* fields, const char* end);
    std::string fieldCountMessage(const char* begin, const char* end) const;
    const char* parseField(Column& column, std::size_t index, const char* begin, const char* end);
    template <class Number>
    const char* readNumber(Column& column, std::size_t index, std::vector<Number>& values, const char* begin,
                           const char* end);
    bool failField(const Column& column, std::size_t index, const char* begin, const char* end);
    bool fail(const std::string& what);
    bool failAtLine(const std::string& what);
    bool failReading();

    std::string fileName;
    text_files::LineReader reader;
    std::vector<Column> columns;
    std::vector<unsigned long long> eventNumber;  // one element: the number of the event sent
    FlowEvent event;
    bool opened;
    bool pending;  // a line of the next event has been read already
    const char* pendingBegin;
    const char* pendingFields;  // after its event number
    const char* pendingEnd;
    unsigned long long pendingNumber;
    std::size_t eventBytes;  // held by the columns for the current event, bounded
    const char* rowBegin;    // the line being read, for messages
    bool anyEventSent;
    std::string failure;
    std::string scratch;
    long long skipEvents = 0;     // events to read past before the first one sent (a shard's block)
    long long eventsToSend = -1;  // events left to send; -1: every one
};
