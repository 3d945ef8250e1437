#pragma once

#include <deque>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFManager.h"
#include "PlotterFactory.h"

// Handles of the recording factory: a label such as "n3" or "n3.radius".
struct PlotterNode {
    std::string label;
};
struct PlotterField {
    std::string label;
};

// A float as the log writes it: nine significant digits name every float exactly.
std::string num(float value);

// Writes every call as one line ("setFloat n4.radius 5"); nodes are numbered in
// the order they are made.
class RecordingFactory : public PlotterFactory {
public:
    PlotterNode* newGroup() override;
    PlotterDrawStyle newDrawStyle() override;
    PlotterSphere newSphere() override;
    PlotterCylinder newCylinder() override;
    PlotterTranslation newTranslation() override;
    PlotterRotation newRotation() override;
    PlotterAxisRotation newAxisRotation() override;
    PlotterMaterial newMaterial() override;
    PlotterCoordinates newCoordinates() override;
    PlotterLineSet newLineSet() override;
    void setEnum(PlotterField* field, int code) override;
    void setFloat(PlotterField* field, float value) override;
    void setColor(PlotterField* field, float r, float g, float b) override;
    void setRotation(PlotterField* field, float x, float y, float z, float angle) override;
    void setVector(PlotterField* field, float x, float y, float z) override;
    void setPoints(PlotterField* field, int first, int count, const float* xyz) override;
    void setCount(PlotterField* field, int count) override;
    void addChild(PlotterNode* parent, PlotterNode* child) override;
    void keep(PlotterNode* node) override;
    void clearChildren(PlotterNode* group) override;
    void beginUpdate() override;
    void endUpdate() override;
    void showScene(PlotterNode* group) override;
    void redraw() override;

    // The lines whose operation (first word) is op, in order.
    std::vector<std::string> linesOf(const std::string& op) const;

    std::vector<std::string> log;

private:
    PlotterNode* node(const char* op);
    PlotterField* field(PlotterNode* node, const char* name);
    std::deque<PlotterNode> nodes;
    std::deque<PlotterField> fields;
};

// The host's GUI access as the plug-in sees it, writing each call to log; the
// switches make openGui or findWidget give nothing.
class RecordingGui : public GuiAccess, public GuiInterface, public GuiWidget {
public:
    GuiInterface* openGui(int argc, char** argv, const std::string& title,
                          const std::string& layout) override;
    GuiWidget* findWidget(const std::string& name) override;
    void release() override;
    void show() override;

    bool givesInterface = true;
    bool givesWidget = true;
    std::vector<std::string> log;
};

// The objects behind the global functions of the test program: the factory that
// "Coin_createPlotterFactory" hands out and what the optional functions saw.
struct GlobalDrawing {
    RecordingFactory factory;
    int factoryRequests = 0;
    bool factoryMakerGivesNone = false;

    struct PlotEventCall {
        std::vector<short>* sector;
        std::vector<short>* pad;
        std::vector<double>* r;
        std::vector<double>* energy;
        std::vector<double>* z0;
        std::vector<double>* slope;
        std::vector<short>* startSector;
        std::vector<double>* zEnd;
        std::size_t hits;  // entries of "Sector" during the call
    };
    std::vector<PlotEventCall> plotEventCalls;
    int plotDetectorCalls = 0;

    void clear();
};
GlobalDrawing& globalDrawing();

// An event with hit and track columns backed by its own vectors.
struct TestEvent {
    std::vector<short> sector, pad, startSector;
    std::vector<double> r, energy, z0, slope, zEnd;
    FlowEvent event;

    TestEvent() = default;
    TestEvent(const TestEvent&) = delete;  // the columns point into this object
    TestEvent& operator=(const TestEvent&) = delete;

    void addHit(short hitSector, short hitPad, double radius, double hitEnergy);
    void addTrack(double trackZ0, double trackSlope, short start, double end);
    void attachHitColumns();    // "Sector", "Pad", "r", "Energy"
    void attachTrackColumns();  // "z0", "slope", "StartSec", "zEnd"
    void* data() { return &event; }
};
