#pragma once

#include <cstddef>
#include <string>

namespace zephor_host {

// The longest message line the program prints; a longer one keeps its beginning (where and
// what) and its end (what was expected) around a note of how much was left out.
constexpr std::size_t kLongestMessage = 1000;

// A message line as the terminal should show it: control characters, bytes that are not UTF-8
// and the invisible byte-order mark written as escapes (\n, \x1b, \xff, \uFEFF), and the line
// shortened to kLongestMessage characters.
std::string printableLine(const std::string& text);

}  // namespace zephor_host
