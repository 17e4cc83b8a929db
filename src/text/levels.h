// Level highlighting: ERROR, WARN, INFO, ... wrapped in their colours.
#ifndef MIRELIGHT_TEXT_LEVELS_H_
#define MIRELIGHT_TEXT_LEVELS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace mirelight {

// The pattern whose every match highlightLevels colours.
inline constexpr std::string_view kLevelPattern =
    "(?i)\\b(ERROR|FATAL|CRITICAL|WARN|WARNING|INFO|DEBUG|TRACE)\\b";

// Appends `text` to `out` with every match of kLevelPattern (leftmost first,
// without overlap) replaced by colorizedLevel(match): each of the eight words
// in any ASCII letter case, with no ASCII letter, digit or "_" right before
// or after it. All other bytes, colour codes already in the text and bytes
// that are not valid UTF-8 included, are copied unchanged. Allocates nothing
// when `out` has room for the result. Runs the scanner of the active
// implementation (text/cpu.h); every one gives the same output. Returns
// whether `text` holds a byte below 0x20 or from 0x7F up: without one, a
// line is printable ASCII, which terminal safety need not look at, and the
// scan that finds the words tells so at almost no cost.
bool appendHighlightedLevels(std::string_view text, std::string& out);

// A match of kLevelPattern in a text.
struct LevelWord {
  size_t start;            // where its first byte lies in the text
  size_t length;           // 4 to 8 bytes
  std::string_view color;  // colorForLevel of the word
};

// Appends to `words` every match of kLevelPattern in `text`, leftmost first
// and without overlap: the words that appendHighlightedLevels colours, in
// the same order.
void findLevelWords(std::string_view text, std::vector<LevelWord>& words);

// `text` with every level word coloured, as appendHighlightedLevels; for
// tests and benchmarks, the line path appends.
std::string highlightLevels(std::string_view text);

// The colour of one word, for tests and the baseline benchmark: the line
// path never calls these, since appendHighlightedLevels finds and colours
// the words itself.

// colorForLevel(word), the word as it is, and the reset code.
std::string colorizedLevel(std::string_view word);

// The colour code of a level word in any letter case, after Unicode simple
// upper-casing; the reset code for any other text, the empty text included.
// Upper-casing reads U+0131 dotless i as "I", so "\u0131nfo" is blue here,
// although appendHighlightedLevels never colours that word: it matches ASCII
// letters only, and U+0131 folds with no other letter.
std::string_view colorForLevel(std::string_view word);

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_LEVELS_H_
