#pragma once

// Counting the lines of a program's output that say something.
#include <sstream>
#include <string>

// The lines of text that contain part.
inline int linesContaining(const std::string& text, const std::string& part) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
        if (line.find(part) != std::string::npos) ++count;
    return count;
}

// The lines of text that contain first and, after it, second.
inline int linesContaining(const std::string& text, const std::string& first, const std::string& second) {
    std::istringstream lines(text);
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        const std::size_t at = line.find(first);
        if (at != std::string::npos && line.find(second, at + first.size()) != std::string::npos) ++count;
    }
    return count;
}
