// Defaults and units of ZephorTracker's inputs and the columns it reads and writes, for
// "zephor plugins ZephorTracker".
#include "PluginCatalogue.h"

namespace {
// Each row gives a name, the default as text and a description. The values in "parameters" are
// told apart by position only, so the order in the description is the contract: the default fills
// the first four places, "fewest points" being 0, and the lone "-" holds the eleventh place so
// that the z0 shift stays twelfth. Adjacent literals join into one string, hence the trailing
// space inside the quotes.
const CatalogueInput kInputs[] = {
    {"parameters", "[1.0, 0.15, 4.0, 0]",
     "same-z radius band mm, relative slope difference, vertex difference mm, fewest points; then z0min, "
     "z0max mm, angmin, angmax degrees, minimum correlation, radius cut mm, -, z0 shift"},
    {"multiSec", "0", ""},
    {"calibrate", "[]", "on/off, alpha source z in mm"},
    {"options", "[]", ""},
    {"partials", "[]", "pad ranges"},
};

// Rows hold name, type, level, unit, direction and meaning. Pads 0 to 59 map to z from -118 to 118
// mm, so 240 cannot be mistaken for a real position. dr needs its own marker: subtracting an
// r_track of -1 from a radius of 30 would give a believable 31. Names with <a> and <b> are
// patterns, one column per pad range, for example z0_10to20.
const CatalogueColumn kColumns[] = {
    {"Sector", "short", "hit", "", "reads", "sector 0-7 of the hit"},
    {"Pad", "short", "hit", "", "reads", "pad 0-59 along the beam axis; negative: no valid pad"},
    {"r", "double", "hit", "mm", "reads", "drift radius"},
    {"Energy", "double", "hit", "converter units", "reads", "energy"},
    {"z", "double", "hit", "mm", "writes", "4 x pad - 118; 240 for a hit without valid pad"},
    {"r_track", "double", "hit", "mm", "writes", "radius of the hit's track at its z; -1 on no track"},
    {"dr", "double", "hit", "mm", "writes", "radius minus r_track; 1000 on no track"},
    {"trackNo", "short", "hit", "", "writes", "track that holds the hit, -1 for none"},
    {"rcalib", "double", "hit", "mm", "writes", "calibration radius (calibration mode only)"},
    {"slope", "double", "track", "dr/dz", "writes", "slope of the fitted line; 1000000 without a fit"},
    {"angle", "double", "track", "degrees", "writes", "track angle, atan(slope)"},
    {"length", "double", "track", "mm", "writes", "vertex to outer end along the track"},
    {"zEnd", "double", "track", "mm", "writes", "z of the outer end point"},
    {"rEnd", "double", "track", "mm", "writes", "radius of the outer end point"},
    {"ESum", "double", "track", "converter units", "writes", "energy sum of the fitted points"},
    {"E0", "double", "track", "converter units", "writes", "energy of the track's first point"},
    {"StartSec", "short", "track", "", "writes", "sector of the inner end point"},
    {"EndSec", "short", "track", "", "writes", "sector of the outer end point"},
    {"z0", "double", "track", "mm", "writes", "vertex: z where the line reaches radius 0"},
    {"correl", "double", "track", "", "writes", "correlation of z and r over the fitted points"},
    {"randoms", "short", "candidate", "", "writes", "far points (radius above 60 mm) the fit met"},
    {"z0_<a>to<b>", "double", "track", "mm", "writes", "vertex of the points of pads a to b (\"partials\")"},
    {"slope_<a>to<b>", "double", "track", "dr/dz", "writes", "slope of the points of pads a to b"},
    {"correl_<a>to<b>", "double", "track", "", "writes", "correlation of the points of pads a to b"},
};
}  // namespace

// Both tables are local to this file, so they must be handed over here, after their definitions.
ZEPHOR_PLUGIN_CATALOGUE(kInputs, kColumns)
