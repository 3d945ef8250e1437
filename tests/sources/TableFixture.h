/*
 * Gives a test a folder of its own, passed to the program as the output-folder argument, and
 * helpers that put plain or gzip files there and read them back. SetUp() has to run before path()
 * and those helpers, since they resolve names against the folder it makes. Capture sits at the
 * receiving end: take() splits what arrives by setupPass, noting column types from set-up passes
 * and copying the values of the others, so a source may refill its vectors without changing what
 * was captured.
 */
#pragma once

// Shared pieces of the event-table tests: a fresh folder per test and a
// receiver that keeps a copy of every event it is sent.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "PFManager.h"

struct Columns {
    std::map<std::string, std::vector<short>> shorts;
    std::map<std::string, std::vector<unsigned long long>> uint64s;
    std::map<std::string, std::vector<float>> floats;
    std::map<std::string, std::vector<double>> doubles;
    std::map<std::string, std::vector<std::string>> texts;
    unsigned long long number = 0;
};

class Capture : public PFBase {
public:
    Capture() : PFBase(nullptr, "capture") { AddInput("event", &Capture::take, PF_EVENT, "events"); }

    void take(FlowEvent* event) {
        objects.push_back(event);
        if (event->setupPass) {
            ++setupPasses;
            // A set-up pass adds nothing to events or dataPointers, so events.size() counts real
            // events alone.
            for (const auto& [name, property] : *event) setupTypes[name] = property.type;
            return;
        }
        Columns columns;
        for (const auto& [name, property] : *event) {
            // The address is kept beside the copied values, so a test can tell whether a column
            // stays in the same vector from event to event.
            dataPointers[name].push_back(property.data);
            switch (property.type) {
                case PF_VSHORT:
                    columns.shorts[name] = *static_cast<std::vector<short>*>(property.data);
                    break;
                case PF_VULONG: {
                    const auto& values = *static_cast<std::vector<unsigned long long>*>(property.data);
                    if (name == "event") {
                        // The event number comes as a vector but has to hold exactly one value; an
                        // empty one fails the test and is read as 0 instead of being indexed.
                        EXPECT_EQ(values.size(), 1u);
                        columns.number = values.empty() ? 0 : values[0];
                    } else {
                        columns.uint64s[name] = values;
                    }
                    break;
                }
                case PF_VFLOAT:
                    columns.floats[name] = *static_cast<std::vector<float>*>(property.data);
                    break;
                case PF_VDOUBLE:
                    columns.doubles[name] = *static_cast<std::vector<double>*>(property.data);
                    break;
                case PF_VSTRING:
                    columns.texts[name] = *static_cast<std::vector<std::string>*>(property.data);
                    break;
                // A type without a case here fails the test, so a column cannot go missing
                // unnoticed.
                default: ADD_FAILURE() << "column " << name << " of type " << property.type;
            }
        }
        events.push_back(columns);
    }

    std::vector<Columns> events;
    // Every pointer received, set-up passes included. They are not owned, and the same object may
    // appear many times.
    std::vector<FlowEvent*> objects;
    std::map<std::string, std::vector<void*>> dataPointers;
    std::map<std::string, pf_type> setupTypes;
    int setupPasses = 0;
};

class TableTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterized tests hold slashes, which would make nested folders:
        // Targets/TextSinkTest becomes Targets_TextSinkTest.
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id keeps builds that test at the same time apart.
        folder = std::filesystem::path(::testing::TempDir()) /
                 (std::to_string(getpid()) + "_" + "zephor_sources_" + name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        PFManager::SetArgs(kOutputFolderKey, {folder.string()});
    }
    void TearDown() override {
        // The argument outlives the fixture, so it is cleared whatever the result; the files stay
        // behind after a failure for inspection.
        PFManager::SetArgs(kOutputFolderKey, {});
        if (!HasFailure()) std::filesystem::remove_all(folder);
    }

    std::string path(const std::string& file) const { return (folder / file).string(); }

    // Folders named in file must exist already, because an output stream makes none.
    void write(const std::string& file, const std::string& text) const {
        std::ofstream(path(file), std::ios::binary) << text;
    }

    std::string read(const std::string& file) const {
        std::ifstream in(path(file), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string readCompressed(const std::string& file) const {
        gzFile in = gzopen(path(file).c_str(), "rb");
        std::string text;
        char block[4096];
        int got = 0;
        // gzread returns 0 at the end and a negative number on an error; both end the loop, and a
        // file that cannot be opened reads as empty text.
        while (in != nullptr && (got = gzread(in, block, sizeof block)) > 0)
            text.append(block, static_cast<std::size_t>(got));
        if (in != nullptr) gzclose(in);
        return text;
    }

    void writeCompressed(const std::string& file, const std::string& text) const {
        gzFile out = gzopen(path(file).c_str(), "wb");
        ASSERT_NE(out, nullptr);
        ASSERT_EQ(gzwrite(out, text.data(), static_cast<unsigned>(text.size())),
                  static_cast<int>(text.size()));
        gzclose(out);
    }

    std::filesystem::path folder;
};
