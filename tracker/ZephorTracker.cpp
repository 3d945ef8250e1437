#include "ZephorTracker.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

// Positions in the tracking parameters.
enum ParameterIndex : std::size_t {
    kSameZRadiusTolerance = 0,
    kSlopeTolerance = 1,
    kVertexTolerance = 2,
    kMinPads = 3,
    kZ0Min = 4,
    kZ0Max = 5,
    kAngleMin = 6,
    kAngleMax = 7,
    kMinCorrelation = 8,
    kRadiusCut = 9,
    kVertexShift = 11,
};
// Parameters 0 to 3 are read for every event.
constexpr std::size_t kRequiredParameters = 4;
constexpr double kDefaultParameters[kRequiredParameters] = {1.0, 0.15, 4.0, 0.0};

// Detector geometry: z = 4 * pad - 118 puts pads 0 to 59 at the bin centres of (-120, 120, 60).
constexpr int kZPerPad = 4;
constexpr int kZOfPadZero = -118;
constexpr double kZOfHitWithoutPad = 240.0;
constexpr double kZLower = -120.0;
constexpr double kZUpper = 120.0;
constexpr int kZBins = 60;

// Marker values.
constexpr double kMissing = -999.0;
constexpr double kNoTrackRadius = -1.0;
constexpr double kNoTrackResidual = 1000.0;
constexpr short kNoTrack = -1;
constexpr double kNoFitSlope = 1000000.0;
constexpr float kNoAlphaSource = -1000.0f;

// Search.
constexpr double kMaxZStep = 12.0;
constexpr int kSplitIdFactor = 11;
constexpr int kMaxStartSectorDistance = 1;
constexpr double kLineBandPerSlopeTolerance = 50.0;
constexpr double kSameZAgreeingShare = 0.8;
constexpr double kDegreesPerHalfTurn = 180.0;
constexpr double kHalfTurn = 3.14159265;

// Fit.
constexpr int kMinFitPoints = 2;
constexpr int kMaxPasses = 3;
constexpr double kGoodCorrelation = 0.9;
constexpr double kFarRadius = 60.0;
constexpr double kCalibrationMinRadius = 14.0;
constexpr double kAberrantDeviation = 5.0;

// A track point indexes its hit with a short.
constexpr std::size_t kMaxHits = static_cast<std::size_t>(SHRT_MAX) + 1;

// Moments of n points from their sums.
struct Moments {
    double covariance;
    double varianceZ;
    double varianceR;
};

Moments momentsOf(double n, double sz, double szz, double szr, double sr, double srr) {
    return {szr / n - sz * sr / (n * n), szz / n - sz * sz / (n * n), srr / n - sr * sr / (n * n)};
}

// Correlation of z and r; two points always count as perfectly correlated.
double correlationOf(int n, double sz, double szz, double szr, double sr, double srr) {
    if (n == 2) return 1.0;
    const Moments m = momentsOf(n, sz, szz, szr, sr, srr);
    return m.covariance / std::sqrt(std::fabs(m.varianceZ * m.varianceR));
}

double slopeOf(double n, double sz, double szz, double szr, double sr) {
    return (n * szr - sr * sz) / (n * szz - sz * sz);
}

double vertexOf(double n, double sz, double sr, double slope) { return (sz - sr / slope) / n; }

double angleOf(double slope) { return kDegreesPerHalfTurn * std::atan(slope) / kHalfTurn; }

// Identifiers are 16-bit values; larger products wrap around.
short wrap16(int value) {
    const int low = value & 0xFFFF;
    return static_cast<short>(low > SHRT_MAX ? low - 0x10000 : low);
}

// Rounds to float; values beyond its range become infinite rather than undefined.
float toFloat(double value) {
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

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
    for (const std::string& word : *words) {
        if (word == "v") verbose = 1;
        if (word == "vv") verbose = 2;  // detailed traces of search and fit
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

void ZephorTracker::emptyEventLists() {
    for (std::vector<double>* list : {&hitZ, &hitDr, &hitRTrack, &trackSlope, &trackEnergySum, &trackE0,
                                      &trackZ0, &trackLength, &trackREnd, &trackZEnd, &trackCorrelation})
        list->clear();
    hitTrack.clear();
    recycleAllCandidateLists();
    trackIds.clear();
    trackStartSector.clear();
    trackEndSector.clear();
    if (calibrate) hitRCalib.clear();
    sectorCrossing = false;
}

// Binds the hit columns and inserts every result property, in their order.
void ZephorTracker::attach(FlowEvent& event) {
    currentEvent = &event;

    hitColumnProblem.clear();
    FlowProperty* radius = nullptr;
    auto bind = [&](const char* name, pf_type type, FlowProperty*& found) -> void* {
        found = event.GetProperty(name);
        std::string problem;
        if (found == nullptr) {
            problem = std::string("hit property ") + name + " is missing";
        } else if (found->type != type) {
            problem = std::string("hit property ") + name + " has type " + pfTypeName(found->type) +
                      " instead of " + pfTypeName(type);
        } else if (found->data == nullptr) {
            problem = std::string("hit property ") + name + " has no data";
        }
        if (problem.empty()) return found->data;
        if (hitColumnProblem.empty()) hitColumnProblem = problem;
        return nullptr;
    };
    FlowProperty* other = nullptr;
    hitSector = static_cast<const std::vector<short>*>(bind("Sector", PF_VSHORT, other));
    hitPad = static_cast<const std::vector<short>*>(bind("Pad", PF_VSHORT, other));
    hitRadius = static_cast<const std::vector<double>*>(bind("r", PF_VDOUBLE, radius));
    hitEnergy = static_cast<const std::vector<double>*>(bind("Energy", PF_VDOUBLE, other));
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
    for (std::vector<double>* list : {&trackAngle, &sumZ, &sumZZ, &sumZR, &sumR, &sumRR}) list->clear();
    trackRandoms.clear();
    for (std::size_t p = 0; p < partialZ0.size(); ++p) {
        partialZ0[p].clear();
        partialSlope[p].clear();
        partialCorrelation[p].clear();
    }
    if (calibrate) hitRCalib.clear();
}

// ---------------------------------------------------------------------------------------------
// Search

void ZephorTracker::track1() {
    radiusCut = 0.0f;
    if (parameters.size() > kMinCorrelation) minCorrelation = parameters[kMinCorrelation];
    if (parameters.size() > kRadiusCut) radiusCut = toFloat(parameters[kRadiusCut]);
    selection = fitSelection();
    for (std::vector<double>* sums : {&sumZ, &sumZZ, &sumZR, &sumR, &sumRR}) sums->clear();

    takeInHits();
    splitAtGaps();
    prepareCandidates();
    fitCandidates();
    matchCandidates();
    refitAbsorbing();
    setAnglesAndDropMarked();
    applySelectionCuts();
    if (calibrate) fillCalibrationRadii();
}

// One candidate per sector, holding every hit of that sector with a valid pad.
void ZephorTracker::takeInHits() {
    const std::vector<short>& sectors = *hitSector;
    const std::vector<short>& pads = *hitPad;
    const std::vector<double>& radii = *hitRadius;
    const std::vector<double>& energies = *hitEnergy;
    hitZ.resize(pads.size());
    std::vector<ZephorTrackPoint>* candidate = nullptr;
    short candidateSector = 0;
    for (std::size_t i = 0; i < pads.size(); ++i) {
        if (pads[i] < 0) {
            hitZ[i] = kZOfHitWithoutPad;
            continue;
        }
        const double z = kZPerPad * pads[i] + kZOfPadZero;
        hitZ[i] = z;
        // Each sector has one candidate, and hits of a sector mostly come together: the candidate
        // of the previous hit is the likeliest.
        if (candidate == nullptr || sectors[i] != candidateSector) {
            std::size_t j = 0;
            while (j < trackIds.size() && trackSectors[j][0] != sectors[i]) ++j;
            if (j == trackIds.size()) {
                trackIds.push_back(static_cast<short>(trackIds.size()));
                trackSectors.push_back(takeSectorList(sectors[i]));
                trackPoints.push_back(takePointList());
            }
            candidate = &trackPoints[j];
            candidateSector = sectors[i];
        }
        candidate->emplace_back(static_cast<short>(i), radii[i], z, sectors[i], energies[i]);
    }
}

// Sorts each candidate by z and splits it where neighbouring points lie more than 12.0 apart;
// split-off pieces are visited in turn and may split again.
void ZephorTracker::splitAtGaps() {
    for (std::size_t j = 0; j < trackPoints.size(); ++j) {
        std::vector<ZephorTrackPoint>& points = trackPoints[j];
        const auto byZ = [](const ZephorTrackPoint& a, const ZephorTrackPoint& b) { return smallerZ(a, b); };
        // Hits in readout order usually arrive sorted already.
        if (!std::is_sorted(points.begin(), points.end(), byZ)) std::sort(points.begin(), points.end(), byZ);
        std::size_t k = 1;
        while (k < points.size() && !(std::fabs(points[k].z - points[k - 1].z) > kMaxZStep)) ++k;
        if (k >= points.size()) continue;

        std::vector<ZephorTrackPoint> piece = takePointList();
        piece.assign(points.begin() + static_cast<std::ptrdiff_t>(k), points.end());
        points.resize(k);
        const auto at = static_cast<std::ptrdiff_t>(j + 1);
        trackIds.insert(trackIds.begin() + at, wrap16(trackIds[j] * kSplitIdFactor));
        trackSectors.insert(trackSectors.begin() + at, takeSectorList(piece.front().sector));
        trackPoints.insert(trackPoints.begin() + at, std::move(piece));
    }
}

void ZephorTracker::prepareCandidates() {
    const std::size_t n = trackPoints.size();
    for (std::vector<double>* list :
         {&sumZ, &sumR, &sumRR, &sumZZ, &sumZR, &trackEnergySum, &trackE0, &trackSlope, &trackZ0,
          &trackCorrelation, &trackREnd, &trackZEnd, &trackLength, &trackAngle})
        list->resize(n, 0.0);
    trackStartSector.resize(n, 0);
    trackEndSector.resize(n, 0);
    trackRandoms.assign(n, 0);
    dropMarks.assign(n, false);
}

// First fit; drops candidates with too few points to fit and those with a far point.
void ZephorTracker::fitCandidates() {
    const int count = static_cast<int>(trackPoints.size());
    for (int t = 0; t < count; ++t)
        trackRandoms[t] = static_cast<short>(trackRandoms[t] + slopeVertex(t, dropMarks));
    eraseMarkedCandidates();
}

// Joins later candidates into earlier ones. Every test uses the values of the first fit, while
// point lists and sums grow with each merge; an absorbed candidate may still absorb others.
void ZephorTracker::matchCandidates() {
    const int count = static_cast<int>(trackPoints.size());
    dropMarks.assign(trackPoints.size(), false);
    absorbing.clear();
    for (int j = 0; j < count; ++j) {
        bool absorbed = false;
        for (int k = j + 1; k < count; ++k) {
            if (std::abs(trackStartSector[j] - trackStartSector[k]) > kMaxStartSectorDistance) continue;
            if (!candidatesMatch(j, k)) continue;
            mergeInto(j, k);
            absorbed = true;
        }
        if (absorbed) absorbing.push_back(j);
    }
}

bool ZephorTracker::candidatesMatch(int j, int k) {
    if (agreeInSlopeAndVertex(j, k)) return true;
    const bool kIsLonger = trackPoints[k].size() > trackPoints[j].size();
    const int longer = kIsLonger ? k : j;
    const int shorter = kIsLonger ? j : k;
    if (agreeAlongLine(longer, shorter)) return true;
    int agreeing = 0;
    // k's points are still in z order: only a candidate that absorbs others gets points appended,
    // and k absorbs only after it has been compared with every earlier candidate.
    if (!agreeAtSameZ(k, j, agreeing)) return false;
    if (verbose != 0) std::cout << agreeing << " matching points." << std::endl;
    return true;
}

bool ZephorTracker::agreeInSlopeAndVertex(int j, int k) const {
    return trackSlope[j] < kNoFitSlope &&
           std::fabs((trackSlope[k] - trackSlope[j]) / trackSlope[j]) < parameters[kSlopeTolerance] &&
           std::fabs(trackZ0[k] - trackZ0[j]) < parameters[kVertexTolerance];
}

// At least half of the shorter candidate's points, and at least one, lie in a band around the
// longer one's line.
bool ZephorTracker::agreeAlongLine(int longer, int shorter) const {
    const double slope = trackSlope[longer];
    if (!(slope < kNoFitSlope)) return false;
    const double z0 = trackZ0[longer];
    const double band = kLineBandPerSlopeTolerance * parameters[kSlopeTolerance];
    const std::vector<ZephorTrackPoint>& points = trackPoints[shorter];
    int inside = 0;
    for (const ZephorTrackPoint& point : points)
        if (std::fabs(point.r - slope * (point.z - z0)) < band) ++inside;
    return inside >= 1 && inside >= static_cast<int>(points.size()) / 2;
}

// Points of the two candidates on the same pads agree in radius.
// Points of the two candidates on the same pads agree in radius. The test is symmetric; the
// first candidate's points must be in z order, so that each point of the other finds its equals
// by bisection.
bool ZephorTracker::agreeAtSameZ(int ordered, int other, int& agreeing) const {
    const double tolerance = parameters[kSameZRadiusTolerance];
    const std::vector<ZephorTrackPoint>& inOrder = trackPoints[ordered];
    int equalZ = 0;
    agreeing = 0;
    if (inOrder.empty()) return false;
    const auto zBelow = [](const ZephorTrackPoint& a, double z) { return a.z < z; };
    for (const ZephorTrackPoint& b : trackPoints[other]) {
        if (b.z < inOrder.front().z || b.z > inOrder.back().z) continue;
        for (auto a = std::lower_bound(inOrder.begin(), inOrder.end(), b.z, zBelow);
             a != inOrder.end() && a->z == b.z; ++a) {
            ++equalZ;
            if (std::fabs(a->r - b.r) < tolerance) ++agreeing;
        }
    }
    return agreeing >= 1 && agreeing >= kSameZAgreeingShare * equalZ;
}

void ZephorTracker::printSumsRow(int t) const {
    std::cout << sumZ[t] << "\t" << sumZZ[t] << "\t" << sumZR[t] << "\t" << sumR[t] << "\t" << sumRR[t]
              << std::endl;
}

void ZephorTracker::mergeInto(int j, int k) {
    if (verbose >= 2) {
        std::cout << "==========================================" << std::endl;
        std::cout << "sumz\tsumzz\tsumzr\tsumr\tsumrr\n" << std::endl;
        std::cout << "------------------------------------------" << std::endl;
        printSumsRow(j);
        printSumsRow(k);
        std::cout << "------------------------------------------" << std::endl;
    }
    const std::vector<ZephorTrackPoint>& absorbed = trackPoints[k];
    trackPoints[j].insert(trackPoints[j].end(), absorbed.begin(), absorbed.end());
    trackSectors[j].insert(trackSectors[j].end(), trackSectors[k].begin(), trackSectors[k].end());

    sumZ[j] += sumZ[k];
    sumZZ[j] += sumZZ[k];
    sumZR[j] += sumZR[k];
    sumR[j] += sumR[k];
    sumRR[j] += sumRR[k];
    trackEnergySum[j] += trackEnergySum[k];
    // The leading points that k's own fit left out take part in the fit of the merged track.
    if (radiusCut < 0.0f) {
        const std::size_t leftOut = std::min(selection.leadingLeftOut, absorbed.size());
        for (std::size_t i = 0; i < leftOut; ++i) {
            const ZephorTrackPoint& p = absorbed[i];
            sumZ[j] += p.z;
            sumZZ[j] += p.z * p.z;
            sumZR[j] += p.z * p.r;
            sumR[j] += p.r;
            sumRR[j] += p.r * p.r;
            trackEnergySum[j] += p.energy;
        }
    }
    if (trackREnd[j] < trackREnd[k]) {
        trackREnd[j] = trackREnd[k];
        trackZEnd[j] = trackZEnd[k];
    }
    if (verbose >= 2) printSumsRow(j);

    sectorCrossing = true;
    if (verbose != 0)
        std::cout << "Matched " << k << " to " << j << "( slopes " << trackSlope[k] << " and "
                  << trackSlope[j] << " ) " << trackPoints[j].size() << " points" << std::endl;
    dropMarks[k] = true;
}

// Refits merged tracks from their summed sums.
void ZephorTracker::refitAbsorbing() {
    for (const int j : absorbing) {
        const int n = takingPartCount(trackPoints[j]);
        if (calibrate) dropMarks[j] = true;
        if (verbose != 0) std::cout << "Slope before: " << trackSlope[j] << std::endl;
        const double slope = slopeOf(n, sumZ[j], sumZZ[j], sumZR[j], sumR[j]);
        trackSlope[j] = slope;
        if (verbose != 0) std::cout << "Matched slope: " << slope << " from " << n << " points" << std::endl;
        if (!std::isnan(slope)) trackZ0[j] = vertexOf(n, sumZ[j], sumR[j], slope);
        trackLength[j] = std::fabs(std::sqrt(slope * slope + 1.0) * (trackZEnd[j] - trackZ0[j]));
        trackEndSector[j] = trackPoints[j].back().sector;
        const Moments m = momentsOf(n, sumZ[j], sumZZ[j], sumZR[j], sumR[j], sumRR[j]);
        trackCorrelation[j] = m.covariance / std::sqrt(m.varianceZ * m.varianceR);
    }
}

// Absorbed candidates, and in calibration mode the absorbing ones, leave here.
void ZephorTracker::setAnglesAndDropMarked() {
    trackAngle.resize(trackPoints.size(), 0.0);
    for (int t = static_cast<int>(trackPoints.size()) - 1; t >= 0; --t) {
        trackAngle[t] = angleOf(trackSlope[t]);
        if (dropMarks[t]) erase(t);
    }
}

void ZephorTracker::applySelectionCuts() {
    const std::size_t count = trackPoints.size();
    dropMarks.assign(count, false);
    bool anyMarked = false;
    for (std::size_t t = 0; t < count; ++t) {
        const std::size_t points = trackPoints[t].size();
        if (parameters[kMinPads] != 0.0 && static_cast<double>(points) < parameters[kMinPads]) {
            if (verbose != 0) std::cout << "Not enough points: " << points << std::endl;
            dropMarks[t] = true;
        }
        if (parameters.size() > kZ0Max &&
            (trackZ0[t] < parameters[kZ0Min] || trackZ0[t] > parameters[kZ0Max])) {
            if (verbose != 0) std::cout << "z0 out of range: " << trackZ0[t] << std::endl;
            dropMarks[t] = true;
        }
        if (parameters.size() > kAngleMax) {
            const double angle = std::fabs(trackAngle[t]);
            if (angle < parameters[kAngleMin] || angle > parameters[kAngleMax] || std::isnan(angle)) {
                if (verbose != 0) std::cout << "angle out of range: " << trackAngle[t] << std::endl;
                dropMarks[t] = true;
            }
        }
        // The shift applies after the vertex test, to marked tracks as well.
        if (parameters.size() > kVertexShift && parameters[kVertexShift] != 0.0)
            trackZ0[t] += parameters[kVertexShift] / (2.0 * trackSlope[t]);
        anyMarked = anyMarked || dropMarks[t];
    }
    if (anyMarked) eraseMarkedCandidates();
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

void ZephorTracker::eraseMarkedCandidates() {
    for (int t = static_cast<int>(dropMarks.size()) - 1; t >= 0; --t)
        if (dropMarks[t]) erase(t);
}

void ZephorTracker::erase(int i) {
    const auto at = static_cast<std::ptrdiff_t>(i);
    for (std::vector<double>* list :
         {&sumZ, &sumZZ, &sumZR, &sumR, &sumRR, &trackEnergySum, &trackE0, &trackSlope, &trackAngle, &trackZ0,
          &trackLength, &trackREnd, &trackZEnd, &trackCorrelation})
        list->erase(list->begin() + at);
    recycleCandidateLists(i);
    trackPoints.erase(trackPoints.begin() + at);
    trackSectors.erase(trackSectors.begin() + at);
    trackIds.erase(trackIds.begin() + at);
    trackStartSector.erase(trackStartSector.begin() + at);
    trackEndSector.erase(trackEndSector.begin() + at);
}

// ---------------------------------------------------------------------------------------------
// Fit

ZephorTracker::FitSelection ZephorTracker::fitSelection() const {
    FitSelection rule{0, radiusCut > 0.0f, static_cast<double>(radiusCut),
                      calibrate ? kCalibrationMinRadius : -std::numeric_limits<double>::infinity()};
    if (radiusCut < 0.0f) {
        const double count = -static_cast<double>(radiusCut);
        rule.leadingLeftOut =
            count >= static_cast<double>(kMaxHits) ? kMaxHits : static_cast<std::size_t>(count);
    }
    return rule;
}

int ZephorTracker::takingPartCount(const std::vector<ZephorTrackPoint>& points) const {
    if (selection.takesAll()) return static_cast<int>(points.size());
    int n = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (selection.takesPart(i, points[i].r)) ++n;
    return n;
}

short ZephorTracker::slopeVertex(int t, std::vector<bool>& marks) {
    std::vector<ZephorTrackPoint>& points = trackPoints[t];
    int n = takingPartCount(points);
    short farPoints = 0;

    if (n < kMinFitPoints) {
        marks[t] = true;
        trackSlope[t] = kNoFitSlope;
        trackZ0[t] = points.front().z;
        trackEnergySum[t] = points.front().energy;
        trackCorrelation[t] = 0.0;
    } else {
        double correlation = 0.0;
        int triesLeft = kMaxPasses;
        while (correlation < kGoodCorrelation && triesLeft > 0) {
            --triesLeft;
            double sz = 0.0, szz = 0.0, szr = 0.0, sr = 0.0, srr = 0.0, energy = 0.0;
            farPoints = 0;
            marks[t] = false;
            for (std::size_t i = 0; i < points.size(); ++i) {
                const ZephorTrackPoint& p = points[i];
                if (!selection.takesPart(i, p.r)) continue;
                if (p.r > kFarRadius) {
                    if (verbose >= 2) std::cout << "Too large radius: " << p.r << std::endl;
                    marks[t] = true;
                    ++farPoints;
                }
                sz += p.z;
                szz += p.z * p.z;
                szr += p.z * p.r;
                sr += p.r;
                srr += p.r * p.r;
                energy += p.energy;
            }
            sumZ[t] = sz;
            sumZZ[t] = szz;
            sumZR[t] = szr;
            sumR[t] = sr;
            sumRR[t] = srr;
            trackEnergySum[t] = energy;

            correlation = correlationOf(n, sz, szz, szr, sr, srr);
            if (verbose != 0 && triesLeft <= 1)
                std::cout << "Correlation after fix: " << correlation << ", Tries: " << triesLeft
                          << std::endl;
            if (!(correlation < kGoodCorrelation)) break;
            if (eraseAberrantPoints(t, correlation, n, triesLeft) == 0) break;
        }
        const double slope = slopeOf(n, sumZ[t], sumZZ[t], sumZR[t], sumR[t]);
        trackSlope[t] = slope;
        trackZ0[t] = vertexOf(n, sumZ[t], sumR[t], slope);
        trackCorrelation[t] = correlation;
    }

    const ZephorTrackPoint& first = points.front();
    const ZephorTrackPoint& last = points.back();
    trackE0[t] = first.energy;
    const bool lastIsOuter = last.r > first.r;
    const ZephorTrackPoint& outer = lastIsOuter ? last : first;
    trackStartSector[t] = lastIsOuter ? first.sector : last.sector;
    trackEndSector[t] = outer.sector;
    trackREnd[t] = outer.r;
    trackZEnd[t] = outer.z;
    const double slope = trackSlope[t];
    trackLength[t] =
        slope >= kNoFitSlope ? 0.0 : std::fabs(std::sqrt(slope * slope + 1.0) * (outer.z - trackZ0[t]));
    return farPoints;
}

// Erases, one at a time, points whose leave-one-out fit correlates better than the pass did
// and that lie more than 5.0 off that fit's line. Returns how many it erased.
int ZephorTracker::eraseAberrantPoints(int t, double passCorrelation, int& n, int triesLeft) {
    if (verbose != 0)
        std::cout << "Correlation: " << passCorrelation << ", Tries: " << triesLeft << std::endl;
    std::vector<ZephorTrackPoint>& points = trackPoints[t];
    int erased = 0;
    while (true) {
        std::size_t found = points.size();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const ZephorTrackPoint& p = points[i];
            if (!selection.takesPart(i, p.r)) continue;
            const int m = n - 1;
            const double sz = sumZ[t] - p.z;
            const double szz = sumZZ[t] - p.z * p.z;
            const double szr = sumZR[t] - p.z * p.r;
            const double sr = sumR[t] - p.r;
            const double srr = sumRR[t] - p.r * p.r;
            const double slope = slopeOf(m, sz, szz, szr, sr);
            const double z0 = vertexOf(m, sz, sr, slope);
            // The deviation is the cheaper test; most points fail it.
            if (!(std::fabs(p.r - (p.z - z0) * slope) > kAberrantDeviation)) continue;
            double correlation;
            if (m >= 3) {
                const Moments mo = momentsOf(m, sz, szz, szr, sr, srr);
                correlation = mo.covariance / std::sqrt(std::fabs(mo.varianceZ * mo.varianceR));
            } else {
                correlation = n == 3 ? 1.0 : 0.0;
            }
            if (correlation > passCorrelation) {
                found = i;
                break;
            }
        }
        if (found == points.size()) break;

        const ZephorTrackPoint& p = points[found];
        sumZ[t] -= p.z;
        sumZZ[t] -= p.z * p.z;
        sumZR[t] -= p.z * p.r;
        sumR[t] -= p.r;
        sumRR[t] -= p.r * p.r;
        trackEnergySum[t] -= p.energy;
        points.erase(points.begin() + static_cast<std::ptrdiff_t>(found));
        --n;
        ++erased;
    }
    if (erased > 0) {
        if (verbose != 0) std::cout << "Erased " << erased << " aberrant points." << std::endl;
        if (verbose >= 2) {
            std::cout << "After erasing:" << std::endl;
            for (const ZephorTrackPoint& p : points)
                std::cout << p.z << ", " << p.r << "; " << p.sector << std::endl;
        }
    }
    return erased;
}

// ---------------------------------------------------------------------------------------------
// Results and routing

// Fits of each track's points a to b, in the order of its point list, for every range (a, b).
void ZephorTracker::fillRangeFits() {
    for (std::size_t p = 0; p < partialZ0.size(); ++p) {
        partialZ0[p].clear();
        partialSlope[p].clear();
        partialCorrelation[p].clear();
    }
    for (std::size_t t = 0; t < trackPoints.size(); ++t) {
        const std::vector<ZephorTrackPoint>& points = trackPoints[t];
        for (const ZephorTrackPoint& point : points) hitTrack[point.hit] = static_cast<short>(t);

        for (std::size_t p = 0; p < partials.size(); ++p) {
            const std::size_t a = static_cast<std::size_t>(std::max<short>(partials[p].first, 0));
            const std::size_t b = static_cast<std::size_t>(partials[p].second);
            int n = 0;
            bool oneZ = true;
            double sz = 0.0, sr = 0.0, szz = 0.0, szr = 0.0, srr = 0.0;
            for (std::size_t k = a; k <= b && k < points.size(); ++k) {
                const ZephorTrackPoint& q = points[k];
                oneZ = oneZ && (n == 0 || q.z == points[a].z);
                ++n;
                sz += q.z;
                sr += q.r;
                szz += q.z * q.z;
                szr += q.z * q.r;
                srr += q.r * q.r;
            }
            // One point, or points at one z, give no line: marked like a range without points.
            if (n < kMinFitPoints || oneZ) {
                partialSlope[p].push_back(kMissing);
                partialZ0[p].push_back(kMissing);
                partialCorrelation[p].push_back(0.0);
                continue;
            }
            const double slope = slopeOf(n, sz, szz, szr, sr);
            partialSlope[p].push_back(slope);
            partialZ0[p].push_back(vertexOf(n, sz, sr, slope));
            partialCorrelation[p].push_back(correlationOf(n, sz, szz, szr, sr, srr));
        }
    }
}

void ZephorTracker::fillHitResults() {
    const std::vector<double>& radii = *hitRadius;
    hitRTrack.resize(radii.size());
    hitDr.resize(radii.size());
    for (std::size_t i = 0; i < radii.size(); ++i) {
        const short t = hitTrack[i];
        if (t >= 0) {
            hitRTrack[i] = (hitZ[i] - trackZ0[t]) * trackSlope[t];
            hitDr[i] = radii[i] - hitRTrack[i];
        } else {
            hitRTrack[i] = kNoTrackRadius;
            hitDr[i] = kNoTrackResidual;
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

// ---------------------------------------------------------------------------------------------
// Candidate list storage

std::vector<ZephorTrackPoint> ZephorTracker::takePointList() {
    if (sparePointLists.empty()) return {};
    std::vector<ZephorTrackPoint> list = std::move(sparePointLists.back());
    sparePointLists.pop_back();
    list.clear();
    return list;
}

std::vector<short> ZephorTracker::takeSectorList(short firstSector) {
    std::vector<short> list;
    if (!spareSectorLists.empty()) {
        list = std::move(spareSectorLists.back());
        spareSectorLists.pop_back();
        list.clear();
    }
    list.push_back(firstSector);
    return list;
}

void ZephorTracker::recycleCandidateLists(int i) {
    sparePointLists.push_back(std::move(trackPoints[i]));
    spareSectorLists.push_back(std::move(trackSectors[i]));
}

void ZephorTracker::recycleAllCandidateLists() {
    for (int i = 0; i < static_cast<int>(trackPoints.size()); ++i) recycleCandidateLists(i);
    trackPoints.clear();
    trackSectors.clear();
}
