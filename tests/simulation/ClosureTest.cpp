// Closure: simulated single tracks inside the acceptance, through a converter (or straight from
// the hit columns) and the track finder, come back where they were made.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>

#include "SimTestSupport.h"
#include "TrackQuality.h"
#include "ZephorFromUKM.h"
#include "ZephorFromVF.h"
#include "ZephorNoise.h"
#include "ZephorSim.h"
#include "ZephorTracker.h"

namespace {

constexpr int kEvents = 2000;
// Both handlers of the score use this cut, and the last comparison of the closure test needs it to
// agree with the acceptance that TrackQuality applies.
constexpr int kMinPads = 3;      // inside the acceptance
constexpr double kOnePad = 4.0;  // mm along the axis
constexpr double kLeastEfficiency = 0.99;
constexpr double kLeastWithinOnePad = 0.95;

// Scores single-track events on its own, without TrackQuality: the track that holds most hits of
// the true track finds it when that is more than half of them.
class SingleTrackScore : public PFBase {
public:
    // The two inputs count separately: source supplies the denominator from the simulation's own
    // events, tracked the numerator from the finder's. An event lost in between therefore still
    // lowers the efficiency.
    SingleTrackScore() : PFBase(nullptr, "score") {
        AddInput("tracked", &SingleTrackScore::tracked, PF_EVENT, "track finder output");
        AddInput("source", &SingleTrackScore::source, PF_EVENT, "source events");
    }
    void source(FlowEvent* event) {
        // The set-up pass is not one of the simulated events and must not enter the counts.
        if (event->setupPass) return;
        const auto& pads = Column<short>(*event, "true_pads", PF_VSHORT);
        // The scoring is only valid for one true track per event. A failed ASSERT leaves this
        // handler but not the test, so the event is then simply not counted.
        ASSERT_EQ(pads.size(), 1u);
        if (pads[0] >= kMinPads) ++accepted;
    }
    void tracked(FlowEvent* event) {
        if (event->setupPass) return;
        FlowEvent& e = *event;
        const auto& trackNo = Column<short>(e, "trackNo", PF_VSHORT);
        const auto& truth = Column<short>(e, "true_track", PF_VSHORT);
        const auto& z0 = Column<double>(e, "z0", PF_VDOUBLE);
        const auto& trueZ0 = Column<double>(e, "true_z0", PF_VDOUBLE);
        const auto& pads = Column<short>(e, "true_pads", PF_VSHORT);
        // Found track number and true track are matched hit by hit through the same index, so the
        // two columns must have equal length.
        ASSERT_EQ(trackNo.size(), truth.size());
        // The same cut as in source, so a track that does not count as accepted cannot count as
        // found.
        if (pads.at(0) < kMinPads) return;
        // One counter for each found track, as z0 has one entry per track while trackNo has one
        // per hit.
        std::vector<int> held(z0.size(), 0);
        int trueHits = 0;
        for (std::size_t i = 0; i < truth.size(); ++i) {
            // The only true track has index 0; hits with another label do not count for it.
            if (truth[i] != 0) continue;
            ++trueHits;
            // A negative number marks a hit that belongs to no found track. Such a hit still
            // counts in trueHits and so weighs against the majority. at() throws if a track number
            // has no entry in z0.
            if (trackNo[i] >= 0) ++held.at(static_cast<std::size_t>(trackNo[i]));
        }
        // On a tie the earlier track stays the best.
        std::size_t best = 0;
        for (std::size_t t = 0; t < held.size(); ++t)
            if (held[t] > held[best]) best = t;
        // The empty check must come first, since held[best] does not exist without a found track.
        // Exactly half is not enough: 5 of 10 hits give 10 <= 10 and the track is missed, 6 of 10
        // find it.
        if (held.empty() || 2 * held[best] <= trueHits) return;
        ++found;
        if (std::fabs(z0[best] - trueZ0[0]) < kOnePad) ++withinOnePad;
    }
    int accepted = 0;
    int found = 0;
    int withinOnePad = 0;
};

enum class Path { VF48, UKMidas, Hits };

struct ClosureCase {
    const char* name;
    Path path;
    // Runs after SingleTrack and before the first event, so a case can narrow or replace settings
    // of the simulation.
    std::function<void(ZephorSim&)> configure;
};

void PrintTo(const ClosureCase& c, std::ostream* os) { *os << c.name; }

// Fixes the count to one track, from 1 to 1, and switches off sharing between sectors, as
// SingleTrackScore can only judge such events.
void SingleTrack(ZephorSim& sim) {
    std::vector<short> tracks{1, 1};
    double crossing = 0.0;
    sim.setTracks(&tracks);
    sim.setCrossing(&crossing);
}

class Closure : public testing::TestWithParam<ClosureCase> {};

TEST_P(Closure, FindsSingleTracksWhereTheyWereMade) {
    const ClosureCase& c = GetParam();
    ZephorSim sim("sim");
    ZephorFromVF vf48("vf48");
    ZephorFromUKM ukmidas("ukm");
    ZephorTracker tracker("tracker");
    TrackQuality quality("quality");
    SingleTrackScore score;
    // The list type is spelled out because the pointers are of different classes and have no
    // common type to deduce.
    for (PFBase* plugin : std::initializer_list<PFBase*>{&sim, &vf48, &ukmidas, &tracker, &quality})
        plugin->Init();
    SingleTrack(sim);
    c.configure(sim);
    std::string noFile;
    quality.setFile(&noFile);

    // The chosen output feeds both the chain and the two source inputs below, so truth and tracks
    // stem from the same events.
    const char* output = c.path == Path::VF48 ? "vf48" : c.path == Path::UKMidas ? "ukmidas" : "hits";
    if (c.path == Path::VF48) {
        sim.AddReceiver(output, &vf48, "vf_fevent");
        vf48.AddReceiver("fevent", &tracker, "fevent");
    } else if (c.path == Path::UKMidas) {
        sim.AddReceiver(output, &ukmidas, "ukm_fevent");
        ukmidas.AddReceiver("fevent", &tracker, "fevent");
    } else {
        sim.AddReceiver(output, &tracker, "fevent");
    }
    // The tracker sends events on two routes. The score takes both in one handler, the quality
    // report has an input for each; leaving one out would lose its events and look like a poorer
    // finder.
    for (const char* route : {"fevent", "special"}) {
        tracker.AddReceiver(route, &score, "tracked");
        tracker.AddReceiver(route, &quality, route);
    }
    sim.AddReceiver(output, &score, "source");
    sim.AddReceiver(output, &quality, "source");

    StdoutOf([&] {
        quality.Start();
        sim.Start();
        // ASSERT leaves only the lambda. The test goes on, and the event counts below then fail as
        // well.
        for (int i = 0; i < kEvents; ++i) ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
    });

    // Guards the divisions below and demands enough tracks for the limits to mean something: with
    // just over 1000 accepted, an efficiency of 0.99 allows about 10 misses.
    ASSERT_GT(score.accepted, kEvents / 2);
    const double efficiency = static_cast<double>(score.found) / score.accepted;
    // Divided by the accepted tracks, not by the found ones, so a missed track counts against the
    // position too.
    const double withinOnePad = static_cast<double>(score.withinOnePad) / score.accepted;
    EXPECT_GE(efficiency, kLeastEfficiency) << score.found << " of " << score.accepted;
    EXPECT_GE(withinOnePad, kLeastWithinOnePad) << score.withinOnePad << " of " << score.accepted;

    // The quality report counts the same.
    const QualityFigures figures = quality.Figures();
    EXPECT_EQ(figures.events, kEvents);
    // SingleTrackScore and TrackQuality count independently and must agree exactly, not just
    // within a tolerance.
    EXPECT_EQ(figures.trueTracksInAcceptance, score.accepted);
    EXPECT_EQ(figures.foundTracks, score.found);
}

INSTANTIATE_TEST_SUITE_P(Paths, Closure,
                         testing::Values(ClosureCase{"VF48", Path::VF48, [](ZephorSim&) {}},
                                         ClosureCase{"VF48Backward", Path::VF48,
                                                     [](ZephorSim& sim) {
                                                         double backward = 1.0;
                                                         sim.setBackward(&backward);
                                                     }},
                                         ClosureCase{"VF48SteepAndShallow", Path::VF48,
                                                     [](ZephorSim& sim) {
                                                         // At 12 degrees the slope is 0.21, so the 38 mm of
                                                         // drift region stretch over about 179 mm along z. At
                                                         // 78 degrees it is 4.70 and they shrink to about 8
                                                         // mm, which holds two or three pad centres; such a
                                                         // track may fall below kMinPads and is then left out
                                                         // of the score.
                                                         std::vector<double> angle{12.0, 78.0};
                                                         std::vector<double> vertex{-110.0, 40.0};
                                                         sim.setAngle(&angle);
                                                         sim.setVertex(&vertex);
                                                     }},
                                         ClosureCase{"Hits", Path::Hits, [](ZephorSim&) {}},
                                         ClosureCase{"UKMidas", Path::UKMidas,
                                                     [](ZephorSim& sim) {
                                                         std::vector<short> sectors{0, 4};
                                                         sim.setSectors(&sectors);
                                                     }}),
                         [](const testing::TestParamInfo<ClosureCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Spurious hits added and real ones removed by the noise plug-in: the labels keep the truth in
// line with the hits, so every event is still scored.
TEST(ClosureWithNoise, ScoresEveryEventThroughSpuriousHits) {
    ZephorSim sim("sim");
    ZephorNoise noise("noise");
    ZephorTracker tracker("tracker");
    TrackQuality quality("quality");
    // Keeps the event as it leaves the noise plug-in, so the test can see whether spurious hits
    // were added at all.
    EventProbe afterNoise;
    StdoutOf([&] {
        for (PFBase* plugin : std::initializer_list<PFBase*>{&sim, &noise, &tracker, &quality})
            plugin->Init();
    });
    double spurious = 0.004, radiusNoise = 0.2;
    noise.setP_Noise(&spurious);
    noise.setSigma_r(&radiusNoise);
    std::string noFile;
    quality.setFile(&noFile);
    // The noise sits between simulation and tracker, while the quality report also gets the source
    // events straight from the simulation and so knows the truth before any change to the hits.
    sim.AddReceiver("hits", &noise, "fevent");
    noise.AddReceiver("fevent", &afterNoise, "in");
    noise.AddReceiver("fevent", &tracker, "fevent");
    tracker.AddReceiver("fevent", &quality, "fevent");
    tracker.AddReceiver("special", &quality, "special");
    sim.AddReceiver("hits", &quality, "source");

    int noisy = 0;
    StdoutOf([&] {
        quality.Start();
        sim.Start();
        for (int i = 0; i < kEvents; ++i) {
            ASSERT_EQ(sim.SendNextEvent(), EventSource::Status::Sent);
            const auto& labels = Column<std::string>(*afterNoise.last, "PointPart_s", PF_VSTRING);
            // Counts events with at least one noise hit, not the hits themselves.
            noisy += std::count(labels.begin(), labels.end(), "noise") > 0 ? 1 : 0;
        }
    });
    // Without this a noise plug-in that adds nothing would let the test pass; more than 500 of the
    // 2000 events must be affected.
    EXPECT_GT(noisy, kEvents / 4);
    const QualityFigures f = quality.Figures();
    // An event that could not be scored would drop out of the rates unnoticed, so both counts are
    // checked before the efficiency.
    EXPECT_EQ(f.eventsUnscored, 0);
    EXPECT_EQ(f.events, kEvents);
    // Spurious hits cost tracks of their own (one beyond radius 60 drops its candidate, one below
    // the smallest radius shifts every radius); truth read out of line would find almost none.
    EXPECT_GT(f.efficiency, 0.5);
    EXPECT_GT(f.foundTracks, f.trueTracks / 2);
}

}  // namespace
