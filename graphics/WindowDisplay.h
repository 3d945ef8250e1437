#pragma once

#include <string>
#include <vector>

#include "DisplayBackend.h"
#include "PFManager.h"
#include "SceneView.h"

class QEventLoop;
class QLabel;
class QPushButton;
class QWidget;
class SoQtExaminerViewer;
class SoSeparator;
class ViewerWindow;

// The display of a desktop: a window with an examiner viewer as the widget
// "Tracks", which the user can turn and zoom, and a "Next event" button (key N) for
// runs that pause after each event. Qt starts when a plug-in opens the
// GUI, with the arguments it passes.
class WindowDisplay : public DisplayBackend,
                      private GuiAccess,
                      private GuiInterface,
                      private GuiWidget,
                      public SceneView {
public:
    // Null and a reason when no X display can be reached.
    static WindowDisplay* create(const DisplayOptions& options, std::string* error);
    ~WindowDisplay() override;

    GuiAccess* Gui() override { return this; }
    void BeginEvent(long long eventNumber) override;
    void SkipEvent(long long eventNumber) override;
    bool EndEvent() override;
    void Finish() override;

    void showScene(SoNode* group) override;
    void redraw() override;

    // For the program that drives the window (and its tests).
    QWidget* window() const;
    QPushButton* nextButton() const { return next; }
    QWidget* viewerDrawingArea() const;  // where the scene is drawn
    bool waitingForUser() const { return waiting != nullptr; }

private:
    explicit WindowDisplay(const DisplayOptions& options);

    GuiInterface* openGui(int argc, char** argv, const std::string& title,
                          const std::string& layout) override;
    GuiWidget* findWidget(const std::string& name) override;
    void release() override {}
    void show() override;

    void buildWindow();
    void waitForUser(const char* prompt);
    void windowClosed();

    DisplayOptions options;
    ViewerWindow* mainWindow;
    SoQtExaminerViewer* viewer;
    QPushButton* next;
    QLabel* status;
    SoSeparator* viewerRoot;  // chamber material, detail, then the shown scene
    QEventLoop* waiting;      // set while waiting for "next event" or the window's close
    bool closed;
    long long eventNumber;
    bool skipping = false;  // the event in hand is passed over: the view stays as it is
};
