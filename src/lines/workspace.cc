#include "lines/workspace.h"

#include "json/scratch.h"

namespace mirelight {

void LineWorkspace::trimText() {
  trimBuffer(output, kKeptSize);
  trimBuffer(terminalScratch, kKeptSize);
}

}  // namespace mirelight
