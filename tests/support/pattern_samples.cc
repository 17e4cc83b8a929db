/*
 * Joins random fragments into pattern texts and screens out those on which RE2 is no guide.
 * Fragments are drawn without regard to syntax, so groups may stay unbalanced. The screening looks
 * only at the finished text, whatever built it.
 */
#include "support/pattern_samples.h"

#include "text/utf8.h"

namespace mirelight {

std::string joinRandomPieces(std::mt19937& rng,
                             std::span<const std::string_view> pieces,
                             int most) {
  std::uniform_int_distribution<int> length(1, most);
  // Both bounds are inclusive, so `pieces` must not be empty: 0 - 1 would wrap to the largest
  // size_t.
  std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
  std::string out;
  for (int i = length(rng); i > 0; --i) {
    out.append(pieces[piece(rng)]);
  }
  return out;
}

std::string randomLanguagePattern(std::mt19937& rng) {
  // Neighbours can fuse into new tokens: "(?" then ":" gives "(?:".
  static constexpr std::string_view kPieces[] = {
      "a",         "b",       "K",          "\xc3\xa9", "(",     ")",
      "|",         "*",       "+",          "?",        "{2}",   "{1,3}",
      "{0}",       "{2,}",    "{",          "}",        "[",     "]",
      "^",         "$",       ".",          "-",        ":",     "\\d",
      "\\W",       "\\pL",    "\\p{Greek}", "\\b",      "\\B",   "\\A",
      "\\z",       "(?i)",    "(?-i)",      "(?s:",     "(?m)",  "(?U)",
      "(?:",       "(?P<n>",  "(?<m>",      "\\",       "\\Q",   "\\E",
      "[:alpha:]", "\\x{41}", "\\x4",       "\\0",      "\\n",   "\\.",
      "[^",        "\\1",     "\\p",        "{1001}",   "(?",    ",",
      "0",         "\xff",    "{1}",        "{0,1}",    "{1,1}",
  };
  return joinRandomPieces(rng, kPieces, 8);
}

bool re2ReadsDifferently(std::string_view pattern) {
  // Plain substring search, so an escaped backslash before a C also matches.
  for (std::string_view mark : {"(?<", "\\C", "(?P<"}) {
    if (pattern.find(mark) != std::string_view::npos) {
      return true;
    }
  }
  if (!isValidUtf8(pattern)) {
    return true;
  }
  int digits = 0;
  for (const char c : pattern) {
    // A non-digit resets the run: "12345678,9" peaks at 8 and passes.
    digits = c >= '0' && c <= '9' ? digits + 1 : 0;
    if (digits >= 9) {
      return true;
    }
  }
  return false;
}

}  // namespace mirelight
