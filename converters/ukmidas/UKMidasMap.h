#pragma once

#include "ChamberGeometry.h"

// The fixed channel map of the UK MIDAS readout: ADC channels of sectors 0 and 4, the pad
// each reads (as total pad, 60 x sector + pad) and the TDC channel that times it.
namespace ukmidas_map {

// ADC channels first ... last read total pad channel + padOffset; their TDC partner is
// channel + 256, or 432 - channel for the block whose TDC cables run in reverse.
struct ChannelBlock {
    unsigned short first;
    unsigned short last;
    int padOffset;
    bool reversedTdc;
};

constexpr ChannelBlock kChannelBlocks[] = {
    {0, 29, 0, false},      // sector 0, pads 0-29
    {34, 63, -4, false},    // sector 0, pads 30-59
    {64, 79, 176, false},   // sector 4, pads 0-15
    {80, 93, 176, true},    // sector 4, pads 16-29
    {98, 127, 172, false},  // sector 4, pads 30-59
};
constexpr int kTdcChannelOffset = 256;
constexpr int kReversedTdcBase = 432;

constexpr unsigned short totalPad(const ChannelBlock& block, int adc) {
    return static_cast<unsigned short>(adc + block.padOffset);
}

constexpr unsigned short tdcPartner(const ChannelBlock& block, int adc) {
    return static_cast<unsigned short>(block.reversedTdc ? kReversedTdcBase - adc : adc + kTdcChannelOffset);
}

// The ADC and TDC channel that read a pad; false for a pad this readout does not cover.
inline bool channelsOfPad(int sector, int pad, unsigned short& adc, unsigned short& tdc) {
    if (pad < 0 || pad >= chamber::kPadsPerSector) return false;
    const int totalPad = chamber::kPadsPerSector * sector + pad;
    for (const ChannelBlock& block : kChannelBlocks) {
        const int channel = totalPad - block.padOffset;
        if (channel < block.first || channel > block.last) continue;
        adc = static_cast<unsigned short>(channel);
        tdc = tdcPartner(block, channel);
        return true;
    }
    return false;
}

}  // namespace ukmidas_map
