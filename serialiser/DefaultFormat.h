#pragma once

// Writes value as an std::ostream with default settings does (printf's %g with six
// significant digits: "0.1", "1e-05", "1.23457e+08", "-0", "nan", "inf") and returns
// the end of the characters written. first needs room for kDefaultFormatMaxChars: the
// text takes at most 13 of them, and the bytes after it may be overwritten as scratch.
constexpr int kDefaultFormatMaxChars = 32;
char* writeDefaultFormat(double value, char* first);
