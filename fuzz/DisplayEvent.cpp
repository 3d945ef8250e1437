// The display's event input, fed with events built from the bytes, drawing into a factory
// that makes placeholder nodes and draws nothing.
#include <array>

#include "FuzzEvents.h"
#include "PFManager.h"
#include "PlotterFactory.h"
#include "ZephorPlotter.h"

namespace {

// Nodes and fields are placeholder addresses that are never read.
class DoNothingFactory : public PlotterFactory {
public:
    PlotterNode* newGroup() override { return node(); }
    PlotterDrawStyle newDrawStyle() override { return {node(), field(), field()}; }
    PlotterSphere newSphere() override { return {node(), field()}; }
    PlotterCylinder newCylinder() override { return {node(), field(), field(), field()}; }
    PlotterTranslation newTranslation() override { return {node(), field()}; }
    PlotterRotation newRotation() override { return {node(), field()}; }
    PlotterAxisRotation newAxisRotation() override { return {node(), field(), field()}; }
    PlotterMaterial newMaterial() override { return {node(), field(), field()}; }
    PlotterCoordinates newCoordinates() override { return {node(), field()}; }
    PlotterLineSet newLineSet() override { return {node(), field()}; }
    void setEnum(PlotterField*, int) override {}
    void setFloat(PlotterField*, float) override {}
    void setColor(PlotterField*, float, float, float) override {}
    void setRotation(PlotterField*, float, float, float, float) override {}
    void setVector(PlotterField*, float, float, float) override {}
    // Reads the points it is given, as a scene would copy them.
    void setPoints(PlotterField*, int, int count, const float* xyz) override {
        // The count is in points and xyz holds three floats for each, so a count of 2 reads xyz[0]
        // to xyz[5]. Adding the values to a member gives the reads a use, so that an array shorter
        // than its count is really run over.
        for (int i = 0; i < 3 * count; ++i) sum += xyz[i];
    }
    void setCount(PlotterField*, int) override {}
    void addChild(PlotterNode*, PlotterNode*) override {}
    void keep(PlotterNode*) override {}
    void clearChildren(PlotterNode*) override {}
    void beginUpdate() override {}
    void endUpdate() override {}
    void showScene(PlotterNode*) override {}
    void redraw() override {}
    float sum = 0.0f;

private:
    // Handles are non-null addresses handed out in turn from 64 places: 64 calls in a row give
    // different ones, and the 65th gives the first again. The counter wraps at a multiple of 64,
    // so the cycle goes on unbroken.
    PlotterNode* node() { return reinterpret_cast<PlotterNode*>(&places[next++ % places.size()]); }
    PlotterField* field() { return reinterpret_cast<PlotterField*>(&places[next++ % places.size()]); }
    std::array<char, 64> places{};
    unsigned next = 0;
};

// One factory serves every input of the process, so its place counter and sum carry on from one
// input to the next.
DoNothingFactory factory;

struct Widget : GuiWidget {
    void show() override {}
};
struct Interface : GuiInterface {
    // Any name finds the same widget, so a lookup never fails here.
    GuiWidget* findWidget(const std::string&) override { return &widget; }
    void release() override {}
    Widget widget;
};
struct Gui : GuiAccess {
    // The interface is a member of Gui, which is why release deletes nothing; the pointer is good
    // only as long as the Gui lives.
    GuiInterface* openGui(int, char**, const std::string&, const std::string&) override { return &interface; }
    Interface interface;
};

}  // namespace

// The display finds the factory among the program's global symbols, as it finds the graphics
// library's.
extern "C" __attribute__((visibility("default"))) PlotterFactory* Coin_createPlotterFactory() {
    return &factory;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_support::quietStandardOutput();
    PFManager::SetArgs("ONX_ARGS", {"zephor"});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    // The builder and drive draw from the same provider, so bytes used by one are gone for the
    // other.
    fuzz_events::EventBuilder builder(in,
                                      {"Sector", "Pad", "r", "Energy", "z0", "slope", "StartSec", "zEnd"});
    // The order of declaration matters: locals are destroyed in reverse, so the display goes
    // first, while the manager and the GUI it was given still exist.
    Gui gui;
    PFManager manager;
    manager.SetGui(&gui);
    ZephorPlotter display("display");
    display.SetManager(&manager);
    display.Init();
    fuzz_events::drive(in, display, "fevent", builder, "", [&] { display.Reset(); });
    return 0;
}
