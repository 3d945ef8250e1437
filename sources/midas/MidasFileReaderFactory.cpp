/*
 * Makes MidasFileReader available as a plugin through the factory macro.
 */
#include "MidasFileReader.h"

PF_PLUGIN_FACTORY(MidasFileReader)
