/*
 * Turns drawing and GUI calls into lines of text, so that a test can compare what a plug-in did as
 * plain strings. The node makers hand out labelled handles, and the setters write those labels
 * back into the log, which ties a later line to the node it changes. One process-wide object holds
 * the factory and the counters, and a test has to clear it before it starts. The event helpers at
 * the end fill the columns that are sent to the plug-in.
 */
#include "RecordingPlotter.h"

#include <cstdio>

std::string num(float value) {
    // The longest results, such as "-1.17549435e-38", take 15 characters and the terminator, so 32
    // are enough. The float 0.1 comes out as "0.100000001" and 5 as "5".
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    return text;
}

PlotterNode* RecordingFactory::node(const char* op) {
    // The label uses the size before the push, so the first node is "n0". Callers keep the
    // returned pointer, which stays valid because a deque does not move its elements when it grows
    // at the end; a vector would.
    nodes.push_back(PlotterNode{"n" + std::to_string(nodes.size())});
    log.push_back(std::string(op) + " " + nodes.back().label);
    return &nodes.back();
}

PlotterField* RecordingFactory::field(PlotterNode* owner, const char* name) {
    // Making a field writes no log line; it shows up only once a setter uses it. The owner's label
    // is built in, so a field "radius" of node "n3" becomes "n3.radius".
    fields.push_back(PlotterField{owner->label + "." + name});
    return &fields.back();
}

PlotterNode* RecordingFactory::newGroup() { return node("newGroup"); }

PlotterDrawStyle RecordingFactory::newDrawStyle() {
    PlotterNode* n = node("newDrawStyle");
    // The handles are filled by position, so the order here has to follow the members of the
    // returned struct. The field names matter only for the log.
    return {n, field(n, "style"), field(n, "lineWidth")};
}

PlotterSphere RecordingFactory::newSphere() {
    PlotterNode* n = node("newSphere");
    return {n, field(n, "radius")};
}

PlotterCylinder RecordingFactory::newCylinder() {
    PlotterNode* n = node("newCylinder");
    return {n, field(n, "radius"), field(n, "height"), field(n, "parts")};
}

PlotterTranslation RecordingFactory::newTranslation() {
    PlotterNode* n = node("newTranslation");
    return {n, field(n, "translation")};
}

PlotterRotation RecordingFactory::newRotation() {
    PlotterNode* n = node("newRotation");
    return {n, field(n, "rotation")};
}

PlotterAxisRotation RecordingFactory::newAxisRotation() {
    PlotterNode* n = node("newAxisRotation");
    return {n, field(n, "axis"), field(n, "angle")};
}

PlotterMaterial RecordingFactory::newMaterial() {
    PlotterNode* n = node("newMaterial");
    return {n, field(n, "color"), field(n, "secondColor")};
}

PlotterCoordinates RecordingFactory::newCoordinates() {
    PlotterNode* n = node("newCoordinates");
    return {n, field(n, "points")};
}

PlotterLineSet RecordingFactory::newLineSet() {
    PlotterNode* n = node("newLineSet");
    return {n, field(n, "vertexCounts")};
}

void RecordingFactory::setEnum(PlotterField* f, int code) {
    log.push_back("setEnum " + f->label + " " + std::to_string(code));
}

void RecordingFactory::setFloat(PlotterField* f, float value) {
    log.push_back("setFloat " + f->label + " " + num(value));
}

void RecordingFactory::setColor(PlotterField* f, float r, float g, float b) {
    log.push_back("setColor " + f->label + " " + num(r) + " " + num(g) + " " + num(b));
}

void RecordingFactory::setRotation(PlotterField* f, float x, float y, float z, float angle) {
    log.push_back("setRotation " + f->label + " " + num(x) + " " + num(y) + " " + num(z) + " " + num(angle));
}

void RecordingFactory::setVector(PlotterField* f, float x, float y, float z) {
    log.push_back("setVector " + f->label + " " + num(x) + " " + num(y) + " " + num(z));
}

void RecordingFactory::setPoints(PlotterField* f, int first, int count, const float* xyz) {
    // The start index is only recorded and does not shift the reading, which begins at xyz[0].
    // With first 2, count 1 and the values 1, 2, 3 the line ends in "2 1: 1 2 3".
    std::string line =
        "setPoints " + f->label + " " + std::to_string(first) + " " + std::to_string(count) + ":";
    // Each point takes three floats, so xyz must hold at least 3 * count of them. With a count of
    // 0 nothing is read, and the line ends at the colon.
    for (int i = 0; i < 3 * count; ++i) line += " " + num(xyz[i]);
    log.push_back(line);
}

void RecordingFactory::setCount(PlotterField* f, int count) {
    log.push_back("setCount " + f->label + " " + std::to_string(count));
}

void RecordingFactory::addChild(PlotterNode* parent, PlotterNode* child) {
    log.push_back("addChild " + parent->label + " " + child->label);
}

void RecordingFactory::keep(PlotterNode* n) { log.push_back("keep " + n->label); }
void RecordingFactory::clearChildren(PlotterNode* group) { log.push_back("clearChildren " + group->label); }
void RecordingFactory::beginUpdate() { log.push_back("beginUpdate"); }
void RecordingFactory::endUpdate() { log.push_back("endUpdate"); }
void RecordingFactory::showScene(PlotterNode* group) { log.push_back("showScene " + group->label); }
void RecordingFactory::redraw() { log.push_back("redraw"); }

// An operation matches only as a whole word: it must be followed by a space or be the entire line.
// So "redraw" finds the line without arguments, while "new" does not find "newGroup n0".
std::vector<std::string> RecordingFactory::linesOf(const std::string& op) const {
    std::vector<std::string> lines;
    for (const std::string& line : log)
        if (line.compare(0, op.size() + 1, op + " ") == 0 || line == op) lines.push_back(line);
    return lines;
}

GuiInterface* RecordingGui::openGui(int argc, char** argv, const std::string& title,
                                    const std::string& layout) {
    std::string line = "openGui " + std::to_string(argc);
    for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
    // This reads one element past the arguments, so the caller's array needs argc + 1 entries. The
    // log then shows whether the list ends in a null pointer, as it does for main.
    line += argv[argc] == nullptr ? " (end)" : " (no end)";
    line += " '" + title + "' '" + layout + "'";
    log.push_back(line);
    // The line is already in the log at this point, so a refused call leaves the same trace as a
    // successful one. The object plays all three GUI roles and therefore returns itself.
    return givesInterface ? this : nullptr;
}

GuiWidget* RecordingGui::findWidget(const std::string& name) {
    log.push_back("findWidget " + name);
    return givesWidget ? this : nullptr;
}

void RecordingGui::release() { log.push_back("release"); }
void RecordingGui::show() { log.push_back("show"); }

// The factory's nodes and fields are kept, so handles from before stay valid and the numbering
// goes on. A test that runs after another one in the same process may therefore not start at "n0".
void GlobalDrawing::clear() {
    factory.log.clear();
    factoryRequests = 0;
    factoryMakerGivesNone = false;
    plotEventCalls.clear();
    plotDetectorCalls = 0;
}

GlobalDrawing& globalDrawing() {
    // Built on the first call and shared from then on, so the global functions and the tests see
    // the same record.
    static GlobalDrawing drawing;
    return drawing;
}

// Adds one entry to each of the four hit columns, so they stay equally long and one index means
// the same hit in all of them.
void TestEvent::addHit(short hitSector, short hitPad, double radius, double hitEnergy) {
    sector.push_back(hitSector);
    pad.push_back(hitPad);
    r.push_back(radius);
    energy.push_back(hitEnergy);
}

void TestEvent::addTrack(double trackZ0, double trackSlope, short start, double end) {
    z0.push_back(trackZ0);
    slope.push_back(trackSlope);
    startSector.push_back(start);
    zEnd.push_back(end);
}

void TestEvent::attachHitColumns() {
    // The event gets the address of the vector, so hits added or removed later show up without
    // attaching again. The type code must fit the element type, because readers cast the untyped
    // pointer back according to it.
    event["Sector"] = FlowProperty(PF_VSHORT, FlowBinning(), &sector);
    event["Pad"] = FlowProperty(PF_VSHORT, FlowBinning(), &pad);
    event["r"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &r);
    event["Energy"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &energy);
}

void TestEvent::attachTrackColumns() {
    event["z0"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &z0);
    event["slope"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &slope);
    // The key is shorter than the member's name, and this is the only short column among the track
    // columns.
    event["StartSec"] = FlowProperty(PF_VSHORT, FlowBinning(), &startSector);
    event["zEnd"] = FlowProperty(PF_VDOUBLE, FlowBinning(), &zEnd);
}
