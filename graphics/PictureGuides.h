#pragma once

#include <Inventor/SbLinear.h>

#include <string>

#include "ChamberGeometry.h"

class SoSeparator;
class SoText2;

// What a picture shows besides the event, to read it by: scales along x, y and z in mm with
// numbered ticks, the number of each sector beside the chamber's end, and the event's number in
// the corner. Drawn in one light colour, unlit and opaque, which nothing of the event uses.
// The scene's lengths are those of the plotter: millimetres over ten.

namespace picture_guides {

enum Axis { kX = 0, kY = 1, kZ = 2 };

// The colour of every guide, red, green and blue from 0 to 1.
inline constexpr float kColour[3] = {0.9f, 0.9f, 0.9f};

// The scales meet at this corner below, beside and before the chamber (mm), and run from it to
// as far on the other side: clear of the chamber's wall and ends.
inline constexpr float kClearanceMm = 10.0f;
inline constexpr float kWallMm = static_cast<float>(chamber::kWallRadiusMm);
inline constexpr float kHalfLengthMm = static_cast<float>(chamber::kPadRowLengthMm / 2);
inline constexpr float kCornerMm[3] = {-(kWallMm + kClearanceMm), -(kWallMm + kClearanceMm),
                                       -(kHalfLengthMm + kClearanceMm)};
// The numbered ticks run from the first to the last, in steps (mm).
inline constexpr float kFirstTickMm[3] = {-kWallMm, -kWallMm, -kHalfLengthMm};
inline constexpr float kLastTickMm[3] = {kWallMm, kWallMm, kHalfLengthMm};
inline constexpr float kTickStepMm[3] = {kWallMm / 2, kWallMm / 2, kHalfLengthMm / 3};

// Where the tick at valueMm on an axis stands in the scene; its number is drawn next to it.
SbVec3f tickPoint(Axis axis, float valueMm);
// Where a sector's number stands in the scene: outside the chamber's wall, near the end nearer
// the camera that looks from viewFrom (see DisplayOptions; the end at z > 0 when neither is
// nearer), turned about the beam axis as the sector's hits are, and moved along the beam axis as
// much as the sector faces the camera: beyond the end when it faces it, short of it when it faces
// away, so that the numbers of sectors seen one behind the other stand apart.
SbVec3f sectorNumberPoint(int sector, const float viewFrom[3]);
// Whether the tick with this index (0 at the corner) carries its number when seen from viewFrom:
// not on an axis that points nearly at the camera, and at the corner only on the beam axis's scale.
bool tickIsNumbered(Axis axis, int tick, const float viewFrom[3]);

// The scales with their ticks, numbers (see tickIsNumbered) and names ("x [mm]", ...).
SoSeparator* newAxes(const float viewFrom[3]);
// The numbers 0 to 7 of the sectors; holdPlaces makes the camera frame their places (the scales,
// when drawn, reach far enough for it).
SoSeparator* newSectorNumbers(const float viewFrom[3], bool holdPlaces);
// Text in the top left corner of a picture of width by height pixels, drawn over everything,
// whatever the camera: the text node handed back takes the words.
SoSeparator* newCornerLabel(int width, int height, SoText2*& text);

// "Event 42".
std::string eventLabel(long long eventNumber);

}  // namespace picture_guides
