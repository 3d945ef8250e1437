#pragma once

// Hand-made UK MIDAS event files for the reader and writer tests: events item by item, blocks
// of either byte order, and a folder per test for the files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "EbyeFormat.h"
#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "PFManager.h"

// 16- and 32-bit words in a chosen byte order.
inline void putWord(std::string& bytes, std::uint16_t word, bool bigEndian) {
    const char low = static_cast<char>(word & 0xFF), high = static_cast<char>(word >> 8);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
}

inline void putLong(std::string& bytes, std::uint32_t value, bool bigEndian) {
    putWord(bytes, static_cast<std::uint16_t>(bigEndian ? value >> 16 : value & 0xFFFF), bigEndian);
    putWord(bytes, static_cast<std::uint16_t>(bigEndian ? value & 0xFFFF : value >> 16), bigEndian);
}

// One event, item by item; bytes() closes it with its length.
class EventBytes {
public:
    EventBytes& simple(unsigned item, unsigned group, std::uint16_t value) {
        words.push_back(ebye::addressWord(ebye::kSimpleItem, item, group));
        words.push_back(value);
        return *this;
    }
    // Values for items 0 .. n-1 of the group; the padding word follows an even count unless
    // leftOut is set, as a careless writer might.
    EventBytes& group(unsigned group, const std::vector<std::uint16_t>& values, bool padding = true) {
        words.push_back(ebye::addressWord(ebye::kGroupItem, static_cast<unsigned>(values.size()), group));
        words.insert(words.end(), values.begin(), values.end());
        if (padding && values.size() % 2 == 0) words.push_back(0);
        return *this;
    }
    EventBytes& extended(std::uint16_t group, const std::vector<std::uint16_t>& values) {
        words.push_back(static_cast<std::uint16_t>((ebye::kExtendedGroupItem << 14) | values.size()));
        words.push_back(group);
        words.insert(words.end(), values.begin(), values.end());
        if (values.size() % 2 != 0) words.push_back(0);
        return *this;
    }
    EventBytes& word(std::uint16_t raw) {
        words.push_back(raw);
        return *this;
    }
    std::string bytes(bool bigEndian = false) const {
        std::string out;
        putWord(out, ebye::kEventStart, bigEndian);
        putWord(out, static_cast<std::uint16_t>(4 + 2 * words.size()), bigEndian);
        for (std::uint16_t w : words) putWord(out, w, bigEndian);
        return out;
    }
    std::vector<std::uint16_t> words;
};

// The end-of-events mark that stops a block's events early.
inline std::string EndOfEvents(bool bigEndian = false) {
    std::string out;
    putWord(out, ebye::kEventStart, bigEndian);
    putWord(out, ebye::kEndOfEvents, bigEndian);
    return out;
}

struct BlockOptions {
    std::size_t size = 1024;  // the whole block, filler included
    bool headerBigEndian = false;
    bool dataBigEndian = false;
    long long dataLength = -1;  // as written; -1: the data's own length
    std::string mark = "EBYEDATA";
};

// A block holding the given event bytes, filled up to its size.
inline std::string Block(const std::string& data, const BlockOptions& o = BlockOptions(),
                         std::uint32_t sequence = 0) {
    std::string out = o.mark;
    putLong(out, sequence, o.headerBigEndian);
    putWord(out, 1, o.headerBigEndian);  // tape
    putWord(out, 1, o.headerBigEndian);  // stream
    putWord(out, ebye::kOrderMark, o.headerBigEndian);
    putWord(out, ebye::kOrderMark, o.dataBigEndian);
    putLong(out, static_cast<std::uint32_t>(o.dataLength >= 0 ? o.dataLength : data.size()),
            o.headerBigEndian);
    out += data;
    if (out.size() < o.size) out.append(o.size - out.size(), static_cast<char>(ebye::kFiller));
    return out;
}

// A block of the default options whose events each carry one ADC reading of the given channel
// and value, and one TDC reading of channel + 256.
inline std::string BlockOfReadings(const std::vector<std::uint16_t>& adcValues, std::size_t size = 1024) {
    std::string data;
    for (std::size_t i = 0; i < adcValues.size(); ++i)
        data += EventBytes().simple(ebye::kAdcItem, 7, adcValues[i]).simple(ebye::kTdcItem, 7, 500).bytes();
    BlockOptions o;
    o.size = size;
    return Block(data, o);
}

// The readings of one event as a receiver saw them.
struct Readings {
    std::vector<unsigned short> adcChannel, adcValue, tdcChannel, tdcValue;
    bool operator==(const Readings& o) const {
        return adcChannel == o.adcChannel && adcValue == o.adcValue && tdcChannel == o.tdcChannel &&
               tdcValue == o.tdcValue;
    }
};

inline std::ostream& operator<<(std::ostream& out, const std::vector<unsigned short>& values) {
    out << "{";
    for (std::size_t i = 0; i < values.size(); ++i) out << (i ? " " : "") << values[i];
    return out << "}";
}

inline std::ostream& operator<<(std::ostream& out, const Readings& r) {
    return out << "ADC " << r.adcChannel << "=" << r.adcValue << " TDC " << r.tdcChannel << "=" << r.tdcValue;
}

// Keeps a copy of the readings of every event it is sent, and the column types of the set-up
// pass.
class ReadingsCapture : public PFBase {
public:
    ReadingsCapture() : PFBase(nullptr, "capture") {
        AddInput("event", &ReadingsCapture::take, PF_EVENT, "events");
    }
    void take(FlowEvent* event) {
        objects.push_back(event);
        if (event->setupPass) {
            ++setupPasses;
            types.clear();
            for (const auto& [name, property] : *event)
                types.push_back(name + ":" + std::to_string(property.type));
            return;
        }
        Readings r;
        r.adcChannel = column("ADCChannel", *event);
        r.adcValue = column("ADCValue", *event);
        r.tdcChannel = column("TDCChannel", *event);
        r.tdcValue = column("TDCValue", *event);
        events.push_back(r);
    }
    static std::vector<unsigned short> column(const char* name, FlowEvent& event) {
        const auto it = event.find(name);
        EXPECT_NE(it, event.end()) << name;
        if (it == event.end()) return {};
        EXPECT_EQ(it->second.type, PF_VUSHORT) << name;
        return *static_cast<const std::vector<unsigned short>*>(it->second.data);
    }
    // The ADC values of every event, in order: the shortest way to say which events came.
    std::vector<unsigned short> adcValues() const {
        std::vector<unsigned short> values;
        for (const Readings& r : events) values.insert(values.end(), r.adcValue.begin(), r.adcValue.end());
        return values;
    }

    std::vector<Readings> events;
    std::vector<FlowEvent*> objects;
    std::vector<std::string> types;
    int setupPasses = 0;
};

// Standard output of a piece of code.
template <class Action>
std::string StdoutOf(Action action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

inline int LinesContaining(const std::string& text, const std::string& part) {
    int lines = 0;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) lines += line.find(part) != std::string::npos ? 1 : 0;
    return lines;
}

class EbyeTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id keeps builds that test at the same time apart.
        folder =
            std::filesystem::path(::testing::TempDir()) / (std::to_string(getpid()) + "_zephor_ukm_" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        PFManager::SetArgs(kOutputFolderKey, {folder.string()});
    }
    void TearDown() override {
        PFManager::SetArgs(kOutputFolderKey, {});
        if (!HasFailure()) std::filesystem::remove_all(folder);
    }

    std::string path(const std::string& file) const { return (folder / file).string(); }

    std::string write(const std::string& file, const std::string& bytes) const {
        std::ofstream(path(file), std::ios::binary) << bytes;
        return path(file);
    }

    std::string read(const std::string& file) const {
        std::ifstream in(path(file), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::filesystem::path folder;
};
