#include "TrackQuality.h"

PF_PLUGIN_FACTORY(TrackQuality)
