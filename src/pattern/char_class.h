// Sets of code points for the classes of the pattern language: range lists,
// their complement and case folding, and the named groups a class can hold
// (Perl, POSIX and Unicode).
#ifndef MIRELIGHT_PATTERN_CHAR_CLASS_H_
#define MIRELIGHT_PATTERN_CHAR_CLASS_H_

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "pattern/unicode_classes.h"

namespace mirelight {

// The largest code point.
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

// A set of code points as ranges. A clean set is ascending, and no two of
// its ranges overlap or touch.
using CodePointRanges = std::vector<CodePointRange>;

// A named group as its table holds it: a clean set.
using CodePointGroup = std::span<const CodePointRange>;

// Makes `r` clean: sorts it and merges ranges that overlap or touch.
void cleanRanges(CodePointRanges& r);

// The complement of the clean set `r` within 0..kMaxCodePoint; clean.
CodePointRanges negated(const CodePointRanges& r);

// The next member of the simple folding orbit of `c`, in ascending order and
// round from the last to the first; `c` itself when it folds with nothing.
char32_t nextFold(char32_t c);

// Adds lo..hi and every character that folds with one of them to `r`, which
// is then no longer clean.
void addFolded(CodePointRanges& r, char32_t lo, char32_t hi);

// Adds `group` to `r`, which is then no longer clean: under `fold` with every
// character that folds with a member, and then, under `negate`, the
// complement of that. So a negated group under folding holds no character
// that folds with a member of the group.
void addGroup(CodePointRanges& r, CodePointGroup group, bool negate, bool fold);

// \d, \s and \w by their letter, in either case (the upper case letter
// stands for the complement, which the caller takes); nothing for any other
// letter. The ASCII sets: 0-9; tab, line feed, form feed, carriage return
// and space; 0-9, A-Z, a-z and "_".
std::optional<CodePointGroup> perlGroup(char letter);

// The POSIX group of `name` (without "[:" and ":]" and without "^"), such as
// "alpha"; ASCII only. Nothing when there is no such group.
std::optional<CodePointGroup> posixGroup(std::string_view name);

// The Unicode group of `name` (without "^"): "Any", a general category or a
// script of the tables. Nothing when there is no such group.
std::optional<CodePointGroup> unicodeGroup(std::string_view name);

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_CHAR_CLASS_H_
