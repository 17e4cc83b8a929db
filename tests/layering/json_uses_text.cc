// Builds: the JSON layer may use the text layer below it.
#include "json/reader.h"
#include "text/utf8.h"
