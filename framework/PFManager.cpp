#include "PFManager.h"

#include <map>

namespace {
std::map<std::string, std::vector<std::string>>& argumentStore() {
    static std::map<std::string, std::vector<std::string>> store;
    return store;
}
}  // namespace

std::vector<char*> PFManager::GetArgs(const char* key) {
    std::vector<char*> pointers;
    if (key == nullptr) return pointers;
    auto it = argumentStore().find(key);
    if (it == argumentStore().end()) return pointers;
    for (std::string& argument : it->second) pointers.push_back(&argument[0]);
    return pointers;
}

void PFManager::SetArgs(const char* key, const std::vector<std::string>& args) {
    if (key == nullptr) return;
    argumentStore()[key] = args;
}
