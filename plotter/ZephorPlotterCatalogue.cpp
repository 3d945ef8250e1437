// Defaults and units of ZephorPlotter's inputs and the columns it reads, for
// "zephor plugins ZephorPlotter".
#include "PluginCatalogue.h"

namespace {
// Each row gives an input's name, its default and its unit; drawDet has neither a default nor a
// unit.
const CatalogueInput kInputs[] = {
    {"drawDet", "none (any value draws the detector)", ""},
};

// The element types match the vector pointers ZephorPlotter holds, so change both together. As an
// example, pad 40 lies 40 mm from pad 30 along z, and sector 2 turns a hit by 90 degrees.
const CatalogueColumn kColumns[] = {
    {"Sector", "short", "hit", "", "reads", "turns the hit by 45 degrees per sector"},
    {"Pad", "short", "hit", "", "reads", "z of the hit, 4 mm per pad around pad 30"},
    {"r", "double", "hit", "mm", "reads", "distance of the hit from the beam axis"},
    {"Energy", "double", "hit", "converter units", "reads", "sphere radius"},
    {"z0", "double", "track", "mm", "reads if present", "start of the track line"},
    {"slope", "double", "track", "dr/dz", "reads if present", "direction of the track line"},
    {"StartSec", "short", "track", "", "reads if present", "sector the track line is drawn in"},
    {"zEnd", "double", "track", "mm", "reads if present", "end of the track line"},
};
}  // namespace

// Both tables are local to this source file, so they have to be handed over here, after their
// definitions.
ZEPHOR_PLUGIN_CATALOGUE(kInputs, kColumns)
