#pragma once

class SoCamera;
class SoComplexity;
class SoMaterial;
class SoNode;
class SbViewportRegion;

// What both kinds of view add around the plotted scene.

// The material the scene starts with: what the plotter draws without a material of
// its own (the chamber) is a faint, see-through glass, so that hits inside show.
SoMaterial* newChamberMaterial();

// Detail by size on the screen: the chamber keeps a round outline while each of the
// many small hit spheres takes tens of triangles instead of nearly nine hundred,
// which is most of the cost of drawing an event.
SoComplexity* newDetailByScreenSize();

// Looks at the scene from the direction viewFrom (see DisplayOptions), with the beam axis running
// from left to right where it can, just far enough away to see all of it.
void aimCamera(SoCamera& camera, SoNode* scene, const SbViewportRegion& viewport, const float viewFrom[3]);
