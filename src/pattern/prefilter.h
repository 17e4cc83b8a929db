// A quick test that rules out most texts a pattern cannot match, by the
// literal texts that every match contains.
#ifndef MIRELIGHT_PATTERN_PREFILTER_H_
#define MIRELIGHT_PATTERN_PREFILTER_H_

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/literals.h"

namespace mirelight {

// One literal as the prefilter compares it.
struct PrefilterNeedle {
  // Lower-cased when `ignoreCase`.
  std::string text;
  bool ignoreCase;
  // The first and last bytes compare after OR-ing these masks in: 0x20 for
  // a letter of an ignore-case needle, else 0.
  unsigned char firstMask, lastMask;
  // A search of many lines compares the first and last bytes first, and,
  // when `threeProbes`, the byte at `middle` too: the one between them that
  // log text holds least often, by a rough guess, with its mask.
  size_t middle;
  unsigned char middleMask;
  bool threeProbes;
};

// Where LiteralPrefilter::find found a literal, and the line feeds before.
struct LiteralHit {
  // Where the literal begins, or std::string_view::npos.
  size_t at;
  // The length of the shortest literal that begins there.
  size_t length;
  // The line feeds between the search's start and `at`, or the end of the
  // text when no literal was found.
  size_t lineFeeds;
};

class LiteralPrefilter {
 public:
  // Admits every text.
  LiteralPrefilter() = default;

  // Admits the texts that contain one of `literals` (none admits every
  // text). The ASCII letters of an ignore-case literal match either case;
  // every other byte matches only itself.
  explicit LiteralPrefilter(const std::vector<RequiredLiteral>& literals);

  // False when `text` contains none of the literals.
  bool admits(std::string_view text) const;

  // True when it has literals, so that find() can rule out text.
  bool hasLiterals() const { return !needles_.empty(); }

  // The leftmost position from `from` on where one of the literals begins
  // in `text`, and how many line feeds lie between: a search of many lines
  // at once that counts the lines it passes. Looks for all the literals in
  // one pass, by the active implementation (text/cpu.h); every one gives
  // the same result. Needs hasLiterals().
  LiteralHit find(std::string_view text, size_t from) const;

 private:
  static bool contains(const PrefilterNeedle& n, std::string_view text);

  // The length of the shortest literal that begins at text[at], or 0.
  size_t beginsAt(std::string_view text, size_t at) const;

  // find's forms.
  LiteralHit findPortable(std::string_view text, size_t from) const;
  LiteralHit findSse2(std::string_view text, size_t from) const;
  LiteralHit findAvx2(std::string_view text, size_t from) const;

  std::vector<PrefilterNeedle> needles_;
  // The longest literal's length minus one: how far past a position its
  // last byte may lie.
  size_t longestTail_ = 0;
  // The bytes that a literal may begin with, in either case where it folds.
  std::array<bool, 256> begins_{};
};

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_PREFILTER_H_
