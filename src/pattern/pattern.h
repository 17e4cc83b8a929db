// Compiled patterns: the verdict on a pattern text, the shared RE2 settings,
// the user's filter, and matching that reads bytes outside well-formed UTF-8
// as U+FFFD.
#ifndef MIRELIGHT_PATTERN_PATTERN_H_
#define MIRELIGHT_PATTERN_PATTERN_H_

#include <re2/re2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/literals.h"
#include "pattern/prefilter.h"

namespace mirelight {

// The verdict on a pattern text.
struct PatternCheck {
  // Empty when the pattern is accepted; else the error code's text, such as
  // "missing closing )".
  std::string code;
  // The part of the pattern at fault, shown between backquotes.
  std::string fragment;
  // For an accepted pattern: the same pattern in the syntax RE2 reads
  // (re2Syntax).
  std::string re2Source;
  // For an accepted pattern: its instruction count and nesting depth.
  int64_t instructions = 0;
  int depth = 0;
  // For an accepted pattern: the fewest characters a match spans.
  int64_t minLength = 0;
  // For an accepted pattern: matches must be searched for from character
  // boundaries only (needsCharacterStarts).
  bool needsCharacterStarts = false;
  // For an accepted pattern: literals one of which every match contains
  // (requiredLiterals); empty when none were found.
  std::vector<RequiredLiteral> required;
  // For an accepted pattern: a text has a match if and only if it holds one
  // of `required`, as for a literal or an alternation of literals.
  bool requiredAreExact = false;
};

// Checks `source` against the pattern language, and for an accepted pattern
// works out what compiling and searching it needs.
PatternCheck checkPattern(std::string_view source);

// The settings every pattern of the program is compiled with: RE2 syntax with
// Perl classes and word boundaries, leftmost-first, "." not matching a line
// feed, negated classes matching it, and no logging of errors.
RE2::Options patternOptions();

// A compiled pattern.
class Pattern {
 public:
  // `minLength`: no match spans fewer characters, so a shorter text is
  // refused without a search. `prefilter`: a text it does not admit is
  // refused without a search; it must admit every text `re` matches.
  // `literalsAreExact`: `re` matches exactly the texts that hold one of the
  // prefilter's literals.
  explicit Pattern(std::unique_ptr<RE2> re, int64_t minLength = 0,
                   LiteralPrefilter prefilter = {},
                   bool literalsAreExact = false)
      : re_(std::move(re)),
        minLength_(minLength),
        prefilter_(std::move(prefilter)),
        literalsAreExact_(literalsAreExact && prefilter_.hasLiterals()) {}

  // True when some part of `text`, the empty part included, matches. Each
  // byte that starts no well-formed UTF-8 sequence reads as one U+FFFD, and
  // a match starts and ends between characters, never between two bytes of
  // one. A text that is not well-formed UTF-8 is read from a copy made in
  // `scratch`, whose room is kept for the next call; a pattern is only read,
  // so threads with a scratch each may share it.
  bool matches(std::string_view text, std::string& scratch) const;

  // As matches with a scratch of its own: for tests and tools, as the line
  // path keeps its scratch in the workspace.
  bool matches(std::string_view text) const {
    std::string scratch;
    return matches(text, scratch);
  }

  // True when every match holds one of the literals that findLiteral finds,
  // so that a text without one of them has no match.
  bool hasRequiredLiterals() const { return prefilter_.hasLiterals(); }

  // The leftmost position from `from` on where one of those literals
  // begins in the raw bytes of `text`, which may hold many lines, and the
  // line feeds before it (LiteralPrefilter::find). Needs
  // hasRequiredLiterals().
  LiteralHit findLiteral(std::string_view text, size_t from) const {
    return prefilter_.find(text, from);
  }

  // True when a text matches if and only if it holds one of those literals
  // (a literal or an alternation of literals): then a literal found in a
  // text is its match, and the regular expression need not run.
  bool literalsAreExact() const { return literalsAreExact_; }

 private:
  std::unique_ptr<RE2> re_;
  int64_t minLength_;
  LiteralPrefilter prefilter_;
  bool literalsAreExact_;
};

// The result of compiling the user's filter: a pattern, or the message that
// ends the run (without its line feed).
struct CompiledFilter {
  std::optional<Pattern> pattern;
  std::string error;
};

// Compiles `filterText`, with "(?i)" in front when `ignoreCase` is set.
CompiledFilter compileFilter(std::string_view filterText, bool ignoreCase);

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_PATTERN_H_
