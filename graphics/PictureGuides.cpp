#include "PictureGuides.h"

#include <Inventor/nodes/SoDepthBuffer.h>
#include <Inventor/nodes/SoDrawStyle.h>
#include <Inventor/nodes/SoFont.h>
#include <Inventor/nodes/SoIndexedLineSet.h>
#include <Inventor/nodes/SoLightModel.h>
#include <Inventor/nodes/SoMaterial.h>
#include <Inventor/nodes/SoOrthographicCamera.h>
#include <Inventor/nodes/SoPointSet.h>
#include <Inventor/nodes/SoSeparator.h>
#include <Inventor/nodes/SoText2.h>
#include <Inventor/nodes/SoTranslation.h>
#include <Inventor/nodes/SoVertexProperty.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace picture_guides {

namespace {

const float kSceneUnitsPerMm = 0.1f;  // the plotter draws millimetres over ten
const float kTickMm = 3.0f;           // length of a tick mark
const float kNumberOffsetMm = 9.0f;   // from the axis to the middle of a tick's number
const float kNameOffsetMm = 12.0f;    // from an axis's end to its name
const float kSectorNumberRadiusMm = kWallMm + 8.0f;
// How far along the beam axis a sector's number moves outward for each unit of its facing the
// camera (inward when it faces away): numbers of sectors that a camera sees one behind the other
// (7 and 0 from the default view, 1 and 7 from the side) then stand apart, beside each other.
const float kSectorNumberDepthShift = 0.6f;
// An axis whose length on the picture is below this share of its true length points too much at
// the camera for numbers: they would stand on one another.
const float kShortestNumberedAxis = 0.5f;
const float kScaleFontPixels = 12.0f;
const float kLabelFontPixels = 18.0f;
const float kLabelMarginPixels = 10.0f;
const char* const kAxisNames[3] = {"x [mm]", "y [mm]", "z [mm]"};

SbVec3f sceneOf(float xMm, float yMm, float zMm) {
    return SbVec3f(xMm * kSceneUnitsPerMm, yMm * kSceneUnitsPerMm, zMm * kSceneUnitsPerMm);
}

// The side of an axis its ticks and numbers stand on, away from the chamber: below the
// horizontal scales, beside the vertical one.
SbVec3f outwardOf(Axis axis) { return axis == kY ? SbVec3f(-1.0f, 0.0f, 0.0f) : SbVec3f(0.0f, -1.0f, 0.0f); }

SbVec3f alongAxis(Axis axis, float valueMm) {
    float mm[3] = {kCornerMm[0], kCornerMm[1], kCornerMm[2]};
    mm[axis] = valueMm;
    return sceneOf(mm[0], mm[1], mm[2]);
}

// Unlit and opaque whatever the scene around sets: the chamber's see-through glass comes first.
void addGuideLook(SoSeparator* group, float fontPixels) {
    SoLightModel* unlit = new SoLightModel;
    unlit->model = SoLightModel::BASE_COLOR;
    SoMaterial* material = new SoMaterial;
    material->diffuseColor.setValue(kColour[0], kColour[1], kColour[2]);
    material->transparency.setValue(0.0f);
    SoFont* font = new SoFont;
    font->size = fontPixels;
    group->addChild(unlit);
    group->addChild(material);
    group->addChild(font);
}

void addText(SoSeparator* group, const SbVec3f& at, const char* words) {
    SoSeparator* placed = new SoSeparator;
    SoTranslation* move = new SoTranslation;
    move->translation = at;
    SoText2* text = new SoText2;
    text->string = words;
    text->justification = SoText2::CENTER;
    placed->addChild(move);
    placed->addChild(text);
    group->addChild(placed);
}

std::string millimetres(float valueMm) {
    char text[16];
    std::snprintf(text, sizeof text, "%.0f", valueMm);
    return std::string(text) == "-0" ? "0" : text;
}

}  // namespace

SbVec3f tickPoint(Axis axis, float valueMm) { return alongAxis(axis, valueMm); }

SbVec3f sectorNumberPoint(int sector, const float viewFrom[3]) {
    const double angle = sector * 2.0 * M_PI / chamber::kSectors;  // as the plotter turns hits
    const float outward = viewFrom[2] < 0.0f ? -1.0f : 1.0f;
    const float x = static_cast<float>(-std::sin(angle)), y = static_cast<float>(std::cos(angle));
    // The sector's direction from the beam axis, as much as it faces the camera (-1 to 1).
    SbVec3f from(viewFrom[0], viewFrom[1], viewFrom[2]);
    from.normalize();
    const float facing = x * from[0] + y * from[1];
    const float endMm = outward * (kHalfLengthMm + kClearanceMm) +
                        outward * kSectorNumberDepthShift * facing * kSectorNumberRadiusMm;
    return sceneOf(kSectorNumberRadiusMm * x, kSectorNumberRadiusMm * y, endMm);
}

bool axisIsNumbered(Axis axis, const float viewFrom[3]) {
    SbVec3f from(viewFrom[0], viewFrom[1], viewFrom[2]);
    from.normalize();
    return std::sqrt(std::max(0.0f, 1.0f - from[axis] * from[axis])) >= kShortestNumberedAxis;
}

bool tickIsNumbered(Axis axis, int tick, const float viewFrom[3]) {
    if (!axisIsNumbered(axis, viewFrom)) return false;
    // The scales meet at the corner, where x's, y's and z's first numbers would stand together:
    // the beam axis's scale, when numbered, keeps its own.
    return !(tick == 0 && axis != kZ && axisIsNumbered(kZ, viewFrom));
}

SoSeparator* newAxes(const float viewFrom[3]) {
    SoSeparator* axes = new SoSeparator;
    addGuideLook(axes, kScaleFontPixels);
    // One set of lines: each scale, then a tick at every numbered value.
    std::vector<SbVec3f> points;
    std::vector<int32_t> lines;
    auto addLine = [&](const SbVec3f& from, const SbVec3f& to) {
        lines.push_back(static_cast<int32_t>(points.size()));
        points.push_back(from);
        lines.push_back(static_cast<int32_t>(points.size()));
        points.push_back(to);
        lines.push_back(SO_END_LINE_INDEX);
    };
    for (Axis axis : {kX, kY, kZ}) {
        addLine(alongAxis(axis, kCornerMm[axis]), alongAxis(axis, -kCornerMm[axis]));
        const SbVec3f outward = outwardOf(axis) * kSceneUnitsPerMm;
        const int ticks =
            static_cast<int>(std::lround((kLastTickMm[axis] - kFirstTickMm[axis]) / kTickStepMm[axis]));
        for (int i = 0; i <= ticks; ++i) {
            const float valueMm = kFirstTickMm[axis] + i * kTickStepMm[axis];
            const SbVec3f tick = tickPoint(axis, valueMm);
            addLine(tick, tick + outward * kTickMm);
            if (tickIsNumbered(axis, i, viewFrom))
                addText(axes, tick + outward * kNumberOffsetMm, millimetres(valueMm).c_str());
        }
        addText(axes, alongAxis(axis, -kCornerMm[axis] + kNameOffsetMm), kAxisNames[axis]);
    }
    SoVertexProperty* vertices = new SoVertexProperty;
    vertices->vertex.setValues(0, static_cast<int>(points.size()), points.data());
    SoIndexedLineSet* lineSet = new SoIndexedLineSet;
    lineSet->vertexProperty = vertices;
    lineSet->coordIndex.setValues(0, static_cast<int>(lines.size()), lines.data());
    axes->addChild(lineSet);
    return axes;
}

SoSeparator* newSectorNumbers(const float viewFrom[3], bool holdPlaces) {
    SoSeparator* numbers = new SoSeparator;
    addGuideLook(numbers, kScaleFontPixels);
    std::vector<SbVec3f> points;
    for (int sector = 0; sector < chamber::kSectors; ++sector) {
        points.push_back(sectorNumberPoint(sector, viewFrom));
        addText(numbers, points.back(), std::to_string(sector).c_str());
    }
    if (!holdPlaces) return numbers;
    // The camera frames what the scene's box holds, and a text's box is only known once the
    // camera stands: points that draw nothing hold the numbers' places in the box, mirrored at
    // the middle so that the box stays centred on the chamber.
    for (int sector = 0; sector < chamber::kSectors; ++sector) {
        const SbVec3f place = points[static_cast<std::size_t>(sector)];
        points.emplace_back(place[0], place[1], -place[2]);
    }
    SoSeparator* places = new SoSeparator;
    SoDrawStyle* hidden = new SoDrawStyle;
    hidden->style = SoDrawStyle::INVISIBLE;
    SoVertexProperty* vertices = new SoVertexProperty;
    vertices->vertex.setValues(0, static_cast<int>(points.size()), points.data());
    SoPointSet* set = new SoPointSet;
    set->vertexProperty = vertices;
    places->addChild(hidden);
    places->addChild(set);
    numbers->addChild(places);
    return numbers;
}

SoSeparator* newCornerLabel(int width, int height, SoText2*& text) {
    SoSeparator* label = new SoSeparator;
    // A camera of its own whose view is the picture itself, from -1 to 1 across and up.
    SoOrthographicCamera* flat = new SoOrthographicCamera;
    flat->viewportMapping = SoCamera::LEAVE_ALONE;
    flat->position.setValue(0.0f, 0.0f, 1.0f);
    flat->height = 2.0f;
    flat->aspectRatio = 1.0f;
    flat->nearDistance = 0.5f;
    flat->farDistance = 1.5f;
    SoDepthBuffer* overEverything = new SoDepthBuffer;
    overEverything->test = FALSE;
    overEverything->write = FALSE;
    label->addChild(flat);
    label->addChild(overEverything);
    addGuideLook(label, kLabelFontPixels);
    SoTranslation* corner = new SoTranslation;
    corner->translation.setValue(-1.0f + 2.0f * kLabelMarginPixels / width,
                                 1.0f - 2.0f * (kLabelMarginPixels + kLabelFontPixels) / height, 0.0f);
    text = new SoText2;
    label->addChild(corner);
    label->addChild(text);
    return label;
}

std::string eventLabel(long long eventNumber) { return "Event " + std::to_string(eventNumber); }

}  // namespace picture_guides
