// Defaults and units of Smelker's inputs and the columns it reads, for "zephor plugins Smelker".
#include "PluginCatalogue.h"

namespace {
const CatalogueInput kInputs[] = {
    {"bgo", "0", ""},
};

const CatalogueColumn kColumns[] = {
    {"Sector", "short", "hit", "", "reads", "sector header lines"},
    {"Pad", "short", "hit", "", "reads", "z = pad x 4 mm"},
    {"r", "double", "hit", "mm", "reads", "radius"},
    {"Energy", "double", "hit", "converter units", "reads", "energy"},
    {"Timerange", "uint64", "event", "", "reads if present", "the #TIME line (0 without it)"},
    {"Channel, Time, Pulseheight", "short, uint64 (or short), short", "hit",
     "-, 1/40 microsecond, ADC counts", "reads with bgo set", "lines of BGO hits (sector 99)"},
};
}  // namespace

ZEPHOR_PLUGIN_CATALOGUE(kInputs, kColumns)
