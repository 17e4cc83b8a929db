// Literal texts that every match of a pattern contains, for the prefilter.
#ifndef MIRELIGHT_PATTERN_LITERALS_H_
#define MIRELIGHT_PATTERN_LITERALS_H_

#include <string>
#include <vector>

#include "pattern/syntax.h"

namespace mirelight {

// A literal text that a match must contain. `ignoreCase`: ASCII letters of
// the text match either case; the text is then plain ASCII without k, K, s
// or S, so that no character outside ASCII folds with it.
struct RequiredLiteral {
  std::string text;
  bool ignoreCase = false;
};

// Literals one of which every match of `tree`, on text whose stray bytes read
// as U+FFFD, contains as raw bytes of the text; at most 16. Empty when no
// such set was found, as for a pattern that matches the empty text. No
// literal holds U+FFFD, so a text that contains none of them in its raw bytes
// has no match.
std::vector<RequiredLiteral> requiredLiterals(const SyntaxTree& tree);

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_LITERALS_H_
