/*
 * Makes EventTableReader available as a plugin through its factory macro.
 */
#include "EventTableReader.h"

PF_PLUGIN_FACTORY(EventTableReader)
