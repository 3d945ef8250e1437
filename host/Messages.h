#pragma once

// Pieces of the host's one-line messages: a name in quotes, and the list of valid names that
// follows a name that is not one of them ("...; its inputs: file, columns").

#include <string>
#include <vector>

namespace zephor_host {

inline std::string quote(const std::string& text) { return "\"" + text + "\""; }

// "a, b, c"; "(none)" when there are none.
inline std::string joinNames(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
    return list.empty() ? "(none)" : list;
}

// The same for the names of items that carry one (inputs, outputs, instances).
template <class Items>
std::string joinNamesOf(const Items& items) {
    std::vector<std::string> names;
    for (const auto& item : items) names.push_back(item.name);
    return joinNames(names);
}

}  // namespace zephor_host
