#include "OffscreenDisplay.h"

#include <Inventor/SbViewVolume.h>
#include <Inventor/SoDB.h>
#include <Inventor/SoOffscreenRenderer.h>
#include <Inventor/SoOutput.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/actions/SoWriteAction.h>
#include <Inventor/nodes/SoComplexity.h>
#include <Inventor/nodes/SoDirectionalLight.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoPerspectiveCamera.h>
#include <Inventor/nodes/SoSeparator.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "CoinPlotterFactory.h"
#include "EglOffscreen.h"
#include "PendingFile.h"
#include "PictureWriter.h"
#include "SceneLook.h"

namespace {

const char* const kTracksWidget = "Tracks";
const int kLargestSide = 16384;  // beyond what an OpenGL renderer offers in one piece
const char* const kDetectorStem = "detector";

}  // namespace

OffscreenDisplay* OffscreenDisplay::create(const DisplayOptions& options, std::string* error) {
    std::string reason;
    if (options.width < 1 || options.height < 1 || options.width > kLargestSide ||
        options.height > kLargestSide) {
        reason = "picture size " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                 " is not between 1 and " + std::to_string(kLargestSide) + " on each side";
    } else {
        std::error_code failure;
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
      camera(nullptr),
      headlight(nullptr),
      scene(nullptr),
      eventNumber(0),
      eventBegun(false),
      failedWrites(0) {
    if (options.writePictures) pictures = std::make_unique<PictureWriter>();
    CoinPlotterFactory& factory = CoinPlotterFactory::instance();  // Coin is ready from here on
    renderer = new SoOffscreenRenderer(viewport);
    // Opaque hits first, then the see-through chamber blended over them.
    renderer->getGLRenderAction()->setTransparencyType(SoGLRenderAction::SORTED_OBJECT_BLEND);
    root = new SoSeparator;
    root->ref();
    camera = new SoPerspectiveCamera;
    headlight = new SoDirectionalLight;
    root->addChild(camera);
    root->addChild(headlight);
    root->addChild(newChamberMaterial());
    root->addChild(newDetailByScreenSize());
    factory.setView(this);
}

OffscreenDisplay::~OffscreenDisplay() {
    CoinPlotterFactory& factory = CoinPlotterFactory::instance();
    if (factory.view() == this) factory.setView(nullptr);
    pictures.reset();  // the pictures still pending are written
    root->unref();
    delete renderer;
}

GuiInterface* OffscreenDisplay::openGui(int, char**, const std::string&, const std::string&) { return this; }

GuiWidget* OffscreenDisplay::findWidget(const std::string& name) {
    return name == kTracksWidget ? this : nullptr;
}

void OffscreenDisplay::BeginEvent(long long number) {
    eventNumber = number;
    eventBegun = true;
    skipping = false;
}

void OffscreenDisplay::SkipEvent(long long number) {
    eventNumber = number;
    eventBegun = true;
    skipping = true;
}

void OffscreenDisplay::waitForFiles() {
    if (!pictures) return;
    pictures->flush();
    reportPictureFailures();
}

void OffscreenDisplay::Finish() {
    waitForFiles();
    if (failedWrites > 1)
        std::cerr << "zephor display: " << failedWrites << " files could not be written" << std::endl;
}

std::string OffscreenDisplay::fileStem() const {
    if (!eventBegun) return kDetectorStem;
    char stem[40];
    std::snprintf(stem, sizeof stem, "event_%06lld", eventNumber);  // sorts by number up to a million
    return stem;
}

void OffscreenDisplay::showScene(SoNode* group) {
    if (scene != nullptr) root->removeChild(scene);
    scene = group;
    root->addChild(scene);
    aimCamera(*camera, scene, viewport, options.viewFrom);
    SbVec3f lookingAlong;
    camera->orientation.getValue().multVec(SbVec3f(0.0f, 0.0f, -1.0f), lookingAlong);
    headlight->direction.setValue(lookingAlong);
}

void OffscreenDisplay::redraw() {
    if (scene == nullptr || skipping) return;
    const std::string stem = (std::filesystem::path(options.outputFolder) / fileStem()).string();
    if (pictures) {
        if (renderer->render(root))
            pictures->write(stem + ".png", renderer->getBuffer(), options.width, options.height);
        else
            reportFailure("could not render " + stem + ".png");
        reportPictureFailures();
    }
    if (options.writeInventor) {
        // Under a temporary name until the scene is whole (see PendingFile.h).
        PendingFile file;
        std::string error;
        SoOutput output;
        if (!file.Begin(stem + ".iv", error, false) || !output.openFile(file.WritePath().c_str())) {
            file.Discard();
            reportFailure(error.empty() ? "cannot write " + stem + ".iv" : error);
            return;
        }
        SoWriteAction writer(&output);
        writer.apply(root);
        output.closeFile();
        if (!file.Keep(error)) reportFailure(error);
    }
}

// The first failure is told at once; a run that cannot write goes on, and the
// count of failures comes at the end.
void OffscreenDisplay::reportFailure(const std::string& message) {
    if (failedWrites++ == 0) std::cerr << "zephor display: " << message << std::endl;
}

void OffscreenDisplay::reportPictureFailures() {
    for (const std::string& failure : pictures->takeFailures()) reportFailure(failure);
}

bool OffscreenDisplay::pixelOf(const SbVec3f& point, int& column, int& row) const {
    const SbViewVolume volume = camera->getViewVolume(viewport.getViewportAspectRatio());
    SbVec3f screen;
    volume.projectToScreen(point, screen);
    if (screen[0] < 0.0f || screen[0] > 1.0f || screen[1] < 0.0f || screen[1] > 1.0f) return false;
    column = static_cast<int>(screen[0] * options.width);
    row = static_cast<int>((1.0f - screen[1]) * options.height);
    return column < options.width && row < options.height;
}
