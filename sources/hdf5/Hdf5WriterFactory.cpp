#include "Hdf5Writer.h"

PF_PLUGIN_FACTORY(Hdf5Writer)
