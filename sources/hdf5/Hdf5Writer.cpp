/*
 * Copies the vector columns of each incoming event into an HDF5 file, growing one values and one
 * offsets dataset per column. Start opens the file under a temporary name; write binds to the
 * event object when needed, then appends the event's number, its entries and the new end offsets;
 * Stop closes the datasets and lets the file take its own name. The steps share one failure text:
 * once it is set during a run, write ignores further events and Stop drops the file. The bound
 * pointers reach into the event object, so they hold only until the next binding.
 */
#include "Hdf5Writer.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "PFManager.h"
#include "TextFiles.h"

using hdf5_file::Element;

namespace {
constexpr const char* kEventColumn = "event";             // the number of the event, not a column
constexpr const char* kRunNumberProperty = "run_number";  // int, attached by raw-file readers
constexpr int kMaxCompression = 9;                        // deflate's levels: 0 (none) to 9
// The file is sent on to the disk every so many events (see PendingFile::PushWritten): about
// every megabyte of the main job's columns.
constexpr unsigned long long kEventsBetweenPushes = 2048;

// Doubles as the test for "is a vector column": other types give false and leave element
// untouched. A type added here also needs its case in appendColumn, or its entries would be
// skipped without an error.
bool elementOfType(pf_type type, Element& element) {
    switch (type) {
        case PF_VSHORT: element = Element::Int16; return true;
        case PF_VUSHORT: element = Element::UInt16; return true;
        case PF_VUINT: element = Element::UInt32; return true;
        case PF_VULONG: element = Element::UInt64; return true;
        case PF_VFLOAT: element = Element::Float32; return true;
        case PF_VDOUBLE: element = Element::Float64; return true;
        case PF_VSTRING: element = Element::Text; return true;
        default: return false;
    }
}

// A name HDF5 would read as a path, or not at all, cannot name a column's group.
bool fitsGroupName(const std::string& name) {
    return !name.empty() && name != "." && name.find('/') == std::string::npos;
}

std::string firstArgument(const char* key) {
    const std::vector<char*> args = PFManager::GetArgs(key);
    return args.empty() || args[0] == nullptr ? std::string() : std::string(args[0]);
}

// The cast is unchecked, so the caller must have compared the property's type first, as
// appendColumn does.
template <class Vector>
const Vector& vectorAt(const void* data) {
    return *static_cast<const Vector*>(data);
}
}  // namespace

Hdf5Writer::Hdf5Writer(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    SetDescription(
        "Writes vector columns of every event it receives to an HDF5 file: /event holds the event "
        "numbers, /columns/NAME/values every entry of a column and /columns/NAME/offsets where "
        "each event's entries begin (one more than events); h5py and python/zephor_h5 read it");
    AddInput("event", &Hdf5Writer::write, PF_EVENT, "events to write");
    AddInput("file", &Hdf5Writer::setFile, PF_STRING,
             "HDF5 file to write, relative to the output folder (default \"events.h5\")");
    AddInput("columns", &Hdf5Writer::setColumns, PF_VSTRING,
             "columns to write (default: every vector column; a column may appear in a later event)");
    AddInput("compression", &Hdf5Writer::setCompression, PF_INT,
             "deflate level from 0 (none) to 9 (default 4)");
    hdf5_file::silenceErrorPrinting();
}

// A run that was not stopped is finished here, so its file still takes its name if nothing failed.
Hdf5Writer::~Hdf5Writer() {
    if (started) Stop();
}

void Hdf5Writer::setFile(std::string* name) { fileName = *name; }

// The list is checked in full before it is stored, so a refused one leaves the earlier choice in
// place. An empty list passes and means every vector column.
void Hdf5Writer::setColumns(std::vector<std::string>* names) {
    for (const std::string& name : *names) {
        if (!fitsGroupName(name))
            return RefuseSetting(
                "names of columns that can name an HDF5 group (not empty, not \".\", no '/')");
        if (std::count(names->begin(), names->end(), name) > 1)
            return RefuseSetting("names of columns, each once");
    }
    chosen = *names;
}

void Hdf5Writer::setCompression(int* level) {
    if (*level < 0 || *level > kMaxCompression)
        return RefuseSetting("a deflate level from 0 (none) to " + std::to_string(kMaxCompression));
    // Read when openFile builds the deflater, so a change during a run takes effect at the next
    // Start.
    compression = *level;
}

std::vector<FileUser::File> Hdf5Writer::FilesInUse() const {
    if (fileName.empty()) return {};
    return {File{text_files::outputPath(fileName), true, "file"}};
}

// Keeps the first failure only, since later ones are often its consequences. A non-empty text also
// stops write and, if set before Stop, keeps the file from taking its name.
void Hdf5Writer::fail(const std::string& what) {
    if (failure.empty()) failure = what;
}

// Clears what a former run left, finishing that run first if it is still open. The columns are
// emptied, so boundEvent must be null as well: the same event object could come again, and without
// a new binding its columns would not be created in the new file.
void Hdf5Writer::Start() {
    if (started) Stop();
    failure.clear();
    columns.clear();
    runNumbers.clear();
    boundEvent = nullptr;
    eventNumbers = nullptr;
    eventsWritten = 0;
    started = true;
    if (fileName.empty()) return fail("no file given (input \"file\")");
    openFile();
}

bool Hdf5Writer::openFile() {
    const std::string finalPath = text_files::outputPath(fileName);
    std::error_code ec;
    // A file cannot be renamed onto a folder, so this shows at the start instead of after the
    // whole run.
    if (std::filesystem::is_directory(finalPath, ec)) {
        fail("cannot write " + finalPath + ": it is a folder");
        return false;
    }
    std::string error;
    if (!pending.Begin(finalPath, error)) {
        fail(error);
        return false;
    }
    file = hdf5_file::Id(H5Fcreate(pending.WritePath().c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    if (!file.valid()) {
        fail("cannot write " + pending.WritePath() + ": " + hdf5_file::lastError());
        // Stop returns early when there is no valid file, so the temporary file has to be
        // discarded here.
        pending.Discard();
        return false;
    }
    columnsGroup = hdf5_file::Id(H5Gcreate2(file.get(), "columns", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    bool ok = columnsGroup.valid();
    if (!ok) error = "cannot create group /columns: " + hdf5_file::lastError();
    deflater = std::make_unique<hdf5_file::ChunkDeflater>(compression);
    // From here on ok guards each step, so error keeps the text of the first one that failed. The
    // file stays open after such a failure; Stop closes it and drops it.
    ok = ok && numbers.create(file.get(), kEventColumn, Element::UInt64, *deflater, error);
    // Outside the host (a test, a program of its own) the chain and version may be unknown.
    const std::string chain = firstArgument(kChainTextKey);
    const std::string version = firstArgument(kProgramVersionKey);
    if (ok && !chain.empty()) ok = hdf5_file::writeTextAttribute(file.get(), "chain", chain, error);
    if (ok && !version.empty()) ok = hdf5_file::writeTextAttribute(file.get(), "version", version, error);
    // The run's provenance (program, chain, overrides, seeds, conditions), one JSON text.
    const std::string provenance = firstArgument(kProvenanceKey);
    if (ok && !provenance.empty())
        ok = hdf5_file::writeTextAttribute(file.get(), "provenance", provenance, error);
    if (!ok) fail(pending.WritePath() + ": " + error);
    return ok;
}

// Expects a type that elementOfType accepts, which bind has tested, and a name not yet among the
// columns. The column joins the list only once its group and both datasets exist.
bool Hdf5Writer::addColumn(const std::string& name, pf_type type) {
    Element element;
    elementOfType(type, element);
    Column column;
    column.name = name;
    column.type = type;
    std::string error;
    column.group =
        hdf5_file::Id(H5Gcreate2(columnsGroup.get(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    bool ok = column.group.valid();
    if (!ok) error = hdf5_file::lastError();
    // Offsets must number one more than the events. A column first seen at event 4 (eventsWritten
    // 3) starts with 0, 0, 0, 0; if that event brings 2 entries, appendColumn adds 2, giving five
    // offsets for four events.
    ok = ok && column.values.create(column.group.get(), "values", element, *deflater, error) &&
         column.offsets.create(column.group.get(), "offsets", Element::UInt64, *deflater, error) &&
         column.offsets.appendRepeated(0, eventsWritten + 1, error);  // earlier events: no entries
    if (!ok) {
        fail("column \"" + name + "\": " + error);
        return false;
    }
    columns.push_back(std::move(column));
    return true;
}

// Binds every column to the vectors of this event object. Columns not seen before join the
// file here; in the default choice every vector column does.
void Hdf5Writer::bind(FlowEvent& event) {
    boundEvent = &event;
    boundProperties = event.size();
    eventNumbers = nullptr;
    // The type is checked before the cast; a missing, null or differently typed property leaves
    // the pointer null, and appendEvent then counts for itself. Only the vector's address is kept,
    // so new contents in later events are seen without binding again.
    auto number = event.find(kEventColumn);
    if (number != event.end() && number->second.type == PF_VULONG && number->second.data != nullptr)
        eventNumbers = static_cast<const std::vector<unsigned long long>*>(number->second.data);
    runNumber = nullptr;
    auto run = event.find(kRunNumberProperty);
    if (run != event.end() && run->second.type == PF_INT && run->second.data != nullptr)
        runNumber = static_cast<const int*>(run->second.data);

    // Keeps a second binding from creating a column's group twice. The type of a known column is
    // not compared here; appendColumn does that for each event.
    auto known = [&](const std::string& name) {
        return std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; });
    };
    Element element;
    if (chosen.empty()) {
        for (const auto& [name, property] : event) {
            // In the default choice, properties that are no vector columns are passed over,
            // whereas a chosen column of such a type fails the run below.
            if (name == kEventColumn || !elementOfType(property.type, element) || known(name)) continue;
            if (!fitsGroupName(name))
                return fail("column name \"" + name +
                            "\" cannot name an HDF5 group (it holds '/'); choose columns with input "
                            "\"columns\"");
            if (!addColumn(name, property.type)) return;
        }
    } else {
        for (const std::string& name : chosen) {
            auto it = event.find(name);
            if (it == event.end() || known(name)) continue;  // a chosen column may come later
            if (!elementOfType(it->second.type, element))
                return fail("column \"" + name + "\" is a " + pfTypeName(it->second.type) +
                            ", not a vector of short, unsigned short, unsigned int, unsigned long long, "
                            "float, double or string");
            if (!addColumn(name, it->second.type)) return;
        }
    }
    // Older columns are looked up again too, because their pointers may belong to a former event
    // object. A column this event lacks gets null and so holds no entries for it.
    for (Column& column : columns) {
        auto it = event.find(column.name);
        column.property = it == event.end() ? nullptr : &it->second;
    }
}

void Hdf5Writer::write(FlowEvent* event) {
    if (event == nullptr || !failure.empty() || !file.valid()) return;
    // Columns are bound again for a new event object, a set-up pass, or when properties came or went.
    if (event != boundEvent || event->setupPass || event->size() != boundProperties) bind(*event);
    // bind may just have failed, so the failure is tested again. A set-up pass creates the columns
    // it finds but writes no event and does not count as one.
    if (!failure.empty() || event->setupPass) return;
    if (!appendEvent()) return;
    noteRunNumber();
    ++eventsWritten;
    if (eventsWritten % kEventsBetweenPushes == 0) pending.PushWritten();
}

// Appends to /event and to each column in turn. An error halfway leaves the datasets of unequal
// length, which is why write stops at the first failure and Stop does not keep the file.
bool Hdf5Writer::appendEvent() {
    // Without an "event" vector, or with an empty one, events are numbered from 1 in the order
    // written. Of a longer vector only the first number counts.
    unsigned long long number = eventsWritten + 1;
    if (eventNumbers != nullptr && !eventNumbers->empty()) number = eventNumbers->front();
    std::string error;
    if (!numbers.append(&number, 1, error)) {
        fail("/event: " + error);
        return false;
    }
    for (Column& column : columns)
        if (!appendColumn(column)) return false;
    return true;
}

bool Hdf5Writer::appendColumn(Column& column) {
    const void* data = column.property != nullptr ? column.property->data : nullptr;
    // The values dataset was created for one element type, and the switch below casts by
    // column.type, so a changed type would read the vector as something it is not.
    if (data != nullptr && column.property->type != column.type) {
        fail("column \"" + column.name + "\" changed from " + pfTypeName(column.type) + " to " +
             pfTypeName(column.property->type) + " after event " + std::to_string(eventsWritten));
        return false;
    }
    std::string error;
    bool ok = true;
    if (data != nullptr) {
        switch (column.type) {
            case PF_VSHORT: {
                const auto& v = vectorAt<std::vector<short>>(data);
                ok = column.values.append(v.data(), v.size(), error);
                break;
            }
            case PF_VUSHORT: {
                const auto& v = vectorAt<std::vector<unsigned short>>(data);
                ok = column.values.append(v.data(), v.size(), error);
                break;
            }
            case PF_VUINT: {
                const auto& v = vectorAt<std::vector<unsigned int>>(data);
                ok = column.values.append(v.data(), v.size(), error);
                break;
            }
            case PF_VULONG: {
                const auto& v = vectorAt<std::vector<unsigned long long>>(data);
                ok = column.values.append(v.data(), v.size(), error);
                break;
            }
            case PF_VFLOAT: {
                const auto& v = vectorAt<std::vector<float>>(data);
                ok = column.values.append(v.data(), v.size(), error);
                break;
            }
            case PF_VDOUBLE: {
                const auto& v = vectorAt<std::vector<double>>(data);
                ok = column.values.append(v.data(), v.size(), error);
                break;
            }
            case PF_VSTRING: {
                const auto& v = vectorAt<std::vector<std::string>>(data);
                ok = column.values.appendTexts(v.data(), v.size(), error);
                break;
            }
            default: break;
        }
    }
    // The running total is the end of this event and the start of the next. With 5 values stored,
    // an event of 3 entries appends 8 and owns [5:8]; an event without data appends 5 again and
    // owns [5:5].
    const unsigned long long end = column.values.size();
    ok = ok && column.offsets.append(&end, 1, error);
    if (!ok)
        fail("column \"" + column.name + "\", event " + std::to_string(eventsWritten + 1) + ": " + error);
    return ok;
}

// Called only for events that were appended. Runs 7, 7, 8, 7 are kept as 7, 8, in order of first
// appearance.
void Hdf5Writer::noteRunNumber() {
    if (runNumber == nullptr) return;
    const int run = *runNumber;
    if (std::find(runNumbers.begin(), runNumbers.end(), run) == runNumbers.end()) runNumbers.push_back(run);
}

// Closes the datasets first, then writes the run numbers, then closes the file. The first error
// ends the chain, but the file itself is closed in either case.
bool Hdf5Writer::finishFile() {
    std::string error;
    bool ok = numbers.close(error);
    for (Column& column : columns) {
        if (!ok) break;
        ok = column.values.close(error) && column.offsets.close(error);
        if (!ok) error = "column \"" + column.name + "\": " + error;
        column.group.close();
    }
    // Runs 7 and 8 give run_number 7 and run_numbers 7, 8; a file of a single run has run_number
    // alone.
    if (ok && !runNumbers.empty())
        ok = hdf5_file::writeIntAttribute(file.get(), "run_number", {runNumbers.front()}, true, error);
    if (ok && runNumbers.size() > 1)
        ok = hdf5_file::writeIntAttribute(file.get(), "run_numbers", runNumbers, false, error);
    // HDF5 keeps a file open while an object in it is open, so the groups are closed before
    // H5Fclose.
    columnsGroup.close();
    if (ok && !chosen.empty()) {
        // A chosen column that no event carried has no type to store it with.
        std::string missing;
        for (const std::string& name : chosen) {
            const bool seen =
                std::any_of(columns.begin(), columns.end(), [&](const Column& c) { return c.name == name; });
            if (!seen) missing += (missing.empty() ? "\"" : ", \"") + name + "\"";
        }
        // Sets the failure but leaves ok true: the stage reports the missing columns, while Stop
        // still lets the complete rest take the file's name.
        if (!missing.empty())
            fail("no event carried the chosen column " + missing + "; the file holds the others");
    }
    // Closed by hand: H5Fclose tells whether the file's last blocks reached the disk.
    if (H5Fclose(file.release()) < 0 && ok) {
        error = "cannot close: " + hdf5_file::lastError();
        ok = false;
    }
    if (!ok) fail(pending.WritePath() + ": " + error);
    return ok;
}

void Hdf5Writer::Stop() {
    if (!started) return;
    // Cleared first, so that a second Stop, or the destructor after it, does nothing.
    started = false;
    boundEvent = nullptr;
    if (!file.valid()) return;
    // A run that already failed skips finishFile. Its handles are then still open, and the block
    // below closes them, the objects before the file.
    const bool written = failure.empty() && finishFile();
    if (!written && file.valid()) {
        columns.clear();
        columnsGroup.close();
        numbers = hdf5_file::AppendedDataset();
        file.close();
    }
    // Nothing half-written, and nothing of a failed run, takes the file's name; an older file of
    // that name then stays as it was.
    std::string error;
    pending.Finish(written, error);
    // The file may be written in full and still not get its name; that counts as a failure of the
    // run too.
    if (!error.empty()) fail(error);
    columns.clear();
}
