#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"

// Standard output of a piece of code.
template <class Action>
std::string stdoutOf(Action action) {
    testing::internal::CaptureStdout();
    action();
    return testing::internal::GetCapturedStdout();
}

// A receiver that remembers every event it is given, and whether it came as a set-up pass.
class RecordingSink : public PFBase {
public:
    struct Delivery {
        FlowEvent* event;
        bool setupPass;
        int input;
    };

    explicit RecordingSink(const std::string& name = "sink") : PFBase(nullptr, name) {
        AddInput("other", &RecordingSink::ignore, PF_INT, "an input before the event input");
        AddInput("in", &RecordingSink::receive, PF_EVENT, "events");
    }
    void receive(FlowEvent* event) { deliveries.push_back({event, event->setupPass, GetInputIndex()}); }
    void ignore(int*) {}

    std::vector<Delivery> deliveries;
};

// The column behind an event property, checked for its type code.
template <class Element>
const std::vector<Element>& column(FlowEvent& event, const std::string& name, pf_type type) {
    static const std::vector<Element> none;
    const auto it = event.find(name);
    EXPECT_NE(it, event.end()) << "no property " << name;
    if (it == event.end()) return none;
    EXPECT_EQ(it->second.type, type) << name;
    EXPECT_NE(it->second.data, nullptr) << name;
    if (it->second.data == nullptr) return none;
    return *static_cast<const std::vector<Element>*>(it->second.data);
}
