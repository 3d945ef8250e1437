/*
 * Invokes the factory macro that makes ZephorFromVF available as a plug-in.
 */
#include "PFBase.h"
#include "ZephorFromVF.h"

PF_PLUGIN_FACTORY(ZephorFromVF)
