// The syntax check that words pattern compile errors exactly.
#ifndef MIRELIGHT_LINES_PATTERN_ERRORS_H_
#define MIRELIGHT_LINES_PATTERN_ERRORS_H_

#include <string>
#include <string_view>

namespace mirelight {

// The verdict on a pattern text.
struct PatternCheck {
  // Empty when the pattern is accepted; else the error code's text, such as
  // "missing closing )".
  std::string code;
  // The part of the pattern at fault, shown between backquotes.
  std::string fragment;
  // For an accepted pattern: the same pattern in the syntax RE2 reads.
  std::string re2Source;
};

// Checks `source` against the pattern language; the first fault that a left
// to right parse meets is reported.
PatternCheck checkPattern(std::string_view source);

}  // namespace mirelight

#endif  // MIRELIGHT_LINES_PATTERN_ERRORS_H_
