#pragma once

#include <string>
#include <vector>

#include "EventSource.h"
#include "FlowEvent.h"
#include "PFBase.h"
#include "QualityTally.h"

// Scores the track finder against the truth that a simulation (ZephorSim) puts into its events:
// fed by the finder's "fevent" and "special" outputs and by the source (to count the events and
// true tracks the finder did not send on), it prints a report at the end of the run and writes
// the same figures as JSON into the run's output folder.
// The JSON file says whether the run was complete; it is written also when the run failed.
class TrackQuality : public PFBase,
                     public FallibleStage,
                     public SettingRefusals,
                     public EventRefusals,
                     public FileUser {
public:
    static constexpr const char* kDefaultFile = "quality.json";

    explicit TrackQuality(const std::string& name);
    ~TrackQuality() override;

    void Start() override;
    void Stop() override;
    std::string StageFailure() const override { return failure; }
    // Events whose truth did not line up with their hits (the first is reported).
    unsigned long long EventsRefused() const override;
    std::vector<File> FilesInUse() const override;

    // Inputs.
    void scoreNormal(FlowEvent* event);
    void scoreSpecial(FlowEvent* event);
    void countSource(FlowEvent* event);
    void setMinPads(short* pads);
    void setFile(std::string* file);

    QualityFigures Figures() const { return tally.Figures(); }

private:
    // Columns of the events from the track finder, bound when a new event object or a set-up
    // pass arrives.
    struct TrackedColumns {
        FlowEvent* event = nullptr;
        const std::vector<short>* hitTrack = nullptr;
        const std::vector<short>* hitSector = nullptr;
        const std::vector<double>* recZ0 = nullptr;
        const std::vector<double>* recSlope = nullptr;
        const std::vector<double>* trueZ0 = nullptr;
        const std::vector<double>* trueSlope = nullptr;
        const std::vector<short>* trueSector = nullptr;
        const std::vector<short>* trueNeighbour = nullptr;
        const std::vector<short>* truePads = nullptr;
        const std::vector<double>* trueAngle = nullptr;       // "true_angle", may be absent
        const std::vector<short>* hitTruth = nullptr;         // "true_track", may be absent
        const std::vector<std::string>* hitLabels = nullptr;  // "PointPart_s", may be absent
        std::string problem;                                  // why events of this object cannot be scored
    };
    struct SourceColumns {
        FlowEvent* event = nullptr;
        const std::vector<short>* truePads = nullptr;
        const std::vector<short>* trueNeighbour = nullptr;
        TrueTrackPlaces places;  // for the efficiency histograms, each may be absent
        std::string problem;
    };

    void score(FlowEvent* event, bool special);
    void bindTracked(FlowEvent& event);
    void bindSource(FlowEvent& event);
    const std::vector<short>* hitTruthOf(const TrackedColumns& columns);
    void writeJson(const QualityFigures& figures, RunEnd end);

    QualityTally tally;
    int minPads = QualityTally::kDefaultMinPads;
    std::string fileName = kDefaultFile;
    std::string failure;
    bool reportedScoreProblem = false;
    TrackedColumns tracked;
    SourceColumns source;
    std::vector<short> labelTruth;  // true track of every hit, read from its label
};
