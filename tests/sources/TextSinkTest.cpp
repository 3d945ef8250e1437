#include "TableFixture.h"
#include "TextSink.h"

namespace {

struct SinkCase {
    std::string name;
    std::string file;  // as given to the sink; "" keeps the default, standard output
    std::vector<std::string> texts;
    std::string written;
};

void PrintTo(const SinkCase& c, std::ostream* os) { *os << c.name; }

class TextSinkTest : public TableTest, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(TextSinkTest, WritesEveryTextEndedByOneNewline) {
    const SinkCase& c = GetParam();
    testing::internal::CaptureStdout();
    {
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
    else if (c.file.size() > 3 && c.file.substr(c.file.size() - 3) == ".gz")
        EXPECT_EQ(readCompressed(c.file), c.written);
    else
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

TEST_F(TableTest, TextSinkThatCannotWriteReportsIt) {
    write("blocked", "");
    TextSink sink("sink");
    std::string file = "blocked/a.txt";
    sink.setFile(&file);
    sink.Start();
    sink.write("lost");
    sink.Stop();
    EXPECT_NE(sink.StageFailure().find("cannot create folder"), std::string::npos) << sink.StageFailure();
}

}  // namespace
