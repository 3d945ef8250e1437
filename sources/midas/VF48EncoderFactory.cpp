/*
 * Applies the PF_PLUGIN_FACTORY macro to VF48Encoder, and holds nothing else.
 */
#include "VF48Encoder.h"

PF_PLUGIN_FACTORY(VF48Encoder)
