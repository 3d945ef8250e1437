#include "MidasFileWriter.h"

PF_PLUGIN_FACTORY(MidasFileWriter)
