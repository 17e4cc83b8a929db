/*
 * Frees the output buffer by swapping, since clear() would keep its capacity.
 */
#include "lines/workspace.h"

namespace mirelight {

void LineWorkspace::freeOutput() {
  std::string().swap(output);
}

}  // namespace mirelight
