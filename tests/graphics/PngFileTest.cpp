// Pictures written as PNG read back, through libpng, to the very pixels they were made of: from
// RGB pixels as they are, from RGBA pixels without their alpha.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "DisplayTestSupport.h"
#include "PngFile.h"

namespace {

// The three fillings differ in what they can reveal: Flat gives every pixel the same colour,
// Stripes derives the colour from row and column so that a shifted or flipped picture shows, and
// Noise depends on the seed alone.
enum class Content { Flat, Stripes, Noise };

struct PngCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // characters GoogleTest accepts there, such as letters and digits.
    const char* name;
    int width, height;
    Content content;
    int bytesPerPixel;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// PngCase; failures then show the case's name instead of the bytes of the struct.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

// Rows from the bottom up, as the renderer hands them over; a fourth byte per pixel is an alpha
// that changes from pixel to pixel and must not reach the file.
std::vector<unsigned char> makePicture(int width, int height, Content content, unsigned seed,
                                       int bytesPerPixel) {
    // The cast comes first so that the whole product is computed in std::size_t rather than int;
    // 800 by 600 with 4 bytes gives 1,920,000.
    std::vector<unsigned char> pixels(static_cast<std::size_t>(bytesPerPixel) * width * height);
    // std::mt19937 yields the same sequence for the same seed everywhere, so a failing picture can
    // be made again.
    std::mt19937 random(seed);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // Rows follow each other without padding: at width 7 and 3 bytes per pixel, row 1,
            // column 2 starts at 3 * (1 * 7 + 2) = 27.
            unsigned char* p = &pixels[bytesPerPixel * (static_cast<std::size_t>(row) * width + column)];
            switch (content) {
                case Content::Flat: p[0] = 12, p[1] = 34, p[2] = 56; break;
                case Content::Stripes:  // every row and every column told apart
                    // Row and column wrap at 256, and the third byte tells the repeats apart: in
                    // row 0, columns 0 and 256 both store 0 in p[1], but p[2] is 0 for one and 1
                    // for the other.
                    p[0] = static_cast<unsigned char>(row), p[1] = static_cast<unsigned char>(column),
                    p[2] = static_cast<unsigned char>((row * 7 + column) / 256);
                    break;
                case Content::Noise:
                    p[0] = static_cast<unsigned char>(random()), p[1] = static_cast<unsigned char>(random()),
                    p[2] = static_cast<unsigned char>(random());
                    break;
            }
            // Drawn from the same generator as the noise, so from the second pixel on an RGBA
            // noise picture has other colours than an RGB one of the same seed.
            if (bytesPerPixel == 4) p[3] = static_cast<unsigned char>(random());
        }
    return pixels;
}

// Walks the read picture from its top row and looks up the matching row in the bottom-up source;
// the source's alpha serves only as part of the stride and is never compared.
void expectSamePixels(const Picture& read, const std::vector<unsigned char>& bottomUp, int width, int height,
                      int bytesPerPixel) {
    // A failed ASSERT returns from this helper, so the loops below run only when both sizes agree
    // and never ask for a pixel outside the picture.
    ASSERT_EQ(read.width, width);
    ASSERT_EQ(read.height, height);
    int wrong = 0;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // Turns the row order round: with height 5, row 0 of the file is compared with row 4
            // in memory, which at width 7 and 3 bytes per pixel starts at 3 * (4 * 7) = 84.
            const unsigned char* want =
                &bottomUp[bytesPerPixel * (static_cast<std::size_t>(height - 1 - row) * width + column)];
            const unsigned char* got = read.at(column, row);
            if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
                // Only the first mismatch is reported in place, since a wholly wrong 800 by 600
                // picture would otherwise add 480,000 failures; the total appears in the check
                // after the loops.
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
    const std::vector<unsigned char> pixels = makePicture(c.width, c.height, c.content, 1, c.bytesPerPixel);
    PngFile png;
    std::string error;
    const std::string path = folder.path + "/picture.png";
    ASSERT_TRUE(png.Write(path, pixels.data(), c.width, c.height, c.bytesPerPixel, &error)) << error;
    Picture read;
    ASSERT_TRUE(read.load(path));
    expectSamePixels(read, pixels, c.width, c.height, c.bytesPerPixel);
}

// OddSize has rows of 21 bytes, no multiple of 4, so assumed row padding would shift its pixels.
// OneColumn has more than 256 rows, past the point where the stripes' first byte wraps.
INSTANTIATE_TEST_SUITE_P(
    Pictures, PngFileRoundTrip,
    ::testing::Values(
        PngCase{"OnePixel", 1, 1, Content::Stripes, 3}, PngCase{"OddSize", 7, 5, Content::Stripes, 3},
        PngCase{"OneColumn", 1, 300, Content::Stripes, 3}, PngCase{"Flat", 640, 480, Content::Flat, 3},
        PngCase{"Stripes", 640, 480, Content::Stripes, 3},
        // Incompressible: more than one chunk of compressed data.
        PngCase{"NoiseOverSeveralChunks", 800, 600, Content::Noise, 3},
        PngCase{"RgbaOnePixel", 1, 1, Content::Stripes, 4}, PngCase{"RgbaOddSize", 7, 5, Content::Stripes, 4},
        PngCase{"RgbaFlat", 640, 480, Content::Flat, 4},
        PngCase{"RgbaNoiseOverSeveralChunks", 800, 600, Content::Noise, 4}),
    [](const ::testing::TestParamInfo<PngCase>& info) { return std::string(info.param.name); });

// The encoder keeps its buffers from picture to picture: a smaller picture after a larger one,
// and one of other pixels, must carry nothing of the earlier one.
TEST(PngFile, EachPictureOfAReusedEncoderStandsAlone) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    // Declared outside the loop on purpose: one encoder has to write all the pictures for the test
    // to mean anything.
    PngFile png;
    std::string error;
    // The order matters: large to small, small to larger, then the same size going from RGB to
    // RGBA, and last a small RGB picture after a large RGBA one.
    const struct {
        int width, height;
        Content content;
        unsigned seed;
        int bytesPerPixel;
    } pictures[] = {{800, 600, Content::Noise, 1, 4},
                    {33, 17, Content::Noise, 2, 4},
                    {640, 480, Content::Stripes, 3, 3},
                    {640, 480, Content::Noise, 4, 4},
                    {35, 17, Content::Noise, 5, 3}};
    int number = 0;
    for (const auto& p : pictures) {
        const std::vector<unsigned char> pixels =
            makePicture(p.width, p.height, p.content, p.seed, p.bytesPerPixel);
        // Each picture gets its own file, so load cannot succeed on one left by the previous
        // round.
        const std::string path = folder.path + "/picture" + std::to_string(++number) + ".png";
        ASSERT_TRUE(png.Write(path, pixels.data(), p.width, p.height, p.bytesPerPixel, &error)) << error;
        Picture read;
        ASSERT_TRUE(read.load(path)) << path;
        // Adds the path to failures raised inside expectSamePixels, whose own messages name only
        // column and row.
        SCOPED_TRACE(path);
        expectSamePixels(read, pixels, p.width, p.height, p.bytesPerPixel);
    }
}

TEST(PngFile, SaysWhyItWroteNothing) {
    ScratchFolder folder;
    ASSERT_FALSE(folder.path.empty());
    PngFile png;
    std::string error;
    EXPECT_FALSE(png.Write("/tmp/never-written.png", nullptr, 4, 4, 3, &error));
    EXPECT_EQ(error, "no picture to write");
    const std::vector<unsigned char> rgb = makePicture(4, 4, Content::Flat, 1, 3);
    // The folder does not exist either, yet the expected message is about the picture: the size is
    // judged before the path is tried. The next call, with a real size, gets the path's error.
    EXPECT_FALSE(png.Write("/nonexistent-folder/picture.png", rgb.data(), 0, 4, 3, &error));
    EXPECT_EQ(error, "no picture to write");
    EXPECT_FALSE(png.Write("/nonexistent-folder/picture.png", rgb.data(), 4, 4, 3, &error));
    EXPECT_EQ(error, "No such file or directory");
    // Here the folder exists and the 48 bytes of rgb would cover 4 * 4 * 2 = 32, so the pixel size
    // alone is the reason to refuse, and no file may be left behind.
    EXPECT_FALSE(png.Write(folder.path + "/picture.png", rgb.data(), 4, 4, 2, &error));
    EXPECT_EQ(error, "2 bytes per pixel: expected 3 (RGB) or 4 (RGBA)");
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/picture.png"));
}

}  // namespace
