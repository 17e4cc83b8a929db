#include "pattern/pattern.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <re2/re2.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <random>
#include <span>
#include <string>

#include "pattern/unicode_classes.h"
#include "support/pattern_model.h"
#include "support/repeated.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

TEST(CompileFilterTest, WordsTheCompileMessage) {
  const struct {
    std::string filter;
    bool ignoreCase;
    std::string message;
  } cases[] = {
      {"(", false,
       "regexp: Compile(`(`): error parsing regexp: missing closing ): `(`"},
      {"(", true,
       "regexp: Compile(`(?i)(`): error parsing regexp: missing closing ): "
       "`(?i)(`"},
      {"a\\", true,
       "regexp: Compile(`(?i)a\\`): error parsing regexp: trailing backslash "
       "at end of expression: ``"},
      {"a{1001}", false,
       "regexp: Compile(`a{1001}`): error parsing regexp: invalid repeat "
       "count: `{1001}`"},
      {"\t[", false,
       "regexp: Compile(`\t[`): error parsing regexp: missing closing ]: "
       "`[`"},
      // Double quotes for a backquote, a control character, DEL, invalid
      // UTF-8 and U+FEFF; the fragment stays raw.
      {"`(", false,
       "regexp: Compile(\"`(\"): error parsing regexp: missing closing ): "
       "``(`"},
      {"\"\\\n(", false,
       "regexp: Compile(\"\\\"\\\\\\n(\"): error parsing regexp: missing "
       "closing ): `\"\\\n(`"},
      {"\x7f\x01(", true,
       "regexp: Compile(\"(?i)\\x7f\\x01(\"): error parsing regexp: missing "
       "closing ): `(?i)\x7f\x01(`"},
      {"a\xff", false,
       "regexp: Compile(\"a\\xff\"): error parsing regexp: invalid UTF-8: "
       "`\xff`"},
      {"\xef\xbb\xbf\xe2\x80\x8b(", false,
       "regexp: Compile(\"\\ufeff\\u200b(\"): error parsing regexp: missing "
       "closing ): `\xef\xbb\xbf\xe2\x80\x8b(`"},
      {"(?<=x)", false,
       "regexp: Compile(`(?<=x)`): error parsing regexp: invalid named "
       "capture: `(?<=x)`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    const CompiledFilter compiled = compileFilter(c.filter, c.ignoreCase);
    EXPECT_FALSE(compiled.pattern.has_value());
    EXPECT_EQ(compiled.error, c.message);
  }
}

TEST(CompileFilterTest, MatchesUnderTheSharedSettings) {
  const struct {
    const char* filter;
    bool ignoreCase;
    const char* line;
    bool passes;
  } cases[] = {
      {"error", false, "ERROR disk full", false},
      {"error", true, "ERROR disk full", true},
      {"a|B", true, "b", true},
      {"(?-i)abc", true, "ABC", false},
      {"(?i)abc", false, "xAbC", true},
      {"(?i:a)b", false, "AB", false},  // flags end with their group
      {"(a(?i)b)c", false, "aBc", true},
      {"(a(?i)b)c", false, "aBC", false},
      {"x*", false, "", true},
      {"^$", false, "", true},
      {"^abc$", false, "abc", true},
      {"^b", false, "a\nb", false},
      {"(?m)^b", false, "a\nb", true},
      {"a.b", false, "a\nb", false},
      {"(?s)a.b", false, "a\nb", true},
      {"a[^x]b", false, "a\nb", true},
      {"\n", false, "a", false},
      {"(?P<x>a)(?<x>b)", false, "ab", true},
      {"\\d\\s\\w", false, "1\t_", true},
      {"\\s", false, "\v", false},
      {"[[:space:]]", false, "\v", true},
      {"\\d", false, "\xd9\xa3", false},  // ARABIC-INDIC DIGIT THREE
      {"\\Aa", false, "ba", false},
      {"a\\z", false, "ab", false},
      {"\\A\\z", false, "", true},
      {"[[:alpha:]]", false, "\xc3\xa9", false},
      {"[[:^alpha:]]", false, "\xc3\xa9", true},
      {"\\pL", false, "\xc3\xa9", true},
      {"\\p{Greek}", false, "\xce\xb1", true},
      {"\\p{^Greek}", false, "\xce\xb1", false},
      {"\\p{Kawi}", false, "\xf0\x91\xbc\x82", true},
      {"k", true, "\xe2\x84\xaa", true},  // KELVIN SIGN
      {"S", true, "\xc5\xbf", true},      // long s
      {"i", true, "\xc4\xb1", false},     // dotless i
      {"i", true, "\xc4\xb0", false},     // I with dot above
      {"\xc4\xb0", true, "i", false},
      {"\\w", false, "\xe2\x84\xaa", false},
      {"\\bfoo\\b", false,
       "\xc3\xa9"
       "foo",
       true},
      {"\\Bfoo", false,
       "\xc3\xa9"
       "foo",
       false},
      {"^.$", false, "\xff", true},
      {"^\\w$", false, "\xff", false},
      {"^[^a]$", false, "\xff", true},
      {"\xef\xbf\xbd", false, "\xff", true},
      // An encoded surrogate is three stray bytes, no surrogate character.
      {"\\x{D800}", false, "\xed\xa0\x80", false},
      {"^...$", false, "\xed\xa0\x80", true},
      {"^a.c$", false,
       "a\xe2\x82"
       "c",
       false},  // two bad bytes, two chars
      // Only positions between two characters count, never one between two
      // bytes of a character, where RE2 alone would see two non-word bytes.
      {"\\B", false, "x\xc3\xa9y", false},
      {"\\B", false,
       "x\xff"
       "y\xfe"
       "z",
       false},
      {"\\B", false,
       "a\xf0\x9f\x98\x80"
       "b",
       false},
      {"x*\\B|\\A\\z|(\\B)+", false, "x\xe2\x82\xacy", false},
      {"\\B", false, "x\xe2\x82\xac", true},  // at the end: two non-words
      {"\\B", false, "\xc3\xa9\xc3\xa9", true},
      {"\\B", false, "\xc3\xa9", true},  // at the start: two non-words
      {"\\B", false, "", true},
      {"(?i)\\B", false, "k\xe2\x84\xaa", true},  // KELVIN SIGN is no word
      {"\\Q\\B\\E", false, "x\xc3\xa9y", false},  // literal text
      {"\\b", false, "\xc3\xa9", false},
      {"\\Qa.b\\E", false, "axb", false},
      {"a{2}", false, "ab", false},
      {"a{,2}", false, "a{,2}", true},
      {"x{0}y", false, "y", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " / " + c.line);
    const CompiledFilter compiled = compileFilter(c.filter, c.ignoreCase);
    ASSERT_TRUE(compiled.pattern.has_value()) << compiled.error;
    EXPECT_EQ(compiled.pattern->matches(c.line), c.passes);
  }
}

// Which match the shared settings pick, as replacing every match needs:
// repetitions greedy unless "?" or the U flag says otherwise, and among
// alternatives the first that leads to a match, not the longest.
TEST(PatternOptionsTest, GreedyAndLeftmostFirst) {
  const struct {
    const char* pattern;
    const char* text;
    const char* match;
  } cases[] = {
      {"a+", "aaa", "aaa"},
      {"a+?", "aaa", "a"},
      {"(?U)a+", "aaa", "a"},
      {"(?U)a+?", "aaa", "aaa"},
      {"a{1,2}", "aaa", "aa"},
      {"(?U:a{1,2})", "aaa", "a"},
      {"(?U:x)a+", "xaaa", "xaaa"},  // the flag ends with its group
      {"a|ab", "ab", "a"},
      {"ab|a", "ab", "ab"},
      {"(?:WARN|WARNING)\\b", "WARNING", "WARNING"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const PatternCheck check = checkPattern(c.pattern);
    ASSERT_EQ(check.code, "");
    const RE2 re("(" + check.re2Source + ")", patternOptions());
    ASSERT_TRUE(re.ok()) << re.error();
    std::string match;
    ASSERT_TRUE(RE2::PartialMatch(c.text, re, &match));
    EXPECT_EQ(match, c.match);
  }
}

// Against a model of the rules that reads the text character by character:
// random patterns of the model's subset, with and without ignore-case, over
// texts of non-ASCII characters, stray bytes and line feeds.
TEST(CompileFilterTest, MatchesAsTheModelReadsTheRules) {
  std::mt19937 rng(20240611);
  int patterns = 0, lines = 0, passed = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string filter = randomModelPattern(rng);
    const bool ignoreCase = i % 4 == 0;
    const std::optional<PatternModel> model =
        PatternModel::parse((ignoreCase ? "(?i)" : "") + filter);
    if (!model) {
      continue;
    }
    const CompiledFilter compiled = compileFilter(filter, ignoreCase);
    ASSERT_TRUE(compiled.pattern.has_value()) << compiled.error;
    ++patterns;
    for (int j = 0; j < 16; ++j) {
      const std::string line = randomModelText(rng);
      const bool want = model->matches(line);
      ASSERT_EQ(compiled.pattern->matches(line), want)
          << "filter " << filter << " ignoreCase " << ignoreCase << " line "
          << ::testing::PrintToString(line);
      ++lines;
      passed += want;
    }
  }
  // Enough patterns in the subset, and enough lines on either side.
  EXPECT_GT(patterns, 1500);
  EXPECT_GT(passed, lines / 5);
  EXPECT_LT(passed, lines * 4 / 5);
}

// Every texts of up to `most` pieces of `alphabet`, the empty one included.
std::vector<std::string> allTexts(const std::vector<std::string>& alphabet,
                                  int most) {
  std::vector<std::string> texts{""};
  for (size_t from = 0; most-- > 0;) {
    const size_t to = texts.size();
    for (size_t i = from; i < to; ++i) {
      for (const std::string& piece : alphabet) {
        texts.push_back(texts[i] + piece);
      }
    }
    from = to;
  }
  return texts;
}

// Checks `filter` against the model on every text of `texts`; false, with
// a failure, at the first that differs.
bool matchesAsTheModel(const std::string& filter,
                       const std::vector<std::string>& texts) {
  SCOPED_TRACE(filter);
  const std::optional<PatternModel> model = PatternModel::parse(filter);
  const CompiledFilter compiled = compileFilter(filter, false);
  if (!model) {
    ADD_FAILURE() << "outside the model's subset";
    return false;
  }
  if (!compiled.pattern) {
    ADD_FAILURE() << compiled.error;
    return false;
  }
  for (const std::string& text : texts) {
    if (compiled.pattern->matches(text) != model->matches(text)) {
      ADD_FAILURE() << "differs on " << ::testing::PrintToString(text);
      return false;
    }
  }
  return true;
}

// The escapes of control characters each match their character and no
// other, in a class too.
TEST(CompileFilterTest, ControlEscapesMatchTheirCharacter) {
  const struct {
    const char* escape;
    char c;
  } escapes[] = {{"\\a", '\a'}, {"\\f", '\f'}, {"\\n", '\n'},
                 {"\\r", '\r'}, {"\\t", '\t'}, {"\\v", '\v'}};
  for (const auto& e : escapes) {
    for (const std::string& filter :
         {std::string(e.escape), "[" + std::string(e.escape) + "]"}) {
      SCOPED_TRACE(filter);
      const CompiledFilter compiled = compileFilter(filter, false);
      ASSERT_TRUE(compiled.pattern) << compiled.error;
      for (const auto& other : escapes) {
        EXPECT_EQ(compiled.pattern->matches(std::string("x") + other.c + "y"),
                  other.c == e.c)
            << other.escape;
      }
      EXPECT_FALSE(compiled.pattern->matches(std::string(1, '\0')));
      EXPECT_FALSE(compiled.pattern->matches(e.escape + 1));
    }
  }
}

// A class of one range whose two ends fold to each other holds every
// character between them, not only the two ends; a range of just the two
// is the folded pair.
TEST(CompileFilterTest, RangesWhoseEndsFoldTogetherMatchAsTheModelReadsThem) {
  const std::vector<std::string> texts = {
      "A", "a", "B", "Z", "_", "^", "b", "\xc4\x80", "\xc4\x81", "\xc4\x82"};
  for (const char* filter : {"[A-a]", "[a-z]", "[\xc4\x80-\xc4\x81]",
                             "[\xc4\x80-\xc4\x82]", "[A-a]b"}) {
    EXPECT_TRUE(matchesAsTheModel(filter, texts));
  }
}

// Every counted repetition, {n}, {n,} and {n,m} with counts from 0 to 3,
// greedy and lazy, over literals, classes, groups and alternations, in the
// middle of a filter and as the whole of it.
TEST(CompileFilterTest, CountedRepetitionsMatchAsTheModelReadsThem) {
  const char* const atoms[] = {"a",      "[ab]",   "[^b]", "(?:ab)",
                               "(a|bk)", "(?i:k)", ".",    "\\w"};
  const char* const counts[] = {"{0}",   "{1}",   "{2}",   "{0,}",  "{1,}",
                                "{2,}",  "{0,0}", "{0,1}", "{0,2}", "{1,1}",
                                "{1,2}", "{1,3}", "{2,2}", "{2,3}"};
  std::vector<std::string> texts;
  for (const std::string& w :
       allTexts({"a", "b", "k", "\xe2\x84\xaa"}, 4)) {  // KELVIN SIGN
    texts.push_back(w);
    texts.push_back("x" + w + "y");
  }
  for (const char* atom : atoms) {
    for (const char* count : counts) {
      for (const char* lazy : {"", "?"}) {
        const std::string repetition = std::string(atom) + count + lazy;
        EXPECT_TRUE(matchesAsTheModel("x" + repetition + "y", texts));
        EXPECT_TRUE(matchesAsTheModel("^" + repetition + "$", texts));
      }
    }
  }
}

// Classes that mix negated groups (\D, \W, \S, [:^name:]) with other items:
// some come to one character or one folding pair, which the filter then
// matches as a literal; in some the groups, read without their negation,
// would leave a single character instead (the empty set, or the digits).
TEST(CompileFilterTest, ClassesOfNegatedGroupsMatchAsTheModelReadsThem) {
  const std::string max = "\xf4\x8f\xbf\xbf";  // U+10FFFF
  const std::string classes[] = {
      "[^\\D1-9]",                               // 0
      "[^\\W\\d_b-zA-Z]",                        // a
      "[^\\S\t\n\r]",                            // form feed and space
      "[^\\S\t\n\r ]",                           // form feed
      "[^[:^alpha:]b-zA-Z]",                     // a
      "[^[:^digit:]0-8]",                        // 9
      "[\\d\\D]",                                // everything
      "[^\\d\\D]",                               // nothing
      "(?i)[^\\D1-9]",                           // 0
      "(?i)[^\\W\\d_b-z]",                       // a and A
      "(?i)[^\\W\\d_a-jl-z]",                    // k, K and KELVIN SIGN
      "(?i)[^\\W\\d_a-rt-z]",                    // s, S and LONG S
      "(?i)[^[:^alpha:]b-z]",                    // a and A
      "[^[:^cntrl:]\\D -/:-wy-" + max + "]",     // nothing, else x
      "[^[:^alnum:]\\D\x01-/:-wy-" + max + "]",  // digits, else NUL
  };
  std::vector<std::string> texts = {
      std::string(1, '\0'),
      "\x01",
      "\t",
      "\n",
      "\v",
      "\f",
      "\r",
      " ",
      "0",
      "5",
      "9",
      "_",
      "a",
      "A",
      "b",
      "x",
      "k",
      "K",
      "s",
      "S",
      "\xe2\x84\xaa",  // KELVIN SIGN
      "\xc5\xbf",      // LONG S
      "\xc3\xa9",
      max,
      "\xff",
  };
  const size_t singles = texts.size();
  for (size_t i = 0; i < singles; ++i) {
    texts.push_back("-" + texts[i] + "-");
  }
  for (const std::string& c : classes) {
    EXPECT_TRUE(matchesAsTheModel(c, texts));
    EXPECT_TRUE(matchesAsTheModel("^" + c + "$", texts));
  }
}

std::string utf8(char32_t c) {
  std::string out;
  appendUtf8(c, out);
  return out;
}

std::string hexEscape(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  return buf;
}

bool isSurrogate(char32_t c) {
  return c >= 0xD800 && c <= 0xDFFF;
}

// Unicode classes match by the Unicode 15.0 tables: each range of each class
// at both ends and just outside them. A class that is a whole category or
// script reaches RE2 by its name, so this holds RE2's own tables to ours.
TEST(CompileFilterTest, UnicodeClassesAreTheTables) {
  for (const NamedClass& c : unicodeClasses()) {
    SCOPED_TRACE(c.name);
    const CompiledFilter compiled =
        compileFilter(std::string("^\\p{") + c.name + "}$", false);
    ASSERT_TRUE(compiled.pattern.has_value()) << compiled.error;
    const std::span<const CodePointRange> ranges(c.ranges, c.count);
    auto holds = [&](char32_t x) {
      return std::any_of(
          ranges.begin(), ranges.end(),
          [&](const CodePointRange& r) { return x >= r.lo && x <= r.hi; });
    };
    for (const CodePointRange& r : ranges) {
      for (const char32_t x :
           {char32_t(r.lo - 1), r.lo, r.hi, char32_t(r.hi + 1)}) {
        if (x <= 0x10FFFF && !isSurrogate(x)) {
          ASSERT_EQ(compiled.pattern->matches(utf8(x)), holds(x))
              << std::hex << static_cast<unsigned>(x);
        }
      }
    }
  }
}

// A class written out by its ranges that differs from a category or
// script in one end of one range is not that category or script: the
// character the end leaves out does not match, the one it keeps does.
TEST(CompileFilterTest, ClassesOneEndAwayFromANamedClassAreNotIt) {
  auto hex = [](char32_t x) {
    char text[16];
    std::snprintf(text, sizeof text, "\\x{%X}", static_cast<unsigned>(x));
    return std::string(text);
  };
  for (const NamedClass& c : unicodeClasses()) {
    const std::span<const CodePointRange> ranges(c.ranges, c.count);
    const auto wide = std::find_if(
        ranges.rbegin(), ranges.rend(), [](const CodePointRange& r) {
          return r.hi > r.lo && !isSurrogate(r.lo) && !isSurrogate(r.hi);
        });
    if (ranges.size() < 8 || wide == ranges.rend()) {
      continue;
    }
    SCOPED_TRACE(c.name);
    for (const bool moveLow : {false, true}) {
      std::string pattern = "^[";
      for (auto r = ranges.begin(); r != ranges.end(); ++r) {
        const bool moved = &*r == &*wide;
        pattern += hex(moved && moveLow ? r->lo + 1 : r->lo) + "-" +
                   hex(moved && !moveLow ? r->hi - 1 : r->hi);
      }
      pattern += "]$";
      const CompiledFilter compiled = compileFilter(pattern, false);
      ASSERT_TRUE(compiled.pattern.has_value()) << compiled.error;
      const char32_t left = moveLow ? wide->lo : wide->hi;
      const char32_t kept = moveLow ? wide->hi : wide->lo;
      EXPECT_FALSE(compiled.pattern->matches(utf8(left)));
      EXPECT_TRUE(compiled.pattern->matches(utf8(kept)));
    }
  }
}

// Ignore-case matching folds by the simple folding orbits of Unicode 15.0:
// each member of an orbit matches all of it and no character of another
// orbit, and no character outside the orbits folds with one inside.
TEST(CompileFilterTest, CaseFoldingIsTheTables) {
  // Every character of an orbit, ascending, and where each starts in `all`.
  std::vector<char32_t> folding;
  for (const FoldStep& s : foldSteps()) {
    folding.push_back(s.from);
  }
  std::string all;
  std::vector<size_t> at;
  for (const char32_t c : folding) {
    at.push_back(all.size());
    appendUtf8(c, all);
  }
  at.push_back(all.size());
  auto index = [&](char32_t c) {
    return static_cast<size_t>(
        std::lower_bound(folding.begin(), folding.end(), c) - folding.begin());
  };
  std::vector<bool> seen(folding.size());
  std::string firsts;
  for (size_t i = 0; i < folding.size(); ++i) {
    if (seen[i]) {
      continue;
    }
    std::vector<size_t> orbit;
    for (size_t j = i; !seen[j]; j = index(foldSteps()[j].next)) {
      seen[j] = true;
      orbit.push_back(j);
    }
    std::sort(orbit.begin(), orbit.end());
    const std::string pattern = hexEscape(folding[i]);
    firsts.append(pattern);
    SCOPED_TRACE(pattern);
    const CompiledFilter compiled = compileFilter(pattern, true);
    ASSERT_TRUE(compiled.pattern.has_value()) << compiled.error;
    std::string others;
    size_t from = 0;
    for (const size_t j : orbit) {
      EXPECT_TRUE(
          compiled.pattern->matches(all.substr(at[j], at[j + 1] - at[j])));
      others.append(all, from, at[j] - from);
      from = at[j + 1];
    }
    others.append(all, from);
    EXPECT_FALSE(compiled.pattern->matches(others));
  }
  std::string outside;
  auto next = folding.begin();
  for (char32_t x = 0; x <= 0x10FFFF; ++x) {
    if (next != folding.end() && *next == x) {
      ++next;
    } else if (!isSurrogate(x)) {
      appendUtf8(x, outside);
    }
  }
  const CompiledFilter any = compileFilter("[" + firsts + "]", true);
  ASSERT_TRUE(any.pattern.has_value()) << any.error;
  EXPECT_FALSE(any.pattern->matches(outside));
}

// Under ignore-case a class matches a character when its group holds some
// member of the character's folding orbit, and a negated group when it holds
// none: each category and script, at every character of an orbit and at the
// ends of the group's ranges.
TEST(CompileFilterTest, FoldedUnicodeClassesHoldWholeOrbits) {
  const auto steps = foldSteps();
  auto orbit = [&](char32_t c) {
    std::vector<char32_t> members{c};
    auto next = [&](char32_t x) {
      const auto it = std::lower_bound(
          steps.begin(), steps.end(), x,
          [](const FoldStep& s, char32_t v) { return s.from < v; });
      return it != steps.end() && it->from == x ? it->next : x;
    };
    for (char32_t m = next(c); m != c; m = next(m)) {
      members.push_back(m);
    }
    return members;
  };
  for (const NamedClass& c : unicodeClasses()) {
    SCOPED_TRACE(c.name);
    const std::span<const CodePointRange> ranges(c.ranges, c.count);
    auto inGroup = [&](char32_t x) {
      return std::any_of(
          ranges.begin(), ranges.end(),
          [&](const CodePointRange& r) { return x >= r.lo && x <= r.hi; });
    };
    std::vector<char32_t> points;
    for (const FoldStep& s : steps) {
      points.push_back(s.from);
    }
    for (const CodePointRange& r : ranges) {
      for (const char32_t x :
           {char32_t(r.lo - 1), r.lo, r.hi, char32_t(r.hi + 1)}) {
        if (x <= 0x10FFFF && !isSurrogate(x)) {
          points.push_back(x);
        }
      }
    }
    for (const bool negate : {false, true}) {
      const CompiledFilter compiled = compileFilter(
          std::string(negate ? "^\\P{" : "^\\p{") + c.name + "}$", true);
      ASSERT_TRUE(compiled.pattern.has_value()) << compiled.error;
      for (const char32_t x : points) {
        const std::vector<char32_t> members = orbit(x);
        const bool held = std::any_of(members.begin(), members.end(), inGroup);
        ASSERT_EQ(compiled.pattern->matches(utf8(x)), held != negate)
            << (negate ? "negated " : "") << std::hex
            << static_cast<unsigned>(x);
      }
    }
  }
}

TEST(CompileFilterTest, CompilesAndRunsTheLargestPatterns) {
  // Just under the instruction bound and just under the nesting bound; the
  // first spans more characters than a line holds.
  const CompiledFilter large =
      compileFilter(repeated("a{1000}", 3355) + "a{443}", false);
  ASSERT_TRUE(large.pattern.has_value()) << large.error.substr(0, 80);
  EXPECT_FALSE(large.pattern->matches(std::string(65535, 'a')));
  const CompiledFilter deep =
      compileFilter(repeated("(", 999) + "a" + repeated(")", 999), false);
  ASSERT_TRUE(deep.pattern.has_value()) << deep.error.substr(0, 80);
  EXPECT_TRUE(deep.pattern->matches(std::string(65534, 'b') + "a"));
  // Many alternatives that a line can match.
  const CompiledFilter wide =
      compileFilter(repeated("(?:x{1000}|y)", 3348).insert(0, "z"), false);
  ASSERT_TRUE(wide.pattern.has_value()) << wide.error.substr(0, 80);
  EXPECT_TRUE(wide.pattern->matches(std::string(65535 - 3349, 'b') + "z" +
                                    std::string(3348, 'y')));
}

// A pattern within every limit of the language whose program RE2 still
// cannot hold, even with its large memory budget: 15,000 copies of \pL, a
// class of about 1,200 instructions each.
TEST(CompileFilterTest, ReportsWhatRe2RefusesForSizeAsTooLarge) {
  const std::string filter = repeated("\\pL{1000}", 15);
  EXPECT_EQ(checkPattern(filter).code, "");
  const CompiledFilter compiled = compileFilter(filter, false);
  EXPECT_FALSE(compiled.pattern.has_value());
  EXPECT_EQ(compiled.error, "regexp: Compile(`" + filter +
                                "`): error parsing regexp: expression too "
                                "large: `" +
                                filter + "`");
}

// Patterns at the nesting limit, 1000 levels, each with a line it matches
// and one it does not.
struct DeepCase {
  std::string pattern;
  std::string match;
  std::string miss;
};

std::vector<DeepCase> deepestPatterns() {
  // 999 repetitions of every kind around "a", each matching one or more.
  const char* const repeats[] = {"+", "{1,}?", "{1}", "+?", "{1,}", "{1,1}"};
  std::string nestedRepeats = "a";
  for (int i = 0; i < 999; ++i) {
    nestedRepeats = "(?:" + nestedRepeats + ")" + repeats[i % 6];
  }
  // 499 alternations, each in a concatenation (two levels), in a group.
  std::string nestedAlternations = "a";
  for (int i = 0; i < 499; ++i) {
    nestedAlternations = "(?:" + nestedAlternations + "|b)c";
  }
  return {
      {repeated("(", 999) + "a" + repeated(")", 999), "xa", "x"},
      {repeated("(?i:(", 999) + "k" + repeated("))", 999), "\xe2\x84\xaa", "x"},
      {nestedRepeats, "aaa", "b"},
      {"(" + nestedAlternations + ")", "a" + std::string(499, 'c'),
       "a" + std::string(498, 'c')},
      // 499 alternations, each in a group (two levels).
      {repeated("(q|", 499) + "[0-9]x" + repeated(")", 499), "9x", "x"},
      // Matches the empty text through \B alone, so it is searched from
      // character boundaries only.
      {repeated("(", 999) + "\\B" + repeated(")", 999), "\xc3\xa9",
       "x\xc3\xa9y"},
  };
}

// Checks, compiles and runs each deepest pattern; writes one verdict per
// pattern, "ok" or what went wrong, to the vector `verdicts` points to.
void* compileDeepest(void* verdicts) {
  auto* out = static_cast<std::vector<std::string>*>(verdicts);
  for (const DeepCase& c : deepestPatterns()) {
    const PatternCheck check = checkPattern(c.pattern);
    const CompiledFilter compiled = compileFilter(c.pattern, false);
    if (check.depth != 1000) {
      out->push_back("depth " + std::to_string(check.depth) + " " + check.code);
    } else if (!compiled.pattern) {
      out->push_back(compiled.error.substr(0, 80));
    } else if (!compiled.pattern->matches(c.match) ||
               compiled.pattern->matches(c.miss)) {
      out->push_back("matches wrongly");
    } else {
      out->push_back("ok");
    }
  }
  return nullptr;
}

// Parsing, the rewrite, the literal search and RE2 keep their own stacks,
// so the deepest patterns need no deep call stack.
TEST(CompileFilterTest, DeepestPatternsOnASmallStack) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // PTHREAD_STACK_MIN may be a call, and is 128 KiB on some systems.
  const size_t stack =
      std::max<size_t>(64 << 10, static_cast<size_t>(PTHREAD_STACK_MIN));
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack), 0);
  std::vector<std::string> verdicts;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, compileDeepest, &verdicts), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  const std::vector<DeepCase> cases = deepestPatterns();
  ASSERT_EQ(verdicts.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(verdicts[i], "ok") << cases[i].pattern.substr(0, 60);
  }
}

}  // namespace
}  // namespace mirelight
