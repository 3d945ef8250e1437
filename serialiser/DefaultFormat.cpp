#include "DefaultFormat.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

constexpr int kSignificantDigits = 6;
// Magnitudes handled by the short path: every power of ten it divides or multiplies by
// is exact, so the scaled value is off by at most one rounding.
constexpr int kLowestExponent = -5;
constexpr int kHighestExponent = 14;
constexpr double kShortPathLow = 1e-5;
constexpr double kShortPathHigh = 1e15;
constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,
                                   1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19};
constexpr double kMantissaLow = 1e5;  // six digits: [1e5, 1e6)
constexpr double kMantissaHigh = 1e6;
// A scaled value this close to a rounding tie is left to the exact formatter.
constexpr double kTieMargin = 1e-6;
// %g switches to exponent notation below 1e-4 and from 10^6 on.
constexpr int kFixedLowestExponent = -4;

char* exactFormat(double value, char* first) {
    return std::to_chars(first, first + kDefaultFormatMaxChars, value, std::chars_format::general,
                         kSignificantDigits)
        .ptr;
}

// Binary exponent times log10(2) (as 1233 / 4096) falls at most one below the decimal
// exponent; one comparison with a power of ten settles it.
int decimalExponent(double magnitude) {
    std::uint64_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    const int binaryExponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    int exponent = (binaryExponent * 1233) >> 12;
    const int next = exponent + 1;
    const bool atLeastNext =
        next >= 0 ? magnitude >= kPowersOfTen[next] : magnitude * kPowersOfTen[-next] >= 1.0;
    if (atLeastNext) exponent = next;
    return exponent;
}

}  // namespace

// Most event numbers (radii, energies, positions) take the short path: scale to six
// integer digits with one exact power of ten, round, and place the decimal point. Values
// near a rounding tie, very large or small ones, zero, NaN and infinities go to
// std::to_chars, which rounds exactly like printf.
char* writeDefaultFormat(double value, char* first) {
    const double magnitude = std::fabs(value);
    if (!(magnitude >= kShortPathLow && magnitude < kShortPathHigh)) return exactFormat(value, first);
    // Whole numbers below a million (pad positions, among others) print as integers.
    if (magnitude < kMantissaHigh) {
        const int whole = static_cast<int>(value);
        if (whole == value) return std::to_chars(first, first + kDefaultFormatMaxChars, whole).ptr;
    }

    int exponent = decimalExponent(magnitude);
    if (exponent < kLowestExponent || exponent > kHighestExponent) return exactFormat(value, first);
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
    char digits[kSignificantDigits];
    for (int i = kSignificantDigits - 1; i >= 0; --i, mantissa /= 10)
        digits[i] = static_cast<char>('0' + mantissa % 10);
    int kept = kSignificantDigits;  // significant digits left after dropping trailing zeros
    while (kept > 1 && digits[kept - 1] == '0') --kept;

    char* out = first;
    if (value < 0) *out++ = '-';
    if (exponent >= kFixedLowestExponent && exponent < kSignificantDigits) {
        if (exponent >= 0) {
            for (int i = 0; i <= exponent; ++i) *out++ = digits[i];
            if (kept > exponent + 1) {
                *out++ = '.';
                for (int i = exponent + 1; i < kept; ++i) *out++ = digits[i];
            }
        } else {
            *out++ = '0';
            *out++ = '.';
            for (int i = 0; i < -exponent - 1; ++i) *out++ = '0';
            for (int i = 0; i < kept; ++i) *out++ = digits[i];
        }
        return out;
    }
    *out++ = digits[0];
    if (kept > 1) {
        *out++ = '.';
        for (int i = 1; i < kept; ++i) *out++ = digits[i];
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    const int absExponent = exponent < 0 ? -exponent : exponent;
    *out++ = static_cast<char>('0' + absExponent / 10);
    *out++ = static_cast<char>('0' + absExponent % 10);
    return out;
}
