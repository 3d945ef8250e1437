// Scoring of reconstructed tracks against the truth, on small hand-made events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <numeric>

#include "QualityJoin.h"
#include "QualityTally.h"

namespace {

// One event: per hit its true track, reconstructed track and sector; per reconstructed track z0
// and slope; per true track its line, sectors and pad count.
struct Event {
    // The indexes tie these columns together: truth[i], track[i] and sector[i] describe hit i, a
    // truth value is an index into the true-track columns, and a track value is an index into
    // recZ0 and recSlope. -1 in truth marks a noise hit, and -1 in track a hit that no
    // reconstructed track holds.
    std::vector<short> truth, track, sector;
    std::vector<double> recZ0, recSlope;
    std::vector<double> trueZ0, trueSlope;
    std::vector<short> trueSector, trueNeighbour, truePads;
    std::vector<double> trueAngle;

    // The view holds the addresses of this event's columns, so the event has to be alive and
    // unchanged until ScoreEvent returns.
    ScoredEvent View() const {
        // The columns are matched by position, and several have the same type: two swapped vectors
        // of short would still compile and only show up as wrong counts.
        return ScoredEvent{&truth,     &track,      &sector,        &recZ0,    &recSlope, &trueZ0,
                           &trueSlope, &trueSector, &trueNeighbour, &truePads, &trueAngle};
    }
    // n hits of true track k in sector s, held by reconstructed track t (-1: none).
    Event& Hits(int n, short k, short t, short s) {
        // The three hit columns grow together, which keeps them equally long. QualityTallyBroken
        // relies on that when it spoils a single one.
        for (int i = 0; i < n; ++i) {
            truth.push_back(k);
            track.push_back(t);
            sector.push_back(s);
        }
        return *this;
    }
    // The order of the calls numbers the tracks: the first True() is track 0 for Hits(). A
    // neighbour of -1 means that the track stays in one sector; otherwise it crosses from s into
    // that one. The default of 10 pads puts a track inside the acceptance of kDefaultMinPads,
    // while the cases with 2 pads fall outside it.
    Event& True(double z0, double slope, short s, short neighbour = -1, short pads = 10) {
        trueZ0.push_back(z0);
        trueSlope.push_back(slope);
        trueSector.push_back(s);
        trueNeighbour.push_back(neighbour);
        truePads.push_back(pads);
        // The angle follows from the slope, in degrees: slope 1 gives 45, slope 0.5 gives 26.57.
        trueAngle.push_back(std::atan(slope) * 180.0 / M_PI);
        return *this;
    }
    // Numbered by call order like True(), so the first call describes the track that Hits() names
    // as t = 0.
    Event& Reconstructed(double z0, double slope) {
        recZ0.push_back(z0);
        recSlope.push_back(slope);
        return *this;
    }
};

struct TallyCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // letters and digits.
    const char* name;
    Event event;
    long long found, fakes, duplicates, mixed, crossing, merged, accepted;
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// its messages; without it, it would fall back to dumping the bytes of the struct.
void PrintTo(const TallyCase& c, std::ostream* os) { *os << c.name; }

class QualityTallyCases : public testing::TestWithParam<TallyCase> {};

TEST_P(QualityTallyCases, CountsWhatTheFinderMadeOfTheTruth) {
    const TallyCase& c = GetParam();
    QualityTally tally;
    tally.Reset(QualityTally::kDefaultMinPads);
    // The second argument says whether the event is a special one. On a refusal Problem() gives
    // the reason, and the figures below would mean nothing, hence ASSERT.
    ASSERT_TRUE(tally.ScoreEvent(c.event.View(), false)) << tally.Problem();
    const QualityFigures f = tally.Figures();
    EXPECT_EQ(f.foundTracks, c.found);
    EXPECT_EQ(f.fakeTracks, c.fakes);
    EXPECT_EQ(f.duplicateTracks, c.duplicates);
    EXPECT_EQ(f.mixedTracks, c.mixed);
    EXPECT_EQ(f.crossingTracks, c.crossing);
    EXPECT_EQ(f.mergedCrossingTracks, c.merged);
    EXPECT_EQ(f.trueTracksInAcceptance, c.accepted);
    // Read from the event itself, so the table needs no column for it.
    EXPECT_EQ(f.reconstructedTracks, static_cast<long long>(c.event.recZ0.size()));
    // CountSourceEvent was not called, so the totals come from the scored event alone.
    EXPECT_FALSE(f.countedAtSource);
}

// A true track is found when one reconstructed track holds more than half of its hits: 5 of 9 will
// do, 4 of 8 will not. A further track with a minority of them is a duplicate, but two halves of 5
// out of 10 give neither a found track nor a duplicate. Where 6 hits of each of two true tracks
// share one reconstructed track, both are found, while that track has no majority and counts as
// both fake and mixed. A crossing track counts as merged when one track holds its hits in both
// sectors; sectors 7 and 0 are neighbours too.
INSTANTIATE_TEST_SUITE_P(
    Events, QualityTallyCases,
    testing::Values(
        // name, event, found, fakes, duplicates, mixed, crossing, merged, accepted
        TallyCase{"TwoTracksFoundWhole",
                  Event()
                      .True(1, 1, 0)
                      .True(2, 1, 3)
                      .Hits(8, 0, 0, 0)
                      .Hits(6, 1, 1, 3)
                      .Reconstructed(1, 1)
                      .Reconstructed(2, 1),
                  2, 0, 0, 0, 0, 0, 2},
        TallyCase{"HalfTheHitsIsNotMost",
                  Event().True(1, 1, 0).Hits(4, 0, 0, 0).Hits(4, 0, -1, 0).Reconstructed(1, 1), 0, 0, 0, 0, 0,
                  0, 1},
        TallyCase{"OneHitMoreThanHalf",
                  Event().True(1, 1, 0).Hits(5, 0, 0, 0).Hits(4, 0, -1, 0).Reconstructed(1, 1), 1, 0, 0, 0, 0,
                  0, 1},
        TallyCase{
            "TrackOfNoiseHitsIsAFake",
            Event().True(1, 1, 0).Hits(6, 0, 0, 0).Hits(5, -1, 1, 2).Reconstructed(1, 1).Reconstructed(9, 2),
            1, 1, 0, 0, 0, 0, 1},
        TallyCase{
            "SecondPieceIsADuplicate",
            Event().True(1, 1, 0).Hits(7, 0, 0, 0).Hits(3, 0, 1, 0).Reconstructed(1, 1).Reconstructed(1, 1),
            1, 0, 1, 0, 0, 0, 1},
        TallyCase{"TwoTracksJoinedIntoOneAreMixed",
                  Event().True(1, 1, 2).True(5, 2, 3).Hits(6, 0, 0, 2).Hits(6, 1, 0, 3).Reconstructed(3, 1.5),
                  2, 1, 0, 1, 0, 0, 2},
        TallyCase{"CrossingTrackMergedAcrossBothSectors",
                  Event().True(1, 1, 2, 3).Hits(5, 0, 0, 2).Hits(5, 0, 0, 3).Reconstructed(1, 1), 1, 0, 0, 0,
                  1, 1, 1},
        TallyCase{"CrossingTrackFoundInOneSectorOnly",
                  Event()
                      .True(1, 1, 2, 3)
                      .Hits(7, 0, 0, 2)
                      .Hits(3, 0, 1, 3)
                      .Reconstructed(1, 1)
                      .Reconstructed(1, 1),
                  1, 0, 1, 0, 1, 0, 1},
        TallyCase{"CrossingTrackInTwoHalvesIsLost",
                  Event()
                      .True(1, 1, 7, 0)
                      .Hits(5, 0, 0, 7)
                      .Hits(5, 0, 1, 0)
                      .Reconstructed(1, 1)
                      .Reconstructed(1, 1),
                  0, 0, 0, 0, 1, 0, 1},
        TallyCase{"ShortTrackOutsideTheAcceptance",
                  Event().True(1, 1, 0, -1, 2).Hits(2, 0, 0, 0).Reconstructed(1, 1), 0, 0, 0, 0, 0, 0, 0},
        TallyCase{"NoTrackKept", Event().True(1, 1, 0).True(2, 2, 1).Hits(8, 0, -1, 0).Hits(8, 1, -1, 1), 0,
                  0, 0, 0, 0, 0, 2}),
    [](const testing::TestParamInfo<TallyCase>& info) { return info.param.name; });

TEST(QualityTally, MeasuresResolutionFromTheFoundTracksOnly) {
    QualityTally tally;
    tally.Reset(QualityTally::kDefaultMinPads);
    // Found with z0 off by +0.5 and slope by -0.01; the second true track is lost.
    Event event = Event().True(10, 1.0, 0).True(-20, 0.5, 4).Hits(8, 0, 0, 0).Hits(8, 1, -1, 4);
    // Residuals are reconstructed minus true: 10.5 - 10 = +0.5 and 0.99 - 1.0 = -0.01. The lost
    // track adds no residual but stays in the efficiency's denominator.
    event.Reconstructed(10.5, 0.99);
    ASSERT_TRUE(tally.ScoreEvent(event.View(), false));
    Event second = Event().True(0, 2.0, 1).Hits(6, 0, 0, 1).Reconstructed(-1.5, 2.03);
    // Scored into the same tally without a Reset, so the figures cover both events: 2 tracks found
    // of 3.
    ASSERT_TRUE(tally.ScoreEvent(second.View(), true));
    const QualityFigures f = tally.Figures();
    EXPECT_EQ(f.foundTracks, 2);
    EXPECT_EQ(f.eventsSpecial, 1);
    EXPECT_NEAR(f.efficiency, 2.0 / 3.0, 1e-12);
    EXPECT_NEAR(f.z0Mean, (0.5 - 1.5) / 2, 1e-12);
    // The RMS is taken about zero, not about the mean: sqrt(1.25) = 1.118 here, where the spread
    // about the mean of -0.5 would be 1.0.
    EXPECT_NEAR(f.z0Rms, std::sqrt((0.25 + 2.25) / 2), 1e-12);
    EXPECT_NEAR(f.slopeMean, (-0.01 + 0.03) / 2, 1e-12);
}

TEST(QualityTally, TakesItsTotalsFromTheSourceWhenItSeesIt) {
    QualityTally tally;
    tally.Reset(QualityTally::kDefaultMinPads);
    // One entry per true track. The pads put the first and third in acceptance and the second
    // outside it; only the third has a neighbouring sector.
    const std::vector<short> pads{10, 2, 8}, neighbour{-1, -1, 5};
    // Four events of three tracks make the totals below: 12 true tracks, 2 x 4 = 8 in acceptance,
    // 1 x 4 = 4 crossing.
    for (int i = 0; i < 4; ++i) tally.CountSourceEvent(pads, neighbour);
    // Only one of the four events reached the finder's outputs.
    Event event = Event().True(1, 1, 0).True(2, 1, 2, -1, 2).True(3, 1, 4, 5, 8);
    // The event repeats the pads and neighbours counted at the source. Its own three tracks must
    // not be added to the totals again, or there would be 15 true tracks instead of 12.
    event.Hits(9, 0, 0, 0).Hits(2, 1, -1, 2).Hits(4, 2, -1, 4).Hits(4, 2, -1, 5).Reconstructed(1, 1);
    ASSERT_TRUE(tally.ScoreEvent(event.View(), false));
    const QualityFigures f = tally.Figures();
    EXPECT_TRUE(f.countedAtSource);
    EXPECT_EQ(f.events, 4);
    EXPECT_EQ(f.eventsReconstructed, 1);
    // Events seen at the source less those scored: 4 - 1.
    EXPECT_EQ(f.eventsWithoutOutput, 3);
    EXPECT_EQ(f.trueTracks, 12);
    EXPECT_EQ(f.trueTracksInAcceptance, 8);
    EXPECT_EQ(f.crossingTracks, 4);
    EXPECT_EQ(f.foundTracks, 1);
    // The source's 8 tracks are the denominator, so tracks of events that gave no output count as
    // lost. From the scored event alone it would be 1 of 2.
    EXPECT_NEAR(f.efficiency, 1.0 / 8.0, 1e-12);
    EXPECT_NEAR(f.mergeRate, 0.0, 1e-12);
}

TEST(QualityTally, WithoutTheSourceTheEventsNotSentAreUnknown) {
    QualityTally tally;
    tally.Reset(QualityTally::kDefaultMinPads);
    Event event = Event().True(1, 1, 0).Hits(9, 0, 0, 0).Reconstructed(1, 1);
    ASSERT_TRUE(tally.ScoreEvent(event.View(), false));
    const QualityFigures f = tally.Figures();
    EXPECT_FALSE(f.countedAtSource);
    EXPECT_EQ(f.events, 1);
    // -1 stands for unknown, as opposed to 0 for none missing. The report puts it in words and the
    // JSON writes null, so that the -1 is not read as a count.
    EXPECT_EQ(f.eventsWithoutOutput, -1);
    EXPECT_NE(qualityReport("q", f).find("the source is not connected"), std::string::npos);
    EXPECT_NE(qualityJson(f).find("\"events_without_output\": null"), std::string::npos);
}

struct BrokenCase {
    const char* name;
    // Damages one column of an event that is otherwise valid.
    std::function<void(Event&)> spoil;
    // Part of the text expected from Problem(), not the whole of it.
    const char* problem;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class QualityTallyBroken : public testing::TestWithParam<BrokenCase> {};

TEST_P(QualityTallyBroken, CountsTheEventAsNotScored) {
    QualityTally tally;
    tally.Reset(QualityTally::kDefaultMinPads);
    // Valid as it stands, with 9 hits, one true and one reconstructed track, so a refusal can only
    // come from what spoil() does next.
    Event event = Event().True(1, 1, 0).Hits(9, 0, 0, 0).Reconstructed(1, 1);
    GetParam().spoil(event);
    EXPECT_FALSE(tally.ScoreEvent(event.View(), true));
    EXPECT_NE(tally.Problem().find(GetParam().problem), std::string::npos) << tally.Problem();
    const QualityFigures f = tally.Figures();
    EXPECT_EQ(f.eventsUnscored, 1);
    // A refused event still counts as special, though none of its tracks reach the figures: its
    // one reconstructed track is missing from the count below.
    EXPECT_EQ(f.eventsSpecial, 1);
    EXPECT_EQ(f.reconstructedTracks, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, QualityTallyBroken,
    testing::Values(
        BrokenCase{"TruthShorterThanHits", [](Event& e) { e.truth.pop_back(); }, "do not line up"},
        BrokenCase{"SectorLongerThanHits", [](Event& e) { e.sector.push_back(0); }, "do not line up"},
        BrokenCase{"SlopeMissingForATrack", [](Event& e) { e.recSlope.clear(); }, "differ in length"},
        BrokenCase{"TruePadsShort", [](Event& e) { e.truePads.clear(); }, "truth columns differ"}),
    [](const testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

TEST(AbsoluteSpread, FindsTheCoreOfTheAbsoluteResidualsToOneBin) {
    // 1000 bins of 0.01 reach up to 10, so that the largest magnitude, 9.95, still falls into a
    // bin.
    AbsoluteSpread spread(0.01, 1000);
    // 100 residuals of alternating sign, magnitudes 0.05, 0.15, ..., 9.95: the 68th is 6.75.
    for (int i = 0; i < 100; ++i) spread.Add((i % 2 ? -1.0 : 1.0) * (0.1 * i + 0.05));
    // The bins keep a value only to within their width, so the tolerance is a little more than one
    // bin of 0.01.
    EXPECT_NEAR(spread.Quantile(0.68), 6.75, 0.011);
    EXPECT_NEAR(spread.Quantile(0.5), 4.95, 0.011);
    // The mean keeps the signs: each pair of neighbours, such as 0.05 and -0.15, adds -0.1, and 50
    // pairs over 100 residuals give -0.05.
    EXPECT_NEAR(spread.Mean(), -0.05, 1e-9);
    double squares = 0.0;
    for (int i = 0; i < 100; ++i) squares += (0.1 * i + 0.05) * (0.1 * i + 0.05);
    EXPECT_NEAR(spread.Rms(), std::sqrt(squares / 100), 1e-9);
}

TEST(AbsoluteSpread, SaysWhenTheCoreLiesBeyondItsRangeAndKeepsNonNumbersOutOfTheMean) {
    AbsoluteSpread spread(0.01, 100);  // up to 1.0
    spread.Add(0.5);
    spread.Add(5.0);
    spread.Add(-7.0);
    spread.Add(std::numeric_limits<double>::quiet_NaN());
    // Two of the three numbers lie beyond 1.0. The bins hold only one, short of the 0.68 x 3 =
    // 2.04 needed, so the answer is infinity rather than the range's upper end.
    EXPECT_TRUE(std::isinf(spread.Quantile(0.68)));
    EXPECT_NEAR(spread.Quantile(0.25), 0.5, 0.011);
    // The values beyond the range enter the mean in full, while the NaN is left out of both the
    // sum and the count: -1.5 / 3 = -0.5.
    EXPECT_NEAR(spread.Mean(), (0.5 + 5.0 - 7.0) / 3, 1e-12);
    AbsoluteSpread empty(0.01, 100);
    EXPECT_TRUE(std::isnan(empty.Quantile(0.68)));
    EXPECT_TRUE(std::isnan(empty.Rms()));
}

TEST(AbsoluteSpread, KeepsEachSignInBinsOfItsOwn) {
    AbsoluteSpread spread(0.01, 100);
    // The bin is the magnitude over the width, in the set of its sign: -0.5 goes to negative bin
    // 50 and 0.999 to positive bin 99. Zero counts as positive, and -1.5 goes to the overflow.
    for (double r : {0.0, 0.005, -0.005, -0.5, 0.5, 0.999, -1.5}) spread.Add(r);
    EXPECT_EQ(spread.PositiveBins()[0], 2u) << "0 and 0.005";
    EXPECT_EQ(spread.NegativeBins()[0], 1u);
    EXPECT_EQ(spread.NegativeBins()[50], 1u);
    EXPECT_EQ(spread.PositiveBins()[50], 1u);
    EXPECT_EQ(spread.PositiveBins()[99], 1u);
    EXPECT_EQ(spread.Overflow(), 1u);
    // The count includes the residual in the overflow: 6 in bins and 1 beyond.
    EXPECT_EQ(spread.Count(), 7);
}

// A reset clears only the bins that were ever filled; a spread reset after residuals of both
// signs, or one read back from its counts, must read as new and count afresh like a new one.
TEST(AbsoluteSpread, AfterAResetReadsAsNewAndCountsAfreshLikeANewOne) {
    const std::vector<std::uint32_t> positive = {0, 3, 0, 0, 0, 0, 0, 0, 0, 7};
    const std::vector<std::uint32_t> negative = {1, 0, 0, 0, 0, 0, 0, 0, 2, 0};
    AbsoluteSpread filled(0.1, 10);
    // Fills bins at both ends of the range, 0.05 in bin 0 and 0.95 and -0.95 in bin 9, and puts
    // 7.0 past the end at 1.0, so that a reset that stops short at either end leaves a count
    // behind.
    for (double r : {0.05, -0.85, 0.95, -0.95, 0.15, 7.0}) filled.Add(r);
    // These bins were handed over and not filled through Add(), so the spread has to work out for
    // itself which of them Reset() must clear.
    AbsoluteSpread readBack(0.1, positive, negative, 1, 14, 13, 3.5, 9.25);
    for (AbsoluteSpread* spread : {&filled, &readBack}) {
        spread->Reset();
        EXPECT_EQ(spread->PositiveBins(), std::vector<std::uint32_t>(10, 0));
        EXPECT_EQ(spread->NegativeBins(), std::vector<std::uint32_t>(10, 0));
        EXPECT_EQ(spread->Count(), 0);
        EXPECT_EQ(spread->Overflow(), 0u);
        EXPECT_TRUE(std::isnan(spread->Quantile(0.68)));

        AbsoluteSpread fresh(0.1, 10);
        // The same residuals go into the reset spread and a new one; what the reset left behind
        // would show as a difference between the two.
        for (AbsoluteSpread* s : {spread, &fresh})
            for (double r : {0.35, -0.45, 0.05}) s->Add(r);
        EXPECT_EQ(spread->PositiveBins(), fresh.PositiveBins());
        EXPECT_EQ(spread->NegativeBins(), fresh.NegativeBins());
        EXPECT_EQ(spread->Quantile(0.68), fresh.Quantile(0.68));
        // A share of 1.0 takes in the outermost filled bin, here that of -0.45, so the search has
        // to go as far as the bins are filled.
        EXPECT_EQ(spread->Quantile(1.0), fresh.Quantile(1.0));
    }
}

TEST(FixedBins, CountsEachValueInTheBinOfItsLowerEdge) {
    FixedBins bins(-10.0, 5.0, 4);  // -10 to 10
    // A value on an edge belongs to the bin above it: -10.0 and -5.1 fall into bin 0, -5.0 into
    // bin 1 and 9.99 into bin 3. -10.01 is the one value below.
    for (double v : {-10.0, -5.1, -5.0, 9.99, 10.0, -10.01, std::numeric_limits<double>::quiet_NaN()})
        bins.Add(v);
    EXPECT_EQ(bins.counts, (std::vector<long long>{2, 1, 0, 1}));
    EXPECT_EQ(bins.below, 1);
    EXPECT_EQ(bins.above, 2) << "10 lies past the last bin; NaN counts there too";
}

// The true tracks in acceptance by where they lie, and those of them found: the efficiency
// histograms add up to the efficiency's own counts.
TEST(QualityTally, CountsTheTrueTracksInAcceptanceAndThoseFoundByAngleVertexAndSector) {
    QualityTally tally;
    tally.Reset(QualityTally::kDefaultMinPads);
    Event event = Event()
                      .True(-30.0, 1.0, 2)        // 45 degrees, found
                      .True(12.0, 0.5, 5)         // 26.6 degrees, lost
                      .True(40.0, 2.0, 6, -1, 2)  // outside the acceptance
                      .Hits(8, 0, 0, 2)
                      .Hits(8, 1, -1, 5)
                      .Hits(2, 2, -1, 6)
                      .Reconstructed(-30.1, 1.01);
    ASSERT_TRUE(tally.ScoreEvent(event.View(), false));
    const QualityFigures f = tally.Figures();
    // Looks up the count of the bin that holds v, by the rule of the FixedBins test. It needs v at
    // or above the lower edge; past the upper one at() throws.
    auto bin = [](const FixedBins& bins, double v) {
        return bins.counts.at(static_cast<std::size_t>((v - bins.lower) / bins.width));
    };
    EXPECT_EQ(bin(f.angleTotal, 45.0), 1);
    EXPECT_EQ(bin(f.angleTotal, 26.6), 1);
    EXPECT_EQ(bin(f.angleFound, 45.0), 1);
    EXPECT_EQ(bin(f.angleFound, 26.6), 0);
    EXPECT_EQ(bin(f.vertexTotal, -30.0), 1);
    EXPECT_EQ(bin(f.vertexFound, 12.0), 0);
    // Sector 6 stays at 0 in the totals as well, since its only track has 2 pads and lies outside
    // the acceptance.
    EXPECT_EQ(f.sectorTotal.counts, (std::vector<long long>{0, 0, 1, 0, 0, 1, 0, 0}));
    EXPECT_EQ(f.sectorFound.counts, (std::vector<long long>{0, 0, 1, 0, 0, 0, 0, 0}));
    // Each histogram places every accepted track once, so each sum is 2, the denominator of the
    // efficiency.
    for (const FixedBins* total : {&f.angleTotal, &f.vertexTotal, &f.sectorTotal}) {
        EXPECT_EQ(std::accumulate(total->counts.begin(), total->counts.end(), 0LL), f.trueTracksInAcceptance);
    }
    EXPECT_EQ(f.hitsPerTrack.counts.at(8), 1) << "the one reconstructed track holds 8 hits";
}

// Forty scored events with residuals of both signs: the first 25 in `first`, the others in
// `second`, all of them in `both`.
void scoreTwoRunsAndBoth(QualityTally& first, QualityTally& second, QualityTally& both) {
    for (QualityTally* tally : {&first, &second, &both}) tally->Reset(QualityTally::kDefaultMinPads);
    for (int i = 0; i < 40; ++i) {
        // The magnitude runs through 0, 0.013, ..., 0.078 and the sign alternates: i = 1 gives
        // -0.013, i = 6 gives +0.078, i = 8 gives +0.013. As 7 is odd, each magnitude other than 0
        // occurs with both signs.
        const double offset = 0.013 * (i % 7) * (i % 2 ? -1.0 : 1.0);
        Event event = Event().True(i - 20.0, 1.0, static_cast<short>(i % 8)).Hits(8, 0, 0, 0);
        event.Reconstructed(i - 20.0 + offset, 1.0 - offset / 100);
        // A failed ASSERT returns from this function only, not from the test, so callers have to
        // check HasFatalFailure() before they use the tallies.
        ASSERT_TRUE((i < 25 ? first : second).ScoreEvent(event.View(), false));
        ASSERT_TRUE(both.ScoreEvent(event.View(), false));
    }
}

// The residual bins of two runs add up to those of one run over both, and the 68 % core taken
// from the added bins, as the file's layout describes it, is the core of that one run.
TEST(QualityTally, HistogramsOfTwoRunsAddUpToThoseOfOneRunOverBoth) {
    QualityTally first, second, both;
    scoreTwoRunsAndBoth(first, second, both);
    if (::testing::Test::HasFatalFailure()) return;
    const QualityFigures a = first.Figures(), b = second.Figures(), all = both.Figures();
    // Adds bin by bin, which needs both histograms to have the same number of bins.
    auto added = [](const std::vector<std::uint32_t>& x, const std::vector<std::uint32_t>& y) {
        std::vector<std::uint32_t> sum(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) sum[i] = x[i] + y[i];
        return sum;
    };
    const auto positive = added(a.z0Residuals.PositiveBins(), b.z0Residuals.PositiveBins());
    const auto negative = added(a.z0Residuals.NegativeBins(), b.z0Residuals.NegativeBins());
    EXPECT_EQ(positive, all.z0Residuals.PositiveBins());
    EXPECT_EQ(negative, all.z0Residuals.NegativeBins());
    const long long count = a.z0Residuals.Count() + b.z0Residuals.Count();
    const double width = all.z0Residuals.BinWidth();
    // For the 40 residuals a share of 68 % is 27.2. The target need not be whole, as the core is
    // interpolated within its bin.
    const double target = QualityTally::kCoreShare * static_cast<double>(count);
    // The core stays infinite if the bins run out before the target is reached, which is also how
    // a spread answers when its core lies beyond its range.
    double below = 0.0, core = std::numeric_limits<double>::infinity();
    for (std::size_t i = 0; i < positive.size(); ++i) {
        // Both signs are added because the core is one of magnitudes.
        const double inBin = static_cast<double>(positive[i]) + static_cast<double>(negative[i]);
        // An empty bin cannot hold the core, and with a target of 0 it would lead to 0 / 0 below.
        if (inBin == 0.0) continue;
        if (below + inBin >= target) {
            // Goes into the bin by the share of its residuals still needed. With 24 smaller
            // residuals and 6 in this bin, that is (27.2 - 24) / 6 = 0.53 of its width above its
            // lower edge.
            core = width * (static_cast<double>(i) + (target - below) / inBin);
            break;
        }
        below += inBin;
    }
    // Compared exactly, although these are doubles: the bins are whole counts, so the same steps
    // in the same order give the same bits. A rearranged formula here could differ in the last
    // digit and fail.
    EXPECT_EQ(core, all.z0Core);
    EXPECT_GT(core, 0.0);
    std::vector<long long> sectors(8);
    for (std::size_t s = 0; s < sectors.size(); ++s)
        sectors[s] = a.sectorFound.counts[s] + b.sectorFound.counts[s];
    EXPECT_EQ(sectors, all.sectorFound.counts);
}

// The residual bins of two files, joined: read however the pairs of bin and count are laid out,
// and refused, naming the file, when a pair holds something else than whole numbers or a bin that
// lies outside the histogram.
struct ResidualPairs {
    const char* name;
    // Has to occur in the file as written, or the test stops; only its first occurrence is
    // replaced.
    const char* from;  // replaced in the second file's text
    const char* to;
    // The message without the path of the file, which the test puts in front.
    const char* error;  // empty: joined as before
};
class QualityJoinOfBins : public ::testing::TestWithParam<ResidualPairs> {};

TEST_P(QualityJoinOfBins, AddsThemOrNamesWhatIsWrong) {
    QualityTally first, second, both;
    scoreTwoRunsAndBoth(first, second, both);
    if (::testing::Test::HasFatalFailure()) return;
    // Only the second file is altered, so an error must name b and not the first file read.
    std::string text = qualityJson(second.Figures());
    const std::string from = GetParam().from;
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << text;
    text.replace(at, from.size(), GetParam().to);
    // The process number keeps test programs that run at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::path(::testing::TempDir()) / ("quality_join_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const std::string a = (folder / "a.json").string(), b = (folder / "b.json").string();
    // The unnamed stream is closed at the end of the statement, so the whole text is on disk
    // before the join reads it.
    std::ofstream(a) << qualityJson(first.Figures());
    std::ofstream(b) << text;
    QualityFigures joined;
    std::string provenance, error;
    const bool ok = joinQualityFiles({a, b}, joined, provenance, error);
    // Removed before the checks, since a failed ASSERT would return and leave the folder behind.
    std::filesystem::remove_all(folder);
    if (std::string(GetParam().error).empty()) {
        ASSERT_TRUE(ok) << error;
        const QualityFigures all = both.Figures();
        EXPECT_EQ(joined.z0Residuals.PositiveBins(), all.z0Residuals.PositiveBins());
        EXPECT_EQ(joined.z0Residuals.NegativeBins(), all.z0Residuals.NegativeBins());
        EXPECT_EQ(joined.slopeResiduals.PositiveBins(), all.slopeResiduals.PositiveBins());
        // The core of two runs cannot be had from their two cores. It has to come from the added
        // bins, and then equals that of one run exactly.
        EXPECT_EQ(joined.z0Core, all.z0Core);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, b + ": " + GetParam().error);
    }
}

// Each replacement puts a bad pair in front of the real ones and leaves the rest well formed, so
// that only that pair can be refused. CountNotWhole needs the first pair to be that of bin 0,
// which the second run fills with its residuals of zero, as at i = 28.
INSTANTIATE_TEST_SUITE_P(
    Pairs, QualityJoinOfBins,
    ::testing::Values(ResidualPairs{"AsWritten", "\"positive\": [[", "\"positive\": [[", ""},
                      ResidualPairs{"SpreadOverLines", "\"positive\": [[", "\"positive\": [\n  [ ", ""},
                      ResidualPairs{"CountNotWhole", "\"positive\": [[0, ", "\"positive\": [[0, 1.5], [0, ",
                                    "\"positive\" is not a whole number"},
                      ResidualPairs{"BinOutside", "\"positive\": [[", "\"positive\": [[99999, 1], [",
                                    "residual bin 99999 lies outside the histogram"},
                      ResidualPairs{"NegativeBin", "\"positive\": [[", "\"positive\": [[-1, 1], [",
                                    "residual bin -1 lies outside the histogram"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(QualityJson, NamesEveryFigureAndWritesUndefinedOnesAsNull) {
    QualityTally tally;
    // A value of its own rather than kDefaultMinPads, so that min_pads in the JSON is seen to come
    // from Reset().
    tally.Reset(4);
    const QualityFigures f = tally.Figures();  // nothing counted: every rate undefined
    const std::string json = qualityJson(f);
    // Looked for with quotes, colon and space, so that a key that is only part of another, such as
    // events in events_special, does not pass for it.
    for (const char* key : {"events", "events_special", "true_tracks", "true_tracks_in_acceptance",
                            "reconstructed_tracks", "efficiency", "fake_rate", "duplicate_rate", "mixed_rate",
                            "merge_rate", "z0_mean", "z0_rms", "z0_core68", "slope_rms", "slope_core68"})
        EXPECT_NE(json.find("\"" + std::string(key) + "\": "), std::string::npos) << key;
    // With no tracks the rate is 0 / 0, and JSON has no way to write NaN, so null stands for
    // undefined.
    EXPECT_NE(json.find("\"efficiency\": null"), std::string::npos) << json;
    EXPECT_NE(json.find("\"min_pads\": 4"), std::string::npos) << json;
    EXPECT_EQ(json.front(), '{');
    EXPECT_EQ(json.substr(json.size() - 2), "}\n");
}

}  // namespace
