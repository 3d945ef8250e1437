#pragma once

#include <string>
#include <vector>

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

// A source that can deliver one block of the events of a whole run, so that separate processes
// (the shards of a run) share its events and their outputs join into those of one run. Each
// event of a block is the event the whole run delivers at that place.
class ShardableSource {
public:
    virtual ~ShardableSource();
    // The number of events a whole run delivers, at most limit when limit > 0 (a reader may pass
    // over its files once to count them). -1 with a one-line reason when it cannot tell, or when
    // the run has no end.
    virtual long long CountEvents(long long limit, std::string& error) = 0;
    // From the start on, delivers only the events first, first + 1, ..., first + count - 1 of the
    // whole run (counting from 0). False with a one-line reason when it cannot.
    virtual bool SelectEvents(long long first, long long count, std::string& error) = 0;
};

// The check every ShardableSource makes of the block it is asked for: false with the reason when
// the block cannot be one.
inline bool IsEventBlock(long long first, long long count, std::string& error) {
    if (first >= 0 && count >= 0) return true;
    error = "a block of events must begin at 0 or later and hold 0 events or more";
    return false;
}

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
// Argument key under which the host keeps, while it sets one input, the folder that a relative
// file name read from that value is relative to (one element): the chain file's folder for a value
// written in the chain file, nothing (the working folder) for one from the command line.
constexpr const char* kSettingFolderKey = "ZEPHOR_SETTING_FOLDER";
// Argument keys under which the host keeps, for plug-ins that record where their results came
// from, the text of the chain file being run and the program's name and version (one element each).
constexpr const char* kChainTextKey = "ZEPHOR_CHAIN";
constexpr const char* kProgramVersionKey = "ZEPHOR_VERSION";
// Argument key of the run's provenance, built once by the host (one element): a JSON object on one
// line with "program", "chain_file", "chain" (its text), "overrides" (the --set options), "seed"
// (the run's, null when none was given), "seeds" (every instance's "seed" input set) and
// "conditions" (the chamber conditions given to the instances).
constexpr const char* kProvenanceKey = "ZEPHOR_PROVENANCE";

// Argument key the host sets (one element) for a run whose files are scratch: a shard run by
// --jobs, whose files are joined when the run ends. They take their names without being forced to
// the disk first; the joined files are. The first shard's files become the joined ones
// (kScratchTakenOver) and are sent to the disk while written, as a plain run's are; the other
// shards' are removed once joined (kScratchRemoved) and never sent.
constexpr const char* kScratchOutputKey = "ZEPHOR_SCRATCH_OUTPUT";
constexpr const char* kScratchTakenOver = "taken over";
constexpr const char* kScratchRemoved = "removed";

// How a run ends, which the host keeps under kRunEndKey (one element: "complete",
// "interrupted" or "failed") before it stops the plug-ins, so that writers know whether their
// files are whole (see PendingFile.h) and reports can say that they are partial.
enum class RunEnd { Complete, Interrupted, Failed };
constexpr const char* kRunEndKey = "ZEPHOR_RUN_END";
const char* RunEndWord(RunEnd end);
// What the host told; Complete while it has told nothing (a run in progress, or a plug-in
// driven by a test).
RunEnd HowTheRunEnds();

// A plug-in of this project whose setters refuse values implements this beside PFBase: a setter
// that refuses the value it is given keeps the setting it had and calls RefuseSetting with what
// the input expects. The host asks after every setting and ends with a configuration error that
// names the instance, the input and the value.
class SettingRefusals {
public:
    virtual ~SettingRefusals();
    // What the last setter refused, "" when it took its value; clears it.
    std::string TakeRefusal() {
        std::string taken;
        taken.swap(refusal);
        return taken;
    }

protected:
    // expected completes "expected ...", e.g. "a whole number of events, 0 or more".
    void RefuseSetting(const std::string& expected) { refusal = expected; }

private:
    std::string refusal;
};

// A plug-in that refuses single events (it reports each in one line and sends it on nowhere)
// implements this beside PFBase, so that the run's summary shows how many it refused.
class EventRefusals {
public:
    virtual ~EventRefusals();
    virtual unsigned long long EventsRefused() const = 0;
};

// A plug-in that reads or writes files named by its inputs implements this beside PFBase, so that
// the host can refuse, before a run, a chain that would write a file it also reads, or write one
// file twice. The library of a plug-in that writes files states how the files of the shards of
// a run join into the file of one run by exporting kMergeHookName (see ShardMerge.h); a
// library without it cannot be run in shards.
class FileUser {
public:
    struct File {
        std::string path;   // as the plug-in will open it (a writer's already in the output folder)
        bool written;       // false: read
        std::string input;  // the input that names it
    };
    virtual ~FileUser();
    // The files of the configuration as it stands; "-" (standard output) is not a file.
    virtual std::vector<File> FilesInUse() const = 0;
};
