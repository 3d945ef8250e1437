// The VF48 converter's channel map, built from module strings by both mapperize overloads.
// The two must give the same table; every channel in it, and some beyond, is looked up.
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "mapping.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One module string per line; C strings end at a zero byte, so none is kept. More modules
    // than a crate holds only make each run slower.
    constexpr std::size_t kMostModules = 40;
    std::vector<std::string> modules(1);
    for (std::size_t i = 0; i < size; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\n') {
            if (modules.size() == kMostModules) break;
            modules.emplace_back();
        } else if (c != '\0') {
            modules.back() += c;
        }
    }
    std::vector<const char*> texts;
    for (const std::string& module : modules) texts.push_back(module.c_str());

    mapping fromStrings, fromTexts;
    fromStrings.mapperize(modules);
    fromTexts.mapperize(texts.data(), static_cast<int>(texts.size()));
    if (fromStrings.GetBGOModule() != fromTexts.GetBGOModule()) std::abort();

    const int channels = static_cast<int>(modules.size()) * mapping::kChannelsPerModule;
    for (int c = -2; c < channels + 2 && c <= 32767; ++c) {
        const short channel = static_cast<short>(c);
        short s1 = 0, p1 = 0, s2 = 0, p2 = 0;
        const bool mapped = fromStrings.GetSectorAndPad(channel, s1, p1);
        if (mapped != fromTexts.GetSectorAndPad(channel, s2, p2) || s1 != s2 || p1 != p2) std::abort();
        if (mapped && (p1 < 0 || p1 >= 60 || s1 < 0 || s1 > 9)) std::abort();
        if (mapped && fromStrings.GetChannel(s1, p1) < 0) std::abort();
    }
    for (int sector = -1; sector <= 10; ++sector)
        for (int pad = -1; pad <= 60; ++pad) {
            const int channel = fromStrings.GetChannel(sector, pad);
            if (channel < -1 || channel >= channels) std::abort();
        }
    return 0;
}
