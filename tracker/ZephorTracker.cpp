// The track finder as a plug-in: configuration, event intake, results and routing. The search
// is in TrackSearch.cpp, the fit with the removal of aberrant points in TrackFit.cpp.
#include "ZephorTracker.h"

#include <algorithm>
#include <cfloat>
#include <iostream>
#include <limits>
#include <sstream>

#include "ChamberGeometry.h"
#include "EventColumn.h"
#include "TrackerConstants.h"

using namespace tracker;

namespace {

// Same-z radius tolerance 1.0 mm, slope tolerance 0.15, vertex tolerance 4.0 mm, no cut on the
// number of points.
constexpr double kDefaultParameters[kRequiredParameters] = {1.0, 0.15, 4.0, 0.0};

// Marker values.
constexpr double kMissing = -999.0;
constexpr double kNoTrackRadius = -1.0;      // mm
constexpr double kNoTrackResidual = 1000.0;  // mm
constexpr short kNoTrack = -1;
constexpr float kNoAlphaSource = -1000.0f;  // mm

// A decimal integer as a stream reads it; false when the text does not begin with one
// or the number does not fit a short.
bool readShort(const std::string& text, short& value) {
    std::istringstream in(text);
    in >> value;
    return !in.fail();
}

std::string rangeName(const char* prefix, const std::pair<short, short>& range) {
    return prefix + std::to_string(range.first) + "to" + std::to_string(range.second);
}

}  // namespace

ZephorTracker::ZephorTracker(const std::string& name)
    : PFBase(nullptr, "NoName"),
      currentEvent(nullptr),
      hitSector(nullptr),
      hitPad(nullptr),
      hitRadius(nullptr),
      hitEnergy(nullptr),
      minCorrelation(0.0),
      alphaSourceZ(kNoAlphaSource),
      sectorCrossing(false),
      multiSec(false),
      calibrate(false),
      configChanged(false),
      verbose(0),
      sectorRing(false),
      radiusCut(0.0f),
      selection{0, false, 0.0, -std::numeric_limits<double>::infinity()} {
    SetName(name);
    SetDescription("TODO: Physical analysis of track (vertex, energy, angle, ...)");
    std::cout << GetName() << " instantiated" << std::endl;

    AddInput("fevent", &ZephorTracker::track, PF_EVENT, "ZEPHOR FlowEvent to analyze");
    AddInput("parameters", &ZephorTracker::SetParameters, PF_VDOUBLE,
             "Tracking parameters (i.e. dSlope/Slope dz0 minpads z0min z0max angmin angmax)");
    AddInput("multiSec", &ZephorTracker::SetMulti, PF_SHORT,
             "Set to 1 to only transmit FlowEvents with tracks crossing sector boundaries.");
    AddInput("calibrate", &ZephorTracker::SetCalib, PF_VFLOAT,
             "Set to 1 to calibrate inner radius formula, second parameter can be the z position of the "
             "alpha source.");
    AddInput("options", &ZephorTracker::SetOpt, PF_VSTRING, "Options: currently only v for verbose");
    AddInput("partials", &ZephorTracker::SetPart, PF_VSTRING,
             "track parts to analyze separately (i.e. \"0-2 3-6 4-7\", no spaces around '-')");

    AddOutput("fevent", PF_EVENT, "Enriched ZEPHOR FlowEvent");
    AddOutput("special", PF_EVENT, "unusual ZEPHOR FlowEvent");
}

// The event and the columns others attached belong to their senders.
ZephorTracker::~ZephorTracker() { std::cout << GetName() << " deleted" << std::endl; }

void ZephorTracker::Init() {
    parameters.insert(parameters.end(), std::begin(kDefaultParameters), std::end(kDefaultParameters));
}

// ---------------------------------------------------------------------------------------------
// Configuration

// A host passes a value with every input; a missing one changes nothing and is reported.
bool ZephorTracker::valueGiven(const void* value, const char* input) const {
    if (value == nullptr)
        std::cout << GetName() << ": no value given for " << input << "; ignored" << std::endl;
    return value != nullptr;
}

void ZephorTracker::SetParameters(std::vector<double>* values) {
    if (!valueGiven(values, "parameters")) return;
    parameters = *values;
}

void ZephorTracker::SetMulti(short* value) {
    if (!valueGiven(value, "multiSec")) return;
    if (*value != 0) std::cout << "MultiSec on." << std::endl;
    multiSec = *value != 0;
}

void ZephorTracker::SetCalib(std::vector<float>* values) {
    if (!valueGiven(values, "calibrate")) return;
    if (!values->empty()) calibrate = (*values)[0] != 0.0f;
    if (values->size() > 1) alphaSourceZ = (*values)[1];
    configChanged = true;
}

void ZephorTracker::SetOpt(std::vector<std::string>* words) {
    if (!valueGiven(words, "options")) return;
    if (words->empty()) verbose = 0;
    // Each setting of the options says whether the ring is closed: "ring" stays on only while the
    // latest words hold it.
    sectorRing = false;
    for (const std::string& word : *words) {
        if (word == "v") verbose = 1;
        if (word == "vv") verbose = 2;  // detailed traces of search and fit
        if (word == "ring") sectorRing = true;
    }
}

void ZephorTracker::SetPart(std::vector<std::string>* words) {
    if (!valueGiven(words, "partials")) return;
    partials.clear();
    for (const std::string& word : *words) {
        const std::size_t dash = word.find('-');
        short first = 0;
        short second = 0;
        // A side that is no number fitting a short is refused like a missing '-'.
        if (dash == std::string::npos || dash == 0 || dash + 1 == word.size() ||
            !readShort(word.substr(0, dash), first) || !readShort(word.substr(dash + 1), second)) {
            std::cout << GetName() << ": I don't understand (" << word << "), skipping." << std::endl;
            continue;
        }
        if (first < second) {
            partials.emplace_back(first, second);
        } else {
            std::cout << GetName() << ": ignoring pad selection (" << first << " - " << second << ") because "
                      << second << " is not bigger than " << first << std::endl;
        }
    }
    configChanged = true;
}

// ---------------------------------------------------------------------------------------------
// Event entry

void ZephorTracker::track(FlowEvent* event) {
    if (event == nullptr) {
        std::cout << GetName() << ": no event given; nothing processed" << std::endl;
        return;
    }
    emptyEventLists();
    if (event != currentEvent || configChanged || event->setupPass) attach(*event);
    configChanged = false;

    if (event->setupPass) {
        SendOutput(0, event);
        if (verbose != 0) std::cout << GetName() << " processed dummy event" << std::endl;
        return;
    }
    if (!eventUsable()) {
        emptyStaleResults();
        return;
    }

    hitTrack.assign(hitRadius->size(), kNoTrack);
    track1();
    fillRangeFits();
    fillHitResults();
    route(event);
}

// Empties what describes the previous event; a set-up pass is sent on with these lists empty.
void ZephorTracker::emptyEventLists() {
    for (std::vector<double>* list : {&hitZ, &hitDr, &hitRTrack}) list->clear();
    hitTrack.clear();
    if (calibrate) hitRCalib.clear();
    dropAllCandidates();
    forEachCandidateList([](auto& list, Emptied emptied) {
        if (emptied == Emptied::WithEvent) list.clear();
    });
    sectorCrossing = false;
}

// Reports, in one line, why the current event cannot be processed.
bool ZephorTracker::eventUsable() const {
    const bool enoughParameters = parameters.size() >= kRequiredParameters;
    const bool bound = hitColumnProblem.empty();
    const bool equalLengths = bound && hitPad->size() == hitSector->size() &&
                              hitRadius->size() == hitSector->size() &&
                              hitEnergy->size() == hitSector->size();
    if (enoughParameters && equalLengths && hitSector->size() <= kMaxHits) return true;

    std::ostringstream problem;
    if (!enoughParameters) {
        problem << "need at least " << kRequiredParameters << " tracking parameters, have "
                << parameters.size();
    } else if (!bound) {
        problem << hitColumnProblem;
    } else if (!equalLengths) {
        problem << "hit columns differ in length (Sector " << hitSector->size() << ", Pad " << hitPad->size()
                << ", r " << hitRadius->size() << ", Energy " << hitEnergy->size() << ")";
    } else {
        problem << hitSector->size() << " hits are more than the " << kMaxHits
                << " hit numbers a track point can hold";
    }
    std::cout << GetName() << ": " << problem.str() << "; event not processed" << std::endl;
    return false;
}

// An event that is not processed carries no results of an earlier one.
void ZephorTracker::emptyStaleResults() {
    forEachCandidateList([](auto& list, Emptied) { list.clear(); });
    trackRandoms.clear();
    emptyRangeFits();
}

// =============================================================================================
// Chamber geometry and hit columns: the binding of the hit columns and the intake that turns hits
// into points.

namespace {

// z = 4 * pad - 118 puts pads 0 to 59 at the bin centres of (-120, 120, 60).
constexpr double kZOfHitWithoutPad = 240.0;                // mm, outside the chamber
constexpr double kZLower = -chamber::kPadRowLengthMm / 2;  // mm
constexpr double kZUpper = chamber::kPadRowLengthMm / 2;   // mm
constexpr int kZBins = chamber::kPadsPerSector;

}  // namespace

// Binds the hit columns and inserts every result property, in their order.
void ZephorTracker::attach(FlowEvent& event) {
    currentEvent = &event;

    hitColumnProblem.clear();
    FlowProperty* radius = nullptr;
    auto bind = [&](const char* name, pf_type type, auto element, FlowProperty** found = nullptr) {
        const auto column = readColumn<decltype(element)>(event, name, type, ColumnLookup::Path);
        if (found != nullptr) *found = column.property;
        std::string problem;
        if (column.problem == ColumnProblem::Missing) {
            problem = std::string("hit property ") + name + " is missing";
        } else if (column.problem == ColumnProblem::WrongType) {
            problem = std::string("hit property ") + name + " has type " + pfTypeName(column.foundType()) +
                      " instead of " + pfTypeName(type);
        } else if (column.problem == ColumnProblem::NoData) {
            problem = std::string("hit property ") + name + " has no data";
        }
        if (!problem.empty() && hitColumnProblem.empty()) hitColumnProblem = problem;
        return column.data;
    };
    hitSector = bind("Sector", PF_VSHORT, short());
    hitPad = bind("Pad", PF_VSHORT, short());
    hitRadius = bind("r", PF_VDOUBLE, double(), &radius);
    hitEnergy = bind("Energy", PF_VDOUBLE, double());
    if (!hitColumnProblem.empty()) {
        hitSector = hitPad = nullptr;
        hitRadius = hitEnergy = nullptr;
    }

    const FlowBinning zBinning(kZLower, kZUpper, kZBins);
    const FlowBinning rBinning = radius != nullptr ? radius->binning : FlowBinning();
    const FlowBinning plain;
    event["z"] = FlowProperty(PF_VDOUBLE, zBinning, &hitZ);
    event["r_track"] = FlowProperty(PF_VDOUBLE, rBinning, &hitRTrack);
    event["dr"] = FlowProperty(PF_VDOUBLE, plain, &hitDr);
    event["slope"] = FlowProperty(PF_VDOUBLE, plain, &trackSlope);
    event["angle"] = FlowProperty(PF_VDOUBLE, plain, &trackAngle);
    event["length"] = FlowProperty(PF_VDOUBLE, plain, &trackLength);
    event["zEnd"] = FlowProperty(PF_VDOUBLE, zBinning, &trackZEnd);
    event["rEnd"] = FlowProperty(PF_VDOUBLE, rBinning, &trackREnd);
    event["ESum"] = FlowProperty(PF_VDOUBLE, plain, &trackEnergySum);
    event["E0"] = FlowProperty(PF_VDOUBLE, plain, &trackE0);
    event["trackNo"] = FlowProperty(PF_VSHORT, plain, &hitTrack);
    event["StartSec"] = FlowProperty(PF_VSHORT, plain, &trackStartSector);
    event["EndSec"] = FlowProperty(PF_VSHORT, plain, &trackEndSector);
    event["z0"] = FlowProperty(PF_VDOUBLE, plain, &trackZ0);
    event["correl"] = FlowProperty(PF_VDOUBLE, plain, &trackCorrelation);
    event["randoms"] = FlowProperty(PF_VSHORT, plain, &trackRandoms);

    // Properties of ranges that were dropped since stay in the event, pointing at an empty
    // list instead of at the values of whichever range now uses their slot.
    for (auto& entry : event) {
        FlowProperty& property = entry.second;
        for (std::size_t p = 0; p < partialZ0.size(); ++p) {
            if (property.data == &partialZ0[p] || property.data == &partialSlope[p] ||
                property.data == &partialCorrelation[p])
                property.data = &noRangeValues;
        }
    }
    if (partialZ0.size() < partials.size()) {
        partialZ0.resize(partials.size());
        partialSlope.resize(partials.size());
        partialCorrelation.resize(partials.size());
    }
    for (std::size_t p = 0; p < partials.size(); ++p) {
        event[rangeName("z0_", partials[p])] = FlowProperty(PF_VDOUBLE, plain, &partialZ0[p]);
        event[rangeName("slope_", partials[p])] = FlowProperty(PF_VDOUBLE, plain, &partialSlope[p]);
        event[rangeName("correl_", partials[p])] = FlowProperty(PF_VDOUBLE, plain, &partialCorrelation[p]);
    }
    if (calibrate) event["rcalib"] = FlowProperty(PF_VDOUBLE, rBinning, &hitRCalib);
}

// One candidate per sector, holding every hit of that sector with a valid pad.
void ZephorTracker::takeInHits() {
    // Plain pointers: the compiler keeps them in registers, which it cannot do with the vectors'
    // own while points are appended.
    const std::size_t count = hitPad->size();
    const short* const sectors = hitSector->data();
    const short* const pads = hitPad->data();
    const double* const radii = hitRadius->data();
    const double* const energies = hitEnergy->data();
    hitZ.resize(count);
    double* const z = hitZ.data();
    std::size_t i = 0;
    while (i < count) {
        if (pads[i] < 0) {
            z[i] = kZOfHitWithoutPad;
            ++i;
            continue;
        }
        // Hits of a sector mostly come together: a run of them goes to its candidate in one go.
        const short sector = sectors[i];
        std::size_t runEnd = i + 1;
        while (runEnd < count && sectors[runEnd] == sector) ++runEnd;
        std::size_t j = 0;
        while (j < trackIds.size() && trackSectors[j][0] != sector) ++j;
        if (j == trackIds.size())
            insertCandidate(j, static_cast<short>(trackIds.size()), sector, takePointList());
        std::vector<ZephorTrackPoint>& points = trackPoints[j];
        const std::size_t needed = points.size() + (runEnd - i);
        if (needed > points.capacity()) points.reserve(std::max(needed, 2 * points.capacity()));
        for (; i < runEnd; ++i) {
            if (pads[i] < 0) {
                z[i] = kZOfHitWithoutPad;
                continue;
            }
            const double hitZMm = chamber::padZMm(pads[i]);
            z[i] = hitZMm;
            points.emplace_back(static_cast<short>(i), radii[i], hitZMm, sector, energies[i]);
        }
    }
}

// End of chamber geometry and hit columns.
// =============================================================================================

// ---------------------------------------------------------------------------------------------
// Results and routing

// Every range's lists, also those of dropped ranges, which later ranges may use again.
void ZephorTracker::emptyRangeFits() {
    for (std::size_t p = 0; p < partialZ0.size(); ++p) {
        partialZ0[p].clear();
        partialSlope[p].clear();
        partialCorrelation[p].clear();
    }
}

// Fits of each track's points a to b, in the order of its point list, for every range (a, b).
void ZephorTracker::fillRangeFits() {
    emptyRangeFits();
    for (std::size_t t = 0; t < trackPoints.size(); ++t) {
        const std::vector<ZephorTrackPoint>& points = trackPoints[t];
        for (const ZephorTrackPoint& point : points) hitTrack[point.hit] = static_cast<short>(t);

        for (std::size_t p = 0; p < partials.size(); ++p) {
            const std::size_t a = static_cast<std::size_t>(std::max<short>(partials[p].first, 0));
            const std::size_t b = static_cast<std::size_t>(partials[p].second);
            int n = 0;
            bool oneZ = true;
            FitSums sums;
            for (std::size_t k = a; k <= b && k < points.size(); ++k) {
                const ZephorTrackPoint& q = points[k];
                oneZ = oneZ && (n == 0 || q.z == points[a].z);
                ++n;
                sums.add(q);
            }
            // One point, or points at one z, give no line: marked like a range without points.
            if (n < kMinFitPoints || oneZ) {
                partialSlope[p].push_back(kMissing);
                partialZ0[p].push_back(kMissing);
                partialCorrelation[p].push_back(0.0);
                continue;
            }
            const double slope = sums.slope(n);
            partialSlope[p].push_back(slope);
            partialZ0[p].push_back(sums.vertex(n, slope));
            partialCorrelation[p].push_back(sums.correlation(n));
        }
    }
}

void ZephorTracker::fillHitResults() {
    const std::size_t count = hitRadius->size();
    hitRTrack.resize(count);
    hitDr.resize(count);
    // Plain pointers, which the compiler keeps in registers through the stores.
    const double* const radii = hitRadius->data();
    const double* const z = hitZ.data();
    const short* const tracks = hitTrack.data();
    const double* const z0 = trackZ0.data();
    const double* const slopes = trackSlope.data();
    double* const rTrack = hitRTrack.data();
    double* const dr = hitDr.data();
    for (std::size_t i = 0; i < count; ++i) {
        const short t = tracks[i];
        if (t >= 0) {
            const double onTrack = (z[i] - z0[t]) * slopes[t];
            rTrack[i] = onTrack;
            dr[i] = radii[i] - onTrack;
        } else {
            rTrack[i] = kNoTrackRadius;
            dr[i] = kNoTrackResidual;
        }
    }
}

void ZephorTracker::route(FlowEvent* event) {
    if (trackIds.empty() || (multiSec && !sectorCrossing)) return;
    // A correlation that is not a number never makes the event unusual.
    const bool unusual = std::any_of(trackCorrelation.begin(), trackCorrelation.end(),
                                     [this](double correlation) { return minCorrelation > correlation; });
    if (unusual) {
        if (verbose != 0) std::cout << "Rejected: " << trackCorrelation.size() << std::endl;
        SendOutput(1, event);
    } else {
        SendOutput(0, event);
    }
}

// The radius each long track predicts at its hits for a track from the alpha source, or from
// the fitted vertex when no source position was given.
void ZephorTracker::fillCalibrationRadii() {
    constexpr std::size_t kMinCalibrationPoints = 6;  // tracks need more points than this
    hitRCalib.assign(hitZ.size(), kMissing);
    const std::vector<short>& sectors = *hitSector;
    for (std::size_t t = 0; t < trackPoints.size(); ++t) {
        if (trackPoints[t].size() <= kMinCalibrationPoints) continue;
        const double zRef = alphaSourceZ == kNoAlphaSource ? trackZ0[t] : static_cast<double>(alphaSourceZ);
        for (const ZephorTrackPoint& point : trackPoints[t]) {
            for (std::size_t i = 0; i < hitZ.size(); ++i) {
                if (sectors[i] == point.sector && hitZ[i] == point.z) {
                    hitRCalib[i] = trackSlope[t] * (point.z - zRef);
                    break;
                }
            }
        }
    }
}
