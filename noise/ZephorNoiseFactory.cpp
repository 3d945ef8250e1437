/*
 * Passes ZephorNoise to the plug-in factory macro as its argument.
 */
#include "ZephorNoise.h"

PF_PLUGIN_FACTORY(ZephorNoise)
