#pragma once

#include <string>
#include <vector>

#include "FlowEvent.h"
#include "pf_type.h"

// Binding a converter to a column of its source's event, with the reason when it cannot.
// The event is searched without inserting anything into it.
template <class Element>
bool BindInputColumn(FlowEvent& event, const std::string& name, pf_type type, std::vector<Element>*& column,
                     std::string& problem) {
    column = nullptr;
    const auto it = event.find(name);
    if (it == event.end()) {
        problem = "event has no property \"" + name + "\"";
        return false;
    }
    const FlowProperty& property = it->second;
    if (property.type != type) {
        problem = "property \"" + name + "\" has type " + std::to_string(property.type) + " (" +
                  pfTypeName(property.type) + "), expected " + std::to_string(type) + " (" +
                  pfTypeName(type) + ")";
        return false;
    }
    if (property.data == nullptr) {
        problem = "property \"" + name + "\" holds no data";
        return false;
    }
    column = static_cast<std::vector<Element>*>(property.data);
    return true;
}

// Input columns read side by side must be equally long.
inline bool SameLength(const char* name, std::size_t length, const char* otherName, std::size_t otherLength,
                       std::string& problem) {
    if (length == otherLength) return true;
    problem = std::string("property \"") + name + "\" has " + std::to_string(length) + " entries but \"" +
              otherName + "\" has " + std::to_string(otherLength);
    return false;
}
