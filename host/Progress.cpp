/*
 * Turns event counts and seconds into the text a run shows: a progress line redrawn in place on
 * standard error, and a closing summary. The formatting functions keep no state. ProgressReport
 * adds the clock, the limit on redraws and the width of the last line drawn, which later calls
 * need to overwrite or clear it.
 */
#include "Progress.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>

namespace zephor_host {

namespace {
constexpr double kRedrawSeconds = 0.2;  // progress redraws at most five times a second

std::string format(const char* pattern, double a, double b = 0.0) {
    char text[64];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

// Whole numbers from 100 up, three significant digits below: 1234 events in 2 s give "617", 5 in 3
// s give "1.67". Without elapsed time there is no rate to divide out.
std::string rate(long long events, double seconds) {
    if (seconds <= 0.0) return "-";
    const double perSecond = static_cast<double>(events) / seconds;
    return perSecond >= 100.0 ? format("%.0f", perSecond) : format("%.3g", perSecond);
}
}  // namespace

std::string formatDuration(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, becomes zero as negative
    // values do.
    if (!(seconds >= 0.0)) seconds = 0.0;
    // Rounding to tenths before splitting lets the carry reach the minutes: 59.96 s becomes 600
    // tenths and prints "1:00.0", not "0:60.0".
    const long long tenths = std::llround(seconds * 10.0);
    const long long whole = tenths / 10;
    const long long hours = whole / 3600;
    const long long minutes = (whole / 60) % 60;
    const long long secs = whole % 60;
    char text[48];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", hours, minutes, secs);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", minutes, secs, tenths % 10);
    return text;
}

std::string progressLine(long long events, long long total, double seconds) {
    std::string line = std::to_string(events);
    if (total >= 0) line += "/" + std::to_string(total);
    line += " events  " + rate(events, seconds) + " events/s  " + formatDuration(seconds) + " elapsed";
    // A total of zero is shown as "/0" but gets no share, which would divide by zero.
    if (total > 0) {
        const double done = std::min(1.0, static_cast<double>(events) / static_cast<double>(total));
        // Rounded down, so 999 of 1000 events show 99% and 100% waits for the last one.
        line += "  " + format("%.0f", std::floor(done * 100.0)) + "%";
        // Assumes the rate so far holds: 250 of 1000 events in 10 s leave 10 * 750 / 250 = 30 s.
        // The test avoids dividing by zero and a negative time.
        if (events > 0 && events <= total)
            line +=
                "  " +
                formatDuration(seconds * static_cast<double>(total - events) / static_cast<double>(events)) +
                " left";
    }
    return line;
}

namespace {
std::string countTable(const char* title, const std::vector<OutputCount>& counts) {
    // No counts means no title either, so the summary drops the whole section.
    if (counts.empty()) return std::string();
    std::size_t width = 0;
    for (const OutputCount& count : counts) width = std::max(width, count.output.size());
    std::string text = std::string(title) + "\n";
    for (const OutputCount& count : counts)
        text += "  " + count.output + std::string(width - count.output.size() + 2, ' ') +
                std::to_string(count.sent) + "\n";
    return text;
}
}  // namespace

std::string summaryText(long long events, double seconds, const std::vector<OutputCount>& outputs,
                        const std::vector<OutputCount>& refused) {
    return "Events read: " + std::to_string(events) + " in " + format("%.3f", seconds) + " s, " +
           rate(events, seconds) + " events/s\n" + countTable("Events sent:", outputs) +
           countTable("Events refused, each reported above:", refused);
}

// The last draw is set to the start, so a run that ends within the redraw interval draws nothing.
ProgressReport::ProgressReport(bool enabled, long long total)
    : enabled(enabled && isatty(STDERR_FILENO) == 1),
      total(total),
      start(Clock::now()),
      lastDrawn(start),
      drawnWidth(0) {}

double ProgressReport::elapsed() const { return std::chrono::duration<double>(Clock::now() - start).count(); }

void ProgressReport::update(long long events) {
    if (!enabled) return;
    const Clock::time_point now = Clock::now();
    if (std::chrono::duration<double>(now - lastDrawn).count() < kRedrawSeconds) return;
    lastDrawn = now;
    const std::string line = progressLine(events, total, std::chrono::duration<double>(now - start).count());
    // Blanks cover the rest of a longer line drawn before.
    std::cerr << '\r' << line << std::string(drawnWidth > line.size() ? drawnWidth - line.size() : 0, ' ')
              << std::flush;
    drawnWidth = line.size();
}

void ProgressReport::finish() {
    // A width of zero means no line is on the terminal, so a second call writes nothing.
    if (!enabled || drawnWidth == 0) return;
    std::cerr << '\r' << std::string(drawnWidth, ' ') << '\r' << std::flush;
    drawnWidth = 0;
}

}  // namespace zephor_host
