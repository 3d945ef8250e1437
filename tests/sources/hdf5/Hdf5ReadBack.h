/*
 * Opens a file read-only and answers questions about it by path, each call opening and closing its
 * own HDF5 handles while the file handle lives as long as the object. Readers of values size their
 * buffers through length(), which gives 0 for a dataset that did not open, and report a test
 * failure instead of throwing. Datasets are taken to have one dimension throughout. A file that
 * could not be opened leaves a negative handle, so tests call isOpen() first where that matters.
 */
#pragma once

// Reads an event file back through the HDF5 C API, so that the tests see exactly what was
// stored: element types, chunking, filters and attributes as well as values.
#include <gtest/gtest.h>
#include <hdf5.h>

#include <string>
#include <vector>

class Hdf5ReadBack {
public:
    explicit Hdf5ReadBack(const std::string& path) {
        // Turns off HDF5's automatic printing of errors, as some tests ask for things that are
        // meant to be absent. The setting applies beyond this object.
        H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
        file = H5Fopen(path.c_str(), H5F_ACC_RDONLY, H5P_DEFAULT);
    }
    ~Hdf5ReadBack() {
        if (file >= 0) H5Fclose(file);
    }
    // A copy would close the same handle a second time in its destructor.
    Hdf5ReadBack(const Hdf5ReadBack&) = delete;
    Hdf5ReadBack& operator=(const Hdf5ReadBack&) = delete;

    bool isOpen() const { return file >= 0; }
    // H5Lexists gives a negative number on an error, for example when a group on the way is
    // missing; that counts as absent, like 0.
    bool has(const std::string& path) const { return H5Lexists(file, path.c_str(), H5P_DEFAULT) > 0; }

    // The names of the links in a group, in HDF5's order (by name).
    std::vector<std::string> names(const std::string& group) const {
        std::vector<std::string> found;
        // collectName receives the address of found through HDF5's untyped argument and appends
        // one name per link.
        H5Literate_by_name(file, group.c_str(), H5_INDEX_NAME, H5_ITER_INC, nullptr, collectName, &found,
                           H5P_DEFAULT);
        return found;
    }

    // Values of a one-dimensional dataset, converted by HDF5 to the memory type.
    template <class Number>
    std::vector<Number> numbers(const std::string& path, hid_t memoryType) const {
        hid_t dataset = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
        std::vector<Number> values(length(dataset));
        if (dataset < 0 || H5Dread(dataset, memoryType, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()) < 0)
            ADD_FAILURE() << "cannot read " << path;
        if (dataset >= 0) H5Dclose(dataset);
        return values;
    }

    // One entry more than there are events: the values of event i lie from offsets[i] up to, but
    // not including, offsets[i + 1]. Offsets 0, 3, 3, 4 mean three values, none, then one.
    std::vector<unsigned long long> offsets(const std::string& column) const {
        return numbers<unsigned long long>("/columns/" + column + "/offsets", H5T_NATIVE_ULLONG);
    }
    std::vector<unsigned long long> eventNumbers() const {
        return numbers<unsigned long long>("/event", H5T_NATIVE_ULLONG);
    }

    std::vector<std::string> texts(const std::string& path) const {
        hid_t dataset = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
        // For text of variable length HDF5 fills in pointers to memory it allocates itself, so the
        // texts are copied out before that memory is given back.
        std::vector<char*> pointers(length(dataset));
        hid_t type = textType();
        std::vector<std::string> values;
        if (dataset >= 0 && H5Dread(dataset, type, H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()) >= 0) {
            for (char* p : pointers) values.emplace_back(p != nullptr ? p : "");
            hid_t space = H5Dget_space(dataset);
            // Frees the strings behind the pointers, not the vector that holds them; it needs the
            // same type and extent as the read.
            H5Dvlen_reclaim(type, space, H5P_DEFAULT, pointers.data());
            H5Sclose(space);
        } else {
            ADD_FAILURE() << "cannot read " << path;
        }
        H5Tclose(type);
        if (dataset >= 0) H5Dclose(dataset);
        return values;
    }

    // How a dataset is stored: its type as HDF5 names its class, size and sign, whether it
    // may grow, its chunk length and its filters.
    struct Storage {
        H5T_class_t typeClass = H5T_NO_CLASS;
        std::size_t bytes = 0;
        // Set for integers alone; it stays false for floating-point types, although they hold
        // negative numbers.
        bool isSigned = false;
        bool variableText = false;
        bool utf8 = false;
        bool unlimited = false;
        // 0 means that the dataset is not stored in chunks.
        unsigned long long chunk = 0;
        bool shuffled = false;
        int deflateLevel = -1;  // -1: not compressed
    };
    Storage storage(const std::string& path) const {
        Storage s;
        hid_t dataset = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
        if (dataset < 0) {
            ADD_FAILURE() << "no dataset " << path;
            return s;
        }
        hid_t type = H5Dget_type(dataset);
        s.typeClass = H5Tget_class(type);
        s.bytes = H5Tget_size(type);
        s.isSigned = s.typeClass == H5T_INTEGER && H5Tget_sign(type) == H5T_SGN_2;
        s.variableText = s.typeClass == H5T_STRING && H5Tis_variable_str(type) > 0;
        s.utf8 = s.typeClass == H5T_STRING && H5Tget_cset(type) == H5T_CSET_UTF8;
        H5Tclose(type);
        hid_t space = H5Dget_space(dataset);
        // Single variables are enough for one dimension; a dataset of higher rank would make HDF5
        // write past them.
        hsize_t size = 0, max = 0;
        H5Sget_simple_extent_dims(space, &size, &max);
        s.unlimited = max == H5S_UNLIMITED;
        H5Sclose(space);
        hid_t properties = H5Dget_create_plist(dataset);
        hsize_t chunk = 0;
        if (H5Pget_layout(properties) == H5D_CHUNKED) H5Pget_chunk(properties, 1, &chunk);
        s.chunk = chunk;
        for (int i = 0; i < H5Pget_nfilters(properties); ++i) {
            // Room for four filter parameters. HDF5 takes count as the room available and returns
            // the number the filter has; for deflate the first is the level.
            unsigned flags = 0, values[4] = {0, 0, 0, 0};
            std::size_t count = 4;
            const H5Z_filter_t filter = H5Pget_filter2(properties, static_cast<unsigned>(i), &flags, &count,
                                                       values, 0, nullptr, nullptr);
            if (filter == H5Z_FILTER_SHUFFLE) s.shuffled = true;
            if (filter == H5Z_FILTER_DEFLATE) s.deflateLevel = static_cast<int>(values[0]);
        }
        H5Pclose(properties);
        H5Dclose(dataset);
        return s;
    }

    // Per chunk of a dataset, the mask of the filters its bytes skipped.
    std::vector<unsigned> chunkFilterMasks(const std::string& path) const {
        std::vector<unsigned> masks;
        hid_t dataset = H5Dopen2(file, path.c_str(), H5P_DEFAULT);
        hid_t space = H5Dget_space(dataset);
        hsize_t chunks = 0;
        // The filters set for a dataset say what may be applied, while the mask tells what was
        // done to one chunk: bit 0 set means that the first filter was skipped for it. A dataset
        // that cannot be opened gives an empty list.
        if (dataset >= 0 && H5Dget_num_chunks(dataset, space, &chunks) >= 0) {
            for (hsize_t i = 0; i < chunks; ++i) {
                hsize_t offset = 0, size = 0;
                haddr_t address = 0;
                unsigned mask = 0;
                H5Dget_chunk_info(dataset, space, i, &offset, &mask, &address, &size);
                masks.push_back(mask);
            }
        }
        if (space >= 0) H5Sclose(space);
        if (dataset >= 0) H5Dclose(dataset);
        return masks;
    }

    bool hasAttribute(const std::string& name) const { return H5Aexists(file, name.c_str()) > 0; }

    std::string textAttribute(const std::string& name) const {
        hid_t attribute = H5Aopen(file, name.c_str(), H5P_DEFAULT);
        hid_t type = textType();
        char* text = nullptr;
        std::string value;
        if (attribute >= 0 && H5Aread(attribute, type, &text) >= 0 && text != nullptr) {
            value = text;
            // The string was allocated inside HDF5 and has to be released by HDF5's own function,
            // not by free() or delete.
            H5free_memory(text);
        } else {
            ADD_FAILURE() << "cannot read attribute " << name;
        }
        H5Tclose(type);
        if (attribute >= 0) H5Aclose(attribute);
        return value;
    }

    std::vector<int> intAttribute(const std::string& name) const {
        hid_t attribute = H5Aopen(file, name.c_str(), H5P_DEFAULT);
        std::vector<int> values;
        if (attribute >= 0) {
            hid_t space = H5Aget_space(attribute);
            // A scalar attribute has one point, so it comes back as a vector of one and compares
            // like an array attribute.
            values.resize(static_cast<std::size_t>(H5Sget_simple_extent_npoints(space)));
            H5Sclose(space);
            if (H5Aread(attribute, H5T_NATIVE_INT, values.data()) < 0)
                ADD_FAILURE() << "cannot read " << name;
            H5Aclose(attribute);
        } else {
            ADD_FAILURE() << "no attribute " << name;
        }
        return values;
    }

private:
    static herr_t collectName(hid_t, const char* name, const H5L_info_t*, void* found) {
        static_cast<std::vector<std::string>*>(found)->push_back(name);
        // Returning 0 tells HDF5 to go on with the next link; any other value would end the
        // iteration early.
        return 0;
    }
    static std::size_t length(hid_t dataset) {
        if (dataset < 0) return 0;
        hid_t space = H5Dget_space(dataset);
        // The count is negative on an error, which the return below turns into 0 so that it cannot
        // become a huge unsigned size.
        const hssize_t points = H5Sget_simple_extent_npoints(space);
        H5Sclose(space);
        return points > 0 ? static_cast<std::size_t>(points) : 0;
    }
    // Makes a new type on each call, which the caller has to close.
    static hid_t textType() {
        hid_t type = H5Tcopy(H5T_C_S1);
        H5Tset_size(type, H5T_VARIABLE);
        H5Tset_cset(type, H5T_CSET_UTF8);
        return type;
    }

    // Negative if the file could not be opened; the destructor then has nothing to close.
    hid_t file;
};
