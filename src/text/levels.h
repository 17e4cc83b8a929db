// Level highlighting: ERROR, WARN, INFO, ... wrapped in their colours.
#ifndef MIRELIGHT_TEXT_LEVELS_H_
#define MIRELIGHT_TEXT_LEVELS_H_

#include <string>
#include <string_view>

namespace mirelight {

// The pattern whose every match highlightLevels colours.
inline constexpr std::string_view kLevelPattern =
    "(?i)\\b(ERROR|FATAL|CRITICAL|WARN|WARNING|INFO|DEBUG|TRACE)\\b";

// Appends `text` to `out` with every match of kLevelPattern (leftmost first,
// without overlap) replaced by colorizedLevel(match): each of the eight words
// in any ASCII letter case, with no ASCII letter, digit or "_" right before
// or after it. All other bytes, colour codes already in the text and bytes
// that are not valid UTF-8 included, are copied unchanged. Allocates nothing
// when `out` has room for the result.
void appendHighlightedLevels(std::string_view text, std::string& out);

// appendHighlightedLevels without the AVX2 scanner, which it falls back to on
// processors that lack AVX2; the same output on every input.
void appendHighlightedLevelsPortable(std::string_view text, std::string& out);

// `text` with every level word coloured, as appendHighlightedLevels.
std::string highlightLevels(std::string_view text);

// colorForLevel(word), the word as it is, and the reset code.
std::string colorizedLevel(std::string_view word);

// The colour code of a level word in any letter case, after Unicode simple
// upper-casing (so U+0131 dotless i reads as "I": "\u0131nfo" is blue); the
// reset code for any other text, the empty text included.
std::string_view colorForLevel(std::string_view word);

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_LEVELS_H_
