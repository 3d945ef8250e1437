/*
 * Passes the decoder class to the plugin factory macro, nothing else.
 */
#include "VF48Decoder.h"

PF_PLUGIN_FACTORY(VF48Decoder)
