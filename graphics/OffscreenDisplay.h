#pragma once

#include <Inventor/SbViewportRegion.h>

#include <memory>
#include <string>
#include <vector>

#include "DisplayBackend.h"
#include "PFManager.h"
#include "SceneView.h"

class PictureWriter;
class SbVec3f;
class SoDirectionalLight;
class SoGroup;
class SoOffscreenRenderer;
class SoPerspectiveCamera;
class SoSeparator;
class SoText2;

// The display of a batch machine: every redraw renders the scene without a screen
// and writes it to the output folder, as a PNG picture and, when asked, as an Open
// Inventor file. Files are named by event: "event_000042.png"; a redraw before the
// first event (the detector alone) writes "detector.png". Scales in mm, the sectors'
// numbers and the event's number are drawn with the scene unless the options say not. Pictures are compressed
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
    // The box on the picture, in pixels from the top left, of each text that the guides around the
    // chamber draw (scale numbers and names, sector numbers), as the camera stands now: found by
    // drawing each alone (a text that draws nothing has left > right).
    struct TextBox {
        std::string text;
        float left, top, right, bottom;
    };
    std::vector<TextBox> guideTextBoxes();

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
    SoSeparator* root;  // camera, light, chamber material, detail, framed, then the corner label
    SoGroup* framed;    // what the camera takes in: the guides around the chamber, then the shown scene
    SoPerspectiveCamera* camera;
    SoDirectionalLight* headlight;
    SoNode* scene;
    SoText2* eventText;  // null without the event's number in the pictures
    long long eventNumber;
    bool eventBegun;
    bool skipping = false;  // the event in hand is passed over: nothing written
    long long failedWrites;
};
