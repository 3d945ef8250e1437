// Defaults and units of ZephorNoise's inputs and the columns it reads and changes, for
// "zephor plugins ZephorNoise".
#include "PluginCatalogue.h"

namespace {
// The names repeat those the ZephorNoise constructor gives to AddInput, so a renamed input must
// change in both places. A "0" default leaves that step out, because processFe tests for 0.0.
const CatalogueInput kInputs[] = {
    {"sigma_E", "0", "converter energy units"},
    {"sigma_r", "0", "mm"},
    {"p_Noise", "0", "per channel and event"},
    {"sigma_gain", "gains 1.0, not applied", "relative gain"},
    {"gainfile",
     "none (a file read is relative to the chain file's folder, '>name' saved in the output folder)", ""},
};

// These are the properties bind looks up. PointPart_s is optional: bind reports nothing when it is
// absent.
const CatalogueColumn kColumns[] = {
    {"Pad", "short", "hit", "", "reads and changes", "pad; spurious hits added or removed"},
    {"Sector", "short", "hit", "", "reads and changes", "sector; spurious hits added or removed"},
    {"Energy", "double", "hit", "converter units", "reads and changes", "gain, noise, spurious hits"},
    {"r", "double", "hit", "mm", "reads and changes", "noise, spurious hits"},
    {"PointPart_s", "string", "hit", "", "changes if present", "label per hit; \"noise\" for spurious hits"},
};
}  // namespace

ZEPHOR_PLUGIN_CATALOGUE(kInputs, kColumns)
