#pragma once

#include <string>
#include <vector>

#include "FlowEvent.h"

// Reading a column of an event as the vector its type code promises, or learning why it cannot
// be read. Every plug-in words its own messages from the answer; this only finds and checks.

// How the property is looked up: Find searches the event's own names silently, Path goes through
// FlowEvent::GetProperty, which also follows '/' into nested events and prints its not-found line.
enum class ColumnLookup { Find, Path };

// What stands in the way, checked in this order.
enum class ColumnProblem {
    None,
    Missing,    // no property of that name
    WrongType,  // the property's type code is not the expected one
    NoData,     // the property has the expected type but no data pointer
};

template <class Element>
struct EventColumn {
    std::vector<Element>* data = nullptr;  // set only when problem is None
    ColumnProblem problem = ColumnProblem::Missing;
    pf_type expected = PF_NONE;
    FlowProperty* property = nullptr;  // the property found, whatever its type; null when missing

    explicit operator bool() const { return problem == ColumnProblem::None; }
    // The type code the property has; PF_NONE when it is missing.
    pf_type foundType() const { return property != nullptr ? property->type : PF_NONE; }
};

// The column name of event as a vector of Element, which the caller states matches type (the
// UK MIDAS readings, for one, are unsigned 16-bit values under code 20). Inserts nothing.
template <class Element>
EventColumn<Element> readColumn(FlowEvent& event, const std::string& name, pf_type type,
                                ColumnLookup lookup = ColumnLookup::Find) {
    EventColumn<Element> column;
    column.expected = type;
    if (lookup == ColumnLookup::Path) {
        column.property = event.GetProperty(name);
    } else {
        const auto it = event.find(name);
        if (it != event.end()) column.property = &it->second;
    }
    if (column.property == nullptr) {
        column.problem = ColumnProblem::Missing;
    } else if (column.property->type != type) {
        column.problem = ColumnProblem::WrongType;
    } else if (column.property->data == nullptr) {
        column.problem = ColumnProblem::NoData;
    } else {
        column.problem = ColumnProblem::None;
        column.data = static_cast<std::vector<Element>*>(column.property->data);
    }
    return column;
}
