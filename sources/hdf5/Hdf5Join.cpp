/*
 * Joins the HDF5 files of several shards into one, with the events in the order of the files
 * given. joinHdf5Files opens the files and join appends, shard by shard, the event numbers and
 * each column's values and offsets, shifting the offsets by the values already there and adding
 * entries for events without that column. When the files are scratch, the first is renamed to the
 * path being written and continued in place, which saves copying it. The output is kept only if
 * every step succeeds.
 */
#include "Hdf5Join.h"

#include <algorithm>
#include <map>
#include <memory>

#include "Hdf5File.h"
#include "PendingFile.h"

namespace {

using hdf5_file::Element;
using hdf5_file::Id;

// This is 1048576 values, or 8 MiB for eight-byte numbers, so the read buffer for numbers stays
// bounded however long a column is.
constexpr hsize_t kBlockValues = 1 << 20;  // values read at a time
constexpr const char* kEventDataset = "event";

// Element type of a dataset as the writer stores it; false for any other.
bool elementOf(hid_t dataset, Element& element) {
    // Judges by class, size and sign alone. Byte order need not match, because H5Dread converts to
    // the machine's own type.
    const Id type(H5Dget_type(dataset));
    if (!type.valid()) return false;
    const std::size_t size = H5Tget_size(type.get());
    switch (H5Tget_class(type.get())) {
        case H5T_STRING: element = Element::Text; return true;
        case H5T_FLOAT:
            if (size != 4 && size != 8) return false;
            element = size == 4 ? Element::Float32 : Element::Float64;
            return true;
        case H5T_INTEGER: {
            // Only the integer kinds that Element lists are accepted; a signed four-byte integer,
            // for example, is refused.
            const bool isSigned = H5Tget_sign(type.get()) == H5T_SGN_2;
            if (isSigned && size == 2)
                element = Element::Int16;
            else if (!isSigned && size == 2)
                element = Element::UInt16;
            else if (!isSigned && size == 4)
                element = Element::UInt32;
            else if (!isSigned && size == 8)
                element = Element::UInt64;
            else
                return false;
            return true;
        }
        default: return false;
    }
}

hsize_t lengthOf(hid_t dataset) {
    const Id space(H5Dget_space(dataset));
    hsize_t length = 0;
    // Anything but a one-dimensional dataset counts as length 0. For offsets, join's length test
    // then rejects the column, as it asks for at least 1.
    if (!space.valid() || H5Sget_simple_extent_ndims(space.get()) != 1) return 0;
    H5Sget_simple_extent_dims(space.get(), &length, nullptr);
    return length;
}

// Reads values [first, first + count) of a one-dimensional dataset; texts into texts.
bool readBlock(hid_t dataset, Element element, hsize_t first, hsize_t count,
               std::vector<unsigned char>& bytes, std::vector<std::string>& texts, std::string& error) {
    // The selection picks the block within the file, while the memory space is just count long, so
    // the values land at the start of the buffer. The caller keeps first + count within the
    // dataset.
    const Id fileSpace(H5Dget_space(dataset));
    const Id memorySpace(H5Screate_simple(1, &count, nullptr));
    if (!fileSpace.valid() || !memorySpace.valid() ||
        H5Sselect_hyperslab(fileSpace.get(), H5S_SELECT_SET, &first, nullptr, &count, nullptr) < 0) {
        error = hdf5_file::lastError();
        return false;
    }
    if (element != Element::Text) {
        // Only grown: the bytes beyond the block are not read.
        const std::size_t size = static_cast<std::size_t>(count) * hdf5_file::elementBytes(element);
        if (bytes.size() < size) bytes.resize(size);
        if (H5Dread(dataset, hdf5_file::fileTypeOf(element), memorySpace.get(), fileSpace.get(), H5P_DEFAULT,
                    bytes.data()) < 0) {
            error = hdf5_file::lastError();
            return false;
        }
        return true;
    }
    const Id type(H5Tcopy(H5T_C_S1));
    H5Tset_size(type.get(), H5T_VARIABLE);
    H5Tset_cset(type.get(), H5T_CSET_UTF8);
    // HDF5 allocates each string and stores its address here. The strings are copied into texts
    // before H5Dvlen_reclaim frees them.
    std::vector<char*> pointers(static_cast<std::size_t>(count), nullptr);
    if (H5Dread(dataset, type.get(), memorySpace.get(), fileSpace.get(), H5P_DEFAULT, pointers.data()) < 0) {
        error = hdf5_file::lastError();
        return false;
    }
    texts.clear();
    for (char* p : pointers) texts.emplace_back(p != nullptr ? p : "");
    H5Dvlen_reclaim(type.get(), memorySpace.get(), H5P_DEFAULT, pointers.data());
    return true;
}

// Appends every value of dataset to out, each offset increased by shift.
// Blocks read from the shards' files, kept for the whole join: made afresh for every column, the
// buffer would be cleared to zeros each time, a tenth of the joining's time.
struct ReadBuffers {
    std::vector<unsigned char> bytes;
    std::vector<std::string> texts;
    PendingFile* joined = nullptr;  // sent on to the disk as it grows
};

// Appends the values from index first to the end of dataset, block by block, adding shift to each.
// Passing first = 1 leaves out the leading 0 of a shard's offsets; if first is at or past the end,
// nothing is appended.
bool copyValues(hid_t dataset, Element element, hsize_t first, hdf5_file::AppendedDataset& out,
                unsigned long long shift, ReadBuffers& buffers, std::string& error) {
    const hsize_t length = lengthOf(dataset);
    std::vector<unsigned char>& bytes = buffers.bytes;
    std::vector<std::string>& texts = buffers.texts;
    for (hsize_t at = first; at < length; at += kBlockValues) {
        const hsize_t count = std::min(kBlockValues, length - at);
        if (!readBlock(dataset, element, at, count, bytes, texts, error)) return false;
        if (element == Element::Text) {
            if (!out.appendTexts(texts.data(), texts.size(), error)) return false;
            continue;
        }
        // The buffer is treated as eight-byte integers here, so only offsets may come with a
        // shift; event numbers and column values are passed with 0.
        if (shift != 0) {
            auto* values = reinterpret_cast<unsigned long long*>(bytes.data());
            for (hsize_t i = 0; i < count; ++i) values[i] += shift;
        }
        if (!out.append(bytes.data(), static_cast<std::size_t>(count), error)) return false;
        if (buffers.joined != nullptr) buffers.joined->PushWritten();
    }
    return true;
}

int deflateLevelOf(hid_t dataset) {
    const Id creation(H5Dget_create_plist(dataset));
    unsigned flags = 0;
    // Room for one filter parameter, which for deflate is its level.
    std::size_t values = 1;
    unsigned level = 0;
    // The lookup fails when the dataset has no deflate filter, and the level is then 0, meaning no
    // compression.
    if (!creation.valid() || H5Pget_filter_by_id2(creation.get(), H5Z_FILTER_DEFLATE, &flags, &values, &level,
                                                  0, nullptr, nullptr) < 0)
        return 0;
    return static_cast<int>(level);
}

bool readTextAttribute(hid_t file, const char* name, std::string& text) {
    if (H5Aexists(file, name) <= 0) return false;
    const Id attribute(H5Aopen(file, name, H5P_DEFAULT));
    const Id type(H5Aget_type(attribute.get()));
    if (!attribute.valid() || !type.valid()) return false;
    const Id memory(H5Tcopy(H5T_C_S1));
    H5Tset_size(memory.get(), H5T_VARIABLE);
    H5Tset_cset(memory.get(), H5T_CSET_UTF8);
    // Variable-length and fixed-length strings are read differently: for the first HDF5 allocates
    // the characters and returns a pointer, for the second it fills a buffer of the stored size.
    if (H5Tis_variable_str(type.get()) > 0) {
        char* value = nullptr;
        if (H5Aread(attribute.get(), memory.get(), &value) < 0) return false;
        text = value != nullptr ? value : "";
        // HDF5 allocated the string, so HDF5's own function has to free it.
        H5free_memory(value);
        return true;
    }
    std::string fixed(H5Tget_size(type.get()), '\0');
    if (H5Aread(attribute.get(), type.get(), fixed.data()) < 0) return false;
    // Going through c_str drops the NUL padding after a text shorter than its fixed size.
    text = fixed.c_str();
    return true;
}

void readRunNumbers(hid_t file, std::vector<int>& runs) {
    // A file that is itself a join of several runs has both attributes, and run_number then holds
    // just the first run, so the list is preferred.
    const char* name = H5Aexists(file, "run_numbers") > 0 ? "run_numbers" : "run_number";
    if (H5Aexists(file, name) <= 0) return;
    const Id attribute(H5Aopen(file, name, H5P_DEFAULT));
    const Id space(H5Aget_space(attribute.get()));
    const hssize_t count = H5Sget_simple_extent_npoints(space.get());
    if (count <= 0) return;
    std::vector<int> values(static_cast<std::size_t>(count));
    if (H5Aread(attribute.get(), H5T_NATIVE_INT, values.data()) < 0) return;
    // Each run is kept once, in the order first met: shards with runs 7, 8 and 7 give 7, 8.
    for (int run : values)
        if (std::find(runs.begin(), runs.end(), run) == runs.end()) runs.push_back(run);
}

struct Shard {
    // The path as the caller gave it, used in messages even after the first file was renamed.
    std::string path;
    Id file;
    hsize_t events = 0;
};

// One column of the joined file, held open through the whole join so that each shard can append to
// it. The group identifier is kept along with its two datasets.
struct OutColumn {
    Element element;
    Id group;
    hdf5_file::AppendedDataset values;
    hdf5_file::AppendedDataset offsets;
};

// Names of the columns in a shard's file.
std::vector<std::string> columnsOf(hid_t file) {
    std::vector<std::string> names;
    // Goes through the links in order of name; returning 0 from the callback continues to the next
    // one.
    H5Literate(
        file, H5_INDEX_NAME, H5_ITER_INC, nullptr,
        [](hid_t, const char* name, const H5L_info_t*, void* data) -> herr_t {
            static_cast<std::vector<std::string>*>(data)->push_back(name);
            return 0;
        },
        &names);
    return names;
}

// With continued, the first shard's file is the joined one, open for writing: its values stay
// where they are and the other shards' are appended to them.
bool join(std::vector<Shard>& shards, PendingFile& pending, bool continued, std::string& error) {
    const std::string& writePath = pending.WritePath();
    const Id firstEvents(H5Dopen2(shards[0].file.get(), kEventDataset, H5P_DEFAULT));
    if (!firstEvents.valid()) {
        error = shards[0].path + ": no dataset /event";
        return false;
    }
    // The level of the first shard's event dataset is used for all newly made datasets. The
    // deflater is declared before the datasets, which keep a pointer to it, so it is destroyed
    // after them.
    hdf5_file::ChunkDeflater deflater(deflateLevelOf(firstEvents.get()));
    Id created(continued ? H5I_INVALID_HID
                         : H5Fcreate(writePath.c_str(), H5F_ACC_TRUNC, H5P_DEFAULT, H5P_DEFAULT));
    // When continuing, out is the first shard's own identifier, so that shard is read and written
    // through one open file.
    Id& out = continued ? shards[0].file : created;
    if (!out.valid()) {
        error = "cannot write " + writePath + ": " + hdf5_file::lastError();
        return false;
    }
    Id columnsGroup(continued ? H5Gopen2(out.get(), "columns", H5P_DEFAULT)
                              : H5Gcreate2(out.get(), "columns", H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT));
    hdf5_file::AppendedDataset numbers;
    // The event dataset is handled like a column's values: opened at its end when continuing,
    // otherwise created empty.
    if (!columnsGroup.valid() ||
        !(continued ? numbers.open(out.get(), kEventDataset, Element::UInt64, deflater, error)
                    : numbers.create(out.get(), kEventDataset, Element::UInt64, deflater, error))) {
        error = writePath + ": " + (error.empty() ? hdf5_file::lastError() : error);
        return false;
    }
    // The run's own attributes, the same in every shard, written once in the order the writer
    // writes them.
    for (const char* name : {"chain", "version", "provenance"}) {
        std::string text, other;
        if (!readTextAttribute(shards[0].file.get(), name, text)) continue;
        // The first shard is the reference, and a later shard must have the attribute with exactly
        // the same text. Continuing writes nothing, as the file has it already.
        for (std::size_t k = 1; k < shards.size(); ++k)
            if (!readTextAttribute(shards[k].file.get(), name, other) || other != text) {
                error = shards[k].path + ": its attribute \"" + name + "\" differs from that of " +
                        shards[0].path + "; the files are not parts of one run";
                return false;
            }
        if (!continued && !hdf5_file::writeTextAttribute(out.get(), name, text, error)) return false;
    }

    // Columns in the order they first appear; a column's offsets begin with the events before it.
    std::map<std::string, OutColumn> columns;
    // The map finds a column by name but sorts its keys, so this list remembers the order of
    // appearance, in which the columns are closed and their last chunks written.
    std::vector<std::string> order;
    std::vector<int> runs;
    ReadBuffers buffers;
    buffers.joined = &pending;
    hsize_t eventsBefore = 0;
    for (Shard& shard : shards) {
        // The values of the file being continued are in place already.
        const bool inPlace = continued && &shard == &shards[0];
        const Id events(H5Dopen2(shard.file.get(), kEventDataset, H5P_DEFAULT));
        if (!events.valid()) {
            error = shard.path + ": no dataset /event";
            return false;
        }
        shard.events = lengthOf(events.get());
        if (!inPlace && !copyValues(events.get(), Element::UInt64, 0, numbers, 0, buffers, error)) {
            error = shard.path + ": /event: " + error;
            return false;
        }
        // Also read from the file being continued, and before its run attributes are deleted
        // further down; otherwise its runs would be lost.
        readRunNumbers(shard.file.get(), runs);
        const Id group(H5Gopen2(shard.file.get(), "columns", H5P_DEFAULT));
        if (!group.valid()) {
            error = shard.path + ": no group /columns";
            return false;
        }
        const std::vector<std::string> names = columnsOf(group.get());
        for (const std::string& name : names) {
            const std::string where = shard.path + ": column \"" + name + "\": ";
            const Id values(H5Dopen2(group.get(), (name + "/values").c_str(), H5P_DEFAULT));
            const Id offsets(H5Dopen2(group.get(), (name + "/offsets").c_str(), H5P_DEFAULT));
            Element element;
            // A shard with n events needs n + 1 offsets: a leading 0, then for each event the
            // position where its values end. With 3 events holding 2, 0 and 3 values they are 0,
            // 2, 2, 5.
            if (!values.valid() || !offsets.valid() || !elementOf(values.get(), element) ||
                lengthOf(offsets.get()) != shard.events + 1) {
                error = where + "not laid out as Hdf5Writer writes it";
                return false;
            }
            auto found = columns.find(name);
            // Opening the column at its end is enough here: its values and offsets are in the file
            // already, so the copying below is skipped.
            if (inPlace) {
                OutColumn column{
                    element, Id(H5Gopen2(columnsGroup.get(), name.c_str(), H5P_DEFAULT)), {}, {}};
                if (!column.group.valid() ||
                    !column.values.open(column.group.get(), "values", element, deflater, error) ||
                    !column.offsets.open(column.group.get(), "offsets", Element::UInt64, deflater, error)) {
                    error = where + (error.empty() ? hdf5_file::lastError() : error);
                    return false;
                }
                columns.emplace(name, std::move(column));
                order.push_back(name);
                continue;
            }
            if (found == columns.end()) {
                OutColumn column{
                    element,
                    Id(H5Gcreate2(columnsGroup.get(), name.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT)),
                    {},
                    {}};
                // A column that first appears after 100 events gets 101 zeros, the leading one and
                // one for each earlier event, which marks those events as empty. This shard's
                // offsets can then follow as for any other column.
                if (!column.group.valid() ||
                    !column.values.create(column.group.get(), "values", element, deflater, error) ||
                    !column.offsets.create(column.group.get(), "offsets", Element::UInt64, deflater, error) ||
                    !column.offsets.appendRepeated(0, eventsBefore + 1, error)) {
                    error = where + (error.empty() ? hdf5_file::lastError() : error);
                    return false;
                }
                found = columns.emplace(name, std::move(column)).first;
                order.push_back(name);
            } else if (found->second.element != element) {
                error = where + "its type differs from that in an earlier shard's file";
                return false;
            }
            OutColumn& column = found->second;
            // Taken before this shard's values are appended, since its offsets count from 0. If
            // the column has offsets 0, 2, 5 and the shard 0, 3, 4, the base is 5 and 8, 9 are
            // appended, giving 0, 2, 5, 8, 9.
            const unsigned long long base = column.values.size();
            if (!copyValues(offsets.get(), Element::UInt64, 1, column.offsets, base, buffers, error) ||
                !copyValues(values.get(), element, 0, column.values, 0, buffers, error)) {
                error = where + error;
                return false;
            }
        }
        // Columns this shard lacks hold no entries for its events.
        for (auto& [name, column] : columns) {
            if (std::find(names.begin(), names.end(), name) != names.end()) continue;
            if (!column.offsets.appendRepeated(column.values.size(), shard.events, error)) {
                error = writePath + ": column \"" + name + "\": " + error;
                return false;
            }
        }
        // Raised only after all columns are dealt with, because a new column needs the number of
        // events before this shard.
        eventsBefore += shard.events;
    }
    // Closing writes the last short chunks, so a full disk may show only now. After the first
    // failure ok stays false, the other datasets are not flushed, and the first error is kept.
    bool ok = numbers.close(error);
    for (const std::string& name : order) {
        OutColumn& column = columns.at(name);
        if (ok && !(column.values.close(error) && column.offsets.close(error)))
            error = "column \"" + name + "\": " + error, ok = false;
        column.group.close();
    }
    // The continued file's run numbers give way to those of every shard.
    for (const char* name : {"run_number", "run_numbers"})
        if (ok && continued && H5Aexists(out.get(), name) > 0 && H5Adelete(out.get(), name) < 0) {
            error = "cannot replace attribute " + std::string(name) + ": " + hdf5_file::lastError();
            ok = false;
        }
    // Runs 7 and 8 give run_number 7 and run_numbers 7, 8; a single run gets run_number alone. The
    // old attributes had to go first, since creating one that exists fails.
    if (ok && !runs.empty())
        ok = hdf5_file::writeIntAttribute(out.get(), "run_number", {runs.front()}, true, error);
    if (ok && runs.size() > 1)
        ok = hdf5_file::writeIntAttribute(out.get(), "run_numbers", runs, false, error);
    columnsGroup.close();
    // release empties the Id, so its destructor does not close the file a second time. The result
    // matters, because closing may write what HDF5 still holds in memory.
    if (H5Fclose(out.release()) < 0 && ok) {
        error = "cannot close: " + hdf5_file::lastError();
        ok = false;
    }
    if (!ok) error = writePath + ": " + error;
    return ok;
}

}  // namespace

bool joinHdf5Files(const std::vector<std::string>& files, const std::string& output, ShardFiles use,
                   std::string& error) {
    // Failures are reported through error, so HDF5 must not print its stack as well.
    hdf5_file::silenceErrorPrinting();
    if (files.empty()) {
        error = "no shard files to join";
        return false;
    }
    PendingFile pending;
    if (!pending.Begin(output, error)) return false;
    // Scratch files: the first becomes the joined file (never replacing a device written in place).
    const bool continued = use == ShardFiles::Scratch && !pending.Direct() &&
                           std::rename(files[0].c_str(), pending.WritePath().c_str()) == 0;
    std::vector<Shard> shards;
    for (const std::string& path : files) {
        const bool first = shards.empty();
        Shard shard{path,
                    Id(continued && first ? H5Fopen(pending.WritePath().c_str(), H5F_ACC_RDWR, H5P_DEFAULT)
                                          : H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT)),
                    0};
        if (!shard.file.valid()) {
            error = "cannot read " + path + " as an HDF5 file: " + hdf5_file::lastError();
            return false;
        }
        shards.push_back(std::move(shard));
    }
    if (!join(shards, pending, continued, error)) {
        pending.Discard();
        return false;
    }
    // Reached only once join has closed the output, so the file is complete when it is kept.
    return pending.Keep(error);
}
