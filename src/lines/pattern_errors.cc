#include "lines/pattern_errors.h"

namespace mirelight {

// Accepts everything until the checker lands; RE2 reports the faults.
PatternCheck checkPattern(std::string_view source) {
  return {"", "", std::string(source)};
}

}  // namespace mirelight
