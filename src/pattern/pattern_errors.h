// The syntax check that words pattern compile errors exactly.
//
// The checker parses a pattern into a tree and measures it by this model:
//
// - Leaves are literal text (a run of characters in a row with the same case
//   setting is one leaf), a class, ".", and the assertions "^", "$", \A, \z,
//   \b and \B; an empty branch or group is an empty leaf. A capturing or named
//   group, each repetition, a concatenation of two or more parts and an
//   alternation of two or more branches are inner nodes. Groups opened by
//   "(?:" or "(?flags:" and flag groups add no node.
// - Nesting depth: the height of the tree, a leaf being one level. So "a" is
//   one level, "(a)" two, 999 groups around "a" make 1000 levels.
// - Instructions: literal text counts one per character; a class, ".", an
//   assertion and the empty leaf count one; a capturing group adds two (its
//   start and end), "*" adds two, "+" and "?" add one; an alternation of n
//   branches adds n-1 splits; x{n,m} counts m copies of x plus m-n splits,
//   x{n,} n copies plus one, x{0,} like x*, and x{0} and x{0,0} count one.
// - Code points: each literal character counts one and each class two per
//   range of the set it stands for (after case folding and negation, with
//   touching ranges merged), counted once where it is written.
//
// Limits: a count above kMaxRepeatCount, nested counts that multiply to more
// than it, a depth above kMaxNestingDepth, more than kMaxInstructions
// instructions in any part of the tree, or more than kMaxCodePoints code
// points in the whole pattern.
#ifndef MIRELIGHT_PATTERN_PATTERN_ERRORS_H_
#define MIRELIGHT_PATTERN_PATTERN_ERRORS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirelight {

inline constexpr int kMaxRepeatCount = 1000;
inline constexpr int kMaxNestingDepth = 1000;
inline constexpr int64_t kMaxInstructions = 3'355'443;
inline constexpr int64_t kMaxCodePoints = 33'554'432;

// A literal text that a match must contain. `ignoreCase`: ASCII letters of
// the text match either case; the text is then plain ASCII without k, K, s
// or S, so that no character outside ASCII folds with it.
struct RequiredLiteral {
  std::string text;
  bool ignoreCase = false;
};

// The verdict on a pattern text.
struct PatternCheck {
  // Empty when the pattern is accepted; else the error code's text, such as
  // "missing closing )".
  std::string code;
  // The part of the pattern at fault, shown between backquotes.
  std::string fragment;
  // For an accepted pattern: the same pattern in the syntax RE2 reads, with
  // every group non-capturing and every literal character escaped.
  std::string re2Source;
  // For an accepted pattern: its instruction count and nesting depth.
  int64_t instructions = 0;
  int depth = 0;
  // For an accepted pattern: the fewest characters a match spans.
  int64_t minLength = 0;
  // For an accepted pattern: a search that tries a match at every byte, as
  // RE2's does, could also find one that starts inside a character, so a
  // match must be searched for from character boundaries only. Only a match
  // of the empty text can start there, and of the assertions only \B holds
  // there (both neighbouring bytes are non-word); so this is set when the
  // pattern matches the empty text through some \B and not without one.
  bool needsCharacterStarts = false;
  // For an accepted pattern: every match, on text whose stray bytes read as
  // U+FFFD, contains one of these as raw bytes of the text. Empty when no
  // such set was found, as for a pattern that matches the empty text. No
  // text holds U+FFFD, so a text that contains none of them in its raw bytes
  // has no match.
  std::vector<RequiredLiteral> required;
};

// Checks `source` against the pattern language; the first fault that a left
// to right parse meets is reported.
PatternCheck checkPattern(std::string_view source);

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_PATTERN_ERRORS_H_
