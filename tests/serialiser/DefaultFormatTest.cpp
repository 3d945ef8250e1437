#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "DefaultFormat.h"
#include "DefaultFormatCache.h"

namespace {

std::string written(double value) {
    char text[kDefaultFormatMaxChars];
    return std::string(text, writeDefaultFormat(value, text));
}

std::string streamed(double value) {
    std::ostringstream stream;
    stream << value;
    return stream.str();
}

class AwkwardValue : public testing::TestWithParam<double> {};

TEST_P(AwkwardValue, WrittenAsTheStreamWritesIt) {
    for (double value : {GetParam(), -GetParam()}) EXPECT_EQ(written(value), streamed(value)) << value;
}

INSTANTIATE_TEST_SUITE_P(
    Values, AwkwardValue,
    testing::Values(1e-5, 123456789.0, 0.1, 0.0, std::nan(""), std::numeric_limits<double>::infinity(),
                    // where %g changes notation, and roundings that carry into a new digit
                    1e-4, 0.0001234565, 9.9999949e-5, 9.999995e-5, 999999.0, 999999.5, 999999.49999,
                    9999995.0, 100000.0, 1e6, 1e15, 1e16, 99.99995, 0.000999999,
                    // exact ties of the binary value, and the neighbours of decimal ties
                    0.5, 2.5, 1.5, 1.25, 0.125, 123456.5, 1234567.5, 1.234565, 1.2345650000000001,
                    // ordinary detector numbers and extremes
                    236.0, 44.0, 25.5, 33.333333333, 0.30000000000000004, 1.0 / 3.0, 2.0 / 3.0, 5e-324,
                    2.2250738585072014e-308, 1.7976931348623157e308));

// Random values over the whole range the events use and beyond, with every digit count.
TEST(DefaultFormatSweep, RandomMagnitudesMatchTheStream) {
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> decade(-8.0, 18.0);
    for (int i = 0; i < 200000; ++i) {
        const double value = std::pow(10.0, decade(random)) * (i % 2 == 0 ? 1.0 : -1.0);
        ASSERT_EQ(written(value), streamed(value)) << std::hexfloat << value;
    }
}

// Decimal ties at the seventh digit and their binary neighbours: the hardest roundings.
TEST(DefaultFormatSweep, NearTiesMatchTheStream) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<long> mantissa(100000, 999999);
    for (int i = 0; i < 50000; ++i) {
        const int exponent = static_cast<int>(i % 24) - 10;
        const double tie = (mantissa(random) + 0.5) * std::pow(10.0, exponent - 5);
        for (double value : {tie, std::nextafter(tie, 0.0), std::nextafter(tie, 1e300)})
            ASSERT_EQ(written(value), streamed(value)) << std::hexfloat << value;
    }
}

TEST(DefaultFormatSweep, WholeNumbersMatchTheStream) {
    for (int n = -1200000; n <= 1200000; n += 7) ASSERT_EQ(written(n), streamed(n)) << n;
}

// Values met again, texts too long to keep, values that share a slot and push each other out, and
// 0, whose text every slot starts with: each written through the cache as the formatter writes it.
TEST(DefaultFormatCacheSweep, RepeatedValuesMatchTheFormatter) {
    std::vector<double> values = {
        0.0,          -0.0,         std::nan(""), -std::numeric_limits<double>::infinity(),
        1.2345678e-7, -123456789.0, 45.8682,      0.355,
        116.0,        1e-5};
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> radius(10.0, 130.0);
    // More values than slots, so slots are shared, including radii of whole ticks as the converters give.
    for (int i = 0; i < 3000; ++i) values.push_back(radius(random));
    for (int tick = 0; tick < 800; ++tick) values.push_back(12.0 + tick * 0.0625 / 3.0);
    for (int unit = 0; unit < 2000; ++unit) values.push_back(unit * 0.001);

    DefaultFormatCache cache;
    std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
    for (int i = 0; i < 200000; ++i) {
        const double value = values[pick(random)];
        char text[kDefaultFormatMaxChars];
        ASSERT_EQ(std::string(text, cache.Write(value, text)), written(value)) << std::hexfloat << value;
    }
}

}  // namespace
