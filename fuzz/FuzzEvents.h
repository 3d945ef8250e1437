#pragma once

// Events built from fuzz bytes for a plug-in's event input. Columns of every type code, of
// unequal lengths and with NaN, infinite and huge values, set-up passes, the same object sent
// again and a new object, as a source could send them.
//
// The builder keeps every column vector and every event object it made until it is destroyed.
// A source may change a column's contents between events, but a plug-in keeps its pointers to
// the vectors it bound until the next set-up pass or new object: a vector that went away in
// between would be the source breaking that rule, not a fault of the plug-in.

#include <fuzzer/FuzzedDataProvider.h>

#include <memory>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "FuzzSupport.h"
#include "PFBase.h"

namespace fuzz_events {

class EventBuilder {
public:
    // names: the column names the plug-in reads (a few others are added), so that most
    // columns built are ones it looks at.
    EventBuilder(FuzzedDataProvider& in, std::vector<std::string> names);
    ~EventBuilder();
    EventBuilder(const EventBuilder&) = delete;
    EventBuilder& operator=(const EventBuilder&) = delete;

    // One change chosen by the bytes: a column of any type set or removed, the contents of a
    // column built earlier refilled, the standard hit columns filled alike, a new event object,
    // or a switch back to an earlier one. Returns false when the bytes are used up.
    bool change();
    // The event to send next, with its set-up flag drawn from the bytes when asked.
    FlowEvent& event() { return *current; }
    FlowEvent& eventToSend(bool drawSetupFlag = true);
    // A column of 32-bit words in the current event, owned by the builder, for a target that
    // fills it with words of a format of its own.
    std::vector<unsigned int>& newWordColumn(const std::string& name);

private:
    struct Storage {
        virtual ~Storage() = default;
        virtual void* data() = 0;
        virtual void refill(EventBuilder& builder) = 0;
    };
    template <class Value>
    struct VectorStorage;
    template <class Value>
    struct ScalarStorage;
    struct CTextStorage;
    struct EventStorage;

    std::string drawName();
    std::size_t drawLength();
    Storage* makeStorage(pf_type type);
    void setColumn(FlowEvent& target);
    void fillHits(FlowEvent& target);

    FuzzedDataProvider& in;
    std::vector<std::string> names;
    std::vector<std::unique_ptr<Storage>> storages;
    std::vector<std::unique_ptr<FlowEvent>> events;
    FlowEvent* current;
    int nestingLeft;
};

}  // namespace fuzz_events

namespace fuzz_events {

// A receiver that reads every entry of every column of the events it gets, so that the address
// sanitizer sees a column whose data is not the vector its type code promises, or is too short.
class ReadingSink : public PFBase {
public:
    ReadingSink();
    void take(FlowEvent* event);
    void takeText(char* text);
    unsigned long long checksum = 0;
    unsigned long long received = 0;

private:
    void readEvent(const FlowEvent& event, int depth);
};

// Drives a plug-in's event input until the bytes are used up: changes to the event, sends
// (set-up passes among them), a configuration input fed now and then (except those named in
// skippedInputs, a space-separated list), and, when given, a step of the target's own.
template <class ExtraStep>
void drive(FuzzedDataProvider& in, PFBase& plugin, const char* eventInput, EventBuilder& builder,
           const char* skippedInputs, ExtraStep extraStep);

void drive(FuzzedDataProvider& in, PFBase& plugin, const char* eventInput, EventBuilder& builder,
           const char* skippedInputs = "");

}  // namespace fuzz_events

template <class ExtraStep>
void fuzz_events::drive(FuzzedDataProvider& in, PFBase& plugin, const char* eventInput, EventBuilder& builder,
                        const char* skippedInputs, ExtraStep extraStep) {
    const int input = plugin.FindInput(eventInput);
    while (in.remaining_bytes() > 0) {
        const int step = in.ConsumeIntegralInRange<int>(0, 11);
        if (step < 5) {
            builder.change();
        } else if (step < 9) {
            plugin.SetInput(input, &builder.eventToSend());
        } else if (step < 11) {
            fuzz_support::configure(in, plugin, skippedInputs);
        } else {
            extraStep();
        }
    }
}
