#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "ChamberGeometry.h"

// Which pad each VF48 channel reads: a table from the global channel number
// (48 x module index + channel within the module) to sector and pad, built from one
// short text per module (usually from the acquisition's online database), and the
// module, if any, that carries the BGO scintillator.
//
// Module text: up to three groups of three characters, group j serving the module's
// channels 16j to 16j+15: sector digit, 'D' for downstream (anything else upstream),
// 'I' for an inner block of 14 pads (anything else an end block of 16). A group not
// starting with a digit is skipped; the text "BGO" marks the BGO module.
class mapping {
public:
    struct Entry {
        int sector;
        int pad;
    };

    static constexpr int kChannelsPerModule = 48;

    // The built-in map of 16 modules (modules 9 to 11 read the upstream end blocks,
    // module 12 is the BGO module).
    static const std::vector<std::string>& DefaultModules();

    mapping();

    // Replaces the whole table; prints "BGO module is <i>" for every "BGO" text.
    void mapperize(const std::vector<std::string>& modules);
    void mapperize(const char* const modules[], int count);

    // Sector and pad of a channel; false, with sector 99 and pad -1, for a channel that
    // reads no pad, including channels outside the table.
    bool GetSectorAndPad(const short& channel, short& sector, short& pad) const {
        if (channel < 0 || static_cast<std::size_t>(channel) >= table.size()) {
            sector = chamber::kUnmappedSector;
            pad = chamber::kUnmappedPad;
            return false;
        }
        const Entry& entry = table[static_cast<std::size_t>(channel)];
        sector = static_cast<short>(entry.sector);
        if (entry.sector == chamber::kUnmappedSector) {
            pad = chamber::kUnmappedPad;
            return false;
        }
        pad = static_cast<short>(entry.pad);
        return true;
    }

    // The reverse lookup: the lowest channel that reads this pad, -1 when none does.
    int GetChannel(int sector, int pad) const;

    // Index of the module marked "BGO", -1 when there is none.
    int GetBGOModule() const { return bgoModule; }
    unsigned GetModuleCount() const { return moduleCount; }

private:
    static constexpr int kSectorDigits = 10;  // a group's sector is one decimal digit

    std::vector<Entry> table;  // one entry per global channel
    int padsPerSector = chamber::kPadsPerSector;
    unsigned moduleCount = 0;
    int channelsPerModule = kChannelsPerModule;
    int bgoModule = -1;
    std::array<int, kSectorDigits * chamber::kPadsPerSector> firstChannel{};  // by 60 x sector + pad
};
