#include "SceneLook.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoComplexity.h>
#include <Inventor/nodes/SoMaterial.h>

#include <cmath>

namespace {

const float kChamberColour[3] = {0.55f, 0.65f, 0.85f};
const float kChamberTransparency = 0.8f;
const float kScreenDetail = 0.1f;  // still round at the size of the chamber and of large hits
// Below this share of the view's length along the vertical, a view from above or below takes the
// side axis as its up direction, so that the beam axis still runs from left to right.
const float kNearlyVertical = 0.999f;

}  // namespace

SoMaterial* newChamberMaterial() {
    SoMaterial* material = new SoMaterial;
    material->diffuseColor.setValue(kChamberColour[0], kChamberColour[1], kChamberColour[2]);
    material->transparency.setValue(kChamberTransparency);
    return material;
}

SoComplexity* newDetailByScreenSize() {
    SoComplexity* detail = new SoComplexity;
    detail->type = SoComplexity::SCREEN_SPACE;
    detail->value = kScreenDetail;
    return detail;
}

void aimCamera(SoCamera& camera, SoNode* scene, const SbViewportRegion& viewport, const float viewFrom[3]) {
    SbVec3f from(viewFrom[0], viewFrom[1], viewFrom[2]);
    from.normalize();
    camera.position.setValue(from);
    const bool vertical = std::fabs(from[1]) > kNearlyVertical;
    camera.pointAt(SbVec3f(0.0f, 0.0f, 0.0f),
                   vertical ? SbVec3f(from[1] > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f) : SbVec3f(0.0f, 1.0f, 0.0f));
    camera.viewAll(scene, viewport);
}
