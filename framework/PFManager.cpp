/*
 * Keeps argument lists by key in one store and reads from it how a run ended. SetArgs replaces a
 * key's list, GetArgs hands out pointers into the stored strings, and HowTheRunEnds turns a stored
 * word back into a RunEnd.
 */
#include "PFManager.h"

#include <map>

#include "EventSource.h"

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
    // An empty argument still gives a usable pointer, to its terminating zero.
    for (std::string& argument : it->second) pointers.push_back(&argument[0]);
    return pointers;
}

void PFManager::SetArgs(const char* key, const std::vector<std::string>& args) {
    if (key == nullptr) return;
    argumentStore()[key] = args;
}

const char* RunEndWord(RunEnd end) {
    switch (end) {
        case RunEnd::Complete: return "complete";
        case RunEnd::Interrupted: return "interrupted";
        case RunEnd::Failed: return "failed";
    }
    return "complete";
}

RunEnd HowTheRunEnds() {
    const std::vector<char*> told = PFManager::GetArgs(kRunEndKey);
    if (told.empty() || told[0] == nullptr) return RunEnd::Complete;
    const std::string word = told[0];
    if (word == RunEndWord(RunEnd::Failed)) return RunEnd::Failed;
    if (word == RunEndWord(RunEnd::Interrupted)) return RunEnd::Interrupted;
    // An unknown word counts as complete, like a missing key.
    return RunEnd::Complete;
}
