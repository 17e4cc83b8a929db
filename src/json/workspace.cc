/*
 * Frees each workspace buffer that has outgrown the limit; the others keep their room.
 */
#include "json/workspace.h"

namespace mirelight {

// Or'ed sizes 4 and 3 give 7, so a limit of 5 gets here yet frees nothing.
void JSONWorkspace::trimBuffers(size_t limit) {
  tree.trimStorage(limit);
  reader.masks.trim(limit);
  reader.open.trim(limit);
  reader.members.trim(limit);
  writer.text.trim(limit);
  writer.open.trim(limit);
  trimBuffer(writer.keyMatches, limit);
  trimBuffer(writer.escapedKey, limit);
  trimBuffer(writer.coloredKey, limit);
  trimBuffer(searchedKeys, limit);
}

}  // namespace mirelight
