/*
 * Applies the plug-in factory macro to the UK MIDAS converter class.
 */
#include "PFBase.h"
#include "ZephorFromUKM.h"

PF_PLUGIN_FACTORY(ZephorFromUKM)
