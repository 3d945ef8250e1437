/*
 * Shows the plotted scene in a desktop window and lets the user step through events. Construction
 * only registers the object as the factory's view; Qt, the window and the viewer come into being
 * in openGui, so a scene may arrive through showScene before or after them. The host calls
 * BeginEvent or SkipEvent ahead of an event, and after a shown one asks EndEvent whether to go on.
 * Closing the window sets a flag that ends a wait in progress and makes EndEvent return false.
 */
#include "WindowDisplay.h"

#include <Inventor/Qt/SoQt.h>
#include <Inventor/Qt/viewers/SoQtExaminerViewer.h>
#include <Inventor/actions/SoGLRenderAction.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoComplexity.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoSeparator.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <functional>

#include "CoinPlotterFactory.h"
#include "SceneLook.h"
#include "XDisplayCheck.h"

namespace {

const char* const kTracksWidget = "Tracks";
const char* const kTitle = "ZEPHOR event display";
const char* const kProgramName = "zephor";
// An examiner viewer shows a black first frame under some X servers; a redraw a
// moment after the window appears puts the scene there.
const int kSecondFrameDelayMs = 300;
const int kSceneIndex = 2;  // after the chamber material and the detail

// Qt keeps the argument count and vector it starts with for its whole life.
struct QtArguments {
    std::vector<std::string> texts;
    std::vector<char*> pointers;
    int count = 0;
};

QtArguments& qtArguments() {
    static QtArguments arguments;
    return arguments;
}

void startQt(int argc, char** argv) {
    // A second openGui, or a host with a QApplication of its own, keeps the existing one; the
    // arguments of that call are then ignored.
    if (QApplication::instance() != nullptr) return;
    QtArguments& arguments = qtArguments();
    for (int i = 0; i < argc; ++i)
        if (argv[i] != nullptr) arguments.texts.push_back(argv[i]);
    // Qt requires at least one argument, the program's name, so an empty or all-null argv gets
    // one.
    if (arguments.texts.empty()) arguments.texts.push_back(kProgramName);
    // Pointers are taken only when all texts are in place: a later push_back could move the
    // strings and leave earlier pointers dangling.
    for (std::string& text : arguments.texts) arguments.pointers.push_back(&text[0]);
    arguments.pointers.push_back(nullptr);
    arguments.count = static_cast<int>(arguments.texts.size());
    // Lives as long as the process: Qt and SoQt start only once.
    QApplication* application = new QApplication(arguments.count, arguments.pointers.data());
    application->setQuitOnLastWindowClosed(false);  // the host ends the run, not Qt
}

}  // namespace

// The top-level window; tells the display when the user closes it.
class ViewerWindow : public QWidget {
public:
    std::function<void()> onClose;

protected:
    void closeEvent(QCloseEvent* event) override {
        if (onClose) onClose();
        event->accept();
    }
};

WindowDisplay* WindowDisplay::create(const DisplayOptions& options, std::string* error) {
    const char* name = std::getenv("DISPLAY");
    std::string reason;
    if (name == nullptr || *name == '\0') {
        reason =
            "no DISPLAY is set: a window needs a desktop (use the off-screen display on a batch machine)";
    } else if (!canOpenXDisplay()) {  // Qt would end the process if it could not connect
        reason = std::string("cannot open the X display \"") + name + "\"";
    }
    if (!reason.empty()) {
        if (error != nullptr) *error = reason;
        return nullptr;
    }
    return new WindowDisplay(options);
}

WindowDisplay::WindowDisplay(const DisplayOptions& options)
    : options(options),
      mainWindow(nullptr),
      viewer(nullptr),
      next(nullptr),
      status(nullptr),
      viewerRoot(nullptr),
      waiting(nullptr),
      closed(false),
      eventNumber(0) {
    CoinPlotterFactory::instance().setView(this);
}

WindowDisplay::~WindowDisplay() {
    CoinPlotterFactory& factory = CoinPlotterFactory::instance();
    // Another display may have registered since, so only this object's own entry is cleared. The
    // viewer goes before the window that holds its drawing area, and the unref drops the hold
    // taken in buildWindow.
    if (factory.view() == this) factory.setView(nullptr);
    delete viewer;
    delete mainWindow;
    if (viewerRoot != nullptr) viewerRoot->unref();
}

QWidget* WindowDisplay::window() const { return mainWindow; }

QWidget* WindowDisplay::viewerDrawingArea() const {
    return viewer == nullptr ? nullptr : viewer->getGLWidget();
}

GuiInterface* WindowDisplay::openGui(int argc, char** argv, const std::string&, const std::string&) {
    startQt(argc, argv);
    if (mainWindow == nullptr) buildWindow();
    return this;
}

GuiWidget* WindowDisplay::findWidget(const std::string& name) {
    return name == kTracksWidget && viewer != nullptr ? this : nullptr;
}

void WindowDisplay::buildWindow() {
    mainWindow = new ViewerWindow;
    mainWindow->setWindowTitle(kTitle);
    mainWindow->onClose = [this] { windowClosed(); };
    static bool soQtStarted = false;
    if (!soQtStarted) {
        SoQt::init(mainWindow);
        soQtStarted = true;
    }

    QWidget* viewerArea = new QWidget(mainWindow);
    viewerArea->setMinimumSize(options.width, options.height);
    status = new QLabel(mainWindow);
    next = new QPushButton("Next event", mainWindow);
    next->setShortcut(QKeySequence(Qt::Key_N));
    next->setEnabled(false);
    QObject::connect(next, &QPushButton::clicked, [this] {
        if (waiting != nullptr) waiting->quit();
    });
    QHBoxLayout* bar = new QHBoxLayout;
    bar->addWidget(status, 1);
    bar->addWidget(next);
    QVBoxLayout* layout = new QVBoxLayout(mainWindow);
    layout->addWidget(viewerArea, 1);
    layout->addLayout(bar);

    viewer = new SoQtExaminerViewer(viewerArea);
    viewer->setTransparencyType(SoGLRenderAction::SORTED_OBJECT_BLEND);
    viewerRoot = new SoSeparator;
    // Coin deletes a node when its last reference goes, so the display keeps one of its own for as
    // long as it may change the children.
    viewerRoot->ref();
    viewerRoot->addChild(newChamberMaterial());
    viewerRoot->addChild(newDetailByScreenSize());
    viewer->setSceneGraph(viewerRoot);
    // A scene published before the window existed was turned away by showScene and is fetched
    // here.
    if (SoNode* shown = CoinPlotterFactory::instance().shownScene()) showScene(shown);
}

void WindowDisplay::show() {
    if (mainWindow == nullptr || closed) return;
    mainWindow->show();
    SoQtExaminerViewer* shownViewer = viewer;
    QTimer::singleShot(kSecondFrameDelayMs, mainWindow, [shownViewer] { shownViewer->scheduleRedraw(); });
    QApplication::processEvents();
}

void WindowDisplay::showScene(SoNode* group) {
    if (viewerRoot == nullptr) return;  // the window is built later and takes the scene then
    // The first two children stay; a third is the scene shown before and makes room for the new
    // one.
    if (viewerRoot->getNumChildren() > kSceneIndex) viewerRoot->removeChild(kSceneIndex);
    viewerRoot->addChild(group);
    SoCamera* camera = viewer->getCamera();
    if (camera != nullptr) {
        aimCamera(*camera, viewerRoot, viewer->getViewportRegion(), options.viewFrom);
        viewer->saveHomePosition();  // the viewer's home button comes back here
    }
}

void WindowDisplay::redraw() {
    if (viewer == nullptr || closed || skipping) return;
    if (mainWindow->isVisible())
        viewer->render();
    else
        viewer->scheduleRedraw();
    QApplication::processEvents();
}

void WindowDisplay::SkipEvent(long long number) {
    // The title and the picture stay at the last shown event: redraw does nothing until BeginEvent
    // clears the flag.
    eventNumber = number;
    skipping = true;
}

void WindowDisplay::BeginEvent(long long number) {
    skipping = false;
    eventNumber = number;
    if (mainWindow != nullptr)
        mainWindow->setWindowTitle(QString("%1: event %2").arg(kTitle).arg(eventNumber));
}

bool WindowDisplay::EndEvent() {
    if (closed) return false;
    // Pending clicks and a close are handled here even in a run without pauses, so closed can
    // change between the first test and the last.
    if (QApplication::instance() != nullptr) QApplication::processEvents();
    if (options.pauseBetweenEvents && mainWindow != nullptr && mainWindow->isVisible())
        waitForUser("Event shown: N or \"Next event\" goes on, closing the window ends the run.");
    return !closed;
}

void WindowDisplay::Finish() {
    if (mainWindow == nullptr || closed || !mainWindow->isVisible()) return;
    next->setVisible(false);
    waitForUser("Run finished: close the window to end.");
}

// Blocks the caller but keeps the window responsive by running a nested event loop, which the
// button or windowClosed quits. Callers learn from closed which of the two it was.
void WindowDisplay::waitForUser(const char* prompt) {
    status->setText(prompt);
    next->setEnabled(true);
    QEventLoop loop;
    waiting = &loop;
    loop.exec();
    // The loop lives in this stack frame, so the pointer is cleared before it goes; both handlers
    // test it for null. Closing only hides the window, so its label and button still exist here.
    waiting = nullptr;
    next->setEnabled(false);
    status->clear();
}

void WindowDisplay::windowClosed() {
    closed = true;
    if (waiting != nullptr) waiting->quit();
}
