#pragma once

#include <cmath>
#include <cstddef>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "FitSums.h"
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
    // The definition is spread over files by stage: ZephorTracker.cpp holds the plug-in
    // (configuration, intake, results, routing), TrackSearch.cpp the search and
    // TrackFit.cpp the fit with the removal of aberrant points.

    // Plug-in: the stages of the event call around the search, in the order they run; the
    // intake (takeInHits) and the calibration radii are the first and last steps of the search.
    bool valueGiven(const void* value, const char* input) const;
    void emptyEventLists();
    void attach(FlowEvent& event);
    bool eventUsable() const;
    void emptyStaleResults();
    void takeInHits();
    void fillCalibrationRadii();
    void emptyRangeFits();
    void fillRangeFits();
    void fillHitResults();
    void route(FlowEvent* event);

    // Search: splitting, first fits, matching, refits and cuts, in the order they run.
    void track1();
    void splitAtGaps();
    void prepareCandidates();
    void fitCandidates();
    void matchCandidates();
    // Start sectors' distance: the plain difference, and 1 for the last and the first sector with "ring".
    int startSectorDistance(short a, short b) const;
    bool candidatesMatch(int j, int k);
    bool agreeInSlopeAndVertex(int j, int k) const;
    bool agreeAlongLine(int longer, int shorter) const;
    bool agreeAtSameZ(int ordered, int other, int& agreeing) const;
    void mergeInto(int j, int k);
    void addCandidate(int j, int k);
    // Whether holder's point list already holds the points of candidate.
    bool holds(int holder, int candidate) const;
    void refitAbsorbing();
    void setAnglesAndDropMarked();
    void applySelectionCuts();
    void eraseMarkedCandidates();
    // Removes candidate i from every per-candidate list except trackRandoms.
    void erase(int i);
    void printSumsRow(int t) const;

    // A candidate's identifier, sector list and point list; the lists are recycled so that
    // their buffers survive from event to event.
    void insertCandidate(std::size_t at, short id, short firstSector, std::vector<ZephorTrackPoint> points);
    void dropAllCandidates();
    std::vector<ZephorTrackPoint> takePointList();
    std::vector<short> takeSectorList(short firstSector);
    void recycleCandidateLists(int i);

    // The per-candidate lists that hold one value each, kept in step with trackPoints: every
    // one is sized when the search has its candidates and loses the entry of each erased
    // candidate. They differ only in when they are emptied.
    enum class Emptied {
        WithEvent,   // at the start of every event call, so that a set-up pass carries none
        WithSearch,  // at the start of a search: values that only the search reads and refills
    };
    template <class T>
    struct CandidateList {
        std::vector<T> ZephorTracker::*list;
        Emptied emptied;
    };
    // Calls visit(list, emptied) for each of them.
    template <class Visit>
    void forEachCandidateList(Visit visit);

    // Fit. Which points of a candidate take part in its fit, fixed for one search.
    struct FitSelection {
        std::size_t leadingLeftOut;  // the first points in z order
        bool cutAtRadius;
        double cutRadius;  // mm; points at or below it take no part when cutAtRadius
        double minRadius;  // mm; points below it take no part
        bool takesPart(std::size_t index, double r) const {
            return index >= leadingLeftOut && !(cutAtRadius && r <= cutRadius) && !(r < minRadius);
        }
        bool takesAll() const { return leadingLeftOut == 0 && !cutAtRadius && std::isinf(minRadius); }
    };
    FitSelection fitSelection() const;
    int takingPartCount(const std::vector<ZephorTrackPoint>& points) const;
    // Fits candidate t; sets dropMarks[t] when it cannot be a track. Returns its far points.
    short slopeVertex(int t, std::vector<bool>& dropMarks);
    int eraseAberrantPoints(int t, FitSums& sums, double passCorrelation, int& n, int triesLeft);
    // The fit sums of candidate t as a working copy, and back.
    FitSums fitSumsOf(int t) const;
    void keepFitSums(int t, const FitSums& sums);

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
    bool sectorRing;  // option "ring": start sectors 7 and 0 are neighbours in the matching
    float radiusCut;

    // Working state of one search, kept to reuse its storage.
    FitSelection selection;
    std::vector<bool> dropMarks;
    std::vector<int> absorbing;
    // Per candidate of the matching stage: the candidate, not absorbed itself, that holds its points.
    static constexpr int kNotAbsorbed = -1;
    std::vector<int> holderOf;
    // (holder, candidate): every candidate whose points a holder took in, directly or passed on.
    std::vector<std::pair<int, int>> heldPoints;
    std::vector<std::vector<ZephorTrackPoint>> sparePointLists;
    std::vector<std::vector<short>> spareSectorLists;
    // What is wrong with the hit columns of currentEvent; empty when they are usable.
    std::string hitColumnProblem;
    // Where the properties of dropped ranges point: always empty.
    std::vector<double> noRangeValues;
};

// The one table of the per-candidate lists: a new list that holds a value per candidate is added
// here, and every stage that empties, sizes or erases candidates then handles it.
template <class Visit>
void ZephorTracker::forEachCandidateList(Visit visit) {
    static constexpr CandidateList<double> kDoubleLists[] = {
        {&ZephorTracker::trackZ0, Emptied::WithEvent},
        {&ZephorTracker::trackSlope, Emptied::WithEvent},
        {&ZephorTracker::trackEnergySum, Emptied::WithEvent},
        {&ZephorTracker::trackE0, Emptied::WithEvent},
        {&ZephorTracker::trackREnd, Emptied::WithEvent},
        {&ZephorTracker::trackZEnd, Emptied::WithEvent},
        {&ZephorTracker::trackLength, Emptied::WithEvent},
        {&ZephorTracker::trackCorrelation, Emptied::WithEvent},
        {&ZephorTracker::sumZ, Emptied::WithSearch},
        {&ZephorTracker::sumZZ, Emptied::WithSearch},
        {&ZephorTracker::sumR, Emptied::WithSearch},
        {&ZephorTracker::sumRR, Emptied::WithSearch},
        {&ZephorTracker::sumZR, Emptied::WithSearch},
        {&ZephorTracker::trackAngle, Emptied::WithSearch},
    };
    static constexpr CandidateList<short> kShortLists[] = {
        {&ZephorTracker::trackStartSector, Emptied::WithEvent},
        {&ZephorTracker::trackEndSector, Emptied::WithEvent},
    };
    for (const CandidateList<double>& entry : kDoubleLists) visit(this->*entry.list, entry.emptied);
    for (const CandidateList<short>& entry : kShortLists) visit(this->*entry.list, entry.emptied);
}
