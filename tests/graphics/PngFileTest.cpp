// Pictures written as PNG read back, through libpng, to the very pixels they were made of.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "PngFile.h"

namespace {

enum class Content { Flat, Stripes, Noise };

struct PngCase {
    const char* name;
    int width, height;
    Content content;
};

void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// Rows from the bottom up, as the renderer hands them over.
std::vector<unsigned char> makePicture(int width, int height, Content content, unsigned seed) {
    std::vector<unsigned char> rgb(static_cast<std::size_t>(3) * width * height);
    std::mt19937 random(seed);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            unsigned char* p = &rgb[3 * (static_cast<std::size_t>(row) * width + column)];
            switch (content) {
                case Content::Flat: p[0] = 12, p[1] = 34, p[2] = 56; break;
                case Content::Stripes:  // every row and every column told apart
                    p[0] = static_cast<unsigned char>(row), p[1] = static_cast<unsigned char>(column),
                    p[2] = static_cast<unsigned char>((row * 7 + column) / 256);
                    break;
                case Content::Noise:
                    p[0] = static_cast<unsigned char>(random()), p[1] = static_cast<unsigned char>(random()),
                    p[2] = static_cast<unsigned char>(random());
                    break;
            }
        }
    return rgb;
}

void expectSamePixels(const Picture& read, const std::vector<unsigned char>& bottomUp, int width,
                      int height) {
    ASSERT_EQ(read.width, width);
    ASSERT_EQ(read.height, height);
    int wrong = 0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const unsigned char* want =
                &bottomUp[3 * (static_cast<std::size_t>(height - 1 - row) * width + column)];
            const unsigned char* got = read.at(column, row);
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                if (wrong++ == 0)
                    ADD_FAILURE() << "first wrong pixel at column " << column << ", row " << row;
            }
        }
    EXPECT_EQ(wrong, 0);
}

class PngFileRoundTrip : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngFileRoundTrip, ReadsBackTheSamePixelsTopRowFirst) {
    const PngCase& c = GetParam();
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::vector<unsigned char> rgb = makePicture(c.width, c.height, c.content, 1);
    PngFile png;
    std::string error;
    const std::string path = folder.path + "/picture.png";
    ASSERT_TRUE(png.Write(path, rgb.data(), c.width, c.height, &error)) << error;
    Picture read;
    ASSERT_TRUE(read.load(path));
    expectSamePixels(read, rgb, c.width, c.height);
}

INSTANTIATE_TEST_SUITE_P(Pictures, PngFileRoundTrip,
                         ::testing::Values(PngCase{"OnePixel", 1, 1, Content::Stripes},
                                           PngCase{"OddSize", 7, 5, Content::Stripes},
                                           PngCase{"OneColumn", 1, 300, Content::Stripes},
                                           PngCase{"Flat", 640, 480, Content::Flat},
                                           PngCase{"Stripes", 640, 480, Content::Stripes},
                                           // Incompressible: more than one chunk of compressed data.
                                           PngCase{"NoiseOverSeveralChunks", 800, 600, Content::Noise}),
                         [](const ::testing::TestParamInfo<PngCase>& info) {
                             return std::string(info.param.name);
                         });

// The encoder keeps its buffers from picture to picture: a smaller picture after a larger one,
// and one of other pixels, must carry nothing of the earlier one.
TEST(PngFile, EachPictureOfAReusedEncoderStandsAlone) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    PngFile png;
    std::string error;
    const struct {
        int width, height;
        Content content;
        unsigned seed;
    } pictures[] = {{800, 600, Content::Noise, 1},
                    {33, 17, Content::Noise, 2},
                    {640, 480, Content::Stripes, 3},
                    {640, 480, Content::Noise, 4}};
    int number = 0;
    for (const auto& p : pictures) {
        const std::vector<unsigned char> rgb = makePicture(p.width, p.height, p.content, p.seed);
        const std::string path = folder.path + "/picture" + std::to_string(++number) + ".png";
        ASSERT_TRUE(png.Write(path, rgb.data(), p.width, p.height, &error)) << error;
        Picture read;
        ASSERT_TRUE(read.load(path)) << path;
        SCOPED_TRACE(path);
        expectSamePixels(read, rgb, p.width, p.height);
    }
}

TEST(PngFile, SaysWhyItWroteNothing) {
    PngFile png;
    std::string error;
    EXPECT_FALSE(png.Write("/tmp/never-written.png", nullptr, 4, 4, &error));
    EXPECT_EQ(error, "no picture to write");
    const std::vector<unsigned char> rgb = makePicture(4, 4, Content::Flat, 1);
    EXPECT_FALSE(png.Write("/nonexistent-folder/picture.png", rgb.data(), 0, 4, &error));
    EXPECT_EQ(error, "no picture to write");
    EXPECT_FALSE(png.Write("/nonexistent-folder/picture.png", rgb.data(), 4, 4, &error));
    EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
