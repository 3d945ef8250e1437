/*
 * Scores reconstructed tracks against true ones and turns the tallies into a text report and a
 * JSON file. ScoreEvent matches the tracks of one event through the hits they share, taking more
 * than half of the hits as a match, and adds to running counts and histograms. CountSourceEvent
 * counts the truth alone, for events seen at the source. Figures takes the truth totals from the
 * source when it has counted events there and from the finder otherwise, then lets computeRates
 * derive the rates. The JSON carries raw counts and sums beside the rates, so that joined files
 * can be evaluated afresh.
 */
#include "QualityTally.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <utility>

#include "ChamberGeometry.h"

namespace {

constexpr double kZ0BinWidth = 0.001;       // mm
constexpr double kSlopeBinWidth = 0.00001;  // dr/dz
constexpr int kResidualBins = 50000;        // up to 50 mm in z0 and 0.5 in slope
// Bits of sectorsHeld: the sectors in which a reconstructed track holds hits of one true track.
// Both bits together mean that a boundary track was found in one piece.
constexpr unsigned char kHoldsTrueSector = 1;
constexpr unsigned char kHoldsNeighbour = 2;
constexpr unsigned char kHoldsBoth = kHoldsTrueSector | kHoldsNeighbour;

// Bins of the efficiency histograms and of the hits per track.
constexpr double kAngleLower = 0.0;  // degrees: forward and backward tracks
constexpr double kAngleWidth = 2.5;
// 72 bins of 2.5 degrees reach from 0 to 180.
constexpr int kAngleBins = 72;
constexpr double kVertexLower = -chamber::kPadRowLengthMm / 2;  // mm: the chamber's length
constexpr double kVertexWidth = 5.0;
// 48 bins of 5 mm cover 240 mm upward from kVertexLower.
constexpr int kVertexBins = 48;
constexpr double kSectorLower = 0.0;  // sector s in bin s
constexpr int kSectorBins = chamber::kSectors;
constexpr int kHitsBins = 100;  // 0 to 99 hits

// Without a denominator the rate is undefined, not zero. The NaN shows as "-" in the report and as
// null in the JSON.
double ratio(long long part, long long whole) {
    return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole)
                     : std::numeric_limits<double>::quiet_NaN();
}

// Follows the pointer unasked, so consistent rules out missing columns before it calls this.
template <class T>
bool sameSize(const std::vector<T>* column, std::size_t size) {
    return column->size() == size;
}

}  // namespace

// The inverse width is kept so that Add can multiply instead of dividing for each residual. Both
// lists get the same length, as one index serves them both.
AbsoluteSpread::AbsoluteSpread(double binWidth, int binCount)
    : width(binWidth),
      binsPerUnit(1.0 / binWidth),
      bins(static_cast<std::size_t>(binCount), 0),
      negativeBins(static_cast<std::size_t>(binCount), 0) {}

// Takes over sums that were collected elsewhere, as joinQualityFiles does; count, finite and
// overflow have to follow the same rules as in Add.
AbsoluteSpread::AbsoluteSpread(double binWidth, std::vector<std::uint32_t> positive,
                               std::vector<std::uint32_t> negative, std::uint64_t overflowCount,
                               long long total, long long finiteCount, double sumOfValues,
                               double sumOfSquaredValues)
    : width(binWidth),
      binsPerUnit(1.0 / binWidth),
      bins(std::move(positive)),
      negativeBins(std::move(negative)),
      overflow(overflowCount),
      count(total),
      finite(finiteCount),
      sum(sumOfValues),
      sumOfSquares(sumOfSquaredValues) {
    // Quantile reads both lists with one index, so the negative one is brought to the length of
    // the positive one.
    negativeBins.resize(bins.size(), 0);
    // The highest filled bin is not known here, so the full length is taken; Quantile and Reset
    // then walk all of it.
    usedBins = bins.size();
}

// Clears just the bins below usedBins, which is enough because Add raises that mark past each bin
// it fills. The mark itself can go to zero only after the two fills.
void AbsoluteSpread::Reset() {
    std::fill_n(bins.begin(), usedBins, 0);
    std::fill_n(negativeBins.begin(), usedBins, 0);
    usedBins = 0;
    overflow = 0;
    count = 0;
    finite = 0;
    sum = 0.0;
    sumOfSquares = 0.0;
}

void AbsoluteSpread::Add(double residual) {
    // Counts each residual, whether binned or not, so that Quantile measures its share against all
    // of them and not just those within range.
    ++count;
    const double magnitude = std::fabs(residual);
    if (!std::isfinite(magnitude)) {
        // Kept out of the mean and the root mean square, which it would make meaningless.
        ++overflow;
        return;
    }
    ++finite;
    // Done before the range test: a finite residual beyond the last bin still enters the mean and
    // the rms, though it is counted as overflow as well.
    sum += residual;
    sumOfSquares += residual * residual;
    const double position = magnitude * binsPerUnit;
    // Compared as a double before the conversion, because converting a value too large for the
    // whole number type is undefined.
    if (position >= static_cast<double>(bins.size())) {
        ++overflow;
        return;
    }
    // With a width of 0.001, residuals of 0.0025 and -0.0025 both have position 2.5 and go to bin
    // 2, the second one in negativeBins.
    const auto bin = static_cast<std::size_t>(position);
    ++(residual < 0.0 ? negativeBins : bins)[bin];
    // Keeps usedBins one past the highest filled bin, which Reset relies on and which spares
    // Quantile the empty tail.
    usedBins = std::max(usedBins, bin + 1);
}

double AbsoluteSpread::Mean() const {
    return finite > 0 ? sum / static_cast<double>(finite) : std::numeric_limits<double>::quiet_NaN();
}

double AbsoluteSpread::Rms() const {
    return finite > 0 ? std::sqrt(sumOfSquares / static_cast<double>(finite))
                      : std::numeric_limits<double>::quiet_NaN();
}

// Walks outward from zero over both signs and interpolates within the bin where the share is
// reached. With a width of 0.001, four residuals in bin 0, four in bin 1, two beyond and a share
// of 0.68, the target is 6.8; bin 1 takes the running count from 4 to 8, and the result is 0.001 *
// (1 + 2.8 / 4) = 0.0017.
double AbsoluteSpread::Quantile(double share) const {
    if (count == 0) return std::numeric_limits<double>::quiet_NaN();
    const double target = share * static_cast<double>(count);
    double below = 0.0;
    for (std::size_t i = 0; i < usedBins; ++i) {
        const double inBin = static_cast<double>(bins[i]) + static_cast<double>(negativeBins[i]);
        // Empty bins cannot hold the target, and for a share of zero they would lead to a division
        // by zero.
        if (inBin == 0.0) continue;
        if (below + inBin >= target) return width * (static_cast<double>(i) + (target - below) / inBin);
        below += inBin;
    }
    // The share lies among the overflow, whose distance is not known in bins. The report shows
    // this as "beyond range", the JSON as null.
    return std::numeric_limits<double>::infinity();
}

FixedBins::FixedBins(double lowerEdge, double binWidth, int bins)
    : lower(lowerEdge), width(binWidth), counts(static_cast<std::size_t>(bins), 0) {}

// Bins take their lower edge and leave out the upper one: with lower 0 and width 2.5, the value
// 47.5 goes to bin 19 and not to bin 18.
void FixedBins::Add(double value) {
    const double position = (value - lower) / width;
    // Tested before the conversion, which cuts toward zero: a position of -0.5 would otherwise
    // land in bin 0.
    if (position < 0.0) {
        ++below;
    } else if (!(position < static_cast<double>(counts.size()))) {
        ++above;  // also a value that is not a number
    } else {
        ++counts[static_cast<std::size_t>(position)];
    }
}

// The number of bins, the lower edge and the width stay, so the histogram can be filled again at
// once.
void FixedBins::Clear() {
    counts.assign(counts.size(), 0);
    below = above = 0;
}

// The found histograms use the same layouts as those in Totals, because they are divided bin by
// bin.
QualityTally::QualityTally()
    : z0Spread(kZ0BinWidth, kResidualBins),
      slopeSpread(kSlopeBinWidth, kResidualBins),
      angleFound(kAngleLower, kAngleWidth, kAngleBins),
      vertexFound(kVertexLower, kVertexWidth, kVertexBins),
      sectorFound(kSectorLower, 1.0, kSectorBins),
      hitsPerTrack(0.0, 1.0, kHitsBins) {
    resetTotals(atSource);
    resetTotals(atFinder);
}

void QualityTally::resetTotals(Totals& totals) {
    // Sets the counters back and replaces the histograms too, which is why their layouts are given
    // again below.
    totals = Totals();
    totals.angle = FixedBins(kAngleLower, kAngleWidth, kAngleBins);
    totals.vertex = FixedBins(kVertexLower, kVertexWidth, kVertexBins);
    totals.sector = FixedBins(kSectorLower, 1.0, kSectorBins);
}

// Starts a new run. The pad limit has to be set before the first event is counted, since events
// already counted are not judged again.
void QualityTally::Reset(int pads) {
    minPads = pads;
    resetTotals(atSource);
    resetTotals(atFinder);
    eventsSpecial = eventsUnscored = reconstructed = found = fakes = duplicates = mixed = merged = 0;
    z0Spread.Reset();
    slopeSpread.Reset();
    // The loop goes over pointers, so that the members themselves are cleared and not copies of
    // them.
    for (FixedBins* bins : {&angleFound, &vertexFound, &sectorFound, &hitsPerTrack}) bins->Clear();
    problem.clear();
}

// Any of the columns may be missing or shorter than the truth; the track is then left out of that
// histogram alone. A histogram's sum can thus lie below the count of accepted tracks.
void QualityTally::countPlace(FixedBins& angle, FixedBins& vertex, FixedBins& sector,
                              const TrueTrackPlaces& places, std::size_t k) {
    if (places.angle != nullptr && k < places.angle->size()) angle.Add((*places.angle)[k]);
    if (places.z0 != nullptr && k < places.z0->size()) vertex.Add((*places.z0)[k]);
    if (places.sector != nullptr && k < places.sector->size()) sector.Add((*places.sector)[k]);
}

// Serves source and finder alike, so both sets of totals follow one definition of acceptance. With
// a limit of 5, tracks crossing 3, 8 and 12 pads add three true tracks, of which two are accepted.
void QualityTally::countTruth(Totals& totals, const std::vector<short>& truePads,
                              const std::vector<short>& trueNeighbour, const TrueTrackPlaces& places) {
    ++totals.events;
    totals.trueTracks += static_cast<long long>(truePads.size());
    for (std::size_t k = 0; k < truePads.size(); ++k) {
        if (truePads[k] < minPads) continue;
        ++totals.accepted;
        // Crossing tracks are counted after the pad limit, which makes them the fitting
        // denominator for the merged ones that ScoreEvent counts under the same limit.
        if (k < trueNeighbour.size() && trueNeighbour[k] >= 0) ++totals.crossing;
        countPlace(totals.angle, totals.vertex, totals.sector, places, k);
    }
}

// Feeds only the totals at the source. One such call is enough for Figures to take its
// denominators from there.
void QualityTally::CountSourceEvent(const std::vector<short>& truePads,
                                    const std::vector<short>& trueNeighbour, const TrueTrackPlaces& places) {
    countTruth(atSource, truePads, trueNeighbour, places);
}

// Such an event reached the finder's output but adds nothing to atFinder; Figures puts the two
// together as reconstructed events.
void QualityTally::CountUnscored(bool special) {
    ++eventsUnscored;
    if (special) ++eventsSpecial;
}

// Guards the indexing in ScoreEvent, which uses the columns without further length tests. On
// failure problem says what is wrong. The trueAngle column is not asked for, as countPlace does
// without it.
bool QualityTally::consistent(const ScoredEvent& e) {
    if (!e.hitTruth || !e.hitTrack || !e.hitSector || !e.recZ0 || !e.recSlope || !e.trueZ0 || !e.trueSlope ||
        !e.trueSector || !e.trueNeighbour || !e.truePads) {
        problem = "a column is missing";
        return false;
    }
    const std::size_t hits = e.hitTrack->size();
    if (!sameSize(e.hitTruth, hits) || !sameSize(e.hitSector, hits)) {
        problem = "the per-hit truth (" + std::to_string(e.hitTruth->size()) + " hits) and \"Sector\" (" +
                  std::to_string(e.hitSector->size()) + ") do not line up with \"trackNo\" (" +
                  std::to_string(hits) + ")";
        return false;
    }
    if (!sameSize(e.recSlope, e.recZ0->size())) {
        problem = "\"z0\" and \"slope\" differ in length";
        return false;
    }
    // The length of trueZ0 is taken as the number of true tracks, and the other per-track columns
    // have to agree with it.
    const std::size_t truths = e.trueZ0->size();
    if (!sameSize(e.trueSlope, truths) || !sameSize(e.trueSector, truths) ||
        !sameSize(e.trueNeighbour, truths) || !sameSize(e.truePads, truths)) {
        problem = "the per-track truth columns differ in length";
        return false;
    }
    return true;
}

// Compares the two sets of tracks in both directions: first which reconstructed track found each
// true one, then what each reconstructed track mostly consists of. The second pass needs the
// finder list that the first one fills. An event whose columns disagree counts as unscored and
// leaves the histograms alone.
bool QualityTally::ScoreEvent(const ScoredEvent& e, bool special) {
    if (!consistent(e)) {
        CountUnscored(special);
        return false;
    }
    const TrueTrackPlaces places{e.trueAngle, e.trueZ0, e.trueSector};
    // The truth counts here even when the event has no reconstructed track, so that lost tracks
    // lower the efficiency.
    countTruth(atFinder, *e.truePads, *e.trueNeighbour, places);
    if (special) ++eventsSpecial;

    const std::size_t recCount = e.recZ0->size();
    const std::size_t trueCount = e.trueZ0->size();
    // A table with one row for each reconstructed track and one column for each true one, kept as
    // a flat list. The work lists are members, so their memory is reused from event to event.
    shared.assign(recCount * trueCount, 0);
    sectorsHeld.assign(recCount * trueCount, 0);
    recHits.assign(recCount, 0);
    trueHits.assign(trueCount, 0);
    // -1 stands for a true track that no reconstructed track has found.
    finder.assign(trueCount, -1);

    const std::vector<short>& truth = *e.hitTruth;
    const std::vector<short>& track = *e.hitTrack;
    const std::vector<short>& sector = *e.hitSector;
    for (std::size_t i = 0; i < track.size(); ++i) {
        const int k = truth[i];
        const int t = track[i];
        // A truth number outside the columns, such as -1, ties the hit to no true track. The sign
        // is tested first, because a negative number would turn into a huge one in the conversion.
        const bool isTrue = k >= 0 && static_cast<std::size_t>(k) < trueCount;
        const bool isReconstructed = t >= 0 && static_cast<std::size_t>(t) < recCount;
        // Comes before the skip below: hits that no reconstructed track took still belong to the
        // true track and raise the number needed for its majority.
        if (isTrue) ++trueHits[static_cast<std::size_t>(k)];
        if (!isReconstructed) continue;
        // Hits without a true track count here as well, so a track made up largely of them ends
        // among the fakes.
        ++recHits[static_cast<std::size_t>(t)];
        if (!isTrue) continue;
        // With four true tracks, reconstructed track 1 and true track 2 meet in cell 1 * 4 + 2 =
        // 6.
        const std::size_t cell = static_cast<std::size_t>(t) * trueCount + static_cast<std::size_t>(k);
        ++shared[cell];
        if (sector[i] == (*e.trueSector)[static_cast<std::size_t>(k)]) sectorsHeld[cell] |= kHoldsTrueSector;
        if (sector[i] == (*e.trueNeighbour)[static_cast<std::size_t>(k)])
            sectorsHeld[cell] |= kHoldsNeighbour;
    }
    reconstructed += static_cast<long long>(recCount);
    for (int hits : recHits) hitsPerTrack.Add(hits);

    // First direction: for each true track, the reconstructed track that holds most of its hits.
    for (std::size_t k = 0; k < trueCount; ++k) {
        std::size_t best = 0;
        int most = 0;
        for (std::size_t t = 0; t < recCount; ++t) {
            if (shared[t * trueCount + k] > most) {
                most = shared[t * trueCount + k];
                best = t;
            }
        }
        // More than half is needed: of 10 hits, 5 are too few and 6 suffice. Two reconstructed
        // tracks cannot both reach that, so the order in which ties are met above does not matter.
        // Doubling keeps the test in whole numbers.
        if (most == 0 || 2 * most <= trueHits[k]) continue;
        // Noted before the pad limit is applied, so that the second pass also recognises tracks
        // that belong to a true track outside the acceptance.
        finder[k] = static_cast<int>(best);
        // Found tracks obey the same limit as the accepted ones in countTruth; otherwise the
        // efficiency could exceed one.
        if ((*e.truePads)[k] < minPads) continue;
        ++found;
        countPlace(angleFound, vertexFound, sectorFound, places, k);
        z0Spread.Add((*e.recZ0)[best] - (*e.trueZ0)[k]);
        slopeSpread.Add((*e.recSlope)[best] - (*e.trueSlope)[k]);
        // One piece means that the finding track itself holds hits of this true track in both
        // sectors. Hits of other tracks do not set the bits of this cell.
        if ((*e.trueNeighbour)[k] >= 0 && sectorsHeld[best * trueCount + k] == kHoldsBoth) ++merged;
    }

    // Second direction: for each reconstructed track, the true track that gave it the most hits.
    for (std::size_t t = 0; t < recCount; ++t) {
        std::size_t best = 0;
        int most = 0;
        for (std::size_t k = 0; k < trueCount; ++k) {
            if (shared[t * trueCount + k] > most) {
                most = shared[t * trueCount + k];
                best = k;
            }
        }
        // A track with 12 hits, 6 from each of two true tracks, has no majority and counts as
        // fake.
        if (most == 0 || 2 * most <= recHits[t]) {
            ++fakes;
        } else if (finder[best] >= 0 && finder[best] != static_cast<int>(t)) {
            // Its majority comes from a true track that another track has found: if one track
            // holds 14 of 20 true hits and a second consists of 5 more, the second is the
            // duplicate. When no track holds more than half of the true one, its pieces count
            // neither as duplicates nor as fakes.
            ++duplicates;
        }
        // Independent of the test above. A track holding 8 of 10 hits from each of two true
        // tracks, and nothing else, is mixed and fake at once, since 8 is only half of its 16.
        if (std::count(finder.begin(), finder.end(), static_cast<int>(t)) > 1) ++mixed;
    }
    return true;
}

QualityFigures QualityTally::Figures() const {
    QualityFigures f;
    f.minPads = minPads;
    f.countedAtSource = atSource.events > 0;
    // Events that the finder did not send on are missing from atFinder, so its totals would make
    // the efficiency look better. They serve only when the source has counted nothing.
    const Totals& totals = f.countedAtSource ? atSource : atFinder;
    f.eventsReconstructed = atFinder.events + eventsUnscored;
    f.events = f.countedAtSource ? atSource.events : f.eventsReconstructed;
    f.eventsSpecial = eventsSpecial;
    // With 1000 events at the source, 960 scored and 2 unscored, 38 are without output. -1 marks
    // the number as unknown.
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
    f.z0Residuals = z0Spread;
    f.slopeResiduals = slopeSpread;
    f.angleTotal = totals.angle;
    f.vertexTotal = totals.vertex;
    f.sectorTotal = totals.sector;
    f.angleFound = angleFound;
    f.vertexFound = vertexFound;
    f.sectorFound = sectorFound;
    f.hitsPerTrack = hitsPerTrack;
    // Has to come last, as it works from the counts and spreads copied above.
    computeRates(f);
    return f;
}

// Needs nothing but the counts and residuals in f, so figures from one run and joined ones go
// through the same formulas. Calling it again just overwrites the derived fields.
void computeRates(QualityFigures& f) {
    f.efficiency = ratio(f.foundTracks, f.trueTracksInAcceptance);
    f.fakeRate = ratio(f.fakeTracks, f.reconstructedTracks);
    // Fakes, duplicates and mixed tracks are shares of the reconstructed tracks, while the
    // efficiency is a share of the true ones; the rates therefore need not add up to one.
    f.duplicateRate = ratio(f.duplicateTracks, f.reconstructedTracks);
    f.mixedRate = ratio(f.mixedTracks, f.reconstructedTracks);
    f.mergeRate = ratio(f.mergedCrossingTracks, f.crossingTracks);
    f.z0Mean = f.z0Residuals.Mean();
    f.z0Rms = f.z0Residuals.Rms();
    f.z0Core = f.z0Residuals.Quantile(QualityTally::kCoreShare);
    f.slopeMean = f.slopeResiduals.Mean();
    f.slopeRms = f.slopeResiduals.Rms();
    f.slopeCore = f.slopeResiduals.Quantile(QualityTally::kCoreShare);
}

namespace {

// A figure for people: "-" when undefined, "beyond range" past the binned range.
std::string shown(double value, int precision) {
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
std::string jsonNumber(double value) {
    // JSON has no way to write NaN or infinity, so both become null.
    if (!std::isfinite(value)) return "null";
    std::ostringstream text;
    text << std::setprecision(8) << value;
    return text.str();
}

// Bin edges and sums in full precision, so that merged histograms give the same figures.
std::string ExactNumber(double value) {
    std::ostringstream text;
    // Seventeen significant digits bring back the same double when read. The join depends on that,
    // because it compares bin edges and widths for equality.
    text << std::setprecision(17) << value;
    return text.str();
}

template <class Count>
std::string JsonCounts(const std::vector<Count>& counts) {
    // Writes empty bins too, as addBins expects exactly as many counts as "bins" says.
    std::string text = "[";
    for (std::size_t i = 0; i < counts.size(); ++i) text += (i ? ", " : "") + std::to_string(counts[i]);
    return text + "]";
}

// Only the bins that hold something, as [bin, count] pairs: fine residual bins are mostly empty.
std::string JsonSparse(const std::vector<std::uint32_t>& counts) {
    std::string text = "[";
    bool first = true;
    for (std::size_t i = 0; i < counts.size(); ++i) {
        if (counts[i] == 0) continue;
        // The counts 0, 4, 0, 2 become [[1, 4], [3, 2]], the shape that parsePairs in the join
        // reads in one go.
        text += (first ? "[" : ", [") + std::to_string(i) + ", " + std::to_string(counts[i]) + "]";
        first = false;
    }
    return text + "]";
}

std::string jsonBins(const FixedBins& bins, const std::string& indent) {
    // addBins looks these keys up by name, so a renamed key has to change there as well.
    return "{\"lower\": " + ExactNumber(bins.lower) + ", \"bin_width\": " + ExactNumber(bins.width) +
           ", \"bins\": " + std::to_string(bins.counts.size()) + ",\n" + indent +
           "\"counts\": " + JsonCounts(bins.counts) + ",\n" + indent +
           "\"below\": " + std::to_string(bins.below) + ", \"above\": " + std::to_string(bins.above) + "}";
}

std::string jsonResiduals(const AbsoluteSpread& spread, const char* unit, const std::string& indent) {
    // addSpread reads these keys back, except for the unit, which is there for readers. The number
    // of bins has to be written, since the sparse lists do not show it.
    return "{\"unit\": \"" + std::string(unit) + "\", \"bin_width\": " + ExactNumber(spread.BinWidth()) +
           ", \"bins\": " + std::to_string(spread.PositiveBins().size()) + ",\n" + indent +
           "\"count\": " + std::to_string(spread.Count()) +
           ", \"finite\": " + std::to_string(spread.Finite()) +
           ", \"overflow\": " + std::to_string(spread.Overflow()) +
           ", \"sum\": " + ExactNumber(spread.Sum()) +
           ", \"sum_of_squares\": " + ExactNumber(spread.SumOfSquares()) + ",\n" + indent +
           "\"positive\": " + JsonSparse(spread.PositiveBins()) + ",\n" + indent +
           "\"negative\": " + JsonSparse(spread.NegativeBins()) + "}";
}

// How the histograms are laid out, written into the file beside them.
constexpr const char* kHistogramLayout =
    "Integer counts in fixed bins: the histograms of several runs of one chain add bin by bin. "
    "Bin i of lower L and width W holds the values v with L + i W <= v < L + (i + 1) W; smaller values "
    "count in below, larger ones and non-numbers in above. A residual r (reconstructed minus true, of "
    "the found tracks in acceptance) counts in bin i = floor(|r| / W) of positive (r >= 0) or of negative "
    "(r < 0), listed as [i, count] for the bins that hold something; overflow counts the residuals "
    "beyond bins W and the non-numbers, which count, finite, sum and sum_of_squares (of the finite "
    "ones) also take in. The 68 % core c: with t = 0.68 count, walk up the bins of positive plus "
    "negative until the running count b + n_i reaches t; then c = W (i + (t - b) / n_i). The mean is "
    "sum / finite, the rms sqrt(sum_of_squares / finite). Efficiency: found / total per bin, of the "
    "true tracks in acceptance.";

constexpr int kRatePrecision = 4;
constexpr int kZ0Precision = 3;     // mm
constexpr int kSlopePrecision = 5;  // dr/dz

}  // namespace

// Lays the figures out as a table, one per line with a short note. It calculates nothing itself,
// so computeRates has to have run before.
std::string qualityReport(const std::string& name, const QualityFigures& f) {
    std::ostringstream out;
    auto line = [&](const std::string& label, const std::string& value, const std::string& note) {
        // The alignment stays set on a stream, so each line sets left for the label and right for
        // the value again; a width applies to the next output only.
        out << "  " << std::left << std::setw(28) << label << std::right << std::setw(10) << value;
        if (!note.empty()) out << "   " << note;
        out << "\n";
    };
    auto count = [](long long n) { return std::to_string(n); };
    out << "Track quality (" << name << ")\n";
    // Without the source there is no count of events the finder held back, so the second form says
    // where the number comes from.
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
    line("efficiency", shown(f.efficiency, kRatePrecision),
         count(f.foundTracks) + " of " + count(f.trueTracksInAcceptance) + " found");
    line("fake rate", shown(f.fakeRate, kRatePrecision), count(f.fakeTracks) + " tracks without a true one");
    line("duplicate rate", shown(f.duplicateRate, kRatePrecision),
         count(f.duplicateTracks) + " second tracks of a found true track");
    line("mixed rate", shown(f.mixedRate, kRatePrecision),
         count(f.mixedTracks) + " tracks holding most hits of two true tracks or more");
    line("merge rate", shown(f.mergeRate, kRatePrecision),
         count(f.mergedCrossingTracks) + " of " + count(f.crossingTracks) +
             " sector-crossing tracks found in one piece");
    line("z0 mean (mm)", shown(f.z0Mean, kZ0Precision), "reconstructed minus true, found tracks");
    line("z0 rms (mm)", shown(f.z0Rms, kZ0Precision), "");
    line("z0 68 % core (mm)", shown(f.z0Core, kZ0Precision), "68 % of the tracks lie closer to the true z0");
    line("slope mean", shown(f.slopeMean, kSlopePrecision), "reconstructed minus true, found tracks");
    line("slope rms", shown(f.slopeRms, kSlopePrecision), "");
    line("slope 68 % core", shown(f.slopeCore, kSlopePrecision), "");
    return out.str();
}

// Writes one JSON object in a fixed order of keys. provenance goes in as it stands, so it has to
// be a JSON value already; the text that joinQualityFiles cuts out of its files is one.
std::string qualityJson(const QualityFigures& f, const std::string& runEnd, const std::string& provenance) {
    std::ostringstream out;
    bool first = true;
    auto key = [&](const char* name, const std::string& value) {
        // The opening brace or a comma goes before each key, so no comma is left after the last
        // one.
        out << (first ? "{\n" : ",\n") << "  \"" << name << "\": " << value;
        first = false;
    };
    // The join accepts a file only when this is true; any other run end makes it refuse the file.
    key("complete", runEnd == "complete" ? "true" : "false");
    key("run_end", "\"" + runEnd + "\"");
    if (!provenance.empty()) key("provenance", provenance);
    key("events", std::to_string(f.events));
    key("events_reconstructed", std::to_string(f.eventsReconstructed));
    key("events_special", std::to_string(f.eventsSpecial));
    // null keeps an unknown number apart from a true zero, and the join tells the two apart by the
    // value's kind.
    key("events_without_output", f.eventsWithoutOutput >= 0 ? std::to_string(f.eventsWithoutOutput) : "null");
    key("events_not_scored", std::to_string(f.eventsUnscored));
    key("min_pads", std::to_string(f.minPads));
    key("true_tracks", std::to_string(f.trueTracks));
    key("true_tracks_in_acceptance", std::to_string(f.trueTracksInAcceptance));
    key("reconstructed_tracks", std::to_string(f.reconstructedTracks));
    key("found_tracks", std::to_string(f.foundTracks));
    // The rates are rounded to eight digits for readers. The join does not read them and works
    // from the counts.
    key("efficiency", jsonNumber(f.efficiency));
    key("fake_tracks", std::to_string(f.fakeTracks));
    key("fake_rate", jsonNumber(f.fakeRate));
    key("duplicate_tracks", std::to_string(f.duplicateTracks));
    key("duplicate_rate", jsonNumber(f.duplicateRate));
    key("mixed_tracks", std::to_string(f.mixedTracks));
    key("mixed_rate", jsonNumber(f.mixedRate));
    key("crossing_tracks", std::to_string(f.crossingTracks));
    key("merged_crossing_tracks", std::to_string(f.mergedCrossingTracks));
    key("merge_rate", jsonNumber(f.mergeRate));
    key("z0_mean", jsonNumber(f.z0Mean));
    key("z0_rms", jsonNumber(f.z0Rms));
    key("z0_core68", jsonNumber(f.z0Core));
    key("slope_mean", jsonNumber(f.slopeMean));
    key("slope_rms", jsonNumber(f.slopeRms));
    key("slope_core68", jsonNumber(f.slopeCore));
    const std::string in = "      ";
    // Continued lines get the indent held in the string above. The names of the histograms, and
    // "total" and "found" inside three of them, are the ones joinQualityFiles looks up.
    key("histograms",
        "{\n    \"layout\": \"" + std::string(kHistogramLayout) + "\",\n" +
            "    \"z0_residual\": " + jsonResiduals(f.z0Residuals, "mm", in) + ",\n" +
            "    \"slope_residual\": " + jsonResiduals(f.slopeResiduals, "dr/dz", in) + ",\n" +
            "    \"true_angle\": {\"unit\": \"degrees\",\n" + in + "\"total\": " +
            jsonBins(f.angleTotal, in) + ",\n" + in + "\"found\": " + jsonBins(f.angleFound, in) + "},\n" +
            "    \"true_z0\": {\"unit\": \"mm\",\n" + in + "\"total\": " + jsonBins(f.vertexTotal, in) +
            ",\n" + in + "\"found\": " + jsonBins(f.vertexFound, in) + "},\n" +
            "    \"true_sector\": {\"unit\": \"sector\",\n" + in + "\"total\": " +
            jsonBins(f.sectorTotal, in) + ",\n" + in + "\"found\": " + jsonBins(f.sectorFound, in) + "},\n" +
            "    \"hits_per_track\": " + jsonBins(f.hitsPerTrack, in) + "\n  }");
    out << "\n}\n";
    return out.str();
}
