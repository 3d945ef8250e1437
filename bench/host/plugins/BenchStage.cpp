// A stage for the host's benchmarks: sends on every event it is given and does nothing else. It
// reports its failures to the host as the file writers do, so that a run asks it after every
// event.
#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"

class BenchStage : public PFBase, public FallibleStage {
public:
    explicit BenchStage(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        SetDescription("Passes every event on");
        AddInput("event", &BenchStage::setEvent, PF_EVENT, "any event");
        AddOutput("event", PF_EVENT, "the same event");
    }
    std::string StageFailure() const override { return std::string(); }

    void setEvent(FlowEvent* event) {
        if (event != nullptr) SendOutput(0, event);
    }
};

PF_PLUGIN_FACTORY(BenchStage)
