/*
 * Frees the string buffers that finishLine() finds oversized.
 */
#include "lines/workspace.h"

namespace mirelight {

void LineWorkspace::freeOutput() {
  // The temporary takes the storage and frees it; clear() would keep the capacity.
  std::string().swap(output);
}

void LineWorkspace::freeFilterScratch() {
  std::string().swap(filterScratch);
}

}  // namespace mirelight
