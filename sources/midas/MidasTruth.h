#pragma once

// The simulation's truth in MIDAS files of simulated runs. VF48Encoder writes it into three
// banks of this project's own beside the VF48 banks:
//
//   "ZTRK" (f64)    six numbers per true track: z0, slope, angle, sector, neighbour sector
//                   (-1: none), pads crossed
//   "ZTHT" (i16)    per hit of the VF48 banks, in the order a decoder reads them (module, group,
//                   then as written): the hit's true track, -1 for none
//   "ZTLB" (string) per hit, in the same order, its label, each ended by a zero byte
//
// and MidasFileReader hands them on as the columns ZephorSim attaches: "true_z0", "true_slope",
// "true_angle" (double), "true_sector", "true_sector2", "true_pads" (short) per true track,
// "true_track" (short) and "PointPart_s" (string) per hit.

#include <cstddef>
#include <string>
#include <vector>

#include "FlowEvent.h"

namespace midas_truth {

constexpr const char* kTrackBank = "ZTRK";
constexpr const char* kHitTrackBank = "ZTHT";
constexpr const char* kLabelBank = "ZTLB";
constexpr std::size_t kTrackFields = 6;  // numbers per true track in "ZTRK"
constexpr char kLabelEnd = '\0';

// The truth columns, owned and refilled for every event.
struct TruthColumns {
    std::vector<double> z0;
    std::vector<double> slope;
    std::vector<double> angle;
    std::vector<short> sector;
    std::vector<short> neighbour;
    std::vector<short> pads;
    std::vector<short> hitTrack;
    std::vector<std::string> labels;

    void attach(FlowEvent& event);
    void clear();
    // From the contents of the three banks (empty when a bank is missing); false with a message
    // when "ZTRK" does not hold six numbers per track.
    bool fill(const std::vector<double>& tracks, const std::vector<short>& hitTracks,
              const std::string& labelBytes, std::string& error);

private:
    std::size_t labelCount = 0;  // labels in use; the rest keep their storage
};

// The truth columns of an event that carries them, bound for writing them as banks.
struct TruthSource {
    const std::vector<double>* z0 = nullptr;
    const std::vector<double>* slope = nullptr;
    const std::vector<double>* angle = nullptr;
    const std::vector<short>* sector = nullptr;
    const std::vector<short>* neighbour = nullptr;
    const std::vector<short>* pads = nullptr;
    const std::vector<short>* hitTrack = nullptr;      // may be absent
    const std::vector<std::string>* labels = nullptr;  // may be absent

    // Binds what the event has; false when it carries no per-track truth.
    bool bind(FlowEvent& event);
    // Per-track columns of one length? false with a message otherwise.
    bool consistent(std::string& problem) const;
    // The "ZTRK" numbers.
    void trackNumbers(std::vector<double>& out) const;
};

}  // namespace midas_truth
