#pragma once

#include <map>
#include <string>
#include <vector>

#include "FlowEvent.h"
#include "PFBase.h"

class PlotterFactory;
struct PlotterNode;

// Optional drawing functions that any loaded library may provide; when present they
// replace the plug-in's own drawing.
typedef int (*PlotEventFunction)(std::vector<short>* sector, std::vector<short>* pad, std::vector<double>* r,
                                 std::vector<double>* energy, std::vector<double>* z0,
                                 std::vector<double>* slope, std::vector<short>* startSector,
                                 std::vector<double>* zEnd);
typedef void (*PlotDetectorFunction)();

// Draws the detector volume and, for every event, each hit as a sphere and each
// track as a line, through a plotter factory found at run time.
class ZephorPlotter : public PFBase {
public:
    explicit ZephorPlotter(const std::string& name);
    ~ZephorPlotter() override;

    void Init() override;
    void Reset() override;

    void setDraw(int* value);  // draws the detector whatever the value
    void draw(void* event);

private:
    void bindColumns(FlowEvent& event);
    void drawHits(std::size_t count);
    void drawTracks(std::size_t count);
    std::size_t hitCount();
    std::size_t trackCount();

    std::vector<short>* hitSector;
    std::vector<short>* hitPad;
    std::vector<double>* hitRadius;
    std::vector<double>* hitEnergy;
    std::vector<double>* trackZ0;
    std::vector<double>* trackSlope;
    std::vector<short>* trackStartSector;
    std::vector<double>* trackZEnd;
    bool rebindPending;
    const FlowEvent* boundEvent;  // the event object the pointers were bound on

    PlotEventFunction plotEventFn;
    PlotDetectorFunction plotDetectorFn;
    PlotterFactory* sceneFactory;  // belongs to the graphics library
    PlotterNode* eventRoot;
    std::map<std::string, double> geometry;
    float energyScale;
};
