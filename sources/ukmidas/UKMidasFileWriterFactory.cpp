#include "UKMidasFileWriter.h"

PF_PLUGIN_FACTORY(UKMidasFileWriter)
