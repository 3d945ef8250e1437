#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Distribution of the absolute value of a residual, kept in fine bins, so that its 68 % core
// (the value below which 68 % of the absolute residuals lie) needs no list of every residual.
// Residuals of each sign have bins of their own, which together also draw the signed distribution;
// the counts add exactly, so that the spreads of several runs merge into that of one.
class AbsoluteSpread {
public:
    AbsoluteSpread() : AbsoluteSpread(1.0, 0) {}
    AbsoluteSpread(double binWidth, int bins);
    // A spread as written out: bins of each sign, their overflow and sums (see the accessors).
    AbsoluteSpread(double binWidth, std::vector<std::uint32_t> positive, std::vector<std::uint32_t> negative,
                   std::uint64_t overflow, long long count, long long finite, double sum,
                   double sumOfSquares);
    void Reset();
    void Add(double residual);
    long long Count() const { return count; }
    // Mean and root mean square of the signed residuals that are numbers.
    double Mean() const;
    double Rms() const;
    // Absolute value below which share of the residuals lie, to one bin width; infinity when it
    // lies above the binned range, NaN without residuals.
    double Quantile(double share) const;

    // Bin i of each sign holds the residuals r of that sign with i * width <= |r| < (i + 1) * width
    // (zero counts as positive); overflow counts those beyond the bins and those not numbers.
    double BinWidth() const { return width; }
    const std::vector<std::uint32_t>& PositiveBins() const { return bins; }
    const std::vector<std::uint32_t>& NegativeBins() const { return negativeBins; }
    std::uint64_t Overflow() const { return overflow; }
    long long Finite() const { return finite; }
    double Sum() const { return sum; }
    double SumOfSquares() const { return sumOfSquares; }

private:
    double width;
    double binsPerUnit;
    std::vector<std::uint32_t> bins;  // r >= 0
    std::vector<std::uint32_t> negativeBins;
    std::size_t usedBins = 0;  // bins from here on hold zero in both signs: Reset clears no more
    std::uint64_t overflow = 0;
    long long count = 0;
    long long finite = 0;
    double sum = 0.0;
    double sumOfSquares = 0.0;
};

// Counts in fixed bins: bin i holds the values v with lower + i * width <= v < lower + (i + 1) * width;
// values below the first bin count in below, those past the last (and values that are not numbers)
// in above.
struct FixedBins {
    double lower = 0.0;
    double width = 1.0;
    std::vector<long long> counts;
    long long below = 0;
    long long above = 0;

    FixedBins() = default;
    FixedBins(double lowerEdge, double binWidth, int bins);
    void Add(double value);
    void Clear();
};

// The figures of the report.
struct QualityFigures {
    int minPads = 0;                    // acceptance: a true track crosses at least this many pads
    bool countedAtSource = false;       // totals come from the source's events
    long long events = 0;               // events of the run (source), or events the finder sent
    long long eventsReconstructed = 0;  // events the track finder sent on either output
    long long eventsSpecial = 0;        // of those, on "special"
    long long eventsWithoutOutput = 0;  // source events the track finder did not send (-1: unknown)
    long long eventsUnscored = 0;       // events whose truth could not be matched to their hits
    long long trueTracks = 0;
    long long trueTracksInAcceptance = 0;
    long long reconstructedTracks = 0;
    long long foundTracks = 0;
    long long fakeTracks = 0;
    long long duplicateTracks = 0;
    long long mixedTracks = 0;     // reconstructed tracks that find two or more true tracks
    long long crossingTracks = 0;  // in acceptance
    long long mergedCrossingTracks = 0;
    double efficiency = 0.0;  // NaN when undefined
    double fakeRate = 0.0;
    double duplicateRate = 0.0;
    double mixedRate = 0.0;
    double mergeRate = 0.0;
    double z0Mean = 0.0, z0Rms = 0.0, z0Core = 0.0;
    double slopeMean = 0.0, slopeRms = 0.0, slopeCore = 0.0;

    // The histograms behind them: the residuals of the found tracks, the true tracks in
    // acceptance (all, and those found) by true angle, vertex and sector, and the hits of every
    // reconstructed track.
    AbsoluteSpread z0Residuals, slopeResiduals;
    FixedBins angleTotal, angleFound, vertexTotal, vertexFound, sectorTotal, sectorFound;
    FixedBins hitsPerTrack;
};

// Sets the rates, means, root mean squares and cores of the figures from their counts and
// histograms, as a tally does; figures joined from several runs get theirs this way.
void computeRates(QualityFigures& figures);

// The columns of one event that scoring reads: per hit the true track (-1 for none) and the
// reconstructed track ("trackNo", -1 for none) and the sector; per reconstructed track z0 and
// slope; per true track its line, sectors and pad count.
struct ScoredEvent {
    const std::vector<short>* hitTruth;
    const std::vector<short>* hitTrack;
    const std::vector<short>* hitSector;
    const std::vector<double>* recZ0;
    const std::vector<double>* recSlope;
    const std::vector<double>* trueZ0;
    const std::vector<double>* trueSlope;
    const std::vector<short>* trueSector;
    const std::vector<short>* trueNeighbour;
    const std::vector<short>* truePads;
    const std::vector<double>* trueAngle = nullptr;  // for the efficiency by angle; may be absent
};

// The truth columns of an event that say where its true tracks lie, for the efficiency
// histograms; any may be absent.
struct TrueTrackPlaces {
    const std::vector<double>* angle = nullptr;
    const std::vector<double>* z0 = nullptr;
    const std::vector<short>* sector = nullptr;
};

// Scores reconstructed tracks against the truth, event by event. A true track is found when one
// reconstructed track holds more than half of its hits. A reconstructed track is a fake when no
// true track gave it more than half of its hits; a duplicate when it belongs to a true track that
// another reconstructed track finds; mixed when it finds two true tracks or more (it holds most
// hits of each, as when the finder joins the tracks of neighbouring sectors; without a majority
// among them it is a fake as well). A sector-crossing
// true track is merged when the track that finds it holds hits of both its sectors.
class QualityTally {
public:
    static constexpr int kDefaultMinPads = 3;
    static constexpr double kCoreShare = 0.68;

    QualityTally();
    void Reset(int minPads);

    // One event of the source: counts it and its true tracks.
    void CountSourceEvent(const std::vector<short>& truePads, const std::vector<short>& trueNeighbour,
                          const TrueTrackPlaces& places = TrueTrackPlaces());
    // One event the track finder sent; false, counting it as unscored, when its columns do not
    // fit together (see Problem()).
    bool ScoreEvent(const ScoredEvent& event, bool special);
    // An event the track finder sent whose columns could not be read.
    void CountUnscored(bool special);

    QualityFigures Figures() const;
    const std::string& Problem() const { return problem; }

private:
    struct Totals {
        long long events = 0;
        long long trueTracks = 0;
        long long accepted = 0;
        long long crossing = 0;
        FixedBins angle, vertex, sector;  // the true tracks in acceptance
    };
    void resetTotals(Totals& totals);
    void countTruth(Totals& totals, const std::vector<short>& truePads,
                    const std::vector<short>& trueNeighbour, const TrueTrackPlaces& places);
    void countPlace(FixedBins& angle, FixedBins& vertex, FixedBins& sector, const TrueTrackPlaces& places,
                    std::size_t track);
    bool consistent(const ScoredEvent& event);

    int minPads = kDefaultMinPads;
    Totals atSource;
    Totals atFinder;
    long long eventsSpecial = 0;
    long long eventsUnscored = 0;
    long long reconstructed = 0;
    long long found = 0;
    long long fakes = 0;
    long long duplicates = 0;
    long long mixed = 0;
    long long merged = 0;
    AbsoluteSpread z0Spread;
    AbsoluteSpread slopeSpread;
    FixedBins angleFound, vertexFound, sectorFound;
    FixedBins hitsPerTrack;
    std::string problem;

    // Work space of one event, reused.
    std::vector<int> shared;  // hits of reconstructed track t and true track k, at t * trueCount + k
    std::vector<unsigned char> sectorsHeld;  // bit 0: a hit in the true sector, bit 1: in the neighbour
    std::vector<int> recHits;
    std::vector<int> trueHits;
    std::vector<int> finder;  // per true track, the reconstructed track that finds it, or -1
};

// The report as printed, and as JSON with one key per figure. The JSON begins with "complete"
// (true when the run went through all its events) and "run_end" ("complete", "interrupted" or
// "failed"), so that figures of a partial run are never taken for a whole one.
std::string qualityReport(const std::string& name, const QualityFigures& figures);
// provenance: the run's (a JSON object, see kProvenanceKey), left out when empty.
std::string qualityJson(const QualityFigures& figures, const std::string& runEnd = "complete",
                        const std::string& provenance = "");
