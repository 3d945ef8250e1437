#pragma once

// Hdf5Writer: the vector columns of every event it receives, as an HDF5 file that h5py, pandas
// and python/zephor_h5 read. The layout, for a run of N events:
//
//   /event                  uint64[N]   the event's number: its "event" column, else 1, 2, ...
//   /columns/NAME/values    every entry of column NAME, event after event, of the column's
//                           element type: int16, uint16, uint32, uint64, float32, float64, or
//                           variable-length UTF-8 string
//   /columns/NAME/offsets   uint64[N + 1]: event i holds values[offsets[i]:offsets[i + 1]]
//   attributes of /         "chain" (the chain file's text) and "version" (the program's),
//                           when the host gives them; "run_number" when the events carry one
//                           (and "run_numbers", every one in order, when they carry several)
//
// A column that first appears in a later event holds no entries for the events before it.
// Datasets are chunked, of unlimited length and compressed; values gather in memory one chunk
// per dataset at a time. The file is written under a temporary name and takes its own name
// when the run ends and everything was written, also when the run was interrupted, never when
// the run failed (see PendingFile.h).

#include <memory>
#include <string>
#include <vector>

#include "EventSource.h"
#include "FlowEvent.h"
#include "Hdf5File.h"
#include "PFBase.h"
#include "PendingFile.h"

class Hdf5Writer : public PFBase, public FallibleStage, public SettingRefusals, public FileUser {
public:
    static constexpr const char* kDefaultFile = "events.h5";
    static constexpr int kDefaultCompression = 4;

    explicit Hdf5Writer(const std::string& name);
    ~Hdf5Writer() override;

    void Start() override;
    void Stop() override;
    std::string StageFailure() const override { return failure; }
    std::vector<File> FilesInUse() const override;

    void write(FlowEvent* event);
    void setFile(std::string* file);
    void setColumns(std::vector<std::string>* names);
    void setCompression(int* level);

private:
    struct Column {
        std::string name;
        pf_type type;
        hdf5_file::Id group;
        hdf5_file::AppendedDataset values;
        hdf5_file::AppendedDataset offsets;
        // The column's entry in the bound event object, or null. Map entries stay in place while
        // others come and go, and a changed type or vector shows here without a look-up.
        const FlowProperty* property = nullptr;
    };

    bool openFile();
    void bind(FlowEvent& event);
    bool addColumn(const std::string& name, pf_type type);
    bool appendEvent();
    bool appendColumn(Column& column);
    void noteRunNumber();
    bool finishFile();
    void fail(const std::string& what);

    std::string fileName = kDefaultFile;
    std::vector<std::string> chosen;  // empty: every vector column
    int compression = kDefaultCompression;

    PendingFile pending;  // the file under its temporary name
    std::unique_ptr<hdf5_file::ChunkDeflater> deflater;
    hdf5_file::Id file;
    hdf5_file::Id columnsGroup;
    hdf5_file::AppendedDataset numbers;
    std::vector<Column> columns;
    FlowEvent* boundEvent = nullptr;
    std::size_t boundProperties = 0;  // properties of the bound event: a change means columns came or went
    const std::vector<unsigned long long>* eventNumbers = nullptr;
    const int* runNumber = nullptr;
    std::vector<int> runNumbers;  // every distinct run number the events carried, in order
    unsigned long long eventsWritten = 0;
    bool started = false;
    std::string failure;
};
