/*
 * Builds the channel table that turns a VF48 channel into sector and pad, and its reverse.
 * mapperize first marks every channel unmapped, then writes one block of pads for each valid group
 * of the module texts, and last derives the reverse table from the finished one. Each call starts
 * afresh, so nothing of an earlier map remains.
 */
#include "mapping.h"

#include <iostream>

namespace {

constexpr int kChannelsPerGroup = 16;
constexpr int kGroupsPerModule = 3;
constexpr int kCharactersPerGroup = 3;
constexpr int kEndBlockPads = 16;
constexpr int kInnerBlockPads = 14;
constexpr int kInnerBlockStart = 16;    // upstream inner pads begin after the upstream end block
constexpr int kInnerChannelOffset = 2;  // an inner block uses the last 14 of its 16 channels
const char* const kBGOText = "BGO";

}  // namespace

// The position of a text in this list is its module index, so inserting or removing one would
// renumber the modules after it.
const std::vector<std::string>& mapping::DefaultModules() {
    static const std::vector<std::string> modules{
        "0UI0DI0DE", "1DE1DI1UI", "2UI2DI2DE", "3DE3DI3UI", "4UI4DI4DE", "", "5DE5DI5UI", "6UI6DI6DE",
        "7DE7DI7UI", "0UE1UE2UE", "3UE4UE5UE", "6UE7UE",    "BGO",       "", "",          ""};
    return modules;
}

mapping::mapping() { mapperize(DefaultModules()); }

void mapping::mapperize(const std::vector<std::string>& modules) {
    moduleCount = static_cast<unsigned>(modules.size());
    channelsPerModule = kChannelsPerModule;
    padsPerSector = chamber::kPadsPerSector;
    bgoModule = -1;
    table.assign(static_cast<std::size_t>(moduleCount) * static_cast<std::size_t>(channelsPerModule),
                 Entry{chamber::kUnmappedSector, chamber::kUnmappedPad});

    for (std::size_t i = 0; i < modules.size(); ++i) {
        const std::string& text = modules[i];
        // The whole text must match. All 48 channels of the module stay unmapped, and the last
        // such module wins if there are several.
        if (text == kBGOText) {
            bgoModule = static_cast<int>(i);
            std::cout << "BGO module is " << i << std::endl;
            continue;
        }
        for (int j = 0; j < kGroupsPerModule; ++j) {
            const std::size_t first = static_cast<std::size_t>(kCharactersPerGroup * j);
            if (text.size() < first + 1) break;
            const char digit = text[first];
            if (digit < '0' || digit > '9') continue;
            // A group cut short at the end of the text reads its missing characters as
            // "anything else": upstream, end block.
            const bool downstream = text.size() > first + 1 && text[first + 1] == 'D';
            const bool inner = text.size() > first + 2 && text[first + 2] == 'I';
            const int sector = digit - '0';
            const bool odd = sector % 2 == 1;

            int start = inner ? kInnerBlockStart : 0;
            const int length = inner ? kInnerBlockPads : kEndBlockPads;
            // Downstream blocks mirror the upstream ones: an inner block starts at 60 - 16 - 14 =
            // 30 and an end block at 44, so the four blocks cover pads 0 to 59 without overlap.
            if (downstream) start = padsPerSector - start - length;
            // Even downstream and odd upstream inner blocks skip their first two channels, the
            // others their last two. In module 0, "0DI" as second group puts pads 30 to 43 on
            // channels 18 to 31.
            const int offset = inner && odd != downstream ? kInnerChannelOffset : 0;
            const std::size_t base = i * static_cast<std::size_t>(channelsPerModule) +
                                     static_cast<std::size_t>(kChannelsPerGroup * j + offset);
            // For "1DE" the first channel reads pad 59 and the last one pad 44.
            for (int k = 0; k < length; ++k) {
                // Odd sectors count their pads backwards inside each block.
                const int pad = odd ? start + length - 1 - k : start + k;
                table[base + static_cast<std::size_t>(k)] = Entry{sector, pad};
            }
        }
    }

    firstChannel.fill(-1);
    // Runs downwards so that the lowest channel is written last and wins when several read one
    // pad.
    for (std::size_t channel = table.size(); channel-- > 0;) {
        const Entry& entry = table[channel];
        if (entry.sector == chamber::kUnmappedSector) continue;
        firstChannel[static_cast<std::size_t>(entry.sector * chamber::kPadsPerSector + entry.pad)] =
            static_cast<int>(channel);
    }
}

// A null array or a count of 0 gives a map without modules; a null entry still takes its place, so
// later modules keep their index.
void mapping::mapperize(const char* const modules[], int count) {
    std::vector<std::string> texts;
    for (int i = 0; modules != nullptr && i < count; ++i)
        texts.emplace_back(modules[i] != nullptr ? modules[i] : "");
    mapperize(texts);
}

int mapping::GetChannel(int sector, int pad) const {
    if (sector < 0 || sector >= kSectorDigits || pad < 0 || pad >= chamber::kPadsPerSector) return -1;
    return firstChannel[static_cast<std::size_t>(sector * chamber::kPadsPerSector + pad)];
}
