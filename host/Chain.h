#pragma once

#include <array>
#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ChainFile.h"
#include "Display.h"
#include "EventSource.h"
#include "OutputLines.h"
#include "PFBase.h"
#include "PFManager.h"
#include "PluginLibraries.h"

namespace zephor_host {

// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitRunFailure = 1;
constexpr int kExitConfiguration = 2;
// A second signal ended the program at once; the files it had not finished were removed.
constexpr int kExitAbandoned = 3;
// A run that a signal ended after the event in hand, its files complete, exits with this plus
// the signal's number, as a shell reports a program ended by it: 130 for Ctrl-C (SIGINT), 143
// for SIGTERM, 129 for SIGHUP.
constexpr int kExitBySignal = 128;

struct RunSettings {
    long long events = 0;  // 0: until the source is exhausted; counted after the skipped ones
    long long skip = 0;    // events passed over first: they go through the chain, but are not shown
    bool quiet = false;
    long long firstEvent = 0;  // number (from 0) of the source's first event: a shard's block begins later
    // When set, the events sent so far are kept here too (a shard run by --jobs reports to its parent).
    std::atomic<long long>* progress = nullptr;
};

// One shard of a run: block index (from 1) of count blocks of the source's events.
struct ShardChoice {
    long long index = 1;
    long long count = 1;
};

// What a run did, for the manifest of a shard.
struct RunRecord {
    long long eventsRead = 0;
    std::vector<std::pair<std::string, unsigned long long>> sent;  // "instance:output", events sent
};

// A file that a writer of the chain writes, with its instance and library.
struct WrittenFile {
    std::string path;
    std::string instance;
    std::string library;  // as the chain names it
};

// SIGINT (Ctrl-C), SIGTERM and SIGHUP end the run after the current event, so that files are
// complete; a second one ends the program at once (status kExitAbandoned) after removing the
// files still under their temporary names. The run command holds one from before loading, so
// that an interrupt while a chain is still being built ends cleanly too.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // The signal that asked the run to end, 0 while none has.
    static int Signal();

private:
    struct sigaction previous[3]{};
};

// The plug-in instances of a chain file, created, configured and connected in the
// file's order, then driven by the chain's event source. Instances are deleted in
// reverse order, then the display, then the libraries.
class Chain {
public:
    explicit Chain(ChainSpec plan);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // Loads, creates, initialises, configures and connects every instance; every
    // problem goes to problems. For a check, a display opens off-screen and writes nothing.
    // A chain whose connections close a loop, or that would write a file it reads or write one
    // file twice, is refused.
    void build(bool forCheck, Problems& problems);

    // Runs the events; messages for failures go to standard error. Returns the exit status.
    int run(const RunSettings& settings);

    // Refuses what cannot run in shards: a source that cannot deliver a block of its events, a
    // writer whose library cannot join its shards' files.
    void refuseSharding(Problems& problems) const;
    // Counts the source's events (at most limit when limit > 0) and has it deliver only the block
    // of the shard; first and count are that block. False with problems.
    bool selectShard(const ShardChoice& shard, long long limit, long long& total, long long& first,
                     long long& count, Problems& problems);
    const RunRecord& record() const { return lastRun; }
    std::vector<WrittenFile> writtenFiles() const;
    // Lines that do not stop the chain but that a user should see: instances that disagree on a
    // chamber condition.
    const Problems& warnings() const { return warningLines; }
    // The run's provenance (see kProvenanceKey), made by build.
    const std::string& provenance() const { return provenanceText; }
    // Where the run's plug-in lines go, so that repeats while events flow are counted.
    void SetOutputLines(OutputLines* lines) { outputLines = lines; }

    std::size_t instanceCount() const { return instances.size(); }
    std::size_t connectionCount() const { return connections; }
    std::string sourceName() const;

private:
    struct Instance {
        std::string name;
        pluginHandle* handle;
        PFBase* object;
        const InstanceSpec* plan;
        EventSource* source;
        FallibleStage* stage;
        SettingRefusals* settings;
        EventRefusals* refusals;
        FileUser* files;
    };
    // A connection made, between instances given by their index.
    struct Link {
        std::size_t sender;
        std::size_t receiver;
        const ConnectionSpec* plan;
    };

    bool showsEvents() const;
    void openDisplay(bool forCheck, Problems& problems);
    void createInstance(const InstanceSpec& plan, Problems& problems);
    void configure(Instance& instance, const InstanceSpec& plan, Problems& problems);
    void setInput(Instance& instance, const InputSetting& setting, const std::string& what,
                  Problems& problems);
    void warnOfDisagreeingConditions();
    void refuseMissingFiles(Problems& problems) const;
    std::string describeProvenance() const;
    void connect(const ConnectionSpec& plan, Problems& problems);
    Instance* find(const std::string& name);
    void refuseLoops(Problems& problems) const;
    void refuseFileClashes(Problems& problems) const;
    std::string whereInputIsSet(const Instance& instance, const std::string& input) const;
    bool stageFailure(std::string& message) const;
    void startAll(std::string& failure);
    void stopAll(std::string& failure);

    ChainSpec plan;
    PluginLibraries libraries;
    std::unique_ptr<DisplayLibrary> display;  // declared after libraries: deleted before them
    PFManager manager;
    std::vector<Instance> instances;
    std::unordered_map<std::string, std::size_t> instanceIndex;  // by name
    std::unordered_set<std::string> failedInstances;             // named in the file, but not created
    std::vector<Link> links;
    // Every connection made, by sender, output, receiver and input, with where it was written.
    std::map<std::array<std::string, 4>, std::string> madeConnections;
    std::size_t connections = 0;
    Instance* source = nullptr;
    RunRecord lastRun;
    Problems warningLines;
    std::string provenanceText;
    OutputLines* outputLines = nullptr;
};

// The block of events [first, first + count) of shard index (from 1) of count shards of total.
void shardBlock(const ShardChoice& shard, long long total, long long& first, long long& count);

// The text value a chain's setting gives an input of the plug-in, converted by
// the plug-in's text converters. False with "expected ..., but got ..." otherwise.
bool convertSetting(const PFBase& plugin, pf_type type, const ConfigValue& value, TextValue& converted,
                    std::string& error);

}  // namespace zephor_host
