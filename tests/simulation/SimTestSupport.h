#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"

// Standard output of a piece of code.
template <class Action>
std::string StdoutOf(Action action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// A receiver that keeps the events it is given, and whether each came as a set-up pass.
class EventProbe : public PFBase {
public:
    explicit EventProbe(const std::string& name = "probe") : PFBase(nullptr, name) {
        AddInput("in", &EventProbe::receive, PF_EVENT, "events");
    }
    void receive(FlowEvent* event) {
        last = event;
        if (event->setupPass) {
            ++setupPasses;
        } else {
            ++events;
        }
    }
    FlowEvent* last = nullptr;
    int setupPasses = 0;
    int events = 0;
};

// The column behind an event property, checked for its type code; empty when it is missing.
template <class Element>
const std::vector<Element>& Column(FlowEvent& event, const std::string& name, pf_type type) {
    static const std::vector<Element> none;
    const auto it = event.find(name);
    EXPECT_NE(it, event.end()) << "no property " << name;
    if (it == event.end()) return none;
    EXPECT_EQ(it->second.type, type) << name;
    if (it->second.type != type || it->second.data == nullptr) return none;
    return *static_cast<const std::vector<Element>*>(it->second.data);
}
