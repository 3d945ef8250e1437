#pragma once

#include <string>
#include <vector>

#include "EventSource.h"
#include "EventTable.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "TextFiles.h"

// Writes chosen vector columns of every event it receives as an event table
// (see EventTable.h), so that any stage of a chain can be saved and read back.
// Numbers are written in their shortest form that reads back to the same value.
class EventTableWriter : public PFBase, public FallibleStage, public FileUser {
public:
    explicit EventTableWriter(const std::string& name);
    ~EventTableWriter() override;

    void Start() override;
    void Stop() override;
    std::string StageFailure() const override { return failure; }
    std::vector<File> FilesInUse() const override;

    void write(FlowEvent* event);
    void setFile(std::string* file);
    void setColumns(std::vector<std::string>* names);

private:
    struct Column {
        std::string name;
        pf_type type;
        event_table::Element element;
    };

    bool chooseColumns(FlowEvent& event);
    bool writeHeader();
    void writeEvent(FlowEvent& event, unsigned long long number);
    void appendValue(const Column& column, const void* data, std::size_t row);
    void fail(const std::string& what);

    std::string fileName;
    std::vector<std::string> chosen;  // empty: every vector column
    std::vector<Column> columns;
    std::vector<const void*> data;  // per column, the vector of the current event or null
    std::vector<std::size_t> lengths;
    text_files::TextWriter out;
    bool started;
    bool headerWritten;
    unsigned long long eventsWritten;
    std::string failure;
};
