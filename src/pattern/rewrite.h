// The accepted pattern in the syntax RE2 reads, and how it must be searched.
#ifndef MIRELIGHT_PATTERN_REWRITE_H_
#define MIRELIGHT_PATTERN_REWRITE_H_

#include <string>

#include "pattern/syntax.h"

namespace mirelight {

// The pattern of `tree` in RE2's syntax, with the same matches under the
// shared settings: every group non-capturing, every literal character
// escaped, each flag spelled out where it applies, and each class spelled
// as the ranges of its set (or as the category or script that set is).
std::string re2Syntax(const SyntaxTree& tree);

// True when a search that tries a match at every byte, as RE2's does, could
// also find one that starts inside a character, so that a match must be
// searched for from character boundaries only. Only a match of the empty
// text can start there, and of the assertions only \B holds there (both
// neighbouring bytes are non-word); so this holds when the pattern matches
// the empty text through some \B and not without one.
bool needsCharacterStarts(const SyntaxTree& tree);

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_REWRITE_H_
