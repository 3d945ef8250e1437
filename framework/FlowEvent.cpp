#include "FlowEvent.h"

#include <iostream>
#include <vector>

FlowProperty* FlowEvent::GetProperty(std::string path) {
    const std::size_t lastSlash = path.rfind('/');
    // A plain name, the usual case and one met for every event, is looked up without the copies
    // of its components that a path takes.
    if (lastSlash == std::string::npos) {
        auto it = find(path);
        if (it != end()) return &it->second;
        std::cout << "FlowProperty " << path << " not found." << std::endl;
        return nullptr;
    }
    const std::string lastComponent = path.substr(lastSlash + 1);

    FlowEvent* level = this;
    FlowProperty* found = nullptr;
    std::size_t begin = 0;
    while (true) {
        const std::size_t slash = path.find('/', begin);
        const std::string component =
            path.substr(begin, slash == std::string::npos ? std::string::npos : slash - begin);
        if (found != nullptr) {
            // Only a nested event can hold further components.
            if (found->type != PF_EVENT || found->data == nullptr) return nullptr;
            level = static_cast<FlowEvent*>(found->data);
        }
        auto it = level->find(component);
        if (it == level->end()) {
            std::cout << "FlowProperty " << lastComponent << " not found." << std::endl;
            return nullptr;
        }
        found = &it->second;
        if (slash == std::string::npos) return found;
        begin = slash + 1;
    }
}

namespace {
long columnLength(const FlowProperty& property) {
    switch (property.type) {
        case PF_VSHORT: return static_cast<long>(static_cast<std::vector<short>*>(property.data)->size());
        case PF_VULONG:
            return static_cast<long>(static_cast<std::vector<unsigned long long>*>(property.data)->size());
        case PF_VFLOAT: return static_cast<long>(static_cast<std::vector<float>*>(property.data)->size());
        case PF_VDOUBLE: return static_cast<long>(static_cast<std::vector<double>*>(property.data)->size());
        case PF_VSTRING:
            return static_cast<long>(static_cast<std::vector<std::string>*>(property.data)->size());
        default: return -1;
    }
}
}  // namespace

// A column that nobody binned gets one bin per entry, as it stands when it is
// attached; binnings that a plug-in chose are left alone.
void FlowEvent::SetBinnings() {
    for (auto& entry : *this) {
        FlowProperty& property = entry.second;
        if (property.data == nullptr || property.binning.bins != 0 || !property.binning.edges.empty())
            continue;
        const long length = columnLength(property);
        if (length > 0) property.binning = FlowBinning(0.0, static_cast<double>(length), static_cast<int>(length));
    }
}
