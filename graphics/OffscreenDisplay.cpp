/*
 * Draws the factory's scene into memory and writes it as a PNG, an Inventor file or both at each
 * redraw. The constructor builds a fixed root (camera, light, material, guides, optional event
 * label) and registers with the factory, which then calls showScene to swap the scene under the
 * framed group and redraw to write files. BeginEvent and SkipEvent set the number and whether
 * redraws count. Pictures are handed to a writer with its own thread, so their failures are
 * collected later, at a redraw or in waitForFiles.
 */
#include "OffscreenDisplay.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoOffscreenRenderer.h>
#include <Inventor/SoOutput.h>
#include <Inventor/SoPath.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoSearchAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoComplexity.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoGroup.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoText2.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "CoinPlotterFactory.h"
#include "EglOffscreen.h"
#include "PendingFile.h"
#include "PictureGuides.h"
#include "PictureWriter.h"
#include "SceneLook.h"

namespace {

const char* const kTracksWidget = "Tracks";
const int kLargestSide = 16384;  // beyond what an OpenGL renderer offers in one piece
const char* const kDetectorStem = "detector";
const int kBytesPerPixel = 4;  // as the renderer reads back: red, green, blue, alpha

}  // namespace

// The checks run from cheap to costly, and the display is built only if the reason is still empty
// at the end. A size of 0x600 fails before a folder is made or OpenGL is opened.
OffscreenDisplay* OffscreenDisplay::create(const DisplayOptions& options, std::string* error) {
    std::string reason;
    if (options.width < 1 || options.height < 1 || options.width > kLargestSide ||
        options.height > kLargestSide) {
        reason = "picture size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                 " is not between 1 and " + std::to_string(kLargestSide) + " on each side";
    } else {
        std::error_code failure;
        // An existing folder is no error here, so the error code and the directory test decide,
        // not the return value.
        std::filesystem::create_directories(options.outputFolder, failure);
        if (failure || !std::filesystem::is_directory(options.outputFolder))
            reason = "cannot make the output folder \"" + options.outputFolder + "\"" +
                     (failure ? ": " + failure.message() : std::string());
        else if (!installEglOffscreen(&reason))
            reason = "no off-screen OpenGL: " + reason;
    }
    if (!reason.empty()) {
        if (error != nullptr) *error = reason;
        return nullptr;
    }
    return new OffscreenDisplay(options);
}

OffscreenDisplay::OffscreenDisplay(const DisplayOptions& options)
    : options(options),
      viewport(options.width, options.height),
      renderer(nullptr),
      root(nullptr),
      framed(nullptr),
      camera(nullptr),
      headlight(nullptr),
      scene(nullptr),
      eventText(nullptr),
      eventNumber(0),
      eventBegun(false),
      failedWrites(0) {
    // A null writer is how the rest of the class knows that no pictures are wanted.
    if (options.writePictures) pictures = std::make_unique<PictureWriter>();
    CoinPlotterFactory& factory = CoinPlotterFactory::instance();  // Coin is ready from here on
    renderer = new SoOffscreenRenderer(viewport);
    // Read back as RGBA, the renderer's own layout: a third less time in the read than RGB, which
    // is converted pixel by pixel; the picture writer leaves the alpha out on its own thread.
    renderer->setComponents(SoOffscreenRenderer::RGB_TRANSPARENCY);
    // Opaque hits first, then the see-through chamber blended over them.
    renderer->getGLRenderAction()->setTransparencyType(SoGLRenderAction::SORTED_OBJECT_BLEND);
    root = new SoSeparator;
    // Without this reference, the first action applied to the root would drop its count back to
    // zero and delete it.
    root->ref();
    camera = new SoPerspectiveCamera;
    headlight = new SoDirectionalLight;
    // Coin walks children in order, so the camera and light must stand before everything they are
    // to show.
    root->addChild(camera);
    root->addChild(headlight);
    root->addChild(newChamberMaterial());
    root->addChild(newDetailByScreenSize());
    framed = new SoGroup;  // not a separator: the chamber's material reaches the scene
    if (options.drawAxes) framed->addChild(picture_guides::newAxes(options.viewFrom));
    if (options.drawSectorNumbers)
        framed->addChild(picture_guides::newSectorNumbers(options.viewFrom, !options.drawAxes));
    // The camera is aimed at framed alone; the corner label is added beside it, outside, so it
    // does not affect the view.
    root->addChild(framed);
    // eventText stays null when no number is wanted, which redraw checks.
    if (options.drawEventNumber)
        root->addChild(picture_guides::newCornerLabel(options.width, options.height, eventText));
    // Must come last: if the factory already has a scene, it calls showScene before returning, and
    // that uses the camera, the light and framed.
    factory.setView(this);
}

OffscreenDisplay::~OffscreenDisplay() {
    CoinPlotterFactory& factory = CoinPlotterFactory::instance();
    // Another display may have registered since; its registration is left alone.
    if (factory.view() == this) factory.setView(nullptr);
    pictures.reset();  // the pictures still pending are written
    // Frees the fixed nodes; the shown scene itself survives through the factory's own reference.
    root->unref();
    delete renderer;
}

// The display plays both GUI and widget, so the pointers handed out here and by findWidget are the
// display itself and must not be deleted.
GuiInterface* OffscreenDisplay::openGui(int, char**, const std::string&, const std::string&) { return this; }

GuiWidget* OffscreenDisplay::findWidget(const std::string& name) {
    return name == kTracksWidget ? this : nullptr;
}

void OffscreenDisplay::BeginEvent(long long number) {
    eventNumber = number;
    // Never goes back to false, so the detector's name is used only for redraws before the first
    // event, skipped or not.
    eventBegun = true;
    skipping = false;
}

void OffscreenDisplay::SkipEvent(long long number) {
    eventNumber = number;
    eventBegun = true;
    // Holds until the next BeginEvent; scenes shown meanwhile are still taken over, but redraw
    // writes nothing.
    skipping = true;
}

void OffscreenDisplay::waitForFiles() {
    if (!pictures) return;
    // Waits for the pending pictures first, so that failures among the last of them are reported
    // too.
    pictures->flush();
    reportPictureFailures();
}

void OffscreenDisplay::Finish() {
    waitForFiles();
    // A single failure was already told in full by reportFailure, so the total is worth printing
    // only from two up.
    if (failedWrites > 1)
        std::cerr << "zephor display: " << failedWrites << " files could not be written" << std::endl;
}

std::string OffscreenDisplay::fileStem() const {
    if (!eventBegun) return kDetectorStem;
    char stem[40];
    // Event 42 gives event_000042. Six digits are a minimum, and even the longest 64-bit number
    // fits in the 40 characters.
    std::snprintf(stem, sizeof stem, "event_%06lld", eventNumber);  // sorts by number up to a million
    return stem;
}

void OffscreenDisplay::showScene(SoNode* group) {
    // The factory may already have released the old scene; the reference held by framed keeps it
    // alive until this removal.
    if (scene != nullptr) framed->removeChild(scene);
    scene = group;
    framed->addChild(scene);
    // Aimed after the new scene is in place, so that the framing takes it into account.
    aimCamera(*camera, framed, viewport, options.viewFrom);
    SbVec3f lookingAlong;
    // An Inventor camera looks along its own negative z axis. Turning that vector by the
    // orientation gives the viewing direction, so the light shines from the viewer; an unturned
    // camera gives (0, 0, -1).
    camera->orientation.getValue().multVec(SbVec3f(0.0f, 0.0f, -1.0f), lookingAlong);
    headlight->direction.setValue(lookingAlong);
}

void OffscreenDisplay::redraw() {
    if (scene == nullptr || skipping) return;
    const std::string stem = (std::filesystem::path(options.outputFolder) / fileStem()).string();
    // The chamber's picture before the first event has no number.
    if (eventText != nullptr)
        eventText->string = eventBegun ? picture_guides::eventLabel(eventNumber).c_str() : "";
    if (pictures) {
        if (renderer->render(root))
            pictures->write(stem + ".png", renderer->getBuffer(), options.width, options.height,
                            kBytesPerPixel);
        else
            reportFailure("could not render " + stem + ".png");
        // May bring up pictures from earlier events, as the writer works behind the run.
        reportPictureFailures();
    }
    if (options.writeInventor) {
        // Under a temporary name until the scene is whole (see PendingFile.h).
        PendingFile file;
        std::string error;
        SoOutput output;
        // WritePath is asked for only after Begin has succeeded. If opening fails instead, error
        // is still empty and the general message below is used.
        if (!file.Begin(stem + ".iv", error, false) || !output.openFile(file.WritePath().c_str())) {
            file.Discard();
            reportFailure(error.empty() ? "cannot write " + stem + ".iv" : error);
            return;
        }
        SoWriteAction writer(&output);
        writer.apply(root);
        // Closed before Keep, so that the whole text has reached the file when it gets its final
        // name.
        output.closeFile();
        if (!file.Keep(error)) reportFailure(error);
    }
}

// The first failure is told at once; a run that cannot write goes on, and the
// count of failures comes at the end.
void OffscreenDisplay::reportFailure(const std::string& message) {
    // Every failure is counted, but only the one that finds the count at 0 is printed.
    if (failedWrites++ == 0) std::cerr << "zephor display: " << message << std::endl;
}

void OffscreenDisplay::reportPictureFailures() {
    // Needs a writer: callers check pictures first.
    for (const std::string& failure : pictures->takeFailures()) reportFailure(failure);
}

// Each text is drawn alone over the picture without texts; the pixels it changes are its box.
std::vector<OffscreenDisplay::TextBox> OffscreenDisplay::guideTextBoxes() {
    SoSearchAction search;
    search.setType(SoText2::getClassTypeId());
    search.setInterest(SoSearchAction::ALL);
    // Also looks below nodes that an ordinary traversal would skip, such as hidden children of a
    // switch.
    search.setSearchingAll(TRUE);
    search.apply(root);
    std::vector<SoText2*> texts;
    std::vector<SbString> words;
    for (int i = 0; i < search.getPaths().getLength(); ++i) {
        SoPath* path = search.getPaths()[i];
        if (!path->containsNode(framed)) continue;  // the event's number is not a guide
        texts.push_back(static_cast<SoText2*>(path->getTail()));
        // Only the first line of each text is remembered, and only that line is put back at the
        // end.
        words.push_back(texts.back()->string[0]);
    }
    const std::size_t pixels = static_cast<std::size_t>(options.width) * options.height;
    // Blanks every guide text but the one at index shown, then renders. An index equal to the
    // number of texts blanks them all, which gives the reference picture. A failed render gives an
    // empty vector.
    auto drawnWith = [&](std::size_t shown) {
        for (std::size_t k = 0; k < texts.size(); ++k)
            texts[k]->string = k == shown ? words[k] : SbString("");
        std::vector<unsigned char> picture;
        if (renderer->render(root)) picture.assign(renderer->getBuffer(), renderer->getBuffer() + 4 * pixels);
        return picture;
    };
    const std::vector<unsigned char> without = drawnWith(texts.size());
    std::vector<TextBox> boxes;
    for (std::size_t k = 0; k < texts.size(); ++k) {
        const std::vector<unsigned char> with = drawnWith(k);
        // Starts inside out, so the first changed pixel sets all four sides. A text that changes
        // nothing, or whose render failed, keeps left greater than right.
        TextBox box{words[k].getString(), 1e9f, 1e9f, -1e9f, -1e9f};
        for (std::size_t p = 0; p < pixels && with.size() == without.size() && !with.empty(); ++p) {
            // Compares red, green and blue and leaves out alpha.
            if (std::equal(&with[4 * p], &with[4 * p] + 3, &without[4 * p])) continue;
            const float column = static_cast<float>(p % options.width);
            // In an 800x600 picture, p = 801 is column 1 of the second row from the bottom, which
            // is row 598 counted from the top.
            const float row = static_cast<float>(options.height - 1 - p / options.width);  // bottom row first
            box.left = std::min(box.left, column);
            // Right and bottom lie one past the last changed pixel, so right minus left is the
            // width.
            box.right = std::max(box.right, column + 1.0f);
            box.top = std::min(box.top, row);
            box.bottom = std::max(box.bottom, row + 1.0f);
        }
        boxes.push_back(box);
    }
    // Puts the words back, since the last render left all texts but one blank.
    for (std::size_t k = 0; k < texts.size(); ++k) texts[k]->string = words[k];
    return boxes;
}

// Projection gives 0 to 1 across the picture with y upward, while rows count downward, hence the
// flip. At 800x600, a point at (0.25, 0.75) lands in column 200, row 150.
bool OffscreenDisplay::pixelOf(const SbVec3f& point, int& column, int& row) const {
    const SbViewVolume volume = camera->getViewVolume(viewport.getViewportAspectRatio());
    SbVec3f screen;
    volume.projectToScreen(point, screen);
    if (screen[0] < 0.0f || screen[0] > 1.0f || screen[1] < 0.0f || screen[1] > 1.0f) return false;
    column = static_cast<int>(screen[0] * options.width);
    row = static_cast<int>((1.0f - screen[1]) * options.height);
    // A point exactly on the right or bottom edge passes the range test but gives column 800 or
    // row 600, which is outside the picture; column and row are then set although the result is
    // false.
    return column < options.width && row < options.height;
}
