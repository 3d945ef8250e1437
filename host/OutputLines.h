#pragma once

// The plug-ins' lines on standard output, as a run shows them: with -q their lifecycle and set-up
// lines are left out, and while events flow a problem line that a plug-in prints again and again
// ("tracker: ...; event not processed" for every event) is shown once and counted, the count
// shown when the events end. Every other line passes as it is, in the order it was printed.

#include <streambuf>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zephor_host {

class OutputLines : public std::streambuf {
public:
    // Takes the place of standard output's buffer until destroyed.
    OutputLines();
    ~OutputLines() override;
    OutputLines(const OutputLines&) = delete;
    OutputLines& operator=(const OutputLines&) = delete;

    // The instances whose lines are recognised, and whether lifecycle lines are left out.
    void SetInstances(const std::vector<std::string>& names, bool quiet);
    // From now on, a problem line met before is counted instead of shown.
    void CollapseRepeats();
    // Shows each collapsed line with how often it came, then passes every line again.
    void ReportRepeats();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;
    int sync() override;

private:
    void take(const char* begin, const char* end);  // one line, its '\n' included
    void pass(const char* begin, std::size_t length);
    bool isLifecycleLine(const std::string& line) const;
    bool isProblemLine(const std::string& line) const;

    std::streambuf* target;
    std::string partial;  // the line being printed, until its end arrives
    std::unordered_set<std::string> instances;
    bool quiet = false;
    bool collapsing = false;
    std::unordered_map<std::string, unsigned long long> seen;  // problem line -> times printed
    std::vector<std::string> seenOrder;
};

}  // namespace zephor_host
