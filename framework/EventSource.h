#pragma once

#include <string>

// A plug-in that produces events (a file reader, a simulation) implements this
// beside PFBase, so that the host can drive it. Like an outside source it sends
// one FlowEvent object again and again, a set-up pass (setupPass set) first.
class EventSource {
public:
    enum class Status { Sent, Exhausted, Failed };

    virtual ~EventSource();
    // Produces the next event and sends it on the source's outputs before returning.
    virtual Status SendNextEvent() = 0;
    // Number of events the source will produce, -1 while unknown.
    virtual long long KnownEventCount() const { return -1; }
    // After Failed: one line saying what went wrong (file and line, for a reader).
    virtual std::string FailureMessage() const { return std::string(); }
};

// Argument key under which the host keeps the run's output folder (one element);
// plug-ins that write files put relative file names there.
constexpr const char* kOutputFolderKey = "ZEPHOR_OUTPUT";
