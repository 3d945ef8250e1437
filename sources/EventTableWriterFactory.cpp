#include "EventTableWriter.h"

PF_PLUGIN_FACTORY(EventTableWriter)
