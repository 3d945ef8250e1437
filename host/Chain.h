#pragma once

#include <csignal>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChainFile.h"
#include "Display.h"
#include "EventSource.h"
#include "PFBase.h"
#include "PFManager.h"
#include "PluginLibraries.h"

namespace zephor_host {

// Exit statuses of the program.
constexpr int kExitSuccess = 0;
constexpr int kExitRunFailure = 1;
constexpr int kExitConfiguration = 2;
constexpr int kExitInterrupted = 130;  // as a shell reports a run ended by Ctrl-C

struct RunSettings {
    long long events = 0;  // 0: until the source is exhausted
    bool quiet = false;
};

// The plug-in instances of a chain file, created, configured and connected in the
// file's order, then driven by the chain's event source. Instances are deleted in
// reverse order, then the display, then the libraries.
// Ctrl-C ends the run after the current event, so that files are complete; a
// second Ctrl-C ends the program at once. The run command holds one from before
// loading, so that an interrupt while a chain is still being built ends cleanly too.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

private:
    struct sigaction previous {};
};

class Chain {
public:
    explicit Chain(ChainSpec plan);
    ~Chain();
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;

    // Loads, creates, initialises, configures and connects every instance; every
    // problem goes to problems. For a check, a display opens off-screen and writes nothing.
    void build(bool forCheck, Problems& problems);

    // Runs the events; messages for failures go to standard error. Returns the exit status.
    int run(const RunSettings& settings);

    std::size_t instanceCount() const { return instances.size(); }
    std::size_t connectionCount() const { return connections; }
    std::string sourceName() const;

private:
    struct Instance {
        std::string name;
        pluginHandle* handle;
        PFBase* object;
        EventSource* source;
        FallibleStage* stage;
    };

    bool showsEvents() const;
    void openDisplay(bool forCheck, Problems& problems);
    void createInstance(const InstanceSpec& plan, Problems& problems);
    void configure(Instance& instance, const InstanceSpec& plan, Problems& problems);
    void connect(const ConnectionSpec& plan, Problems& problems);
    Instance* find(const std::string& name);
    bool stageFailure(std::string& message) const;
    void startAll();
    void stopAll();

    ChainSpec plan;
    PluginLibraries libraries;
    std::unique_ptr<DisplayLibrary> display;  // declared after libraries: deleted before them
    PFManager manager;
    std::vector<Instance> instances;
    std::vector<std::string> failedInstances;  // named in the file, but not created
    std::size_t connections = 0;
    Instance* source = nullptr;
};

// The text value a chain's setting gives an input of the plug-in, converted by
// the plug-in's text converters. False with "expected ..., but got ..." otherwise.
bool convertSetting(const PFBase& plugin, pf_type type, const ConfigValue& value, TextValue& converted,
                    std::string& error);

}  // namespace zephor_host
