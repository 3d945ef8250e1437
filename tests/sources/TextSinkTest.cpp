/*
 * Checks where text output ends up and when a written file takes its final name. The sink tests
 * drive a TextSink from Start() through its texts to Stop() and compare the whole output, while
 * the run-end tests use the TextWriter directly, with an older file already under the same name.
 * The run's end is passed through a program-wide argument that has to be set before close() and
 * cleared after it. A last test makes the output folder impossible to create and looks for the
 * reason in StageFailure().
 */
#include "TableFixture.h"
#include "TextSink.h"

namespace {

struct SinkCase {
    std::string name;
    std::string file;  // as given to the sink; "" keeps the default, standard output
    std::vector<std::string> texts;
    // The whole expected output. A newline is added only where a text lacks one: "two\n" stays as
    // it is, while "" becomes an empty line.
    std::string written;
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class TextSinkTest : public TableTest, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(TextSinkTest, WritesEveryTextEndedByOneNewline) {
    const SinkCase& c = GetParam();
    testing::internal::CaptureStdout();
    {
        // The sink lives in an inner scope, so it is stopped and destroyed before the captured
        // output or the file is read.
        TextSink sink("sink");
        std::string file = c.file;
        if (!file.empty()) sink.setFile(&file);
        sink.Start();
        for (const std::string& text : c.texts) sink.SetInput("text", const_cast<char*>(text.c_str()));
        sink.Stop();
        EXPECT_EQ(sink.StageFailure(), "");
    }
    const std::string out = testing::internal::GetCapturedStdout();
    if (c.file.empty())
        EXPECT_EQ(out, c.written);
    else if (c.file.size() > 3 && c.file.substr(c.file.size() - 3) == ".gz") {
        // Compressed in fact, not only by name: zlib reads a plain file as it stands.
        const std::string raw = read(c.file);
        // The size is asserted first because the next two lines index the raw bytes, which are the
        // two that open every gzip file.
        ASSERT_GE(raw.size(), 2u);
        EXPECT_EQ(static_cast<unsigned char>(raw[0]), 0x1f);
        EXPECT_EQ(static_cast<unsigned char>(raw[1]), 0x8b);
        EXPECT_EQ(readCompressed(c.file), c.written);
    } else
        EXPECT_EQ(read(c.file), c.written);
}

INSTANTIATE_TEST_SUITE_P(Targets, TextSinkTest,
                         ::testing::Values(SinkCase{"StandardOutput", "", {"one", "two\n"}, "one\ntwo\n"},
                                           SinkCase{"FileInOutputFolder",
                                                    "texts/a.txt",
                                                    {"block\nof text\n", "", "x"},
                                                    "block\nof text\n\nx\n"},
                                           SinkCase{"Compressed", "a.txt.gz", {"z"}, "z\n"}),
                         [](const ::testing::TestParamInfo<SinkCase>& info) { return info.param.name; });

// A data file takes its name when the sink stops, and only when the run did not fail; a report
// is kept whatever the end, as it says itself whether it is whole.
struct RunEndCase {
    const char* name;
    const char* runEnd;
    text_files::TextWriter::Contents contents;
    // Whether the new text replaces the older file; if false, the older text must still be there
    // after close().
    bool kept;
};

void PrintTo(const RunEndCase& c, std::ostream* os) { *os << c.name; }

class TextFileRunEnd : public TableTest, public ::testing::WithParamInterface<RunEndCase> {};

TEST_P(TextFileRunEnd, TakesItsNameOnlyWhenWhole) {
    const RunEndCase& c = GetParam();
    std::filesystem::create_directories(path("texts"));
    write("texts/a.txt", "an earlier run's\n");
    text_files::TextWriter out;
    std::string error;
    ASSERT_TRUE(out.open(text_files::outputPath("texts/a.txt"), error, c.contents)) << error;
    // Text is appended to the writer's buffer and reaches the disk with flush(), yet the final
    // name must still show the older text after that.
    out.pending() = "this run's\n";
    ASSERT_TRUE(out.flush(error)) << error;
    EXPECT_EQ(read("texts/a.txt"), "an earlier run's\n") << "the name keeps the old file while writing";

    // close() decides by this argument whether the file takes its name, so setting it any later
    // would have no effect on the result.
    PFManager::SetArgs(kRunEndKey, {c.runEnd});
    EXPECT_TRUE(out.close(error)) << error;
    PFManager::SetArgs(kRunEndKey, {});
    EXPECT_EQ(read("texts/a.txt"), c.kept ? "this run's\n" : "an earlier run's\n");
    // One entry in the folder means that a.txt is alone there, both when the new file was renamed
    // and when it was discarded.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path("texts")),
                            std::filesystem::directory_iterator()),
              1)
        << "no temporary file is left";
}

INSTANTIATE_TEST_SUITE_P(
    RunEnds, TextFileRunEnd,
    ::testing::Values(
        RunEndCase{"DataOfACompleteRun", "complete", text_files::TextWriter::Contents::Data, true},
        RunEndCase{"DataOfAnInterruptedRun", "interrupted", text_files::TextWriter::Contents::Data, true},
        RunEndCase{"DataOfAFailedRun", "failed", text_files::TextWriter::Contents::Data, false},
        RunEndCase{"ReportOfAFailedRun", "failed", text_files::TextWriter::Contents::Report, true}),
    [](const ::testing::TestParamInfo<RunEndCase>& info) { return info.param.name; });

TEST_F(TableTest, TextSinkThatCannotWriteReportsIt) {
    // A plain file takes the name that the sink needs for a folder, so the folder cannot be made,
    // whatever rights the user has.
    write("blocked", "");
    TextSink sink("sink");
    std::string file = "blocked/a.txt";
    sink.setFile(&file);
    sink.Start();
    // Writing and stopping after the failed start must neither crash nor replace the first reason
    // with a later one.
    sink.write("lost");
    sink.Stop();
    EXPECT_NE(sink.StageFailure().find("cannot create folder"), std::string::npos) << sink.StageFailure();
}

}  // namespace
