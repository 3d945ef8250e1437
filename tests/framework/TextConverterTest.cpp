/*
 * Checks how a plug-in turns text into typed values and what it says when it cannot. A table pairs
 * a type and a text with either the value or a piece of the error message; FromText fills a
 * TextValue, and show turns that into one string so all types compare alike. A separate test
 * switches the process to a decimal comma locale and puts the old one back, since the locale is
 * shared by the whole program.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "PFBase.h"

namespace {

// Adds nothing to the base class; it exists so that FromText can be called on an object.
class Bare : public PFBase {
public:
    Bare() : PFBase(nullptr, "bare") {}
};

// The value that came out, printed uniformly so one table holds every type.
std::string show(TextValue& v) {
    // Writes 1, -2 and 3 as [1,-2,3] and an empty vector as [], so an empty list differs from an
    // empty string.
    auto join = [](const auto& values) {
        std::string out;
        for (const auto& x : values) {
            if (!out.empty()) out += ',';
            // std::to_string takes no std::string, so this choice must be made at compile time; an
            // ordinary if would not compile for the vector of words.
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::string>)
                out += x;
            else
                out += std::to_string(x);
        }
        return "[" + out + "]";
    };
    // The type decides which member was filled; the others must not be read as the result.
    switch (v.type) {
        case PF_SHORT: return std::to_string(v.shortValue);
        case PF_INT: return std::to_string(v.intValue);
        case PF_FLOAT: return std::to_string(v.floatValue);
        // to_string writes six decimals, so 0.25 becomes 0.250000, which is how the table spells
        // its values.
        case PF_DOUBLE: return std::to_string(v.doubleValue);
        // For this type pointer() leads to the characters themselves, while for PF_STRING it leads
        // to a std::string object.
        case PF_CSTRING: return static_cast<const char*>(v.pointer());
        case PF_STRING: return *static_cast<std::string*>(v.pointer());
        case PF_VSHORT: return join(v.shorts);
        case PF_VULONG: return join(v.ulongs);
        case PF_VFLOAT: return join(v.floats);
        case PF_VDOUBLE: return join(v.doubles);
        case PF_VSTRING: return join(v.strings);
        default: return "?";
    }
}

struct TextCase {
    pf_type type;
    const char* text;
    bool good;
    const char* expected;  // the value when good, a piece of the message when bad
};

std::ostream& operator<<(std::ostream& os, const TextCase& c) {
    return os << pfTypeName(c.type) << " \"" << c.text << '"';
}

class TextConverterTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(TextConverterTest, ConvertsOrNamesTypeAndText) {
    const TextCase& c = GetParam();
    Bare plugin;
    TextValue value;
    std::string error;
    const bool ok = plugin.FromText(c.type, c.text, value, error);
    // Stops here on a mismatch, because the checks below read either the value or the message
    // depending on ok.
    ASSERT_EQ(ok, c.good) << error;
    if (ok) {
        EXPECT_EQ(show(value), c.expected);
    } else {
        // A list's message names both the bad word and the whole text: for 1 x 3 it must contain
        // "x" and also "1 x 3", each in quotes.
        EXPECT_NE(error.find(c.expected), std::string::npos) << error;
        EXPECT_NE(error.find(pfTypeName(c.type)), std::string::npos) << error;
        EXPECT_NE(error.find(std::string("\"") + c.text + "\""), std::string::npos) << error;
    }
}

// Several cases sit at a limit: 32768 is one more than a short holds, 18446744073709551615 is the
// largest 64-bit unsigned number, and 1e99 is beyond float. Empty text is refused for a single
// number but gives an empty list or an empty string.
INSTANTIATE_TEST_SUITE_P(
    EveryType, TextConverterTest,
    ::testing::Values(
        TextCase{PF_SHORT, "42", true, "42"}, TextCase{PF_SHORT, " -7 ", true, "-7"},
        TextCase{PF_SHORT, "+3", true, "3"}, TextCase{PF_SHORT, "32768", false, "short"},
        TextCase{PF_SHORT, "1.5", false, "short"}, TextCase{PF_SHORT, "", false, "short"},
        TextCase{PF_SHORT, "abc", false, "short"},
        TextCase{PF_INT, "-2147483648", true, "-2147483648"}, TextCase{PF_INT, "12x", false, "int"},
        TextCase{PF_INT, "1 2", false, "int"},
        TextCase{PF_FLOAT, "1.5e2", true, "150.000000"}, TextCase{PF_FLOAT, "1,5", false, "float"},
        TextCase{PF_FLOAT, "1e99", false, "float"},
        TextCase{PF_DOUBLE, "0.25", true, "0.250000"}, TextCase{PF_DOUBLE, "-3", true, "-3.000000"},
        TextCase{PF_DOUBLE, ".5", true, "0.500000"}, TextCase{PF_DOUBLE, "", false, "double"},
        TextCase{PF_DOUBLE, "five", false, "double"},
        TextCase{PF_CSTRING, "any text", true, "any text"},
        TextCase{PF_STRING, "  kept as is ", true, "  kept as is "}, TextCase{PF_STRING, "", true, ""},
        TextCase{PF_VSHORT, "1 -2\t3", true, "[1,-2,3]"}, TextCase{PF_VSHORT, "", true, "[]"},
        TextCase{PF_VSHORT, "1 x 3", false, "\"x\""}, TextCase{PF_VSHORT, "70000", false, "\"70000\""},
        TextCase{PF_VULONG, "18446744073709551615 0", true, "[18446744073709551615,0]"},
        TextCase{PF_VULONG, "-1", false, "\"-1\""},
        TextCase{PF_VFLOAT, "1 0.5", true, "[1.000000,0.500000]"}, TextCase{PF_VFLOAT, "1;2", false, "\"1;2\""},
        TextCase{PF_VDOUBLE, " 1.0 0.15\n4 0 ", true, "[1.000000,0.150000,4.000000,0.000000]"},
        TextCase{PF_VDOUBLE, "1 2,5", false, "\"2,5\""},
        TextCase{PF_VSTRING, "0-2  3-6 v", true, "[0-2,3-6,v]"}, TextCase{PF_VSTRING, "   ", true, "[]"},
        TextCase{PF_EVENT, "event", false, "FlowEvent"}, TextCase{PF_NONE, "x", false, "none"}));

TEST(TextConverterLocaleTest, NumbersIgnoreTheLocale) {
    // A decimal comma locale must not change how numbers are read.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the text behind the returned pointer, so it is copied
    // first.
    const std::string saved = previous != nullptr ? previous : "C";
    // A failed setlocale changes nothing, so the test can leave here without restoring.
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no German locale here";
    Bare plugin;
    TextValue value;
    std::string error;
    EXPECT_TRUE(plugin.FromText(PF_DOUBLE, "0.5", value, error));
    EXPECT_EQ(value.doubleValue, 0.5);
    EXPECT_FALSE(plugin.FromText(PF_DOUBLE, "0,5", value, error));
    // The checks above are EXPECTs, so a failed one still reaches this line and later tests get
    // their locale back.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

}  // namespace
