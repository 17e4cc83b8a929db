#include "text/levels.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "pattern/pattern.h"
#include "support/colors.h"
#include "support/implementations.h"
#include "text/cpu.h"
#include "text/utf8.h"

namespace mirelight {

namespace {

// `text` with the words that findLevelWords finds coloured, each in place.
std::string highlightedByFoundWords(std::string_view text) {
  std::vector<LevelWord> words = {{0, 0, "kept"}};
  findLevelWords(text, words);
  EXPECT_EQ(words.front().color, "kept");
  std::string out;
  size_t copied = 0;
  for (size_t i = 1; i < words.size(); ++i) {
    const LevelWord& w = words[i];
    EXPECT_GE(w.start, copied);
    out.append(text.substr(copied, w.start - copied));
    out.append(w.color);
    out.append(text.substr(w.start, w.length));
    out.append(RESET);
    copied = w.start + w.length;
  }
  out.append(text.substr(copied));
  return out;
}

TEST(HighlightLevelsTest, ColorsStandAloneWordsOnly) {
  const std::string dots61(61, '.');
  const std::string word60(60, 'a');
  const std::string dots(100, '.');
  const struct {
    std::string line;
    std::string want;
  } cases[] = {
      {"", ""},
      {"INFO starting", BLUE "INFO" RESET " starting"},
      {"Warning: low disk", YELLOW "Warning" RESET ": low disk"},
      {"[error] a [Fatal] b",
       "[" RED "error" RESET "] a [" RED "Fatal" RESET "] b"},
      {"WARNING", YELLOW "WARNING" RESET},  // one span, not WARN + ING
      {"wArN", YELLOW "wArN" RESET},
      {"CRITICAL debug trace", RED "CRITICAL" RESET " " GREEN "debug" RESET
                                   " " BRIGHT_BLACK "trace" RESET},
      {"level=error", "level=" RED "error" RESET},
      {"ERROR-FATAL", RED "ERROR" RESET "-" RED "FATAL" RESET},
      {"ERROR-CODE", RED "ERROR" RESET "-CODE"},
      {"\xc3\xa9"
       "ERROR\xc3\xa9",
       "\xc3\xa9" RED "ERROR" RESET "\xc3\xa9"},
      {"a\nINFO\nb ERROR\nWARN", "a\n" BLUE "INFO" RESET "\nb " RED
                                 "ERROR" RESET "\n" YELLOW "WARN" RESET},
      // Bytes outside UTF-8 are neighbours that are no word characters.
      {"\xff"
       "DEBUG\xc3",
       "\xff" GREEN "DEBUG" RESET "\xc3"},
      {"\xe2\x82"
       "INFO",
       "\xe2\x82" BLUE "INFO" RESET},
      // Part of a longer word.
      {"ERRORS WARNINGS ERROR_1 error123 xERROR trace_id=5",
       "ERRORS WARNINGS ERROR_1 error123 xERROR trace_id=5"},
      {"INFORMATION DEBUGGING TRACEBACK _INFO",
       "INFORMATION DEBUGGING TRACEBACK _INFO"},
      // Dotless i and capital I with dot are no ASCII I.
      {"\xc4\xb1nfo \xc4\xb0NFO cr\xc4\xb1t\xc4\xb1"
       "cal",
       "\xc4\xb1nfo \xc4\xb0NFO cr\xc4\xb1t\xc4\xb1"
       "cal"},
      // Colour codes in the input are ordinary text ending in "m".
      {"\x1b[31mERROR\x1b[0m", "\x1b[31mERROR\x1b[0m"},
      {"\x1b[31m ERROR", "\x1b[31m " RED "ERROR" RESET},
      // Words and runs across the 64-byte blocks the scanner reads.
      {dots61 + "WARNING", dots61 + YELLOW "WARNING" RESET},
      {word60 + "_INFO info", word60 + "_INFO " BLUE "info" RESET},
      // The first two letters on both sides of the 16-, 32- and 64-byte
      // steps of the scan, in the last 64 bytes of a longer text and in one
      // shorter than 64 bytes, up to its last byte.
      {dots.substr(0, 15) + "Error", dots.substr(0, 15) + RED "Error" RESET},
      {dots.substr(0, 31) + "trace",
       dots.substr(0, 31) + BRIGHT_BLACK "trace" RESET},
      {dots.substr(0, 63) + "FATAL.",
       dots.substr(0, 63) + RED "FATAL" RESET "."},
      {dots.substr(0, 63) + "Infos", dots.substr(0, 63) + "Infos"},
      {dots.substr(0, 95) + "debug", dots.substr(0, 95) + GREEN "debug" RESET},
      {dots.substr(0, 70) + "warn", dots.substr(0, 70) + YELLOW "warn" RESET},
      {dots.substr(0, 58) + "critical",
       dots.substr(0, 58) + RED "critical" RESET},
      {dots.substr(0, 58) + "criticaL_", dots.substr(0, 58) + "criticaL_"},
      // Digits with the low half of a first letter's byte.
      {"4rror 7arn 4RACE", "4rror 7arn 4RACE"},
  };
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    for (const auto& c : cases) {
      SCOPED_TRACE(c.line);
      EXPECT_EQ(highlightLevels(c.line), c.want);
      EXPECT_EQ(highlightedByFoundWords(c.line), c.want);
    }
  });
}

TEST(HighlightLevelsTest, AppendsWithoutAllocatingWhenThereIsRoom) {
  forEachImplementation([](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    std::string out = "> ";
    out.reserve(256);
    const char* const buffer = out.data();
    appendHighlightedLevels("x INFO y trace", out);
    EXPECT_EQ(out, "> x " BLUE "INFO" RESET " y " BRIGHT_BLACK "trace" RESET);
    EXPECT_EQ(out.data(), buffer);
  });
}

TEST(ColorForLevelTest, UpperCasedWordPicksTheColor) {
  const struct {
    const char* word;
    const char* want;
  } cases[] = {
      {"warn", YELLOW},
      {"Warning", YELLOW},
      {"INFO", BLUE},
      {"eRRoR", RED},
      {"fatal", RED},
      {"Critical", RED},
      {"debug", GREEN},
      {"TRACE", BRIGHT_BLACK},
      {"\xc4\xb1nfo", BLUE},  // U+0131 upper-cases to I
      {"cr\xc4\xb1t\xc4\xb1"
       "cal",
       RED},
      {"WARN\xc4\xb1NG", YELLOW},
      {"notice", RESET},
      {"", RESET},
      {"\xc4\xb0NFO", RESET},  // U+0130 stays non-ASCII
      {"warnings", RESET},
      {"cr\xc4\xb1t\xc4\xb1"
       "cals",
       RESET},
      {" info", RESET},
      {"info\xff", RESET},
      {"\x1b[31mINFO", RESET},
      {"\xc5\xbf", RESET},  // U+017F upper-cases to S, which no level holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(colorForLevel(c.word), c.want);
  }
  EXPECT_EQ(colorizedLevel("Warning"), YELLOW "Warning" RESET);
  EXPECT_EQ(colorizedLevel("plain"), RESET "plain" RESET);
}

// Every match of the level pattern replaced, leftmost first, by RE2 itself.
// RE2 does not read a byte outside UTF-8 as U+FFFD, so it runs on the text
// with each such byte replaced, and match offsets are mapped back.
std::string highlightedByRe2(const RE2& re, std::string_view text) {
  std::string sanitized;
  std::vector<size_t> origin;  // offset in `text` of each sanitized byte
  for (size_t i = 0; i < text.size();) {
    const int length = decodeUtf8(text.substr(i)).length;
    appendUtf8Sanitized(text.substr(i, length), sanitized);
    origin.resize(sanitized.size(), i);
    i += length;
  }
  origin.push_back(text.size());

  std::string out;
  size_t copied = 0;
  re2::StringPiece match;
  for (size_t pos = 0; re.Match(sanitized, pos, sanitized.size(),
                                RE2::UNANCHORED, &match, 1);) {
    const size_t start = match.data() - sanitized.data();
    const size_t end = start + match.size();
    const size_t from = origin[start];
    const size_t to = origin[end];
    EXPECT_EQ(text.substr(from, to - from), match.as_string());
    out.append(text.substr(copied, from - copied));
    out.append(colorizedLevel(text.substr(from, to - from)));
    copied = to;
    pos = end;
  }
  out.append(text.substr(copied));
  return out;
}

TEST(HighlightLevelsTest, SameAsTheLevelPatternOnRandomText) {
  const RE2 re(kLevelPattern, patternOptions());
  ASSERT_TRUE(re.ok()) << re.error();
  std::vector<std::string> levels;
  for (const Level& level : kLevels) {
    levels.emplace_back(level.word);
  }
  const std::vector<std::string> pieces = {
      "_",
      "7",
      "0",
      "x",
      "s",
      "k",
      " ",
      "\t",
      "\n",
      "[",
      "]",
      ":",
      "=",
      "-",
      "\"",
      "m",
      "\x1b[31m",
      "\x1b[0m",
      "\x1b",
      "\xc2\x9b",
      "\xff",
      "\x80",
      "\xc3",
      "\xe2\x82",
      "\xc0\xaf",
      "\xed\xa0\x80",
      "\xf4\x90\x80\x80",
      "\xc3\xa9",      // é
      "\xc4\xb1",      // U+0131 dotless i
      "\xc4\xb0",      // U+0130 capital I with dot above
      "\xe2\x84\xaa",  // U+212A Kelvin sign
      "\xc5\xbf",      // U+017F long s
  };
  const std::string fillerBytes = "aZ_9eWi";
  std::mt19937 rng(20240611);
  auto below = [&rng](size_t n) {
    return std::uniform_int_distribution<size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Now and then a text long enough for many blocks and more words than
    // the scanner finds before it writes them.
    for (size_t count = round % 50 == 0 ? 200 + below(400) : below(30);
         count > 0; --count) {
      switch (below(4)) {
        case 0:
        case 1: {
          std::string word = levels[below(levels.size())];
          for (char& c : word) {
            if (below(2) == 0) {
              c -= 'a' - 'A';
            }
          }
          text.append(word);
          break;
        }
        case 2:
          text.append(pieces[below(pieces.size())]);
          break;
        default:
          // A run of word bytes that may carry a word over a block boundary.
          for (size_t n = below(70); n > 0; --n) {
            text.push_back(fillerBytes[below(fillerBytes.size())]);
          }
      }
    }
    // An exact-size copy lets the address sanitizer catch a read past the
    // end.
    const auto exact = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), exact.get());
    const std::string_view view(exact.get(), text.size());
    const std::string want = highlightedByRe2(re, text);
    // Every implementation, on the same text; the words found, each
    // coloured in place, give the same text.
    const bool rare = std::any_of(text.begin(), text.end(), [](char c) {
      return static_cast<unsigned char>(c) < 0x20 ||
             static_cast<unsigned char>(c) >= 0x7f;
    });
    forEachImplementation([&](Implementation impl) {
      SCOPED_TRACE(implementationName(impl));
      std::string out;
      EXPECT_EQ(appendHighlightedLevels(view, out), rare) << "round " << round;
      EXPECT_EQ(out, want) << "round " << round;
      EXPECT_EQ(highlightedByFoundWords(view), want) << "round " << round;
    });
    // One failing text is enough to see.
    ASSERT_FALSE(HasFailure());
  }
}

// The scan tells whether a text holds a byte below 0x20 or from 0x7F up,
// which terminal safety must then look at: such a byte at every place of
// texts of every length up to a few blocks, next to level words, in every
// implementation.
TEST(HighlightLevelsTest, TellsWhetherTheTextIsPrintableAscii) {
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    for (size_t n = 0; n <= 140; ++n) {
      std::string text;
      while (text.size() < n) {
        text += text.size() % 20 == 0 ? "INFO " : "x";
      }
      text.resize(n);
      std::string out;
      ASSERT_FALSE(appendHighlightedLevels(text, out)) << n;
      for (size_t at = 0; at < n; ++at) {
        for (const char c :
             {'\0', '\t', '\x1b', '\x1f', '\x7f', '\x80', '\xc2', '\xff'}) {
          std::string changed = text;
          changed[at] = c;
          out.clear();
          ASSERT_TRUE(appendHighlightedLevels(changed, out))
              << n << " " << at << " " << int{c};
        }
        for (const char c : {' ', '~'}) {
          std::string changed = text;
          changed[at] = c;
          out.clear();
          ASSERT_FALSE(appendHighlightedLevels(changed, out))
              << n << " " << at << " " << int{c};
        }
      }
    }
  });
}

}  // namespace
}  // namespace mirelight
