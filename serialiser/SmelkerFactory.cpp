/*
 * Provides the plug-in factory for Smelker, separate from its text-writing code.
 */
#include "Smelker.h"

PF_PLUGIN_FACTORY(Smelker)
