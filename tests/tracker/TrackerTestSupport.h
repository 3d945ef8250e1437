#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"
#include "ZephorTracker.h"

// Names each case of a parameterised test by its field name, so that ctest lists readable names.
struct ByCaseName {
    template <class Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

// One hit of a hand-made event.
struct Hit {
    short sector;
    short pad;
    double r;
    double energy;
};

inline double zOfPad(int pad) { return 4.0 * pad - 118.0; }

// Hits on the line r = slope * (z - z0) for pads first to last of one sector.
inline std::vector<Hit> lineHits(short sector, int firstPad, int lastPad, double slope, double z0,
                                 double energy = 1.0) {
    std::vector<Hit> hits;
    for (int pad = firstPad; pad <= lastPad; ++pad)
        hits.push_back({sector, static_cast<short>(pad), slope * (zOfPad(pad) - z0), energy});
    return hits;
}

inline std::vector<Hit> joined(std::vector<std::vector<Hit>> parts) {
    std::vector<Hit> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// An event object with the four hit columns, refilled for every event as a converter does.
class HitEvent {
public:
    HitEvent() {
        event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
        event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &pad);
        event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(0.0, 70.0, 140), &r);
        event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
    }
    HitEvent(const HitEvent&) = delete;
    HitEvent& operator=(const HitEvent&) = delete;

    FlowEvent* fill(const std::vector<Hit>& hits) {
        sector.clear();
        pad.clear();
        r.clear();
        energy.clear();
        for (const Hit& hit : hits) {
            sector.push_back(hit.sector);
            pad.push_back(hit.pad);
            r.push_back(hit.r);
            energy.push_back(hit.energy);
        }
        return &event;
    }

    bool has(const std::string& name) const { return event.find(name) != event.end(); }
    const std::vector<double>& doubles(const std::string& name) {
        EXPECT_TRUE(has(name)) << name;
        EXPECT_EQ(event[name].type, PF_VDOUBLE) << name;
        return *static_cast<std::vector<double>*>(event[name].data);
    }
    const std::vector<short>& shorts(const std::string& name) {
        EXPECT_TRUE(has(name)) << name;
        EXPECT_EQ(event[name].type, PF_VSHORT) << name;
        return *static_cast<std::vector<short>*>(event[name].data);
    }

    FlowEvent event;
    std::vector<short> sector;
    std::vector<short> pad;
    std::vector<double> r;
    std::vector<double> energy;
};

// Receives the tracker's two outputs and remembers what arrived where.
class Sink : public PFBase {
public:
    Sink() : PFBase(nullptr, "sink") {
        AddInput("normal", &Sink::normal, PF_EVENT, "events from fevent");
        AddInput("special", &Sink::special, PF_EVENT, "events from special");
    }
    void normal(FlowEvent* event) {
        ++normalCount;
        last = event;
    }
    void special(FlowEvent* event) {
        ++specialCount;
        last = event;
    }
    int normalCount = 0;
    int specialCount = 0;
    FlowEvent* last = nullptr;
};

// The tracker with its search state open to the tests.
class TrackerProbe : public ZephorTracker {
public:
    explicit TrackerProbe(const std::string& name = "trk") : ZephorTracker(name) {}

    using ZephorTracker::absorbing;
    using ZephorTracker::agreeAlongLine;
    using ZephorTracker::agreeAtSameZ;
    using ZephorTracker::agreeInSlopeAndVertex;
    using ZephorTracker::alphaSourceZ;
    using ZephorTracker::calibrate;
    using ZephorTracker::candidatesMatch;
    using ZephorTracker::configChanged;
    using ZephorTracker::minCorrelation;
    using ZephorTracker::multiSec;
    using ZephorTracker::parameters;
    using ZephorTracker::partials;
    using ZephorTracker::radiusCut;
    using ZephorTracker::sectorCrossing;
    using ZephorTracker::sectorRing;
    using ZephorTracker::slopeVertex;
    using ZephorTracker::sumR;
    using ZephorTracker::sumZ;
    using ZephorTracker::trackCorrelation;
    using ZephorTracker::trackE0;
    using ZephorTracker::trackEndSector;
    using ZephorTracker::trackEnergySum;
    using ZephorTracker::trackIds;
    using ZephorTracker::trackLength;
    using ZephorTracker::trackPoints;
    using ZephorTracker::trackREnd;
    using ZephorTracker::trackSectors;
    using ZephorTracker::trackSlope;
    using ZephorTracker::trackStartSector;
    using ZephorTracker::trackZ0;
    using ZephorTracker::trackZEnd;
    using ZephorTracker::verbose;

    // Runs the intake, and the splitting when asked, on an event without searching further.
    void takeIn(FlowEvent* event, bool split) {
        emptyEventLists();
        attach(*event);
        takeInHits();
        if (split) splitAtGaps();
    }

    // Makes the given point lists the candidates, sized for fitting as the search does.
    void loadCandidates(const std::vector<std::vector<ZephorTrackPoint>>& candidates) {
        trackPoints = candidates;
        trackIds.assign(candidates.size(), 0);
        trackSectors.assign(candidates.size(), std::vector<short>{0});
        selection = fitSelection();
        prepareCandidates();
    }
};

// A tracker initialised as the host does it, with its outputs connected to a sink.
struct TrackerRig {
    TrackerRig() {
        tracker.Init();
        tracker.AddReceiver(0, &sink, 0);
        tracker.AddReceiver(1, &sink, 1);
    }
    void parameters(std::vector<double> values) { tracker.SetParameters(&values); }
    void options(std::vector<std::string> words) { tracker.SetOpt(&words); }
    void calibrate(std::vector<float> values) { tracker.SetCalib(&values); }
    void ranges(std::vector<std::string> words) { tracker.SetPart(&words); }
    void multiSec(short value) { tracker.SetMulti(&value); }
    void run(const std::vector<Hit>& hits) { tracker.track(hits_.fill(hits)); }
    // Runs one event and returns what it printed.
    std::string runCapturing(const std::vector<Hit>& hits) {
        testing::internal::CaptureStdout();
        run(hits);
        return testing::internal::GetCapturedStdout();
    }
    HitEvent& event() { return hits_; }

    TrackerProbe tracker;
    Sink sink;

private:
    HitEvent hits_;
};
