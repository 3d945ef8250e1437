/*
 * Carries simulation truth between bank contents and event columns, in both directions. For
 * reading, TruthColumns owns the vectors: attach puts pointers to them into an event and fill
 * replaces their contents, so the object must stay in place while the event is in use. For
 * writing, TruthSource borrows an event's vectors through bind. Both consistent and trackNumbers
 * dereference what bind found, so they need a bind that returned true, and trackNumbers also needs
 * columns of one length.
 */
#include "MidasTruth.h"

#include <cstring>
#include <sstream>

namespace midas_truth {

namespace {

constexpr double kLowestShort = -32768.0;
constexpr double kHighestShort = 32767.0;
// Indexed by field - 3, so the order must follow fields 3, 4 and 5 of a track.
const char* const kShortFieldNames[] = {"sector", "neighbour sector", "pad count"};

// The cast from the untyped pointer holds only when Element is the element type that the given
// pf_type stands for. A column of another type gives null, just as a missing one does.
template <class Element>
const std::vector<Element>* Bound(FlowEvent& event, const char* name, pf_type type) {
    const auto it = event.find(name);
    if (it == event.end() || it->second.type != type || it->second.data == nullptr) return nullptr;
    return static_cast<const std::vector<Element>*>(it->second.data);
}

}  // namespace

void TruthColumns::attach(FlowEvent& event) {
    event["true_z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &z0);
    event["true_slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &slope);
    event["true_angle"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &angle);
    event["true_sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
    event["true_sector2"] = FlowProperty(PF_VSHORT, FlowBinning(), &neighbour);
    event["true_pads"] = FlowProperty(PF_VSHORT, FlowBinning(), &pads);
    event["true_track"] = FlowProperty(PF_VSHORT, FlowBinning(), &hitTrack);
    event["PointPart_s"] = FlowProperty(PF_VSTRING, FlowBinning(), &labels);
}

void TruthColumns::clear() {
    z0.clear();
    slope.clear();
    angle.clear();
    sector.clear();
    neighbour.clear();
    pads.clear();
    hitTrack.clear();
    labelCount = 0;
    labels.resize(0);
}

// The whole track bank is checked before its first value is stored, so a refused bank leaves the
// per-track columns empty rather than partly filled.
bool TruthColumns::fill(const std::vector<double>& tracks, const std::vector<short>& hitTracks,
                        const std::string& labelBytes, std::string& error) {
    z0.clear();
    slope.clear();
    angle.clear();
    sector.clear();
    neighbour.clear();
    pads.clear();
    if (tracks.size() % kTrackFields != 0) {
        error = std::string("truth bank ") + kTrackBank + " holds " + std::to_string(tracks.size()) +
                " numbers, not six per true track";
        return false;
    }
    // Sector, neighbour and pad count travel as doubles but are shorts: a value no short holds
    // (a damaged bank) is refused rather than converted, which would be undefined.
    for (std::size_t i = 0; i < tracks.size(); i += kTrackFields) {
        for (std::size_t field = 3; field < kTrackFields; ++field) {
            const double value = tracks[i + field];
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too.
            if (!(value >= kLowestShort && value <= kHighestShort)) {
                std::ostringstream shown;
                shown << value;
                // For tracks[10], i is 6 and field is 4, so the message names the neighbour sector
                // of true track 1.
                error = std::string("truth bank ") + kTrackBank + " gives " + shown.str() + " as the " +
                        kShortFieldNames[field - 3] + " of true track " + std::to_string(i / kTrackFields) +
                        ", not a number from -32768 to 32767";
                return false;
            }
        }
    }
    for (std::size_t i = 0; i < tracks.size(); i += kTrackFields) {
        z0.push_back(tracks[i]);
        slope.push_back(tracks[i + 1]);
        angle.push_back(tracks[i + 2]);
        sector.push_back(static_cast<short>(tracks[i + 3]));
        neighbour.push_back(static_cast<short>(tracks[i + 4]));
        pads.push_back(static_cast<short>(tracks[i + 5]));
    }
    hitTrack.assign(hitTracks.begin(), hitTracks.end());

    // Labels go into the strings already there, so that short ones need no new storage.
    labelCount = 0;
    const char* text = labelBytes.data();
    const char* const end = text + labelBytes.size();
    // The bytes a, 0, 0, b give the labels "a", "" and "b": an empty label keeps its place in the
    // count, and a last label without its zero byte is still taken.
    while (text < end) {
        const void* stop = std::memchr(text, kLabelEnd, static_cast<std::size_t>(end - text));
        const char* labelEnd = stop != nullptr ? static_cast<const char*>(stop) : end;
        if (labelCount == labels.size()) labels.emplace_back();
        labels[labelCount++].assign(text, labelEnd);
        text = labelEnd + 1;
    }
    // Shrinking only ends strings; it never frees the vector's storage.
    labels.resize(labelCount);
    return true;
}

bool TruthSource::bind(FlowEvent& event) {
    z0 = Bound<double>(event, "true_z0", PF_VDOUBLE);
    slope = Bound<double>(event, "true_slope", PF_VDOUBLE);
    angle = Bound<double>(event, "true_angle", PF_VDOUBLE);
    sector = Bound<short>(event, "true_sector", PF_VSHORT);
    neighbour = Bound<short>(event, "true_sector2", PF_VSHORT);
    pads = Bound<short>(event, "true_pads", PF_VSHORT);
    hitTrack = Bound<short>(event, "true_track", PF_VSHORT);
    labels = Bound<std::string>(event, "PointPart_s", PF_VSTRING);
    // Only the six per-track columns decide the result; hitTrack and labels may be null
    // afterwards, so a user has to test them.
    return z0 != nullptr && slope != nullptr && angle != nullptr && sector != nullptr &&
           neighbour != nullptr && pads != nullptr;
}

bool TruthSource::consistent(std::string& problem) const {
    const std::size_t tracks = z0->size();
    if (slope->size() == tracks && angle->size() == tracks && sector->size() == tracks &&
        neighbour->size() == tracks && pads->size() == tracks)
        return true;
    problem =
        "the per-track truth columns (true_z0, true_slope, true_angle, true_sector, true_sector2, "
        "true_pads) differ in length";
    return false;
}

// Writes the six numbers in the order in which fill reads them back; changing one side means
// changing the other.
void TruthSource::trackNumbers(std::vector<double>& out) const {
    out.clear();
    for (std::size_t i = 0; i < z0->size(); ++i) {
        out.push_back((*z0)[i]);
        out.push_back((*slope)[i]);
        out.push_back((*angle)[i]);
        out.push_back((*sector)[i]);
        out.push_back((*neighbour)[i]);
        out.push_back((*pads)[i]);
    }
}

}  // namespace midas_truth
