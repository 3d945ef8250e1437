// An event source for the host's benchmarks: sends one empty event again and again, without end,
// doing no work of its own, so that what a run of it costs is the host's.
#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"

class BenchSource : public PFBase, public EventSource {
public:
    explicit BenchSource(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        SetDescription("Sends empty events without end");
        AddOutput("event", PF_EVENT, "an empty event");
    }
    void Start() override {
        event.setupPass = true;
        SendOutput(0, &event);
        event.setupPass = false;
    }
    Status SendNextEvent() override {
        SendOutput(0, &event);
        return Status::Sent;
    }

private:
    FlowEvent event;
};

PF_PLUGIN_FACTORY(BenchSource)
