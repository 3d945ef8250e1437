#include "TextSink.h"

PF_PLUGIN_FACTORY(TextSink)
