/*
 * Provides the plug-in factory for ZephorPlotter, separate from its drawing code.
 */
#include "ZephorPlotter.h"

PF_PLUGIN_FACTORY(ZephorPlotter)
