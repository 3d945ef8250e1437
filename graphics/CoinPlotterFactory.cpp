/*
 * Builds and edits a Coin scene graph on behalf of callers that see only opaque handles. A handle
 * is the node's or field's own address, so each setter turns it back and checks its Coin type
 * before touching it. Nodes are made unreferenced; they live once a group, keep or showScene holds
 * them. The scene last shown is passed to the current view, if there is one, and beginUpdate and
 * endUpdate silence that scene's notifications while it is changed.
 */
#include "CoinPlotterFactory.h"

#include <Inventor/SoDB.h>
#include <Inventor/fields/SoMFColor.h>
#include <Inventor/fields/SoMFInt32.h>
#include <Inventor/fields/SoMFVec3f.h>
#include <Inventor/fields/SoSFEnum.h>
#include <Inventor/fields/SoSFFloat.h>
#include <Inventor/fields/SoSFRotation.h>
#include <Inventor/fields/SoSFVec3f.h>
#include <Inventor/nodes/SoCoordinate3.h>
#include <Inventor/nodes/SoCylinder.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoLineSet.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoRotation.h>
#include <Inventor/nodes/SoRotationXYZ.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoSphere.h>
#include <Inventor/nodes/SoTranslation.h>

#include <iostream>

#include "SceneView.h"

namespace {

// No wrapper is allocated and no ownership passes. A derived node or field is converted to its
// SoNode or SoField base before the cast, so the way back must also go through that base and not
// straight to the derived class.
PlotterNode* handle(SoNode* node) { return reinterpret_cast<PlotterNode*>(node); }
PlotterField* handle(SoField* field) { return reinterpret_cast<PlotterField*>(field); }
SoNode* coinNode(PlotterNode* node) { return reinterpret_cast<SoNode*>(node); }

// A handle of the wrong kind is the caller's mistake: say so and leave the scene alone.
template <class Field>
Field* coinField(PlotterField* field, const char* operation) {
    // The runtime type test also accepts subclasses, which is how the bit mask of a cylinder's
    // parts gets through setEnum. Null is tested first because isOfType needs an object.
    SoField* coin = reinterpret_cast<SoField*>(field);
    if (coin != nullptr && coin->isOfType(Field::getClassTypeId())) return static_cast<Field*>(coin);
    std::cerr << "zephor display: " << operation << " on "
              << (coin == nullptr ? "no field" : coin->getTypeId().getName().getString()) << " ignored"
              << std::endl;
    return nullptr;
}

// Accepts whatever derives from SoGroup, such as the separators from newGroup; a sphere or a null
// handle is reported and gives null, which callers must test.
SoGroup* coinGroup(PlotterNode* node, const char* operation) {
    SoNode* coin = coinNode(node);
    if (coin != nullptr && coin->isOfType(SoGroup::getClassTypeId())) return static_cast<SoGroup*>(coin);
    std::cerr << "zephor display: " << operation << " on "
              << (coin == nullptr ? "no node" : coin->getTypeId().getName().getString()) << " ignored"
              << std::endl;
    return nullptr;
}

}  // namespace

CoinPlotterFactory& CoinPlotterFactory::instance() {
    SoDB::init();  // before the factory, so that Coin outlives it
    static CoinPlotterFactory factory;
    return factory;
}

CoinPlotterFactory::~CoinPlotterFactory() {
    // Gives back the reference showScene took and one for each call of keep; nodes that nobody
    // else holds are deleted here.
    if (shown != nullptr) shown->unref();
    for (SoNode* node : keptNodes) node->unref();
}

void CoinPlotterFactory::setView(SceneView* view) {
    currentView = view;
    // A view that arrives after the scene was shown gets it at once, inside this call, so it must
    // be ready to take a scene before it registers.
    if (currentView != nullptr && shown != nullptr) currentView->showScene(shown);
}

// Groups are separators: what a hit's group turns, moves or colours stays inside it.
PlotterNode* CoinPlotterFactory::newGroup() { return handle(new SoSeparator); }

PlotterDrawStyle CoinPlotterFactory::newDrawStyle() {
    SoDrawStyle* node = new SoDrawStyle;
    // The field handles point into the node itself and are valid only as long as the node lives.
    // The same holds for the other makers below.
    return {handle(node), handle(&node->style), handle(&node->lineWidth)};
}

PlotterSphere CoinPlotterFactory::newSphere() {
    SoSphere* node = new SoSphere;
    return {handle(node), handle(&node->radius)};
}

PlotterCylinder CoinPlotterFactory::newCylinder() {
    SoCylinder* node = new SoCylinder;
    return {handle(node), handle(&node->radius), handle(&node->height), handle(&node->parts)};
}

PlotterTranslation CoinPlotterFactory::newTranslation() {
    SoTranslation* node = new SoTranslation;
    return {handle(node), handle(&node->translation)};
}

PlotterRotation CoinPlotterFactory::newRotation() {
    SoRotation* node = new SoRotation;
    return {handle(node), handle(&node->rotation)};
}

PlotterAxisRotation CoinPlotterFactory::newAxisRotation() {
    SoRotationXYZ* node = new SoRotationXYZ;
    return {handle(node), handle(&node->axis), handle(&node->angle)};
}

// The second colour is emitted light, so that lines keep their colour unlit.
PlotterMaterial CoinPlotterFactory::newMaterial() {
    SoMaterial* node = new SoMaterial;
    return {handle(node), handle(&node->diffuseColor), handle(&node->emissiveColor)};
}

PlotterCoordinates CoinPlotterFactory::newCoordinates() {
    SoCoordinate3* node = new SoCoordinate3;
    return {handle(node), handle(&node->point)};
}

PlotterLineSet CoinPlotterFactory::newLineSet() {
    SoLineSet* node = new SoLineSet;
    return {handle(node), handle(&node->numVertices)};
}

// Codes are Coin's own: draw style FILLED 0, LINES 1; axis X 0, Y 1, Z 2;
// cylinder parts SIDES 1, TOP 2, BOTTOM 4. A bit mask is an enum field in Coin.
void CoinPlotterFactory::setEnum(PlotterField* field, int code) {
    if (SoSFEnum* coin = coinField<SoSFEnum>(field, "setEnum")) coin->setValue(code);
}

void CoinPlotterFactory::setFloat(PlotterField* field, float value) {
    if (SoSFFloat* coin = coinField<SoSFFloat>(field, "setFloat")) coin->setValue(value);
}

void CoinPlotterFactory::setColor(PlotterField* field, float r, float g, float b) {
    if (SoMFColor* coin = coinField<SoMFColor>(field, "setColor")) coin->setValue(r, g, b);
}

void CoinPlotterFactory::setRotation(PlotterField* field, float axisX, float axisY, float axisZ,
                                     float angle) {
    if (SoSFRotation* coin = coinField<SoSFRotation>(field, "setRotation"))
        coin->setValue(SbVec3f(axisX, axisY, axisZ), angle);
}

void CoinPlotterFactory::setVector(PlotterField* field, float x, float y, float z) {
    if (SoSFVec3f* coin = coinField<SoSFVec3f>(field, "setVector")) coin->setValue(x, y, z);
}

void CoinPlotterFactory::setPoints(PlotterField* field, int first, int count, const float* xyz) {
    // A count of 0 may come with a null array. The count is in points, not floats: first 2 and
    // count 3 read nine floats and set points 2, 3 and 4. Points outside that range keep their
    // values.
    if (first < 0 || count < 0 || (count > 0 && xyz == nullptr)) {
        std::cerr << "zephor display: setPoints from " << first << " for " << count << " points ignored"
                  << std::endl;
        return;
    }
    if (SoMFVec3f* coin = coinField<SoMFVec3f>(field, "setPoints"))
        coin->setValues(first, count, reinterpret_cast<const float(*)[3]>(xyz));
}

void CoinPlotterFactory::setCount(PlotterField* field, int count) {
    // Setting a single value leaves the field with one entry, so the line set becomes one line
    // through count points.
    if (SoMFInt32* coin = coinField<SoMFInt32>(field, "setCount")) coin->setValue(count);
}

void CoinPlotterFactory::addChild(PlotterNode* parent, PlotterNode* child) {
    SoGroup* group = coinGroup(parent, "addChild");
    // A bad parent is reported, but a null child is passed over silently.
    if (group != nullptr && child != nullptr) group->addChild(coinNode(child));
}

void CoinPlotterFactory::keep(PlotterNode* node) {
    if (node == nullptr) return;
    // Each call takes a reference of its own and adds an entry, so a node kept twice is also
    // released twice.
    coinNode(node)->ref();
    keptNodes.push_back(coinNode(node));
}

void CoinPlotterFactory::clearChildren(PlotterNode* group) {
    // The group drops its references, so children held by nothing else are deleted and their
    // handles, with those of their fields, become invalid. A node to be used again must have been
    // kept.
    if (SoGroup* coin = coinGroup(group, "clearChildren")) coin->removeAllChildren();
}

// While an event is built the shown scene stays quiet, so that a window redraws
// once per event rather than once per node.
void CoinPlotterFactory::beginUpdate() {
    // Updates may nest: only the outermost begin silences the scene and only its matching end
    // wakes it. With begin, begin, end, end the depth runs 1, 2, 1, 0.
    if (updateDepth++ == 0 && shown != nullptr) shown->enableNotify(false);
}

void CoinPlotterFactory::endUpdate() {
    // An end without a begin is ignored, so the depth cannot go below zero and upset the next
    // pair.
    if (updateDepth == 0) return;
    if (--updateDepth == 0 && shown != nullptr) {
        shown->enableNotify(true);
        // Changes made while the scene was quiet notified nobody; this one touch announces them
        // together, and must follow the enabling to be heard.
        shown->touch();
    }
}

void CoinPlotterFactory::showScene(PlotterNode* group) {
    SoNode* scene = coinNode(group);
    if (scene == nullptr) return;
    // The new scene is referenced before the old one is released; if both are the same node, the
    // reverse order could delete it.
    scene->ref();
    if (shown != nullptr) {
        // The outgoing scene may have been silenced by an update still open, and endUpdate will
        // only wake the new one.
        shown->enableNotify(true);
        shown->unref();
    }
    shown = scene;
    // Shown in the middle of an update, the new scene joins the silence until the outermost
    // endUpdate.
    if (updateDepth > 0) shown->enableNotify(false);
    if (currentView != nullptr) currentView->showScene(shown);
}

void CoinPlotterFactory::redraw() {
    if (currentView != nullptr) currentView->redraw();
}

extern "C" __attribute__((visibility("default"))) PlotterFactory* Coin_createPlotterFactory() {
    // The caller gets a pointer to the static factory and must not delete it.
    return &CoinPlotterFactory::instance();
}
