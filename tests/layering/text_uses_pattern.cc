// Must not build: the text layer cannot see the pattern language above it.
#include "pattern/pattern.h"
#include "text/utf8.h"
