// Defaults and units of ZephorFromVF's inputs and the columns it reads and writes, for
// "zephor plugins ZephorFromVF".
#include "PluginCatalogue.h"

namespace {
// Each row gives name, default and unit of a setting; the event input "vf_fevent" has no row. The
// defaults are plain text, so a changed initial value in ZephorFromVF or mapping must be repeated
// here by hand.
const CatalogueInput kInputs[] = {
    {"mapping", "the built-in map", ""},
    {"soft_vals", "0 (firmware values)", ""},
    {"hv", "1000", "V"},
    {"press", "500", "mbar"},
    {"gas", "\"HeCO2\"", ""},
    {"R6R7", "none (drift fraction 0.486)", "MOhm"},
    {"timeshift", "0", "microseconds"},
    {"t_adjust", "0", ""},
};

// The rows that read match the column names in valueColumns, and the rows that write match those
// attached in setFE. Where a row joins several columns, names and types correspond by position.
// TotalPad is -1 for an unmapped hit.
const CatalogueColumn kColumns[] = {
    {"Channel", "short", "hit", "", "reads", "digitiser channel, module x 48 + group x 8 + channel"},
    {"Pulseheight", "short", "hit", "ADC counts", "reads", "firmware pulse height (soft_vals 0)"},
    {"Pedestal", "float", "hit", "ADC counts", "reads", "pedestal"},
    {"Time", "uint64", "hit", "1/40 microsecond", "reads", "firmware time stamp (soft_vals 0)"},
    {"WFPheight, WFPed, WFTime", "short, float, uint64", "hit", "", "reads",
     "calculated waveform values (soft_vals 1)"},
    {"WFMWD, WFCFDTime", "short, uint64", "hit", "", "reads", "soft MWD and CFD values (soft_vals 2)"},
    {"Sector", "short", "hit", "", "writes", "sector 0-7; 99 for BGO or unmapped channels"},
    {"Pad", "short", "hit", "", "writes", "pad 0-59; -1 unmapped"},
    {"TotalPad", "short", "hit", "", "writes", "60 x sector + pad"},
    {"r", "double", "hit", "mm", "writes", "drift radius; 50 at zero drift time, -1 unmapped"},
    {"Energy", "double", "hit", "converter units", "writes", "energy from the pulse height; -1 unmapped"},
    {"Drifttime", "double", "hit", "microseconds", "writes", "drift time; -99 unmapped"},
};
}  // namespace

// Both tables are local to this source file, so this line is their only way out.
ZEPHOR_PLUGIN_CATALOGUE(kInputs, kColumns)
