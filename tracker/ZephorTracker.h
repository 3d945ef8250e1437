#pragma once

#include <cmath>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"
#include "ZephorTrackPoint.h"

// Track finder: groups the hits of a ZEPHOR event into straight tracks r = slope * (z - z0),
// fits them, joins pieces across neighbouring sectors, applies the selection cuts, attaches
// per-hit and per-track results to the same event object and sends it on "fevent" or, when a
// track correlates too poorly, on "special".
class ZephorTracker : public PFBase {
public:
    explicit ZephorTracker(const std::string& name);
    ~ZephorTracker() override;

    // Puts the default tracking parameters in place.
    void Init() override;

    // Input "fevent": processes one event completely and sends it on, or not.
    void track(FlowEvent* event);

    // Configuration inputs.
    void SetParameters(std::vector<double>* values);
    void SetMulti(short* value);
    void SetCalib(std::vector<float>* values);
    void SetOpt(std::vector<std::string>* words);
    void SetPart(std::vector<std::string>* words);

protected:
    // The search: intake, splitting, fits, matching, cuts and calibration radii.
    void track1();
    // Fits candidate t; sets dropMarks[t] when it cannot be a track. Returns its far points.
    short slopeVertex(int t, std::vector<bool>& dropMarks);
    // Removes candidate i from every per-candidate list except trackRandoms.
    void erase(int i);

    bool valueGiven(const void* value, const char* input) const;

    // Stages of the event call and of the search, in the order they run.
    void emptyEventLists();
    void attach(FlowEvent& event);
    bool eventUsable() const;
    void emptyStaleResults();
    void takeInHits();
    void splitAtGaps();
    void prepareCandidates();
    void fitCandidates();
    void matchCandidates();
    bool candidatesMatch(int j, int k);
    bool agreeInSlopeAndVertex(int j, int k) const;
    bool agreeAlongLine(int longer, int shorter) const;
    bool agreeAtSameZ(int ordered, int other, int& agreeing) const;
    void mergeInto(int j, int k);
    void refitAbsorbing();
    void setAnglesAndDropMarked();
    void applySelectionCuts();
    void fillCalibrationRadii();
    void fillRangeFits();
    void fillHitResults();
    void route(FlowEvent* event);

    // Which points of a candidate take part in its fit, fixed for one search.
    struct FitSelection {
        std::size_t leadingLeftOut;  // the first points in z order
        bool cutAtRadius;
        double cutRadius;  // points at or below it take no part when cutAtRadius
        double minRadius;  // points below it take no part
        bool takesPart(std::size_t index, double r) const {
            return index >= leadingLeftOut && !(cutAtRadius && r <= cutRadius) && !(r < minRadius);
        }
        bool takesAll() const { return leadingLeftOut == 0 && !cutAtRadius && std::isinf(minRadius); }
    };
    FitSelection fitSelection() const;

    // Fit helpers.
    int eraseAberrantPoints(int t, double passCorrelation, int& n, int triesLeft);
    int takingPartCount(const std::vector<ZephorTrackPoint>& points) const;
    void eraseMarkedCandidates();
    void printSumsRow(int t) const;

    // Candidate lists are recycled so that their buffers survive from event to event.
    std::vector<ZephorTrackPoint> takePointList();
    std::vector<short> takeSectorList(short firstSector);
    void recycleCandidateLists(int i);
    void recycleAllCandidateLists();

    FlowEvent* currentEvent;
    const std::vector<short>* hitSector;
    const std::vector<short>* hitPad;
    const std::vector<double>* hitRadius;
    const std::vector<double>* hitEnergy;
    std::vector<double> hitZ;
    double minCorrelation;
    std::vector<double> parameters;
    std::vector<std::vector<ZephorTrackPoint>> trackPoints;
    std::vector<short> trackIds;
    std::vector<short> trackStartSector;
    std::vector<short> trackEndSector;
    std::vector<short> hitTrack;
    std::vector<std::vector<short>> trackSectors;
    std::vector<double> trackZ0;
    std::vector<double> trackSlope;
    std::vector<double> trackEnergySum;
    std::vector<double> trackE0;
    std::vector<double> sumZ;
    std::vector<double> sumZZ;
    std::vector<double> sumR;
    std::vector<double> sumRR;
    std::vector<double> sumZR;
    std::vector<double> trackAngle;
    std::vector<double> trackREnd;
    std::vector<double> trackZEnd;
    std::vector<double> trackLength;
    std::vector<double> trackCorrelation;
    std::vector<double> hitRCalib;
    std::vector<double> hitRTrack;
    std::vector<double> hitDr;
    // A deque, and never shortened, so that a property attached for a range stays valid
    // after the ranges change.
    std::deque<std::vector<double>> partialZ0;
    std::deque<std::vector<double>> partialSlope;
    std::deque<std::vector<double>> partialCorrelation;
    std::vector<std::pair<short, short>> partials;
    std::vector<short> trackRandoms;
    float alphaSourceZ;
    bool sectorCrossing;
    bool multiSec;
    bool calibrate;
    bool configChanged;
    short verbose;
    float radiusCut;

    // Working state of one search, kept to reuse its storage.
    FitSelection selection;
    std::vector<bool> dropMarks;
    std::vector<int> absorbing;
    std::vector<std::vector<ZephorTrackPoint>> sparePointLists;
    std::vector<std::vector<short>> spareSectorLists;
    // What is wrong with the hit columns of currentEvent; empty when they are usable.
    std::string hitColumnProblem;
    // Where the properties of dropped ranges point: always empty.
    std::vector<double> noRangeValues;
};
