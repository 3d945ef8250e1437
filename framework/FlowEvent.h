#pragma once

#include <map>
#include <string>

#include "FlowBinning.h"
#include "FlowProperty.h"

// An event: properties by name, in plain string order. One object usually serves
// many events in turn; only the contents of its columns change between them.
class FlowEvent : public std::map<std::string, FlowProperty> {
public:
    FlowEvent() : setupPass(false) {}

    // Looks up a '/'-separated path through nested events (type 100). A missing
    // component prints "FlowProperty <last component> not found." and gives null.
    FlowProperty* GetProperty(std::string path);

    // Gives every vector column without bins one bin per entry.
    void SetBinnings();

    bool setupPass;
};
