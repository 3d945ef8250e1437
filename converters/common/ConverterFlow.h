#pragma once

#include <iostream>
#include <string>

#include "FlowEvent.h"
#include "PFBase.h"

// The event handling both converters share with their source: they bind to the source's
// event object when they first meet it and on every set-up pass, forward set-up passes on
// output 0, and hand a late receiver the event they hold as a set-up pass.

// Called at the start of a converter's event entry. bind() binds the current event and
// leaves bindProblem empty, or says what is wrong. True when the event carries data to convert.
template <class Bind>
bool admitEvent(PFBase& converter, FlowEvent* event, FlowEvent*& currentEvent, Bind bind,
                const std::string& bindProblem) {
    if (event == nullptr) {
        std::cout << converter.GetName() << ": received no event" << std::endl;
        return false;
    }
    if (event != currentEvent || event->setupPass) {
        currentEvent = event;
        bind();
        if (event->setupPass) {
            if (!bindProblem.empty())
                std::cout << converter.GetName() << ": " << bindProblem << std::endl;
            else
                converter.SendOutput(0, event);
            return false;
        }
    }
    return true;
}

// After a connection: a receiver that joins while the converter holds an event binds to it at
// once, through its input called directly (not through SendOutput) with the set-up flag set.
inline void sendSetupPassToLateReceiver(PFBase& converter, FlowEvent* currentEvent, int output,
                                        PFBase* receiver, int input) {
    // The base refuses connections to outputs or inputs that do not exist; so do we.
    if (currentEvent == nullptr || receiver == nullptr || output < 0 ||
        output >= static_cast<int>(converter.GetOutputs().size()) || input < 0 ||
        input >= static_cast<int>(receiver->GetInputs().size()))
        return;
    currentEvent->setupPass = true;
    receiver->SetInput(input, currentEvent);
    currentEvent->setupPass = false;
}
