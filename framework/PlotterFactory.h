#pragma once

// Builds the nodes of a 3-D scene and shows it. The display plug-in finds a factory
// at run time through the global function "Coin_createPlotterFactory", so that it
// links no graphics library itself.
//
// Nodes and fields are opaque handles owned by the scene: a node belongs to the
// groups it was added to (and lives on after its use when passed to keep), a field
// to its node. Each new... operation gives the node together with its fields.

struct PlotterNode;
struct PlotterField;

struct PlotterDrawStyle {
    PlotterNode* node;
    PlotterField* style;      // code: 0 filled, 1 lines, 2 points, 3 invisible
    PlotterField* lineWidth;  // float
};

struct PlotterSphere {
    PlotterNode* node;
    PlotterField* radius;  // float
};

struct PlotterCylinder {
    PlotterNode* node;
    PlotterField* radius;  // float
    PlotterField* height;  // float
    PlotterField* parts;   // code, bits: 1 sides, 2 top, 4 bottom
};

struct PlotterTranslation {
    PlotterNode* node;
    PlotterField* translation;  // vector
};

struct PlotterRotation {
    PlotterNode* node;
    PlotterField* rotation;  // axis and angle
};

struct PlotterAxisRotation {
    PlotterNode* node;
    PlotterField* axis;   // code: 0 x, 1 y, 2 z
    PlotterField* angle;  // float, radians
};

struct PlotterMaterial {
    PlotterNode* node;
    PlotterField* color;        // colour of lit surfaces
    PlotterField* secondColor;  // colour given off whatever the light
};

struct PlotterCoordinates {
    PlotterNode* node;
    PlotterField* points;  // list of 3-D points
};

struct PlotterLineSet {
    PlotterNode* node;
    PlotterField* vertexCounts;  // points per line
};

class PlotterFactory {
public:
    // Node makers.
    virtual PlotterNode* newGroup() = 0;  // its children do not affect what follows it
    virtual PlotterDrawStyle newDrawStyle() = 0;
    virtual PlotterSphere newSphere() = 0;
    virtual PlotterCylinder newCylinder() = 0;
    virtual PlotterTranslation newTranslation() = 0;
    virtual PlotterRotation newRotation() = 0;
    virtual PlotterAxisRotation newAxisRotation() = 0;
    virtual PlotterMaterial newMaterial() = 0;
    virtual PlotterCoordinates newCoordinates() = 0;
    virtual PlotterLineSet newLineSet() = 0;

    // Field setters.
    virtual void setEnum(PlotterField* field, int code) = 0;
    virtual void setFloat(PlotterField* field, float value) = 0;
    virtual void setColor(PlotterField* field, float r, float g, float b) = 0;
    virtual void setRotation(PlotterField* field, float axisX, float axisY, float axisZ, float angle) = 0;
    virtual void setVector(PlotterField* field, float x, float y, float z) = 0;
    // Sets count points from index first on; xyz holds 3 x count values.
    virtual void setPoints(PlotterField* field, int first, int count, const float* xyz) = 0;
    virtual void setCount(PlotterField* field, int count) = 0;  // the list becomes this one value

    // Scene structure and display.
    virtual void addChild(PlotterNode* parent, PlotterNode* child) = 0;  // drawn in the order added
    virtual void keep(PlotterNode* node) = 0;                            // outlives its use
    virtual void clearChildren(PlotterNode* group) = 0;
    virtual void beginUpdate() = 0;  // brackets the changes of one event
    virtual void endUpdate() = 0;
    virtual void showScene(PlotterNode* group) = 0;
    virtual void redraw() = 0;

protected:
    ~PlotterFactory() = default;  // owned by whoever made it, never deleted by its users
};

// Provided by the graphics library with C linkage; the display looks it up by name
// and never links against it. The factory lives as long as that library.
extern "C" PlotterFactory* Coin_createPlotterFactory();
typedef PlotterFactory* (*CreatePlotterFactoryFunction)();
