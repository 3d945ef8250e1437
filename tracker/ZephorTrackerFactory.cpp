/*
 * Invokes the plugin factory macro for ZephorTracker, whose header comes first.
 */
#include "ZephorTracker.h"

PF_PLUGIN_FACTORY(ZephorTracker)
