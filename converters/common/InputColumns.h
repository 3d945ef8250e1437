#pragma once

#include <string>
#include <vector>

#include "EventColumn.h"
#include "FlowEvent.h"
#include "pf_type.h"

// Binding a converter to a column of its source's event, with the reason when it cannot.
// The event is searched without inserting anything into it.
template <class Element>
bool bindInputColumn(FlowEvent& event, const std::string& name, pf_type type, std::vector<Element>*& column,
                     std::string& problem) {
    const EventColumn<Element> found = readColumn<Element>(event, name, type);
    column = found.data;
    switch (found.problem) {
        case ColumnProblem::None: return true;
        case ColumnProblem::Missing: problem = "event has no property \"" + name + "\""; break;
        case ColumnProblem::WrongType:
            problem = "property \"" + name + "\" has type " + std::to_string(found.foundType()) + " (" +
                      pfTypeName(found.foundType()) + "), expected " + std::to_string(type) + " (" +
                      pfTypeName(type) + ")";
            break;
        case ColumnProblem::NoData: problem = "property \"" + name + "\" holds no data"; break;
    }
    return false;
}

// Input columns read side by side must be equally long.
inline bool sameLength(const char* name, std::size_t length, const char* otherName, std::size_t otherLength,
                       std::string& problem) {
    if (length == otherLength) return true;
    problem = std::string("property \"") + name + "\" has " + std::to_string(length) + " entries but \"" +
              otherName + "\" has " + std::to_string(otherLength);
    return false;
}
