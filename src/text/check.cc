/*
 * Writes a failed check's place and condition to unbuffered standard error, then aborts the
 * process.
 */
#include "text/check.h"

#include <cstdio>
#include <cstdlib>

namespace mirelight::internal {

void checkFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "mirelight: %s:%d: check failed: %s\n", file, line,
               condition);
  std::abort();
}

}  // namespace mirelight::internal
