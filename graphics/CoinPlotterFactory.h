#pragma once

#include <vector>

#include "PlotterFactory.h"

class SoNode;
class SceneView;

// The plotter factory over Coin 3-D: each operation makes or changes the matching
// Coin node or field; the scene reaches the screen through the current SceneView.
// One factory serves the whole process and lives as long as this library.
class CoinPlotterFactory : public PlotterFactory {
public:
    // The process's factory, with Coin initialised.
    static CoinPlotterFactory& instance();

    // The display that shows the scene from now on (null: none; the scene is kept).
    void setView(SceneView* view);
    SceneView* view() const { return currentView; }
    SoNode* shownScene() const { return shown; }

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
    void setRotation(PlotterField* field, float axisX, float axisY, float axisZ, float angle) override;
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

private:
    CoinPlotterFactory() = default;
    ~CoinPlotterFactory();

    SceneView* currentView = nullptr;
    SoNode* shown = nullptr;         // referenced while shown
    std::vector<SoNode*> keptNodes;  // referenced until the library goes
    int updateDepth = 0;
};
