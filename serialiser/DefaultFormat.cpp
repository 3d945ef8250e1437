#include "DefaultFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kSignificantDigits = 6;
// Magnitudes handled by the short path: every power of ten it divides or multiplies by
// is exact, so the scaled value is off by at most one rounding.
constexpr double kShortPathLow = 1e-5;
constexpr double kShortPathHigh = 1e15;
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
// Lower bounds of the decades the short path meets, 1e-5 ... 1e15, for finding the exponent.
constexpr int kLowestDecade = -5;
constexpr double kDecadeStarts[] = {1e-5, 1e-4, 1e-3, 1e-2, 1e-1, 1e0,  1e1,  1e2,  1e3,  1e4, 1e5,
                                    1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
constexpr double kMantissaLow = 1e5;  // six digits: [1e5, 1e6)
constexpr double kMantissaHigh = 1e6;
// A scaled value this close to a rounding tie is left to the exact formatter.
constexpr double kTieMargin = 1e-6;
// %g switches to exponent notation below 1e-4 and from 10^6 on.
constexpr int kFixedLowestExponent = -4;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "digits are moved as the bytes of little-endian words");

// "00", "01", ..., "99": two digits at a time.
struct DigitPairs {
    char text[200];
    constexpr DigitPairs() : text() {
        for (int i = 0; i < 100; ++i) {
            text[2 * i] = static_cast<char>('0' + i / 10);
            text[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

void writePair(char* out, int pair) { std::memcpy(out, kDigitPairs.text + 2 * pair, 2); }

// The two digits of pair as the low bytes of a word, the first digit lowest (little-endian).
std::uint64_t digitPair(int pair) {
    std::uint16_t bytes;
    std::memcpy(&bytes, kDigitPairs.text + 2 * pair, 2);
    return bytes;
}

void writeWord(char* out, std::uint64_t bytes) { std::memcpy(out, &bytes, 8); }

char* exactFormat(double value, char* first) {
    return std::to_chars(first, first + kDefaultFormatMaxChars, value, std::chars_format::general,
                         kSignificantDigits)
        .ptr;
}

// Binary exponent times log10(2) (as 1233 / 4096) falls at most one below the decimal
// exponent; one comparison, without a branch, settles it. A wrong answer at a decade's
// inexact edge only puts the scaled value out of range, which the caller checks.
int decimalExponent(double magnitude) {
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    const int exponent = (binaryExponent * 1233) >> 12;
    return exponent + (magnitude >= kDecadeStarts[exponent + 1 - kLowestDecade] ? 1 : 0);
}

}  // namespace

// Most event numbers (radii, energies, positions) take the short path: scale to six
// integer digits with one exact power of ten, round, and place the decimal point. Values
// near a rounding tie, very large or small ones, zero, NaN and infinities go to
// std::to_chars, which rounds exactly like printf. The digits are moved in fixed blocks of
// eight bytes, which is why the caller leaves room behind the text.
char* writeDefaultFormat(double value, char* first) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= kShortPathLow && magnitude < kShortPathHigh)) return exactFormat(value, first);
    char* out = first;
    *out = '-';
    out += value < 0 ? 1 : 0;
    // Whole numbers below a million (pad positions, among others) print as integers.
    if (magnitude < kMantissaHigh) {
        const int whole = static_cast<int>(magnitude);
        if (whole == magnitude) return std::to_chars(out, first + kDefaultFormatMaxChars, whole).ptr;
    }

    int exponent = decimalExponent(magnitude);
    const int shift = kSignificantDigits - 1 - exponent;
    const double scaled = shift >= 0 ? magnitude * kPowersOfTen[shift] : magnitude / kPowersOfTen[-shift];
    if (scaled < kMantissaLow || scaled >= kMantissaHigh) return exactFormat(value, first);
    const int whole = static_cast<int>(scaled);  // positive: truncation is floor
    const double fraction = scaled - whole;
    if (std::fabs(fraction - 0.5) < kTieMargin) return exactFormat(value, first);

    int mantissa = whole + (fraction > 0.5 ? 1 : 0);
    if (mantissa == static_cast<int>(kMantissaHigh)) {
        mantissa = static_cast<int>(kMantissaLow);
        ++exponent;
    }
    // The six digits as the bytes of one word (the first digit lowest), kept in a register rather
    // than built in memory from small stores and read back whole.
    const std::uint64_t digits =
        digitPair(mantissa / 10000) | digitPair(mantissa / 100 % 100) << 16 | digitPair(mantissa % 100) << 32;
    // Significant digits left after dropping trailing zeros. A branch per digit, well predicted,
    // keeps the text's length off the chain of data each number waits for; counted without
    // branches, every number took half as long again.
    int kept = kSignificantDigits;
    while (kept > 1 && ((digits >> (8 * (kept - 1))) & 0xff) == '0') --kept;

    if (exponent >= 0 && exponent < kSignificantDigits) {
        // d.ddddd ... ddddd.d, or the whole digits alone when nothing follows the point
        const int point = exponent + 1;
        writeWord(out, digits);
        out[point] = '.';
        writeWord(out + point + 1, digits >> (8 * point));
        return out + (kept > point ? kept + 1 : point);
    }
    if (exponent < 0 && exponent >= kFixedLowestExponent) {
        // 0.d ... 0.000d
        const int leading = 1 - exponent;  // "0." and the zeros after the point
        std::memcpy(out, "0.000000", 8);
        writeWord(out + leading, digits);
        return out + leading + kept;
    }
    out[0] = static_cast<char>(digits & 0xff);
    out[1] = '.';
    writeWord(out + 2, digits >> 8);
    out += kept > 1 ? kept + 1 : 1;
    out[0] = 'e';
    out[1] = exponent < 0 ? '-' : '+';
    writePair(out + 2, exponent < 0 ? -exponent : exponent);
    return out + 4;
}
