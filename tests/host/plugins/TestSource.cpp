// An event source for host tests: sends "events" events, each with the column
// "value" = {n, n / 2}, and a label text; fails at event "failAt" when set, and raises SIGINT
// itself after event "interruptAt", as Ctrl-C would, without timers.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"

// One FlowEvent, one vector and one label serve the whole run and are refilled for each event, so
// a receiver that wants to keep their contents must copy them.
class TestSource : public PFBase, public EventSource {
public:
    explicit TestSource(const std::string& name) : PFBase(nullptr, "NoName") {
        SetName(name);
        SetDescription("Sends a few numbered test events");
        AddInput("events", &TestSource::setEvents, PF_INT, "number of events to send");
        AddInput("failAt", &TestSource::setFailAt, PF_INT, "event at which to fail (0: never)");
        AddInput("interruptAt", &TestSource::setInterruptAt, PF_INT,
                 "event after which to raise SIGINT (0: never)");
        AddOutput("event", PF_EVENT, "the event, with column \"value\"");
        AddOutput("label", PF_CSTRING, "\"event <n>\" for every event");
        std::cout << GetName() << " instantiated" << std::endl;
    }
    ~TestSource() override { std::cout << GetName() << " deleted" << std::endl; }
    void Init() override { std::cout << GetName() << " initialized." << std::endl; }
    void Start() override {
        std::cout << GetName() << " started" << std::endl;
        // The column holds the address of values, so it is set once here and later refills show
        // through it. Start() must therefore run before SendNextEvent().
        event["value"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &values);
        // Marks the first send as a set-up pass, then clears the flag so that the same object can
        // carry real events.
        event.setupPass = true;
        SendOutput(0, &event);
        event.setupPass = false;
    }
    void Stop() override { std::cout << GetName() << " stopped" << std::endl; }

    Status SendNextEvent() override {
        // Tested before counting up, so further calls at the end stay Exhausted.
        if (sent == count) return Status::Exhausted;
        ++sent;
        // With failAt = 2, event 1 is sent and the second call fails with nothing sent, though the
        // number has already moved on.
        if (sent == failAt) return Status::Failed;
        // Event 3 carries {3, 1.5}. Refilling in place keeps the address given to the column
        // valid.
        values.assign({static_cast<double>(sent), sent / 2.0});
        SendOutput(0, &event);
        label = "event " + std::to_string(sent);
        // The pointer stays valid after the call because label is a member; the next event
        // replaces its text.
        SendOutput(1, const_cast<char*>(label.c_str()));
        // Comes after both outputs, so the interrupted event has been passed on in full.
        if (sent == interruptAt) std::raise(SIGINT);
        return Status::Sent;
    }
    long long KnownEventCount() const override { return count; }
    std::string FailureMessage() const override { return "cannot make event " + std::to_string(failAt); }

    void setEvents(int* value) { count = *value; }
    void setFailAt(int* value) { failAt = *value; }
    void setInterruptAt(int* value) { interruptAt = *value; }

private:
    int count = 3;
    int failAt = 0;
    int interruptAt = 0;
    int sent = 0;
    std::vector<double> values;
    std::string label;
    FlowEvent event;
};

PF_PLUGIN_FACTORY(TestSource)
