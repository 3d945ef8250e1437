#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace zephor_host {

// "0:07.3", "12:04.0", "1:02:03": minutes and seconds, hours when there are some.
std::string formatDuration(double seconds);

// One progress line: events, rate and elapsed time, with the share done and the
// time left when the total is known (total < 0: unknown).
std::string progressLine(long long events, long long total, double seconds);

struct OutputCount {
    std::string output;  // "instance:output"
    unsigned long long sent;
};
// The closing summary: events read, wall time, rate, the sends of every output and, for the
// instances that refused events (each reported in a line of its own), how many.
std::string summaryText(long long events, double seconds, const std::vector<OutputCount>& outputs,
                        const std::vector<OutputCount>& refused = {});

// Redraws the progress line on standard error at most a few times a second,
// and only when standard error is a terminal.
class ProgressReport {
public:
    ProgressReport(bool enabled, long long total);
    void update(long long events);
    void finish();  // clears the line
    double elapsed() const;

private:
    using Clock = std::chrono::steady_clock;
    bool enabled;
    long long total;
    Clock::time_point start;
    Clock::time_point lastDrawn;
    std::size_t drawnWidth;
};

}  // namespace zephor_host
