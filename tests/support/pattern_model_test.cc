/*
 * Checks the pattern model against fixed answers, with no other matcher involved. One test covers
 * how bytes become characters, one sends pairs of pattern and text through parse and then matches,
 * and one lists patterns that parse must refuse. The last two loop over tables, and each row is
 * traced so that a failure names its pattern.
 */
#include "support/pattern_model.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelight {
namespace {

TEST(PatternModelTest, ReadsTextAsCharacters) {
  EXPECT_EQ(PatternModel::decode("a\xc3\xa9\xf0\x9f\x98\x80"),
            U"a\u00e9\U0001F600");
  // Each byte that starts no well-formed sequence is one U+FFFD: a stray
  // byte, a truncated sequence, an overlong form, a surrogate, a value above
  // U+10FFFF.
  EXPECT_EQ(PatternModel::decode("\xff\xe2\x82"
                                 "c\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80"),
            U"\ufffd\ufffd\ufffd"
            U"c\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd\ufffd");
  // After C3, the byte 80 completes U+00C0 and is no stray byte, and a properly encoded U+FFFD
  // comes out just as a malformed byte does.
  EXPECT_EQ(PatternModel::decode("\xc3\x80\xef\xbf\xbd"), U"\u00c0\ufffd");
}

// The model's reading of the matching rules, case by case.
TEST(PatternModelTest, MatchesByTheRules) {
  // Some literals are split after a hex escape because a following c or f would be read as another
  // hex digit. A match may cover any part of the text, so rows about the whole text use "^" and
  // "$".
  const struct {
    const char* pattern;
    const char* text;
    bool matches;
  } cases[] = {
      {"x*", "", true},
      {"a", "", false},
      {"^abc$", "abc", true},
      {"^b", "a\nb", false},
      {"(?m)^b$", "a\nb", true},
      {"a.b", "a\nb", false},
      {"(?s)a.b", "a\nb", true},
      {"a[^x]b", "a\nb", true},
      {"a\\Sb", "a\nb", false},
      {"\\s", "\v", false},
      {"[[:space:]]", "\v", true},
      {"(a(?i)b)c", "aBc", true},
      {"(a(?i)b)c", "aBC", false},
      {"(?i:a)b", "AB", false},
      {"(?i)a|B", "b", true},
      {"(?i)k", "\xe2\x84\xaa", true},
      {"(?i)\\w", "\xe2\x84\xaa", true},
      {"(?i)\\W", "\xe2\x84\xaa", false},
      {"(?i)[^s]", "\xc5\xbf", false},
      {"(?i)i", "\xc4\xb1", false},
      {"(?i)\xc4\xb1", "I", false},
      {"(?i)\xc3\xa9", "\xc3\x89", true},
      {"\\w", "\xe2\x84\xaa", false},
      {"\\bfoo\\b",
       "\xc3\xa9"
       "foo",
       true},
      {"\\Bfoo",
       "\xc3\xa9"
       "foo",
       false},
      {"\\B", "x\xc3\xa9y", false},
      {"\\B",
       "x\xff"
       "y\xfe"
       "z",
       false},
      {"\\B", "\xc3\xa9", true},
      {"\\b", "\xc3\xa9", false},
      {"^.$", "\xff", true},
      {"^\\w$", "\xff", false},
      {"^[^a]$", "\xff", true},
      {"\xef\xbf\xbd", "\xff", true},
      {"^a..c$",
       "a\xe2\x82"
       "c",
       true},
      {"^(a|ab)(c|bcd)$", "abcd", true},
      {"(\\B)*x", "x", true},
      {"(?:a{2}){2}", "aaa", false},
      {"(?:a{2}){2}", "aaaa", true},
      {"a{0}b", "b", true},
      {"a{,2}", "a{,2}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " / " + c.text);
    const std::optional<PatternModel> model = PatternModel::parse(c.pattern);
    // Fatal, since the next line dereferences the optional: a refused pattern ends the test, while
    // a wrong answer lets later rows run.
    ASSERT_TRUE(model.has_value());
    EXPECT_EQ(model->matches(c.text), c.matches);
  }
}

// What the model does not know, or what is no valid pattern, it leaves alone.
TEST(PatternModelTest, RefusesWhatLiesOutsideItsSubset) {
  // Some rows sit just past a limit: "a{10}" has a second digit, and "((a{5}){5}){5}" has a count
  // product of 125, above 100. U+03A9 is refused because of "(?i)", as its folding orbit is not
  // known; without the flag it would be a literal.
  for (const char* pattern : {"(",
                              ")",
                              "a)",
                              "*",
                              "a**",
                              "a|*",
                              "(?i)*",
                              "a(?i)*",
                              "a{2}{3}",
                              "{2}",
                              "a{10}",
                              "a{2,1}",
                              "\\pL",
                              "\\x41",
                              "\\Qa\\E",
                              "\\1",
                              "\\C",
                              "[]a]",
                              "[a-]",
                              "[z-a]",
                              "[[:foo:]]",
                              "(?<=a)",
                              "(?P=n)",
                              "(?x)",
                              "(?i-)",
                              "(?)",
                              "\xff",
                              "(?i)\xce\xa9",
                              "(?i)[a-\xc3\xa9]",
                              "((a{5}){5}){5}"}) {
    SCOPED_TRACE(pattern);
    EXPECT_FALSE(PatternModel::parse(pattern).has_value());
  }
}

}  // namespace
}  // namespace mirelight
