#include "SceneLook.h"

#include <Inventor/SbViewportRegion.h>
#include <Inventor/nodes/SoCamera.h>
#include <Inventor/nodes/SoComplexity.h>
#include <Inventor/nodes/SoMaterial.h>

namespace {

const float kChamberColour[3] = {0.55f, 0.65f, 0.85f};
const float kChamberTransparency = 0.8f;
const float kScreenDetail = 0.1f;  // still round at the size of the chamber and of large hits
// From the beam axis' start side, above and to the front: z runs to the right.
const float kViewFrom[3] = {-1.0f, 0.5f, 0.35f};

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

void aimCamera(SoCamera& camera, SoNode* scene, const SbViewportRegion& viewport) {
    camera.position.setValue(kViewFrom[0], kViewFrom[1], kViewFrom[2]);
    camera.pointAt(SbVec3f(0.0f, 0.0f, 0.0f), SbVec3f(0.0f, 1.0f, 0.0f));
    camera.viewAll(scene, viewport);
}
