#pragma once

class SoNode;

// Where the plotter factory's scene reaches the screen or a file: the window's
// viewer or the off-screen renderer.
class SceneView {
public:
    virtual ~SceneView() = default;
    // The group becomes the displayed scene; the view holds it while showing it.
    virtual void showScene(SoNode* group) = 0;
    virtual void redraw() = 0;
};
