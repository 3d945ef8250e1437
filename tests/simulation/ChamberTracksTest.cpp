// Track drawing and hit deposition of the simulation.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "ChamberTracks.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Lets padRange fill the pad fields, so the tests below share the code's own idea of which pads a
// track covers. A track that misses keeps firstPad = lastPad = -1 and pads = 0 from the
// value-initialisation. The sector stays 0 and the neighbour -1, meaning that no second sector
// takes part in the charge.
TrueTrack Line(double z0, double slope) {
    TrueTrack track{};
    track.z0 = z0;
    track.slope = slope;
    track.neighbour = -1;
    track.firstPad = track.lastPad = -1;
    int first = 0, last = 0;
    if (chamber::padRange(track, first, last)) {
        track.firstPad = static_cast<short>(first);
        track.lastPad = static_cast<short>(last);
        track.pads = static_cast<short>(last - first + 1);
    }
    return track;
}

struct PadRangeCase {
    const char* name;
    double z0;
    double slope;
    int first;  // -1: the track misses the drift region inside the chamber
    int last;
};

void PrintTo(const PadRangeCase& c, std::ostream* os) { *os << c.name; }

class PadRangeTest : public testing::TestWithParam<PadRangeCase> {};

// Pad p lies at z = 4p - 118; a pad counts when the radius at its centre lies in [12, 50].
TEST_P(PadRangeTest, CoversThePadsWhoseCentreLiesInTheDriftRegion) {
    const PadRangeCase& c = GetParam();
    TrueTrack track{};
    track.z0 = c.z0;
    track.slope = c.slope;
    // -7 is neither a pad number nor the -1 that marks a miss, so an output which padRange leaves
    // unset on a crossing track fails the comparison below.
    int first = -7, last = -7;
    const bool crosses = chamber::padRange(track, first, last);
    ASSERT_EQ(crosses, c.first >= 0);
    // On a miss only the return value is checked; the two outputs carry no promise then.
    if (!crosses) return;
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(last, c.last);
}

// Both limits of the radius are inclusive. Forward45 has r = z: pad 32 at z = 10 is out, pad 33 at
// 14 is in, and pad 42 at z = 50 still counts. The shallow track starts on pad 15 (z = -58, r =
// 0.2 * 60 = 12) and is ended by the chamber, not by the wall: pad 59 has r = 47.2.
// BeyondDownstreamEnd reaches only r = 9 at pad 59, so it has no pad at all.
INSTANTIATE_TEST_SUITE_P(
    Tracks, PadRangeTest,
    testing::Values(PadRangeCase{"Forward45", 0.0, 1.0, 33, 42},            // z from 12 to 50
                    PadRangeCase{"Backward45", 0.0, -1.0, 17, 26},          // z from -50 to -12
                    PadRangeCase{"CathodeOnPadCentre", 90.0, 0.5, 58, 59},  // pad 58: r = 12 exactly
                    PadRangeCase{"WallOnPadCentre", -68.0, 1.0, 16, 25},    // pad 25: r = 50 exactly
                    PadRangeCase{"BeyondDownstreamEnd", 100.0, 0.5, -1, -1},
                    PadRangeCase{"BeyondUpstreamEnd", -100.0, -0.5, -1, -1},
                    PadRangeCase{"ShallowAcrossTheChamber", -118.0, 0.2, 15, 59}),
    [](const testing::TestParamInfo<PadRangeCase>& info) { return info.param.name; });

// With no energy spread a hit's energy is just its track length times energyPerMm, which lets the
// tests compare energies with plain geometry.
TrackSettings Quiet() {
    TrackSettings settings;
    settings.energySpread = 0.0;
    return settings;
}

TEST(DepositHits, GivesEveryPadItsRadiusAndTheTrackLengthInsideItsSlice) {
    // This track covers pads 29 (z = -2, r = 13.5) to 41 (z = 46, r = 49.5), 13 pads in all.
    const TrueTrack track = Line(-20.0, 0.75);
    const TrackSettings settings = Quiet();
    SimRandom random(3);
    std::vector<SimHit> hits;
    chamber::depositHits(track, 2, settings, random, hits);
    // Without a neighbour there is exactly one hit for each pad, in ascending pad order; the index
    // arithmetic below relies on both.
    ASSERT_EQ(hits.size(), static_cast<std::size_t>(track.pads));
    // Energy for each millimetre along z: the track is longer than its projection by sqrt(1 +
    // slope²), here sqrt(1.5625) = 1.25.
    const double perZ = std::sqrt(1.0 + 0.75 * 0.75) * settings.energyPerMm;
    for (std::size_t i = 0; i < hits.size(); ++i) {
        const SimHit& hit = hits[i];
        EXPECT_EQ(hit.pad, track.firstPad + static_cast<int>(i));
        EXPECT_EQ(hit.sector, track.sector);
        EXPECT_EQ(hit.track, 2);
        EXPECT_DOUBLE_EQ(hit.r, 0.75 * (chamber::padZMm(hit.pad) + 20.0));
        const bool end = i == 0 || i + 1 == hits.size();
        // Inner pads hold a whole 4 mm slice; the end pads at most that.
        if (!end) {
            EXPECT_NEAR(hit.energy, 4.0 * perZ, 1e-12);
        }
        if (end) {
            // The limit itself is allowed, because an end slice can be whole: that of pad 29 runs
            // from z = -4 to 0, and the track passes r = 12 right at z = -4. On pad 41 (z = 44 to
            // 48) the track reaches r = 50 at about 46.67 and so loses part of the slice.
            EXPECT_LE(hit.energy, 4.0 * perZ + 1e-12);
        }
        EXPECT_GT(hit.energy, 0.0);
    }
}

TEST(DepositHits, SharesTheChargeOfABoundaryTrackBetweenBothSectors) {
    TrueTrack track = Line(-40.0, 0.6);
    track.sector = 2;
    track.neighbour = 3;
    // Both shares are the neighbour's part of the charge: 0.3 on the innermost pad leaves 0.7 to
    // sector 2, 0.8 on the outermost leaves it 0.2.
    track.innerShare = 0.3;
    track.outerShare = 0.8;
    SimRandom random(3);
    std::vector<SimHit> shared, whole;
    chamber::depositHits(track, 0, Quiet(), random, shared);
    // The same track without its neighbour is the reference: splitting must move charge between
    // sectors without changing what a pad receives in total.
    TrueTrack single = track;
    single.neighbour = -1;
    chamber::depositHits(single, 0, Quiet(), random, whole);

    std::map<int, double> energyOfPad;
    std::set<int> sectors;
    for (const SimHit& hit : shared) {
        energyOfPad[hit.pad] += hit.energy;
        sectors.insert(hit.sector);
    }
    EXPECT_EQ(sectors, (std::set<int>{2, 3}));
    // A pad present in only one of the two results must stop the test here, since operator[] below
    // would quietly add a missing pad with energy 0.
    ASSERT_EQ(energyOfPad.size(), whole.size());
    for (const SimHit& hit : whole) EXPECT_NEAR(energyOfPad[hit.pad], hit.energy, 1e-12) << "pad " << hit.pad;

    // The innermost pad (forward track: the first) is mostly the track's own sector, the
    // outermost mostly the neighbour's.
    auto shareOf = [&](int pad, int sector) {
        // Fraction of one pad's charge that the given sector holds, taken from the split hits. A
        // sector without a hit on that pad gives 0.
        double e = 0.0;
        for (const SimHit& hit : shared)
            if (hit.pad == pad && hit.sector == sector) e += hit.energy;
        return e / energyOfPad[pad];
    };
    EXPECT_NEAR(shareOf(track.firstPad, 3), 0.3, 1e-12);
    EXPECT_NEAR(shareOf(track.lastPad, 3), 0.8, 1e-12);
}

// The threshold has to lie above 0.05, as tested here, yet must let through the 0.2 left to the
// own sector in the test before, or the pad sums there would fall short.
TEST(DepositHits, LeavesOutTheSideWhoseShareIsBelowTheThreshold) {
    TrueTrack track = Line(-40.0, 0.6);
    track.sector = 5;
    track.neighbour = 4;
    track.innerShare = 0.05;  // the neighbour sees nothing on the innermost pad
    track.outerShare = 0.95;  // the track's own sector nothing on the outermost
    SimRandom random(3);
    std::vector<SimHit> hits;
    chamber::depositHits(track, 0, Quiet(), random, hits);
    // The slope is positive, so firstPad is the innermost pad and lastPad the outermost. The pads
    // in between may hold hits of both sectors and are not checked.
    for (const SimHit& hit : hits) {
        if (hit.pad == track.firstPad) {
            EXPECT_EQ(hit.sector, 5);
        }
        if (hit.pad == track.lastPad) {
            EXPECT_EQ(hit.sector, 4);
        }
    }
}

// Properties every drawn track must have, over many events of one setting.
struct DrawCase {
    const char* name;
    // Both ends are part of the promise: over the 2000 events the smallest and the largest count
    // must each turn up.
    int minTracks, maxTracks;
    std::vector<int> sectors;
    bool separate;
    double crossing;
    // 0 demands forward tracks only and 1 backward tracks only; for a value in between the
    // direction is not checked.
    double backward;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class DrawTracksTest : public testing::TestWithParam<DrawCase> {};

TEST_P(DrawTracksTest, KeepsTracksInsideTheirSettings) {
    const DrawCase& c = GetParam();
    TrackSettings settings;
    settings.minTracks = c.minTracks;
    settings.maxTracks = c.maxTracks;
    // Closes all sectors first, so that exactly those listed in the case are open whatever the
    // defaults are.
    settings.allowedSectors.fill(false);
    for (int s : c.sectors) settings.allowedSectors[static_cast<std::size_t>(s)] = true;
    settings.separateSectors = c.separate;
    settings.crossingShare = c.crossing;
    settings.backwardShare = c.backward;
    settings.minAngle = 25.0;
    settings.maxAngle = 65.0;
    settings.minVertex = -30.0;
    settings.maxVertex = 10.0;
    SimRandom random(11);
    std::vector<TrueTrack> tracks;
    std::set<std::size_t> counts;
    int crossingTracks = 0, allTracks = 0;
    for (int event = 0; event < 2000; ++event) {
        chamber::drawTracks(random, settings, tracks);
        counts.insert(tracks.size());
        // A multiset keeps repeated entries, so a sector used by two tracks, or as the neighbour
        // of one and the home of another, shows up with a count above 1.
        std::multiset<int> used;
        for (const TrueTrack& t : tracks) {
            ++allTracks;
            EXPECT_TRUE(settings.allowedSectors[static_cast<std::size_t>(t.sector)]) << t.sector;
            EXPECT_GE(t.z0, -30.0);
            EXPECT_LE(t.z0, 10.0);
            // Backward tracks have a negative angle, so the limits apply to its size.
            EXPECT_GE(std::fabs(t.angle), 25.0);
            EXPECT_LE(std::fabs(t.angle), 65.0);
            EXPECT_NEAR(t.slope, std::tan(t.angle * kPi / 180.0), 1e-12);
            if (c.backward == 0.0) {
                EXPECT_GT(t.slope, 0.0);
            }
            if (c.backward == 1.0) {
                EXPECT_LT(t.slope, 0.0);
            }
            used.insert(t.sector);
            if (t.neighbour >= 0) {
                ++crossingTracks;
                // The eight sectors form a ring, hence the modulo: for 7 and 0, (0 - 7 + 8) % 8 =
                // 1, so they are neighbours as well.
                const bool adjacent =
                    (t.neighbour - t.sector + 8) % 8 == 1 || (t.sector - t.neighbour + 8) % 8 == 1;
                EXPECT_TRUE(adjacent) << t.sector << " and " << t.neighbour;
                EXPECT_TRUE(settings.allowedSectors[static_cast<std::size_t>(t.neighbour)]);
                // The neighbour has the smaller part at the inner end and the larger at the outer
                // end, so the track passes from its own sector into the other on its way out.
                EXPECT_LT(t.innerShare, 0.5);
                EXPECT_GT(t.outerShare, 0.5);
                used.insert(t.neighbour);
            }
        }
        // Separate tracks never share a sector while free sectors remain.
        if (c.separate && used.size() <= c.sectors.size()) {
            for (int s : used) EXPECT_EQ(used.count(s), 1u) << "sector " << s << " in event " << event;
        }
    }
    EXPECT_EQ(*counts.begin(), static_cast<std::size_t>(c.minTracks));
    EXPECT_EQ(*counts.rbegin(), static_cast<std::size_t>(c.maxTracks));
    if (c.crossing == 0.0) {
        EXPECT_EQ(crossingTracks, 0);
    }
    // UKMidasSectorsOnly asks for a crossing share of 0.3 but opens only sectors 0 and 4, which
    // are not adjacent, so no share can be expected of it. For FourSeparateForward the 8000 tracks
    // must contain more than 800 and at most 1760 crossing ones.
    if (c.crossing > 0.0 && c.sectors.size() > 2) {
        // About the share asked for (fewer when no neighbour is free).
        EXPECT_GT(crossingTracks, 0.5 * c.crossing * allTracks);
        EXPECT_LE(crossingTracks, 1.1 * c.crossing * allTracks);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Settings, DrawTracksTest,
    testing::Values(DrawCase{"FourSeparateForward", 4, 4, {0, 1, 2, 3, 4, 5, 6, 7}, true, 0.2, 0.0},
                    DrawCase{"OneToThreeBackward", 1, 3, {0, 1, 2, 3, 4, 5, 6, 7}, true, 0.0, 1.0},
                    DrawCase{"UKMidasSectorsOnly", 1, 2, {0, 4}, true, 0.3, 0.5},
                    DrawCase{"MoreTracksThanSectors", 3, 3, {2, 3}, true, 0.0, 0.0},
                    DrawCase{"SharedSectors", 4, 6, {0, 1, 2, 3, 4, 5, 6, 7}, false, 0.2, 0.5}),
    [](const testing::TestParamInfo<DrawCase>& info) { return info.param.name; });

TEST(DrawTracks, GivesTheSameTracksForTheSameSeed) {
    TrackSettings settings;
    // Equal seeds must give bit-identical tracks, hence EXPECT_EQ on doubles. The third generator
    // guards against a drawing that ignores the seed.
    SimRandom a(42), b(42), c(43);
    std::vector<TrueTrack> ta, tb, tc;
    chamber::drawTracks(a, settings, ta);
    chamber::drawTracks(b, settings, tb);
    chamber::drawTracks(c, settings, tc);
    ASSERT_EQ(ta.size(), tb.size());
    for (std::size_t k = 0; k < ta.size(); ++k) {
        EXPECT_EQ(ta[k].z0, tb[k].z0);
        EXPECT_EQ(ta[k].slope, tb[k].slope);
        EXPECT_EQ(ta[k].sector, tb[k].sector);
    }
    EXPECT_NE(ta[0].z0, tc[0].z0);
}

}  // namespace
