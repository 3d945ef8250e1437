#include "OutputLines.h"

#include <cstring>
#include <iostream>

namespace zephor_host {

namespace {
// Problem lines remembered at most; past that, new ones pass as they are, so that a run whose
// every event says something of its own keeps its memory bounded.
constexpr std::size_t kRememberedLines = 10000;

bool startsWith(const std::string& text, const char* start) {
    return text.compare(0, std::strlen(start), start) == 0;
}
}  // namespace

OutputLines::OutputLines() : target(std::cout.rdbuf()) { std::cout.rdbuf(this); }

OutputLines::~OutputLines() {
    if (!partial.empty()) pass(partial.data(), partial.size());
    target->pubsync();
    std::cout.rdbuf(target);
}

void OutputLines::SetInstances(const std::vector<std::string>& names, bool leaveOutLifecycle) {
    instances.clear();
    instances.insert(names.begin(), names.end());
    quiet = leaveOutLifecycle;
}

void OutputLines::CollapseRepeats() { collapsing = true; }

void OutputLines::ReportRepeats() {
    collapsing = false;
    for (const std::string& line : seenOrder) {
        const unsigned long long times = seen[line];
        if (times < 2) continue;
        const std::string text = line.substr(0, line.size() - 1) + "  [" + std::to_string(times) +
                                 " times in this run, shown once]\n";
        pass(text.data(), text.size());
    }
    seen.clear();
    seenOrder.clear();
    target->pubsync();
}

OutputLines::int_type OutputLines::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    const char character = traits_type::to_char_type(c);
    xsputn(&character, 1);
    return c;
}

std::streamsize OutputLines::xsputn(const char* text, std::streamsize count) {
    const char* at = text;
    const char* end = text + count;
    while (at < end) {
        const char* newline =
            static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)));
        if (newline == nullptr) {
            partial.append(at, end);
            break;
        }
        if (partial.empty()) {
            take(at, newline + 1);
        } else {
            partial.append(at, newline + 1);
            const std::string line = std::move(partial);
            partial.clear();
            take(line.data(), line.data() + line.size());
        }
        at = newline + 1;
    }
    return count;
}

// A line still being printed waits for its end: whether it is shown depends on all of it.
int OutputLines::sync() { return target->pubsync(); }

void OutputLines::pass(const char* begin, std::size_t length) {
    target->sputn(begin, static_cast<std::streamsize>(length));
}

void OutputLines::take(const char* begin, const char* end) {
    const std::size_t length = static_cast<std::size_t>(end - begin);
    if (!quiet && !collapsing) return pass(begin, length);
    const std::string line(begin, length);
    if (quiet && isLifecycleLine(line)) return;
    if (collapsing && isProblemLine(line)) {
        const auto found = seen.find(line);
        if (found != seen.end()) {
            ++found->second;
            return;
        }
        if (seen.size() < kRememberedLines) {
            seen.emplace(line, 1);
            seenOrder.push_back(line);
        }
    }
    pass(begin, length);
}

namespace {
// The UK MIDAS converter's set-up line: the addresses of the four columns it bound, as the output
// stream prints pointers ("0x55d0c8a3f2a0", or "0" for none), separated by ", ".
bool isAddressLine(const std::string& line) {
    std::size_t at = 0;
    for (int k = 0; k < 4; ++k) {
        if (k > 0) {
            if (line.compare(at, 2, ", ") != 0) return false;
            at += 2;
        }
        if (line.compare(at, 2, "0x") == 0) {
            const std::size_t end = line.find_first_not_of("0123456789abcdef", at + 2);
            if (end == std::string::npos || end == at + 2) return false;
            at = end;
        } else if (line.compare(at, 1, "0") == 0) {
            at += 1;
        } else {
            return false;
        }
    }
    return line.compare(at, std::string::npos, "\n") == 0;
}
}  // namespace

// "<instance> instantiated", " initialized.", " deleted", " processed dummy event", the noise
// plug-in's notes on its gain file, and the set-up lines of the channel map, the track finder's
// "multiSec", the UK MIDAS converter and the display, which carry no instance name.
bool OutputLines::isLifecycleLine(const std::string& line) const {
    if (startsWith(line, "BGO module is ") || startsWith(line, "plotevent found: ") ||
        line == "plotevent not found\n" || startsWith(line, "plotDetector found: ") ||
        line == "plotDetector not found\n" || line == "MultiSec on.\n" || isAddressLine(line))
        return true;
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) return false;
    const std::size_t colon = line.find(": ");
    if (colon != std::string::npos && colon < space && instances.count(line.substr(0, colon)) > 0) {
        const std::string note = line.substr(colon);
        return note == ": relative gains set.\n" || startsWith(note, ": Saved randomized gains to file ");
    }
    if (instances.count(line.substr(0, space)) == 0) return false;
    const std::string rest = line.substr(space);
    return rest == " instantiated\n" || rest == " initialized.\n" || rest == " deleted\n" ||
           rest == " processed dummy event\n";
}

bool OutputLines::isProblemLine(const std::string& line) const {
    const std::size_t colon = line.find(": ");
    return colon != std::string::npos && instances.count(line.substr(0, colon)) > 0;
}

}  // namespace zephor_host
