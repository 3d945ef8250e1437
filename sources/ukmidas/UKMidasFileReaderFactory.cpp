/*
 * Makes the UK MIDAS file reader available as a plugin.
 */
#include "UKMidasFileReader.h"

PF_PLUGIN_FACTORY(UKMidasFileReader)
