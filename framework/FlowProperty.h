#pragma once

#include <string>

#include "FlowBinning.h"
#include "pf_type.h"

// A named, typed column of an event. The data belongs to whoever inserted the
// property: copies share the pointer, never what it points to.
struct FlowProperty {
    std::string title;
    std::string unit;
    long flags;
    pf_type type;
    FlowBinning binning;
    void* data;
    long user1;
    long user2;

    FlowProperty() : flags(0), type(PF_NONE), data(nullptr), user1(0), user2(0) {}
    FlowProperty(pf_type type, const FlowBinning& binning, void* data)
        : flags(0), type(type), binning(binning), data(data), user1(0), user2(0) {}
};
