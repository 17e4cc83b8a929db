// Must not build: the JSON layer cannot see run control above it.
#include "json/reader.h"
#include "main/run.h"
