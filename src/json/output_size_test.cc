#include "json/output_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/reformat.h"
#include "text/levels.h"

namespace mirelight {
namespace {

// The level colours that the bounds count are the ones the level
// highlighting puts in, and its words are as short as the bounds say.
TEST(OutputSizeTest, LevelWordsFitTheBounds) {
  for (const char* word : {"ERROR", "FATAL", "CRITICAL", "WARN", "WARNING",
                           "INFO", "DEBUG", "TRACE", "info", "Warn"}) {
    SCOPED_TRACE(word);
    const std::string text = std::string("x ") + word + " x";
    std::vector<LevelWord> words;
    findLevelWords(text, words);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_GE(words[0].length, kShortestLevelWord);
    EXPECT_LE(words[0].color.size() + kReset.size(), kLevelCodes);
    EXPECT_LE(highlightLevels(text).size(), text.size() + kLevelCodes);
  }
}

// No text of n bytes holds more level words than maxLevelWords(n), and the
// densest texts hold that many.
TEST(OutputSizeTest, MaxLevelWordsIsTheMostATextHolds) {
  const struct {
    std::string text;
    size_t words;
  } cases[] = {
      {"", 0},
      {"INFO", 1},
      {"INFO INFO", 2},
      {"INFO:WARN\nINFO", 3},
      {"INFO INFO INFO INFO INFO INFO", 6},
      {"INFOINFO WARN", 1},  // one run of word bytes is one word at most
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<LevelWord> words;
    findLevelWords(c.text, words);
    EXPECT_EQ(words.size(), c.words);
    EXPECT_LE(words.size(), maxLevelWords(c.text.size()));
  }
  for (size_t n = 0; n < 64; ++n) {
    std::string dense;
    while (dense.size() < n) {
      dense += "INFO ";
    }
    dense.resize(n);
    std::vector<LevelWord> words;
    findLevelWords(dense, words);
    SCOPED_TRACE(dense);
    EXPECT_LE(words.size(), maxLevelWords(n));
    if (n % 5 == 4) {
      EXPECT_EQ(words.size(), maxLevelWords(n));
    }
  }
}

// The key codes that the bounds count are the ones a key match gets.
TEST(OutputSizeTest, KeyCodesAreWhatAKeyMatchGets) {
  const std::string match = "\"key\":";
  EXPECT_EQ(highlightKey(match).size(), match.size() + kKeyCodes);
}

}  // namespace
}  // namespace mirelight
