// Level highlighting: ERROR, WARN, INFO, ... wrapped in their colours.
#ifndef MIRELIGHT_TEXT_LEVELS_H_
#define MIRELIGHT_TEXT_LEVELS_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/color.h"

namespace mirelight {

// A level word in small letters, and its colour.
struct Level {
  std::string_view word;
  std::string_view color;
};

// The level words: the one list that the scanner's tables, the pattern
// text, the output bounds of the JSON writer, the tests' model and the
// copies outside the sources (the fuzz dictionary, the bench and soak
// scripts, the manual) are made from or checked against. Adding a word is
// adding a line here; levels.cc's static_asserts say when a word does not
// fit the scanner (small ASCII letters, 4 to 8 of them, one colour length,
// one second letter for each first letter, one word for each first letter
// and length).
inline constexpr Level kLevels[] = {
    {"error", kRed},   {"fatal", kRed},         {"critical", kRed},
    {"warn", kYellow}, {"warning", kYellow},    {"info", kBlue},
    {"debug", kGreen}, {"trace", kBrightBlack},
};

// The lengths of the shortest and the longest level word, and of the
// longest colour code.
inline constexpr size_t kShortestLevelWord = [] {
  size_t shortest = kLevels[0].word.size();
  for (const Level& level : kLevels) {
    shortest = level.word.size() < shortest ? level.word.size() : shortest;
  }
  return shortest;
}();
inline constexpr size_t kLongestLevelWord = [] {
  size_t longest = 0;
  for (const Level& level : kLevels) {
    longest = level.word.size() > longest ? level.word.size() : longest;
  }
  return longest;
}();
inline constexpr size_t kLongestLevelColor = [] {
  size_t longest = 0;
  for (const Level& level : kLevels) {
    longest = level.color.size() > longest ? level.color.size() : longest;
  }
  return longest;
}();

namespace level_pattern {
inline constexpr std::string_view kBefore = "(?i)\\b(";
inline constexpr std::string_view kAfter = ")\\b";
constexpr size_t size() {
  size_t size = kBefore.size() + kAfter.size() + std::size(kLevels) - 1;
  for (const Level& level : kLevels) {
    size += level.word.size();
  }
  return size;
}
// The pattern's text: the words in capitals, between "|".
inline constexpr auto kText = [] {
  std::array<char, size()> text{};
  size_t at = 0;
  auto put = [&](std::string_view part, bool upper) {
    for (const char c : part) {
      text[at++] = upper ? static_cast<char>(c - 'a' + 'A') : c;
    }
  };
  put(kBefore, false);
  for (size_t i = 0; i < std::size(kLevels); ++i) {
    if (i != 0) {
      put("|", false);
    }
    put(kLevels[i].word, true);
  }
  put(kAfter, false);
  return text;
}();
}  // namespace level_pattern

// The pattern whose every match highlightLevels colours:
// (?i)\b(ERROR|FATAL|CRITICAL|WARN|WARNING|INFO|DEBUG|TRACE)\b today.
inline constexpr std::string_view kLevelPattern{level_pattern::kText.data(),
                                                level_pattern::kText.size()};

// Appends `text` to `out` with every match of kLevelPattern (leftmost first,
// without overlap) replaced by colorizedLevel(match): each word of kLevels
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
  size_t length;           // kShortestLevelWord to kLongestLevelWord bytes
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
