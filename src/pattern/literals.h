// Literal texts that every match of a pattern contains, for the prefilter.
#ifndef MIRELIGHT_PATTERN_LITERALS_H_
#define MIRELIGHT_PATTERN_LITERALS_H_

#include <cstddef>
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

// The most literals that requiredLiterals gives.
inline constexpr size_t kMostRequiredLiterals = 16;

// Literals one of which every match of `tree`, on text whose stray bytes read
// as U+FFFD, contains as raw bytes of the text; at most kMostRequiredLiterals.
// Empty when no such set was found, as for a pattern that matches the empty
// text. No literal holds U+FFFD, so a text that contains none of them in its
// raw bytes has no match.
// When `exact` is given, it tells whether the literals are exactly the
// matches: a text has a match if and only if it holds one of them, as for a
// plain literal or an alternation of literals.
std::vector<RequiredLiteral> requiredLiterals(const SyntaxTree& tree,
                                              bool* exact = nullptr);

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_LITERALS_H_
