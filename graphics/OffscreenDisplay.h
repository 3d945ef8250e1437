#pragma once

#include <Inventor/SbViewportRegion.h>

#include <memory>
#include <string>

#include "DisplayBackend.h"
#include "PFManager.h"
#include "SceneView.h"

class PictureWriter;
class SbVec3f;
class SoDirectionalLight;
class SoOffscreenRenderer;
class SoPerspectiveCamera;
class SoSeparator;

// The display of a batch machine: every redraw renders the scene without a screen
// and writes it to the output folder, as a PNG picture and, when asked, as an Open
// Inventor file. Files are named by event: "event_000042.png"; a redraw before the
// first event (the detector alone) writes "detector.png". Pictures are compressed
// while the next event is drawn: all are in their files after Finish.
class OffscreenDisplay : public DisplayBackend,
                         private GuiAccess,
                         private GuiInterface,
                         private GuiWidget,
                         public SceneView {
public:
    // Null and a reason when the display cannot work (no off-screen OpenGL, an
    // output folder that cannot be made, a size out of range).
    static OffscreenDisplay* create(const DisplayOptions& options, std::string* error);
    ~OffscreenDisplay() override;

    GuiAccess* Gui() override { return this; }
    void BeginEvent(long long eventNumber) override;
    void SkipEvent(long long eventNumber) override;
    bool EndEvent() override { return true; }
    void Finish() override;

    void showScene(SoNode* group) override;
    void redraw() override;

    // Waits until every picture drawn so far is in its file.
    void waitForFiles();
    // The file name, without folder and ending, that the next redraw writes.
    std::string fileStem() const;
    // Where a point of the scene lands in the picture (column from the left, row
    // from the top); false when it lies outside the view.
    bool pixelOf(const SbVec3f& point, int& column, int& row) const;

private:
    explicit OffscreenDisplay(const DisplayOptions& options);

    GuiInterface* openGui(int argc, char** argv, const std::string& title,
                          const std::string& layout) override;
    GuiWidget* findWidget(const std::string& name) override;
    void release() override {}
    void show() override {}

    void reportFailure(const std::string& message);
    void reportPictureFailures();

    DisplayOptions options;
    SbViewportRegion viewport;
    SoOffscreenRenderer* renderer;
    std::unique_ptr<PictureWriter> pictures;
    SoSeparator* root;  // camera, light, chamber material, detail, then the shown scene
    SoPerspectiveCamera* camera;
    SoDirectionalLight* headlight;
    SoNode* scene;
    long long eventNumber;
    bool eventBegun;
    bool skipping = false;  // the event in hand is passed over: nothing written
    long long failedWrites;
};
