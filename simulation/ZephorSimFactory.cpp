/*
 * Hands ZephorSim to the framework's factory macro, which needs the complete class.
 */
#include "ZephorSim.h"

PF_PLUGIN_FACTORY(ZephorSim)
