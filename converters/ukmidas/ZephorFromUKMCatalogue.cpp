// Defaults and units of ZephorFromUKM's inputs and the columns it reads and writes, for
// "zephor plugins ZephorFromUKM".
#include "PluginCatalogue.h"

namespace {
// The texts restate GasModel's starting state by hand, so a changed default there must be repeated
// here. R6R7 has no resistor default: 0.486 applies until values arrive, and 1.94723333 and
// 1.05276667 give 2.8417 / 5.8417, about 0.4865.
const CatalogueInput kInputs[] = {
    {"mapping", "the built-in map of sectors 0 and 4", ""},
    {"hv", "1000", "V"},
    {"press", "500", "mbar"},
    {"gas", "\"HeCO2\"", ""},
    {"R6R7", "none (drift fraction 0.486)", "MOhm"},
};

// Names must match the properties setFE binds and attaches. A TDCValue 1250 below the event's
// largest paired one means a delay of one microsecond.
const CatalogueColumn kColumns[] = {
    {"ADCChannel", "ushort", "ADC reading", "", "reads", "ADC channel"},
    {"ADCValue", "ushort", "ADC reading", "ADC counts", "reads", "pulse height"},
    {"TDCChannel", "ushort", "TDC reading", "", "reads", "TDC channel"},
    {"TDCValue", "ushort", "TDC reading", "1/1250 microsecond", "reads", "time"},
    {"Sector", "short", "hit", "", "writes", "sector 0 or 4"},
    {"Pad", "short", "hit", "", "writes", "pad 0-59"},
    {"r", "double", "hit", "mm", "writes", "drift radius"},
    {"Energy", "double", "hit", "converter units", "writes", "energy from the ADC value"},
    {"Drifttime", "double", "hit", "microseconds", "writes", "drift time"},
    {"Timerange", "uint64", "event", "", "writes", "time range of the event"},
};
}  // namespace

ZEPHOR_PLUGIN_CATALOGUE(kInputs, kColumns)
