#pragma once

// What "zephor plugins NAME" shows of a plug-in beyond the names, types and descriptions its inputs
// are registered with: each input's default and unit, and the event columns the plug-in reads and
// writes. The table stands beside the plug-in (NameCatalogue.cpp) and goes only into its plug-in
// file, which exports it under the C name kCatalogueFunction; the plug-in class knows nothing of it.

#include <cstddef>

struct CatalogueInput {
    const char* input;
    const char* defaultValue;  // as a chain file would write it; "" when there is none
    const char* unit;          // "" for none
};

struct CatalogueColumn {
    const char* column;
    const char* type;     // the element type: "short", "double", "string", ...
    const char* per;      // "hit", "track", "event", "range" (one per partial range and track) ...
    const char* unit;     // "" for none
    const char* use;      // "reads", "writes", "reads if present"
    const char* meaning;  // one short line
};

struct PluginCatalogue {
    const CatalogueInput* inputs;
    std::size_t inputCount;
    const CatalogueColumn* columns;
    std::size_t columnCount;
};

constexpr const char* kCatalogueFunction = "zephorCatalogue";

#define ZEPHOR_PLUGIN_CATALOGUE(inputTable, columnTable)                                                   \
    extern "C" __attribute__((visibility("default"))) const PluginCatalogue* zephorCatalogue() {           \
        static const PluginCatalogue catalogue{inputTable, sizeof(inputTable) / sizeof(inputTable[0]),     \
                                               columnTable, sizeof(columnTable) / sizeof(columnTable[0])}; \
        return &catalogue;                                                                                 \
    }
