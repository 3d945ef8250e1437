#include "QualityTally.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>

namespace {

constexpr double kZ0BinWidth = 0.001;       // mm
constexpr double kSlopeBinWidth = 0.00001;  // dr/dz
constexpr int kResidualBins = 50000;        // up to 50 mm in z0 and 0.5 in slope
constexpr unsigned char kHoldsTrueSector = 1;
constexpr unsigned char kHoldsNeighbour = 2;
constexpr unsigned char kHoldsBoth = kHoldsTrueSector | kHoldsNeighbour;

double Ratio(long long part, long long whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole)
                     : std::numeric_limits<double>::quiet_NaN();
}

template <class T>
bool SameSize(const std::vector<T>* column, std::size_t size) {
    return column->size() == size;
}

}  // namespace

AbsoluteSpread::AbsoluteSpread(double binWidth, int binCount)
    : width(binWidth), binsPerUnit(1.0 / binWidth), bins(static_cast<std::size_t>(binCount), 0) {}

void AbsoluteSpread::Reset() {
    bins.assign(bins.size(), 0);
    overflow = 0;
    count = 0;
    finite = 0;
    sum = 0.0;
    sumOfSquares = 0.0;
}

void AbsoluteSpread::Add(double residual) {
    ++count;
    const double magnitude = std::fabs(residual);
    if (!std::isfinite(magnitude)) {
        // Kept out of the mean and the root mean square, which it would make meaningless.
        ++overflow;
        return;
    }
    ++finite;
    sum += residual;
    sumOfSquares += residual * residual;
    const double position = magnitude * binsPerUnit;
    if (position >= static_cast<double>(bins.size())) {
        ++overflow;
        return;
    }
    ++bins[static_cast<std::size_t>(position)];
}

double AbsoluteSpread::Mean() const {
    return finite > 0 ? sum / static_cast<double>(finite) : std::numeric_limits<double>::quiet_NaN();
}

double AbsoluteSpread::Rms() const {
    return finite > 0 ? std::sqrt(sumOfSquares / static_cast<double>(finite))
                      : std::numeric_limits<double>::quiet_NaN();
}

double AbsoluteSpread::Quantile(double share) const {
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    const double target = share * static_cast<double>(count);
    double below = 0.0;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        if (bins[i] == 0) continue;
        if (below + bins[i] >= target) return width * (static_cast<double>(i) + (target - below) / bins[i]);
        below += bins[i];
    }
    return std::numeric_limits<double>::infinity();
}

QualityTally::QualityTally()
    : z0Spread(kZ0BinWidth, kResidualBins), slopeSpread(kSlopeBinWidth, kResidualBins) {}

void QualityTally::Reset(int pads) {
    minPads = pads;
    atSource = Totals();
    atFinder = Totals();
    eventsSpecial = eventsUnscored = reconstructed = found = fakes = duplicates = mixed = merged = 0;
    z0Spread.Reset();
    slopeSpread.Reset();
    problem.clear();
}

void QualityTally::countTruth(Totals& totals, const std::vector<short>& truePads,
                              const std::vector<short>& trueNeighbour) {
    ++totals.events;
    totals.trueTracks += static_cast<long long>(truePads.size());
    for (std::size_t k = 0; k < truePads.size(); ++k) {
        if (truePads[k] < minPads) continue;
        ++totals.accepted;
        if (k < trueNeighbour.size() && trueNeighbour[k] >= 0) ++totals.crossing;
    }
}

void QualityTally::CountSourceEvent(const std::vector<short>& truePads,
                                    const std::vector<short>& trueNeighbour) {
    countTruth(atSource, truePads, trueNeighbour);
}

void QualityTally::CountUnscored(bool special) {
    ++eventsUnscored;
    if (special) ++eventsSpecial;
}

bool QualityTally::consistent(const ScoredEvent& e) {
    if (!e.hitTruth || !e.hitTrack || !e.hitSector || !e.recZ0 || !e.recSlope || !e.trueZ0 || !e.trueSlope ||
        !e.trueSector || !e.trueNeighbour || !e.truePads) {
        problem = "a column is missing";
        return false;
    }
    const std::size_t hits = e.hitTrack->size();
    if (!SameSize(e.hitTruth, hits) || !SameSize(e.hitSector, hits)) {
        problem = "the per-hit truth (" + std::to_string(e.hitTruth->size()) + " hits) and \"Sector\" (" +
                  std::to_string(e.hitSector->size()) + ") do not line up with \"trackNo\" (" +
                  std::to_string(hits) + ")";
        return false;
    }
    if (!SameSize(e.recSlope, e.recZ0->size())) {
        problem = "\"z0\" and \"slope\" differ in length";
        return false;
    }
    const std::size_t truths = e.trueZ0->size();
    if (!SameSize(e.trueSlope, truths) || !SameSize(e.trueSector, truths) ||
        !SameSize(e.trueNeighbour, truths) || !SameSize(e.truePads, truths)) {
        problem = "the per-track truth columns differ in length";
        return false;
    }
    return true;
}

bool QualityTally::ScoreEvent(const ScoredEvent& e, bool special) {
    if (!consistent(e)) {
        CountUnscored(special);
        return false;
    }
    countTruth(atFinder, *e.truePads, *e.trueNeighbour);
    if (special) ++eventsSpecial;

    const std::size_t recCount = e.recZ0->size();
    const std::size_t trueCount = e.trueZ0->size();
    shared.assign(recCount * trueCount, 0);
    sectorsHeld.assign(recCount * trueCount, 0);
    recHits.assign(recCount, 0);
    trueHits.assign(trueCount, 0);
    finder.assign(trueCount, -1);

    const std::vector<short>& truth = *e.hitTruth;
    const std::vector<short>& track = *e.hitTrack;
    const std::vector<short>& sector = *e.hitSector;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const int k = truth[i];
        const int t = track[i];
        const bool isTrue = k >= 0 && static_cast<std::size_t>(k) < trueCount;
        const bool isReconstructed = t >= 0 && static_cast<std::size_t>(t) < recCount;
        if (isTrue) ++trueHits[static_cast<std::size_t>(k)];
        if (!isReconstructed) continue;
        ++recHits[static_cast<std::size_t>(t)];
        if (!isTrue) continue;
        const std::size_t cell = static_cast<std::size_t>(t) * trueCount + static_cast<std::size_t>(k);
        ++shared[cell];
        if (sector[i] == (*e.trueSector)[static_cast<std::size_t>(k)]) sectorsHeld[cell] |= kHoldsTrueSector;
        if (sector[i] == (*e.trueNeighbour)[static_cast<std::size_t>(k)])
            sectorsHeld[cell] |= kHoldsNeighbour;
    }
    reconstructed += static_cast<long long>(recCount);

    for (std::size_t k = 0; k < trueCount; ++k) {
        std::size_t best = 0;
        int most = 0;
        for (std::size_t t = 0; t < recCount; ++t) {
            if (shared[t * trueCount + k] > most) {
                most = shared[t * trueCount + k];
                best = t;
            }
        }
        if (most == 0 || 2 * most <= trueHits[k]) continue;
        finder[k] = static_cast<int>(best);
        if ((*e.truePads)[k] < minPads) continue;
        ++found;
        z0Spread.Add((*e.recZ0)[best] - (*e.trueZ0)[k]);
        slopeSpread.Add((*e.recSlope)[best] - (*e.trueSlope)[k]);
        if ((*e.trueNeighbour)[k] >= 0 && sectorsHeld[best * trueCount + k] == kHoldsBoth) ++merged;
    }

    for (std::size_t t = 0; t < recCount; ++t) {
        std::size_t best = 0;
        int most = 0;
        for (std::size_t k = 0; k < trueCount; ++k) {
            if (shared[t * trueCount + k] > most) {
                most = shared[t * trueCount + k];
                best = k;
            }
        }
        if (most == 0 || 2 * most <= recHits[t]) {
            ++fakes;
        } else if (finder[best] >= 0 && finder[best] != static_cast<int>(t)) {
            ++duplicates;
        }
        if (std::count(finder.begin(), finder.end(), static_cast<int>(t)) > 1) ++mixed;
    }
    return true;
}

QualityFigures QualityTally::Figures() const {
    QualityFigures f;
    f.minPads = minPads;
    f.countedAtSource = atSource.events > 0;
    const Totals& totals = f.countedAtSource ? atSource : atFinder;
    f.eventsReconstructed = atFinder.events + eventsUnscored;
    f.events = f.countedAtSource ? atSource.events : f.eventsReconstructed;
    f.eventsSpecial = eventsSpecial;
    f.eventsWithoutOutput = f.countedAtSource ? atSource.events - f.eventsReconstructed : -1;
    f.eventsUnscored = eventsUnscored;
    f.trueTracks = totals.trueTracks;
    f.trueTracksInAcceptance = totals.accepted;
    f.reconstructedTracks = reconstructed;
    f.foundTracks = found;
    f.fakeTracks = fakes;
    f.duplicateTracks = duplicates;
    f.mixedTracks = mixed;
    f.crossingTracks = totals.crossing;
    f.mergedCrossingTracks = merged;
    f.efficiency = Ratio(found, totals.accepted);
    f.fakeRate = Ratio(fakes, reconstructed);
    f.duplicateRate = Ratio(duplicates, reconstructed);
    f.mixedRate = Ratio(mixed, reconstructed);
    f.mergeRate = Ratio(merged, totals.crossing);
    f.z0Mean = z0Spread.Mean();
    f.z0Rms = z0Spread.Rms();
    f.z0Core = z0Spread.Quantile(kCoreShare);
    f.slopeMean = slopeSpread.Mean();
    f.slopeRms = slopeSpread.Rms();
    f.slopeCore = slopeSpread.Quantile(kCoreShare);
    return f;
}

namespace {

// A figure for people: "-" when undefined, "beyond range" past the binned range.
std::string Shown(double value, int precision) {
    if (std::isnan(value)) return "-";
    std::ostringstream text;
    if (std::isinf(value)) {
        text << "beyond range";
        return text.str();
    }
    text << std::fixed << std::setprecision(precision) << value;
    return text.str();
}

// A JSON number, or null for a figure that is undefined or unbounded.
std::string JsonNumber(double value) {
    if (!std::isfinite(value)) return "null";
    std::ostringstream text;
    text << std::setprecision(8) << value;
    return text.str();
}

constexpr int kRatePrecision = 4;
constexpr int kZ0Precision = 3;     // mm
constexpr int kSlopePrecision = 5;  // dr/dz

}  // namespace

std::string QualityReport(const std::string& name, const QualityFigures& f) {
    std::ostringstream out;
    auto line = [&](const std::string& label, const std::string& value, const std::string& note) {
        out << "  " << std::left << std::setw(28) << label << std::right << std::setw(10) << value;
        if (!note.empty()) out << "   " << note;
        out << "\n";
    };
    auto count = [](long long n) { return std::to_string(n); };
    out << "Track quality (" << name << ")\n";
    if (f.countedAtSource) {
        line("events", count(f.events),
             count(f.eventsReconstructed) + " sent on by the track finder, " + count(f.eventsWithoutOutput) +
                 " not (no track kept)");
    } else {
        line("events", count(f.events),
             "sent on by the track finder (the source is not connected to \"source\")");
    }
    line("events on \"special\"", count(f.eventsSpecial), "a track below the correlation threshold");
    if (f.eventsUnscored > 0)
        line("events not scored", count(f.eventsUnscored),
             "their truth columns did not line up with their hits");
    line("true tracks", count(f.trueTracks), "");
    line("true tracks in acceptance", count(f.trueTracksInAcceptance),
         "crossing at least " + std::to_string(f.minPads) + " pads");
    line("reconstructed tracks", count(f.reconstructedTracks), "");
    line("efficiency", Shown(f.efficiency, kRatePrecision),
         count(f.foundTracks) + " of " + count(f.trueTracksInAcceptance) + " found");
    line("fake rate", Shown(f.fakeRate, kRatePrecision), count(f.fakeTracks) + " tracks without a true one");
    line("duplicate rate", Shown(f.duplicateRate, kRatePrecision),
         count(f.duplicateTracks) + " second tracks of a found true track");
    line("mixed rate", Shown(f.mixedRate, kRatePrecision),
         count(f.mixedTracks) + " tracks holding most hits of two true tracks or more");
    line("merge rate", Shown(f.mergeRate, kRatePrecision),
         count(f.mergedCrossingTracks) + " of " + count(f.crossingTracks) +
             " sector-crossing tracks found in one piece");
    line("z0 mean (mm)", Shown(f.z0Mean, kZ0Precision), "reconstructed minus true, found tracks");
    line("z0 rms (mm)", Shown(f.z0Rms, kZ0Precision), "");
    line("z0 68 % core (mm)", Shown(f.z0Core, kZ0Precision), "68 % of the tracks lie closer to the true z0");
    line("slope mean", Shown(f.slopeMean, kSlopePrecision), "reconstructed minus true, found tracks");
    line("slope rms", Shown(f.slopeRms, kSlopePrecision), "");
    line("slope 68 % core", Shown(f.slopeCore, kSlopePrecision), "");
    return out.str();
}

std::string QualityJson(const QualityFigures& f, const std::string& runEnd) {
    std::ostringstream out;
    bool first = true;
    auto key = [&](const char* name, const std::string& value) {
        out << (first ? "{\n" : ",\n") << "  \"" << name << "\": " << value;
        first = false;
    };
    key("complete", runEnd == "complete" ? "true" : "false");
    key("run_end", "\"" + runEnd + "\"");
    key("events", std::to_string(f.events));
    key("events_reconstructed", std::to_string(f.eventsReconstructed));
    key("events_special", std::to_string(f.eventsSpecial));
    key("events_without_output", f.eventsWithoutOutput >= 0 ? std::to_string(f.eventsWithoutOutput) : "null");
    key("events_not_scored", std::to_string(f.eventsUnscored));
    key("min_pads", std::to_string(f.minPads));
    key("true_tracks", std::to_string(f.trueTracks));
    key("true_tracks_in_acceptance", std::to_string(f.trueTracksInAcceptance));
    key("reconstructed_tracks", std::to_string(f.reconstructedTracks));
    key("found_tracks", std::to_string(f.foundTracks));
    key("efficiency", JsonNumber(f.efficiency));
    key("fake_tracks", std::to_string(f.fakeTracks));
    key("fake_rate", JsonNumber(f.fakeRate));
    key("duplicate_tracks", std::to_string(f.duplicateTracks));
    key("duplicate_rate", JsonNumber(f.duplicateRate));
    key("mixed_tracks", std::to_string(f.mixedTracks));
    key("mixed_rate", JsonNumber(f.mixedRate));
    key("crossing_tracks", std::to_string(f.crossingTracks));
    key("merged_crossing_tracks", std::to_string(f.mergedCrossingTracks));
    key("merge_rate", JsonNumber(f.mergeRate));
    key("z0_mean", JsonNumber(f.z0Mean));
    key("z0_rms", JsonNumber(f.z0Rms));
    key("z0_core68", JsonNumber(f.z0Core));
    key("slope_mean", JsonNumber(f.slopeMean));
    key("slope_rms", JsonNumber(f.slopeRms));
    key("slope_core68", JsonNumber(f.slopeCore));
    out << "\n}\n";
    return out.str();
}
