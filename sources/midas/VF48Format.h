#pragma once

// VF48 digitiser data in MIDAS banks.
//
// A VF48 module has 48 channels in 6 groups of 8 and writes one bank of u32 words per event,
// named by a three-character prefix (default "VFA") and one character for the module, '0' to
// '9' then 'A' to 'Z' (modules 0 to 35). A channel's number for the converter is
// module x 48 + group x 8 + channel within the group.
//
// The top four bits of a word say what it is:
//   0x8 event header     bits 0-23 trigger number
//   0xA time stamp       two in a row: bits 0-23 of a 48-bit time stamp, then bits 24-47
//   0xC channel header   bits 0-2 channel in the group, bits 4-6 group (older firmware; 0 in newer)
//   0x0 samples          bits 0-13 sample n, bits 16-29 sample n+1; 0x00000000 is padding
//   0x4 time             bits 0-23 the firmware's time of the pulse
//   0x5 charge           bits 0-23 the firmware's pulse height, bits 24-27 subtype
//   0xE event trailer    bits 0-23 trigger number, the header's
// and 0xFFFFFFF0 to 0xFFFFFFF7 are group markers (newer firmware: bits 0-2 the group the words
// that follow belong to), 0xDEADBEEF and 0xDEADDEAD fill words.
//
// A group's words: header, the two time-stamp words, per channel its header, its samples, its
// time word and its charge word, then the trailer. Older firmware writes the groups one after
// another; newer firmware interleaves their streams, each run of words behind its group marker.
//
// This project's choices: sample 0 of every channel is taken at its group's time stamp, and the
// time word counts from it too, so a pulse's time is time stamp + time word.

#include <cstdint>
#include <string>

namespace vf48 {

constexpr int kChannelsPerGroup = 8;
constexpr int kGroupsPerModule = 6;
constexpr int kChannelsPerModule = kChannelsPerGroup * kGroupsPerModule;
constexpr int kModules = 36;  // one bank-name character each
constexpr std::size_t kPrefixLength = 3;
constexpr const char* kDefaultPrefix = "VFA";

constexpr int kAdcBits = 10;
constexpr int kAdcMax = (1 << kAdcBits) - 1;  // largest sample the module's ADC gives

// Word kinds, the top four bits.
constexpr unsigned kSamples = 0x0;
constexpr unsigned kTime = 0x4;
constexpr unsigned kCharge = 0x5;
constexpr unsigned kHeader = 0x8;
constexpr unsigned kTimeStamp = 0xA;
constexpr unsigned kChannelHeader = 0xC;
constexpr unsigned kTrailer = 0xE;

constexpr std::uint32_t kFieldMask = 0x00FFFFFF;  // trigger, time stamp half, time, charge
constexpr int kTimeStampHalfBits = 24;
constexpr std::uint32_t kSampleMask = 0x3FFF;
constexpr int kSecondSampleShift = 16;
constexpr std::uint32_t kChannelMask = 0x7;
constexpr int kChannelHeaderGroupShift = 4;
constexpr std::uint32_t kGroupMarker = 0xFFFFFFF0;  // | group
constexpr std::uint32_t kGroupMarkerMask = 0xFFFFFFF8;
constexpr std::uint32_t kPadding = 0x00000000;
constexpr std::uint32_t kFillWord = 0xDEADBEEF;
constexpr std::uint32_t kOtherFillWord = 0xDEADDEAD;

inline unsigned kindOf(std::uint32_t word) { return word >> 28; }
inline bool isGroupMarker(std::uint32_t word) { return (word & kGroupMarkerMask) == kGroupMarker; }
inline bool isFill(std::uint32_t word) { return word == kFillWord || word == kOtherFillWord; }

// '0'-'9', 'A'-'Z' for modules 0 to 35.
inline char moduleCharacter(int module) {
    constexpr int kDigits = 10;
    return module < kDigits ? static_cast<char>('0' + module) : static_cast<char>('A' + module - kDigits);
}
inline std::string bankName(const std::string& prefix, int module) {
    return prefix + moduleCharacter(module);
}

// Words as the module writes them.
inline std::uint32_t headerWord(std::uint32_t trigger) { return kHeader << 28 | (trigger & kFieldMask); }
inline std::uint32_t trailerWord(std::uint32_t trigger) { return kTrailer << 28 | (trigger & kFieldMask); }
inline std::uint32_t timeStampLowWord(std::uint64_t stamp) {
    return kTimeStamp << 28 | (static_cast<std::uint32_t>(stamp) & kFieldMask);
}
inline std::uint32_t timeStampHighWord(std::uint64_t stamp) {
    return kTimeStamp << 28 | (static_cast<std::uint32_t>(stamp >> kTimeStampHalfBits) & kFieldMask);
}
inline std::uint32_t channelHeaderWord(int channel, int group) {
    return kChannelHeader << 28 | static_cast<std::uint32_t>(group) << kChannelHeaderGroupShift |
           static_cast<std::uint32_t>(channel);
}
inline std::uint32_t samplesWord(std::uint32_t first, std::uint32_t second) {
    return (first & kSampleMask) | (second & kSampleMask) << kSecondSampleShift;
}
inline std::uint32_t timeWord(std::uint32_t time) { return kTime << 28 | (time & kFieldMask); }
inline std::uint32_t chargeWord(std::uint32_t charge) { return kCharge << 28 | (charge & kFieldMask); }
inline std::uint32_t groupMarkerWord(int group) { return kGroupMarker | static_cast<std::uint32_t>(group); }

}  // namespace vf48
