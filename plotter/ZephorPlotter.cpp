/*
 * Draws the hits and tracks of an event in a 3D scene, with the detector's cylinders around them.
 * Init opens the GUI and looks up by name the plot functions and the scene factory. setDraw builds
 * the detector and the group that holds event drawings, so the built-in scene needs it before
 * draw. For each event, draw binds the columns when necessary, then hands them to an external plot
 * function if one was found, or else refills the event group itself. The column pointers persist
 * between events and are renewed after Reset, in a setup pass or for another event object.
 */
#include "ZephorPlotter.h"

#include <dlfcn.h>

#include <algorithm>
#include <iostream>
#include <type_traits>

#include "ChamberGeometry.h"
#include "EventColumn.h"
#include "PFManager.h"
#include "PlotterFactory.h"

namespace {

// The names from here to the factory maker must match those used elsewhere exactly, since they are
// looked up at run time and a mismatch gives a null result, not a build error.
const char* const kGuiArgsKey = "ONX_ARGS";
const char* const kTracksWidget = "Tracks";
const char* const kPlotEventName = "ZephorPlotter_PlotEvent";
const char* const kPlotDetectorName = "ZephorPlotter_PlotDetector";
const char* const kFactoryMakerName = "Coin_createPlotterFactory";

// Detector dimensions in mm; the drawing divides lengths by ten.
const double kDriftLength = chamber::kPadRowLengthMm;
const double kDriftRadius = chamber::kWallRadiusMm;
const double kCathodeDiameter = 2.0 * chamber::kCathodeRadiusMm;
const double kDrawingScale = 10.0;
// Sphere diameter in drawing units per unit of energy: an energy of 0.5 gives a diameter of 2,
// thus a radius of 1.
const float kInitialEnergyScale = 4.0f;

// Scene codes of the plotter factory.
const int kAxisX = 0;
const int kStyleLines = 1;
const int kPartsSides = 1;
const float kBeamAxisTurn = 1.5707964f;  // turns the cylinders' axis onto the beam axis

// Hit placement: 45 degrees per sector, pads centred on pad 30, 4 mm per pad.
const double kSectorsPerHalfTurn = chamber::kSectors / 2.0;
const double kPi = 3.141592653589793;
// The gap to kPi grows with the sector: at sector 7 of eight a track is turned about 0.001 radian
// less than a hit.
const double kTrackPi = 3.141;  // tracks are turned with this rounder value
// With 60 pads this is 30, so pad 30 lies at z = 0 and pad 0 at (0 - 30) x 4 / 10 = -12 drawing
// units.
const double kCentrePad = chamber::kPadsPerSector / 2.0;
const double kPadLength = chamber::kPadPitchMm;
const float kTrackLineWidth = 2.0f;
const int kPointsPerTrack = 2;

// Value is the type pointed to, not the pointer. The cast cannot check the symbol's real type, so
// the signature given here must agree with the exported function. An unknown name gives null.
template <class Value>
Value* lookUp(const char* name) {
    // The default scope searches the executable and every library loaded globally.
    return reinterpret_cast<Value*>(dlsym(RTLD_DEFAULT, name));
}

// The data of a column that was found, or null (with a line) when it cannot be read as the
// expected type: a wrongly typed pointer would be read as the wrong vector.
template <class Element>
std::vector<Element>* drawnData(const std::string& owner, const char* name,
                                const EventColumn<Element>& column) {
    if (column.problem == ColumnProblem::WrongType)
        std::cout << owner << ": \"" << name << "\" is " << pfTypeName(column.foundType()) << ", expected "
                  << pfTypeName(column.expected) << "; not drawn." << std::endl;
    else if (column.problem == ColumnProblem::NoData)
        std::cout << owner << ": \"" << name << "\" has no data; not drawn." << std::endl;
    return column.data;
}

// A hit column that is not found is null; the path lookup has said so.
template <class Element>
std::vector<Element>* hitColumn(FlowEvent& event, const std::string& owner, const char* name, pf_type type) {
    return drawnData(owner, name, readColumn<Element>(event, name, type, ColumnLookup::Path));
}

// A track column that is not found keeps its earlier binding.
template <class Element>
void bindTrackColumn(FlowEvent& event, const std::string& owner, const char* name, pf_type type,
                     std::vector<Element>*& binding) {
    const EventColumn<Element> column = readColumn<Element>(event, name, type, ColumnLookup::Path);
    // A column of the wrong type or without data does replace the binding, with null, and so turns
    // track drawing off.
    if (column.problem != ColumnProblem::Missing) binding = drawnData(owner, name, column);
}

float single(double value) { return static_cast<float>(value); }

}  // namespace

// rebindPending starts true so that the first event binds its columns. The function pointers and
// the factory stay null, and the energy scale 0, until Init has got through to its end.
ZephorPlotter::ZephorPlotter(const std::string& name)
    : PFBase(nullptr, "NoName"),
      hitSector(nullptr),
      hitPad(nullptr),
      hitRadius(nullptr),
      hitEnergy(nullptr),
      trackZ0(nullptr),
      trackSlope(nullptr),
      trackStartSector(nullptr),
      trackZEnd(nullptr),
      rebindPending(true),
      boundEvent(nullptr),
      plotEventFn(nullptr),
      plotDetectorFn(nullptr),
      sceneFactory(nullptr),
      eventRoot(nullptr),
      energyScale(0.0f) {
    SetName(name);
    SetDescription("Plot tracks from ZEPHOR event");
    AddInput("drawDet", &ZephorPlotter::setDraw, PF_INT, "Plot detector volume by default");
    AddInput("fevent", &ZephorPlotter::draw, PF_EVENT, "ZEPHOR FlowEvent to plot");
}

ZephorPlotter::~ZephorPlotter() { std::cout << GetName() << " deleted" << std::endl; }

// Each early return leaves the plot functions and the factory null. Events are then still accepted
// and bound, but nothing is drawn.
void ZephorPlotter::Init() {
    PFManager* manager = GetManager();
    GuiAccess* gui = manager == nullptr ? nullptr : manager->GetGui();
    if (gui == nullptr) return;

    std::vector<char*> args = PFManager::GetArgs(kGuiArgsKey);
    // Counted before the terminating null is appended, so that argc covers the real arguments
    // only.
    const int argc = static_cast<int>(args.size());
    args.push_back(nullptr);  // argv[argc] is null by convention, as GUI toolkits expect
    GuiInterface* interface = gui->openGui(argc, args.data(), std::string(), std::string());
    if (interface == nullptr) return;

    GuiWidget* widget = interface->findWidget(kTracksWidget);
    // Released before the widget is tested, so that both outcomes give the interface back.
    interface->release();
    if (widget == nullptr) return;

    widget->show();
    // lookUp adds the pointer itself, hence the pointer is stripped from the function type here
    // and in the lookups below.
    plotEventFn = lookUp<std::remove_pointer_t<PlotEventFunction>>(kPlotEventName);
    if (plotEventFn != nullptr)
        std::cout << "plotevent found: " << 1 << std::endl;
    else
        std::cout << "plotevent not found" << std::endl;
    plotDetectorFn = lookUp<std::remove_pointer_t<PlotDetectorFunction>>(kPlotDetectorName);
    if (plotDetectorFn != nullptr)
        std::cout << "plotDetector found: " << 1 << std::endl;
    else
        std::cout << "plotDetector not found" << std::endl;

    geometry["DriftLength"] = kDriftLength;
    geometry["DriftRadius"] = kDriftRadius;
    geometry["CathodeDiameter"] = kCathodeDiameter;
    energyScale = kInitialEnergyScale;
    auto makeFactory = lookUp<std::remove_pointer_t<CreatePlotterFactoryFunction>>(kFactoryMakerName);
    // Fetched even if an external event function was found: setDraw prefers the factory, whereas
    // draw prefers the external function.
    sceneFactory = makeFactory == nullptr ? nullptr : makeFactory();
}

// Makes the next draw bind again even if it receives the same event object.
void ZephorPlotter::Reset() { rebindPending = true; }

// The number is not read: the call itself draws the detector. The external detector function is
// used only when there is no scene factory.
void ZephorPlotter::setDraw(int*) {
    if (sceneFactory == nullptr) {
        if (plotDetectorFn != nullptr) plotDetectorFn();
        return;
    }
    PlotterFactory& f = *sceneFactory;
    PlotterNode* detector = f.newGroup();
    f.keep(detector);
    eventRoot = f.newGroup();
    // Kept because eventRoot is used again by every later draw, which empties and refills it.
    f.keep(eventRoot);
    f.addChild(detector, eventRoot);  // before the turn, so that it turns the cylinders only

    PlotterAxisRotation turn = f.newAxisRotation();
    f.setEnum(turn.axis, kAxisX);
    // A quarter turn about x carries the y axis onto z, the direction along which hits and tracks
    // are placed.
    f.setFloat(turn.angle, kBeamAxisTurn);
    f.addChild(detector, turn.node);

    const double driftLength = geometry["DriftLength"];
    PlotterCylinder driftVolume = f.newCylinder();
    f.setFloat(driftVolume.radius, single(geometry["DriftRadius"] / kDrawingScale));
    f.setFloat(driftVolume.height, single(driftLength / kDrawingScale));
    f.addChild(detector, driftVolume.node);

    // A style affects the nodes added after it, so the cathode is drawn as lines while the drift
    // volume above keeps the default style. Moving this node up would change both.
    PlotterDrawStyle lines = f.newDrawStyle();
    f.setEnum(lines.style, kStyleLines);
    f.addChild(detector, lines.node);

    PlotterCylinder cathode = f.newCylinder();
    // Halves the diameter and scales it in one division: 20 mm becomes a radius of 1.
    f.setFloat(cathode.radius, single(geometry["CathodeDiameter"] / (2.0 * kDrawingScale)));
    f.setFloat(cathode.height, single(driftLength / kDrawingScale));
    f.setEnum(cathode.parts, kPartsSides);
    f.addChild(detector, cathode.node);

    f.showScene(detector);
    f.redraw();
}

void ZephorPlotter::bindColumns(FlowEvent& event) {
    const std::string& owner = GetName();
    hitSector = hitColumn<short>(event, owner, "Sector", PF_VSHORT);
    hitPad = hitColumn<short>(event, owner, "Pad", PF_VSHORT);
    hitRadius = hitColumn<double>(event, owner, "r", PF_VDOUBLE);
    hitEnergy = hitColumn<double>(event, owner, "Energy", PF_VDOUBLE);
    bindTrackColumn(event, owner, "z0", PF_VDOUBLE, trackZ0);
    bindTrackColumn(event, owner, "slope", PF_VDOUBLE, trackSlope);
    bindTrackColumn(event, owner, "StartSec", PF_VSHORT, trackStartSector);
    bindTrackColumn(event, owner, "zEnd", PF_VDOUBLE, trackZEnd);
    // Checked while binding, so that the line appears once per binding and not for each event
    // drawn.
    if (trackZ0 != nullptr && (trackSlope == nullptr || trackStartSector == nullptr || trackZEnd == nullptr))
        std::cout << owner << ": \"z0\" without \"slope\", \"StartSec\" or \"zEnd\"; tracks not drawn."
                  << std::endl;
    boundEvent = &event;
    rebindPending = false;
}

// The cast relies on the input being declared PF_EVENT; the pointer carries no type of its own.
void ZephorPlotter::draw(void* data) {
    if (data == nullptr) return;
    FlowEvent& event = *static_cast<FlowEvent*>(data);
    // A different event object has columns of its own: reading it through the
    // pointers of the old one would draw the wrong event, or freed memory.
    if (rebindPending || event.setupPass || &event != boundEvent) bindColumns(event);
    // A setup pass binds the columns and stops there.
    if (event.setupPass) return;

    // The external function gets the pointers as bound, before any length check, and null stands
    // for a hit column that could not be read.
    if (plotEventFn != nullptr) {
        plotEventFn(hitSector, hitPad, hitRadius, hitEnergy, trackZ0, trackSlope, trackStartSector,
                    trackZEnd);
        return;
    }
    const std::size_t hits = hitCount();
    // This holds for an event that has tracks but no hits, too.
    if (hits == 0) return;  // the previous drawing stays
    if (sceneFactory == nullptr || eventRoot == nullptr) return;

    sceneFactory->beginUpdate();
    // Empties the event group alone, so the detector drawn by setDraw stays.
    sceneFactory->clearChildren(eventRoot);
    drawHits(hits);
    drawTracks(trackCount());
    sceneFactory->endUpdate();
    sceneFactory->redraw();
}

// Hit columns of different lengths are drawn as far as all of them reach.
std::size_t ZephorPlotter::hitCount() {
    if (hitSector == nullptr || hitPad == nullptr || hitRadius == nullptr || hitEnergy == nullptr) return 0;
    const std::size_t sectors = hitSector->size();
    // For example, lengths 5, 5, 4 and 5 give 4 hits, so no index in drawHits runs past a column.
    const std::size_t count = std::min({sectors, hitPad->size(), hitRadius->size(), hitEnergy->size()});
    if (count != sectors)
        std::cout << GetName() << ": hit columns differ in length (Sector " << sectors << ", Pad "
                  << hitPad->size() << ", r " << hitRadius->size() << ", Energy " << hitEnergy->size()
                  << "); drawing " << count << " hits." << std::endl;
    return count;
}

// Likewise for tracks; "z0" without the other three columns draws no track.
std::size_t ZephorPlotter::trackCount() {
    if (trackZ0 == nullptr || trackSlope == nullptr || trackStartSector == nullptr || trackZEnd == nullptr)
        return 0;
    const std::size_t tracks = trackZ0->size();
    const std::size_t count =
        std::min({tracks, trackSlope->size(), trackStartSector->size(), trackZEnd->size()});
    if (count != tracks)
        std::cout << GetName() << ": track columns differ in length (z0 " << tracks << ", slope "
                  << trackSlope->size() << ", StartSec " << trackStartSector->size() << ", zEnd "
                  << trackZEnd->size() << "); drawing " << count << " tracks." << std::endl;
    return count;
}

void ZephorPlotter::drawHits(std::size_t count) {
    PlotterFactory& f = *sceneFactory;
    for (std::size_t i = 0; i < count; ++i) {
        PlotterNode* hit = f.newGroup();

        PlotterRotation turn = f.newRotation();
        // Angle about the beam axis: with eight sectors, sector 2 gives 2 / 4 x pi, a quarter
        // turn.
        f.setRotation(turn.rotation, 0.0f, 0.0f, 1.0f, single((*hitSector)[i] / kSectorsPerHalfTurn * kPi));
        f.addChild(hit, turn.node);

        PlotterTranslation place = f.newTranslation();
        // The turn was added first, so this shift happens in the turned frame and y points
        // outwards through the sector. A hit at r = 50 mm on pad 45 goes to y = 5 and z = (45 -
        // 30) x 4 / 10 = 6.
        f.setVector(place.translation, 0.0f, single((*hitRadius)[i] / kDrawingScale),
                    single(((*hitPad)[i] - kCentrePad) * kPadLength / kDrawingScale));
        PlotterMaterial yellow = f.newMaterial();
        f.setColor(yellow.color, 1.0f, 1.0f, 0.0f);
        f.addChild(hit, place.node);
        f.addChild(hit, yellow.node);

        PlotterSphere sphere = f.newSphere();
        f.setFloat(sphere.radius, single((*hitEnergy)[i] * energyScale / 2.0));
        f.addChild(hit, sphere.node);
        f.addChild(eventRoot, hit);
    }
}

void ZephorPlotter::drawTracks(std::size_t count) {
    PlotterFactory& f = *sceneFactory;
    for (std::size_t j = 0; j < count; ++j) {
        PlotterNode* track = f.newGroup();

        PlotterRotation turn = f.newRotation();
        PlotterMaterial red = f.newMaterial();
        f.setColor(red.color, 1.0f, 0.0f, 0.0f);
        f.setColor(red.secondColor, 1.0f, 0.0f, 0.0f);
        f.setRotation(turn.rotation, 0.0f, 0.0f, 1.0f,
                      single((*trackStartSector)[j] / kSectorsPerHalfTurn * kTrackPi));
        f.addChild(track, turn.node);

        // From the vertex on the beam axis to the outer end, r = slope x (z - z0).
        const double z0 = (*trackZ0)[j];
        const double zEnd = (*trackZEnd)[j];
        // Two points as x, y, z in the turned frame. With slope 0.5, z0 = -20 and zEnd = 80 they
        // are (0, 0, -2) and (0, 5, 8), since 0.5 x 100 / 10 = 5.
        const float ends[3 * kPointsPerTrack] = {0.0f,
                                                 0.0f,
                                                 single(z0 / kDrawingScale),
                                                 0.0f,
                                                 single((*trackSlope)[j] * (zEnd - z0) / kDrawingScale),
                                                 single(zEnd / kDrawingScale)};
        PlotterCoordinates points = f.newCoordinates();
        f.setPoints(points.points, 0, kPointsPerTrack, ends);

        PlotterDrawStyle width = f.newDrawStyle();
        f.setFloat(width.lineWidth, kTrackLineWidth);
        PlotterLineSet line = f.newLineSet();
        // Must equal the number of points set above, so that both form a single line.
        f.setCount(line.vertexCounts, kPointsPerTrack);

        f.addChild(track, points.node);
        f.addChild(track, width.node);
        f.addChild(track, red.node);
        // Added last, because the turn, points, width and colour apply to what follows them in the
        // group.
        f.addChild(track, line.node);
        f.addChild(eventRoot, track);
    }
}
