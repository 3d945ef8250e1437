/*
 * Gathers the figures on the track finder: events come in from the finder and from the source,
 * their columns are looked up by name, the tally counts them, and Stop() prints the report and
 * writes the JSON. The column pointers are kept between events, so they are looked up again just
 * when another event object or a set-up pass arrives, and the vectors behind them have to stay in
 * place until then. A problem met in the look-up is printed at that moment and stays with the
 * binding, so later events of the same object are not scored. Start() has to run before a new
 * run's events, since it empties the tally and forgets the old bindings.
 */
#include "TrackQuality.h"

#include <cstring>
#include <iostream>

#include "EventColumn.h"
#include "PFManager.h"
#include "TextFiles.h"

namespace {

// Labels of "PointPart_s" that name a true track: "track" and its number ("track0", "track1", ...).
constexpr char kTrackLabelPrefix[] = "track";
// sizeof counts the closing zero byte as well: 6 - 1 = 5 for "track".
constexpr std::size_t kPrefixLength = sizeof(kTrackLabelPrefix) - 1;
constexpr short kNoTrack = -1;

// Read by hand: every hit of every event passes here.
short trackOfLabel(const std::string& label) {
    // Four digits give at most 9999, which fits a short, so the cast at the end cannot overflow.
    // "track10000" is too long and counts as no track.
    constexpr int kMostDigits = 4;  // true track numbers stay far below 10000
    const std::size_t size = label.size();
    // The length is tested first, so memcmp has at least five characters to read. A bare "track"
    // is turned down here too, for want of a number.
    if (size <= kPrefixLength || size > kPrefixLength + kMostDigits ||
        std::memcmp(label.data(), kTrackLabelPrefix, kPrefixLength) != 0)
        return kNoTrack;
    int number = 0;
    for (std::size_t i = kPrefixLength; i < size; ++i) {
        const char c = label[i];
        if (c < '0' || c > '9') return kNoTrack;
        // Builds the number from left to right: "track12" gives 1, then 10 * 1 + 2 = 12.
        number = 10 * number + (c - '0');
    }
    return static_cast<short>(number);
}

// Binds a column of the given type without inserting anything into the event; an empty problem
// stays empty when the column is there. A property without data counts as missing, whatever its type.
template <class Element>
const std::vector<Element>* column(FlowEvent& event, const char* name, pf_type type, bool required,
                                   std::string& problem) {
    const EventColumn<Element> column = readColumn<Element>(event, name, type);
    if (column) return column.data;
    // Tells a missing column from one of another type. Only the missing one is forgiven when the
    // column is optional; a wrong type is a problem in both cases. The first problem found is the
    // one kept.
    if (column.property == nullptr || column.property->data == nullptr) {
        if (required && problem.empty()) problem = "event has no property \"" + std::string(name) + "\"";
    } else if (problem.empty()) {
        problem = "property \"" + std::string(name) + "\" has type " + pfTypeName(column.foundType()) +
                  ", expected " + pfTypeName(type);
    }
    return nullptr;
}

}  // namespace

TrackQuality::TrackQuality(const std::string& name) : PFBase(nullptr, "NoName") {
    SetName(name);
    SetDescription(
        "Scores the track finder against simulated truth: efficiency, fake and duplicate rates, merge rate "
        "of "
        "sector-crossing tracks, z0 and slope resolution; prints the report at the end of the run and writes "
        "it as JSON into the output folder");
    AddInput("fevent", &TrackQuality::scoreNormal, PF_EVENT, "events the track finder sent on \"fevent\"");
    AddInput("special", &TrackQuality::scoreSpecial, PF_EVENT, "events the track finder sent on \"special\"");
    AddInput(
        "source", &TrackQuality::countSource, PF_EVENT,
        "every event of the source, to count the events and true tracks the track finder did not send on");
    AddInput("min_pads", &TrackQuality::setMinPads, PF_SHORT,
             "acceptance: a true track counts when it crosses at least this many pads (default 3)");
    AddInput(
        "file", &TrackQuality::setFile, PF_STRING,
        "JSON file for the figures, relative to the output folder (default \"quality.json\"; empty: none)");
    tally.Reset(minPads);
    std::cout << GetName() << " instantiated" << std::endl;
}

TrackQuality::~TrackQuality() { std::cout << GetName() << " deleted" << std::endl; }

void TrackQuality::setMinPads(short* pads) {
    if (pads == nullptr) return;
    // A refused value leaves the former one in force. An accepted one reaches the tally with the
    // reset in Start(), so a change during a run does not alter that run's acceptance.
    if (*pads < 1) return RefuseSetting("a number of pads, 1 or more");
    minPads = *pads;
}

void TrackQuality::setFile(std::string* file) {
    // An empty name is accepted: it switches the JSON file off in writeJson() and FilesInUse().
    if (file != nullptr) fileName = *file;
}

void TrackQuality::Start() {
    tally.Reset(minPads);
    failure.clear();
    reportedScoreProblem = false;
    // The fresh bindings hold a null event, so the first event of the run differs from them and
    // gets bound.
    tracked = TrackedColumns();
    source = SourceColumns();
}

void TrackQuality::Stop() {
    // Taken once, so that the printed report and the JSON file show the same figures.
    const QualityFigures figures = tally.Figures();
    const RunEnd end = HowTheRunEnds();
    std::cout << qualityReport(GetName(), figures) << std::flush;
    if (end != RunEnd::Complete)
        std::cout << GetName() << ": the run " << (end == RunEnd::Failed ? "failed" : "was interrupted")
                  << "; these figures cover only the events before that" << std::endl;
    writeJson(figures, end);
}

unsigned long long TrackQuality::EventsRefused() const {
    return static_cast<unsigned long long>(tally.Figures().eventsUnscored);
}

std::vector<FileUser::File> TrackQuality::FilesInUse() const {
    if (fileName.empty()) return {};
    return {File{text_files::outputPath(fileName), true, "file"}};
}

void TrackQuality::writeJson(const QualityFigures& figures, RunEnd end) {
    if (fileName.empty()) return;
    text_files::TextWriter out;
    std::string error;
    const std::string path = text_files::outputPath(fileName);
    if (out.open(path, error, text_files::TextWriter::Contents::Report)) {
        // The first value under the provenance key goes into the file; without one, an empty text
        // does.
        const std::vector<char*> provenance = PFManager::GetArgs(kProvenanceKey);
        out.pending() = qualityJson(figures, RunEndWord(end),
                                    provenance.empty() || provenance[0] == nullptr ? "" : provenance[0]);
        // Success is announced only after the close. A failed open and a failed close both fall
        // through to the lines below, where the error becomes the text that StageFailure()
        // returns.
        if (out.close(error)) {
            std::cout << GetName() << ": figures written to " << path << std::endl;
            return;
        }
    }
    failure = error;
    std::cout << GetName() << ": " << error << std::endl;
}

void TrackQuality::bindTracked(FlowEvent& event) {
    // Filled as a fresh local and copied over at the end, so no pointer into the previous event
    // object survives. The event is noted even when a problem turns up, which keeps the message to
    // one for each binding.
    TrackedColumns c;
    c.event = &event;
    std::string& p = c.problem;
    c.hitTrack = column<short>(event, "trackNo", PF_VSHORT, true, p);
    c.hitSector = column<short>(event, "Sector", PF_VSHORT, true, p);
    c.recZ0 = column<double>(event, "z0", PF_VDOUBLE, true, p);
    c.recSlope = column<double>(event, "slope", PF_VDOUBLE, true, p);
    c.trueZ0 = column<double>(event, "true_z0", PF_VDOUBLE, true, p);
    c.trueSlope = column<double>(event, "true_slope", PF_VDOUBLE, true, p);
    c.trueSector = column<short>(event, "true_sector", PF_VSHORT, true, p);
    c.trueNeighbour = column<short>(event, "true_sector2", PF_VSHORT, true, p);
    c.truePads = column<short>(event, "true_pads", PF_VSHORT, true, p);
    c.trueAngle = column<double>(event, "true_angle", PF_VDOUBLE, false, p);
    c.hitTruth = column<short>(event, "true_track", PF_VSHORT, false, p);
    c.hitLabels = column<std::string>(event, "PointPart_s", PF_VSTRING, false, p);
    // Either source of hit truth will do, but one is needed. The test waits for an empty problem
    // so that it does not replace an earlier, more exact message.
    if (p.empty() && c.hitTruth == nullptr && c.hitLabels == nullptr)
        p = "event has neither \"true_track\" nor \"PointPart_s\"";
    if (!p.empty()) std::cout << GetName() << ": cannot score events: " << p << std::endl;
    tracked = c;
}

// The true track of every hit: from the labels when they line up with the hits (the noise
// plug-in keeps them in line when it adds or removes hits), else from "true_track".
const std::vector<short>* TrackQuality::hitTruthOf(const TrackedColumns& c) {
    const std::size_t hits = c.hitTrack->size();
    // With 10 hits, 12 labels and a "true_track" column, the labels are passed over; without that
    // column they are used despite the mismatch. The caller has made sure that hitTrack is bound.
    if (c.hitLabels != nullptr && (c.hitLabels->size() == hits || c.hitTruth == nullptr)) {
        // The result lives in a member, so the returned pointer stays good until the next call,
        // and the memory is used again for the next event.
        labelTruth.clear();
        for (const std::string& label : *c.hitLabels) labelTruth.push_back(trackOfLabel(label));
        return &labelTruth;
    }
    return c.hitTruth;
}

void TrackQuality::score(FlowEvent* event, bool special) {
    if (event == nullptr) return;
    if (event != tracked.event || event->setupPass) bindTracked(*event);
    // A set-up pass only announces the columns, so it is bound but not counted.
    if (event->setupPass) return;
    if (!tracked.problem.empty()) {
        tally.CountUnscored(special);
        return;
    }
    ScoredEvent e{hitTruthOf(tracked),   tracked.hitTrack, tracked.hitSector, tracked.recZ0,
                  tracked.recSlope,      tracked.trueZ0,   tracked.trueSlope, tracked.trueSector,
                  tracked.trueNeighbour, tracked.truePads, tracked.trueAngle};
    if (!tally.ScoreEvent(e, special) && !reportedScoreProblem) {
        // One message for the whole run; Start() allows the next.
        reportedScoreProblem = true;
        std::cout << GetName() << ": cannot score an event: " << tally.Problem()
                  << " (the report counts such events as not scored)" << std::endl;
    }
}

void TrackQuality::scoreNormal(FlowEvent* event) { score(event, false); }
void TrackQuality::scoreSpecial(FlowEvent* event) { score(event, true); }

void TrackQuality::bindSource(FlowEvent& event) {
    SourceColumns c;
    c.event = &event;
    c.truePads = column<short>(event, "true_pads", PF_VSHORT, true, c.problem);
    c.trueNeighbour = column<short>(event, "true_sector2", PF_VSHORT, true, c.problem);
    // These three may be absent, but one present with the wrong type still sets the problem and
    // stops the counting.
    c.places.angle = column<double>(event, "true_angle", PF_VDOUBLE, false, c.problem);
    c.places.z0 = column<double>(event, "true_z0", PF_VDOUBLE, false, c.problem);
    c.places.sector = column<short>(event, "true_sector", PF_VSHORT, false, c.problem);
    if (!c.problem.empty())
        std::cout << GetName() << ": cannot count the source's true tracks: " << c.problem << std::endl;
    source = c;
}

void TrackQuality::countSource(FlowEvent* event) {
    if (event == nullptr) return;
    if (event != source.event || event->setupPass) bindSource(*event);
    if (event->setupPass || !source.problem.empty()) return;
    tally.CountSourceEvent(*source.truePads, *source.trueNeighbour, source.places);
}
