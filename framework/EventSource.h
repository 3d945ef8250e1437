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

// A plug-in whose own work can fail while events flow (a writer that cannot open
// or write its file) implements this beside PFBase, so that the host ends the run
// as a failure instead of a success. The host asks after Start, after every event
// and after Stop.
class FallibleStage {
public:
    virtual ~FallibleStage();
    // Empty while all is well, else one line saying what went wrong.
    virtual std::string StageFailure() const = 0;
};

// Argument key under which the host keeps the run's output folder (one element);
// plug-ins that write files put relative file names there.
constexpr const char* kOutputFolderKey = "ZEPHOR_OUTPUT";
// Argument keys under which the host keeps, for plug-ins that record where their results came
// from, the text of the chain file being run and the program's name and version (one element each).
constexpr const char* kChainTextKey = "ZEPHOR_CHAIN";
constexpr const char* kProgramVersionKey = "ZEPHOR_VERSION";
