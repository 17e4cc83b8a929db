#include "pattern/prefilter.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>

#include "pattern/pattern.h"
#include "support/implementations.h"
#include "support/pattern_samples.h"
#include "text/cpu.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

// The literals as "text" or "~text" for an ignore-case one, joined by "|".
std::string describe(const std::vector<RequiredLiteral>& literals) {
  std::string out;
  for (const RequiredLiteral& l : literals) {
    out.append(out.empty() ? "" : "|");
    out.append(l.ignoreCase ? "~" : "");
    out.append(l.text);
  }
  return out;
}

TEST(RequiredLiteralsTest, PicksLiteralsEveryMatchHolds) {
  const struct {
    const char* pattern;
    const char* want;
  } cases[] = {
      {"ERROR|timeout", "ERROR|timeout"},
      // k and s fold with U+212A and U+017F: every spelling is a literal.
      {"(?i)user=[0-9]+",
       "~user=|~u\xc5\xbf"
       "er="},
      {"(?i)sk", "~sk|~\xc5\xbfk|~s\xe2\x84\xaa|~\xc5\xbf\xe2\x84\xaa"},
      {"(?i)ERROR|timeout", "~ERROR|~timeout"},
      {"a.*bcd", "bcd"},
      {"\\bfoo\\b", "foo"},
      {"^(?:GET|POST) /api", "GET /api|POST /api"},
      // A row of spelled parts is joined; up to 16 literals.
      {"connection (refused|reset)|broken pipe",
       "connection refused|connection reset|broken pipe"},
      {"(a|b)(c|d)x*", "ac|ad|bc|bd"},
      {"(?i)ab(?-i)cd", "cd"},  // the rules differ: not joined
      {"(a|b|c|d|e)(f|g|h|i)(j|k)", "fj|fk|gj|gk|hj|hk|ij|ik"},  // 20 > 16
      {"(?i:ab)cd(?-i)", "cd"},
      {"x(?i)yz", "~yz"},
      {"\\Qa.b\\E", "a.b"},
      {"(ab)+c{2,}", "ab"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xef\xbf\xbdxy", "xy"},  // U+FFFD also stands for a stray byte
      {"[kK]ey", "ey"},
      // A class of a letter and its other case only is that letter under
      // ignore-case.
      {"[eE][Rr][rR]or", "~ERR"},
      // No set: the empty text matches, a class, no literal in a branch,
      // only letters that fold outside ASCII.
      {"x*", ""},
      {"a?b{0}", ""},
      {"[ab]c?", ""},
      {"ab|\\d", ""},
      {"(?i)\xc3\xa9", ""},
      {"(?i)sksksk", ""},  // 64 spellings
      // The same text under both letter case rules is two literals.
      {"abc|(?i:abc)", "abc|~abc"},
      {"(?i:abc)|abc|ABC", "~abc|abc|ABC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const PatternCheck check = checkPattern(c.pattern);
    ASSERT_EQ(check.code, "");
    EXPECT_EQ(describe(check.required), c.want);
  }
}

// Filters whose literals differ only in the letter case rule match by
// either rule.
TEST(LiteralPrefilterTest, KeepsBothCaseRulesOfOneText) {
  const struct {
    const char* filter;
    const char* line;
    bool match;
  } cases[] = {
      {"abc|(?i:abc)", "ABC", true},     {"(?i:abc)|abc", "aBc", true},
      {"abc|(?i:abc)", "abc", true},     {"abc|(?i:abd)", "ABC", false},
      {"x(abc|(?i:abc))", "xABC", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.filter) + " on " + c.line);
    const CompiledFilter compiled = compileFilter(c.filter, false);
    ASSERT_TRUE(compiled.pattern);
    EXPECT_EQ(compiled.pattern->matches(c.line), c.match);
    const std::string lines = std::string("no\n") + c.line + "\nno\n";
    forEachImplementation([&](Implementation impl) {
      SCOPED_TRACE(implementationName(impl));
      const LiteralHit hit =
          LiteralPrefilter(checkPattern(c.filter).required).find(lines, 0);
      EXPECT_EQ(hit.at != std::string_view::npos, c.match);
    });
  }
}

// Literals are the matches of a literal and of alternations of them, with
// or without flags and groups; of nothing that tests more than whether a
// literal is there.
TEST(RequiredLiteralsTest, ExactOnlyForLiteralsAndTheirAlternations) {
  const struct {
    const char* pattern;
    bool exact;
  } cases[] = {
      {"panic", true},
      {"ERROR|timeout", true},
      {"(?i)panic|(?:fatal)", true},
      {"(a|bc)+", true},
      {"a{1,3}", true},
      {"\\x00|a\\nb|\\r", true},
      {"\\Qa.b\\E", true},
      {"\xc3\xa9t\xc3\xa9", true},
      {"(?i)user", true},  // "user" or "u\u017Fer", ASCII letters in any case
      {"(?i)\xc3\xa9t\xc3\xa9", false},
      {"^panic", false},
      {"panic$", false},
      {"\\bpanic", false},
      {"pan.c", false},
      {"a{2}", false},
      {"ab(c)", true},
      {"connection (refused|reset)", true},
      {"(a|b)(c|d)x*", false},
      {"[0-9]{4}ms", false},
      {"panic|x*", false},
      {"\xef\xbf\xbd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const PatternCheck check = checkPattern(c.pattern);
    ASSERT_TRUE(check.code.empty()) << check.code;
    EXPECT_EQ(check.requiredAreExact, c.exact) << describe(check.required);
  }
}

// Needles and texts of random pieces, texts long enough for several blocks
// of 16 positions and some ending in the needle, so that it lies in the last
// block; each text in storage of its exact size, so that a read past its
// end shows; under every implementation.
TEST(LiteralPrefilterTest, FindsWhatAPlainSearchFinds) {
  std::mt19937 rng(7);
  const std::vector<std::string_view> pieces = {
      "a",  "A",  "b",  "@", "`",        "[",    "{",
      "ab", "Ab", "aB", "=", "\xc3\xa9", "\xff", "xyzxyzxyz"};
  for (int i = 0; i < 4000; ++i) {
    const std::string needle = joinRandomPieces(rng, pieces, 3);
    std::string text = joinRandomPieces(rng, pieces, 30);
    if (i % 4 == 2) {
      text += needle;
    }
    const bool ignoreCase = i % 2 == 1;
    SCOPED_TRACE(needle + " in " + text);
    std::string lowerNeedle = needle, lowerText = text;
    if (ignoreCase) {
      for (std::string* s : {&lowerNeedle, &lowerText}) {
        for (char& c : *s) {
          c = c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
        }
      }
    }
    const bool want = lowerText.find(lowerNeedle) != std::string::npos;
    const LiteralPrefilter prefilter({{needle, ignoreCase}});
    const auto exact = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), exact.get());
    const std::string_view view(exact.get(), text.size());
    forEachImplementation([&](Implementation impl) {
      SCOPED_TRACE(implementationName(impl));
      EXPECT_EQ(prefilter.admits(view), want);
    });
    ASSERT_FALSE(HasFailure());
  }
}

// The leftmost position where a literal begins by the plain rule, the
// shortest literal there, and the line feeds before it: every position in turn,
// every literal there, ASCII letters of an ignore-case one in either case.
LiteralHit plainFind(const std::vector<RequiredLiteral>& literals,
                     std::string_view text, size_t from) {
  auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c | 0x20) : c;
  };
  size_t lineFeeds = 0;
  for (size_t at = from; at < text.size(); ++at) {
    size_t shortest = 0;
    for (const RequiredLiteral& l : literals) {
      bool same = at + l.text.size() <= text.size();
      for (size_t i = 0; same && i < l.text.size(); ++i) {
        same = l.ignoreCase ? lower(text[at + i]) == lower(l.text[i])
                            : text[at + i] == l.text[i];
      }
      if (same && (shortest == 0 || l.text.size() < shortest)) {
        shortest = l.text.size();
      }
    }
    if (shortest != 0) {
      return {at, shortest, lineFeeds};
    }
    lineFeeds += text[at] == '\n';
  }
  return {std::string_view::npos, 0, lineFeeds};
}

// One to sixteen literals, each case-sensitive or not, and texts of many
// lines long enough for several steps of 64 positions, with literals cut
// across steps, near the end and holding line feeds; each text in storage
// of its exact size, so that a read past its end shows; from every kind of
// start; under every implementation.
TEST(LiteralPrefilterTest, FindFindsTheLeftmostLiteralAndCountsLines) {
  std::mt19937 rng(25);
  const std::vector<std::string_view> pieces = {
      "a",    "A",        "b",    "@",         "`",        "[",
      "{",    "ab",       "Ab",   "aB",        "=",        "\n",
      "\r\n", "\xc3\xa9", "\xff", "xyzxyzxyz", "        ", "z"};
  for (int i = 0; i < 3000; ++i) {
    std::vector<RequiredLiteral> literals;
    const int count = i % 5 == 0 ? 1 + rng() % 16 : 1 + rng() % 3;
    for (int k = 0; k < count; ++k) {
      literals.push_back({joinRandomPieces(rng, pieces, 3), rng() % 2 == 0});
    }
    std::string text;
    for (const size_t length = rng() % 600; text.size() < length;) {
      text += rng() % 40 == 0 ? literals[rng() % literals.size()].text
                              : joinRandomPieces(rng, pieces, 4);
    }
    SCOPED_TRACE("literals " + describe(literals) + " in " + text);
    const LiteralPrefilter prefilter(literals);
    const auto exact = std::make_unique<char[]>(text.size());
    std::copy(text.begin(), text.end(), exact.get());
    const std::string_view view(exact.get(), text.size());
    for (size_t from : {size_t{0}, text.size() / 3, text.size()}) {
      const LiteralHit want = plainFind(literals, text, from);
      forEachImplementation([&](Implementation impl) {
        SCOPED_TRACE(implementationName(impl));
        const LiteralHit got = prefilter.find(view, from);
        EXPECT_EQ(got.at, want.at) << "from " << from;
        EXPECT_EQ(got.length, want.length) << "from " << from;
        EXPECT_EQ(got.lineFeeds, want.lineFeeds) << "from " << from;
      });
    }
    ASSERT_FALSE(HasFailure());
  }
}

// Line feeds in every byte for longer than a byte lane can count, with the
// literal after them or nowhere.
TEST(LiteralPrefilterTest, FindCountsLongRunsOfLineFeeds) {
  const LiteralPrefilter one({{"panic", false}});
  const LiteralPrefilter two({{"panic", false}, {"PANIC", true}});
  for (const size_t n :
       {size_t{255 * 16}, size_t{255 * 64 + 7}, size_t{65535}}) {
    const std::string lines(n, '\n');
    forEachImplementation([&](Implementation impl) {
      SCOPED_TRACE(implementationName(impl));
      for (const LiteralPrefilter* prefilter : {&one, &two}) {
        const LiteralHit none = prefilter->find(lines, 0);
        EXPECT_EQ(none.at, std::string_view::npos) << n;
        EXPECT_EQ(none.lineFeeds, n) << n;
        const LiteralHit last = prefilter->find(lines + "panic\n", 1);
        EXPECT_EQ(last.at, n) << n;
        EXPECT_EQ(last.lineFeeds, n - 1) << n;
      }
    });
  }
}

// Random filters and lines over an alphabet rich in the cases that decide
// soundness: letters that fold outside ASCII, stray bytes, U+FFFD, flags.
// The literals of every filter admit each line it matches; where they are
// said to be exact, they admit no other.
TEST(LiteralPrefilterTest, NeverRefusesALineTheFilterMatches) {
  std::mt19937 rng(20240601);
  const std::vector<std::string_view> patternPieces = {
      "ERROR",
      "err",
      "timeout",
      "user=",
      "ok",
      "k",
      "K",
      "s",
      "S",
      "\xe2\x84\xaa",
      "\xc5\xbf",
      "\xc3\xa9",
      "\xc3\x89",
      "[0-9]+",
      "[kK]",
      "[\xc3\xa9]",
      ".",
      ".*",
      "(",
      ")",
      "|",
      "*",
      "+",
      "?",
      "{2}",
      "{0,2}",
      "{0}",
      "(?i)",
      "(?-i)",
      "(?i:",
      "(?:",
      "\\b",
      "^",
      "$",
      "\\Q",
      "\\E",
      "\\x{212A}",
      "\\x{FFFD}",
      "\xef\xbf\xbd",
      "\\d",
      "\\w",
      "[^a]",
      "\\.",
      "=",
      "\\x{D800}",
  };
  const std::vector<std::string_view> linePieces = {
      "ERROR",
      "Error",
      "eRRor",
      "timeout",
      "TIMEOUT",
      "user=",
      "USER=",
      "u\xc5\xbf"
      "er=",
      "o\xe2\x84\xaa",
      "ok",
      "k",
      "K",
      "s",
      "\xe2\x84\xaa",
      "\xc5\xbf",
      "\xc3\xa9",
      "\xc3\x89",
      "\xff",
      "\xe2\x82",
      "\xef\xbf\xbd",
      "\xed\xa0\x80",
      "12",
      " ",
      ".",
      "=",
      "x",
  };
  int prefiltered = 0, passed = 0, exact = 0;
  for (int i = 0; i < 8000; ++i) {
    const std::string filter = joinRandomPieces(rng, patternPieces, 6);
    const bool ignoreCase = i % 3 == 0;
    const CompiledFilter compiled = compileFilter(filter, ignoreCase);
    if (!compiled.pattern) {
      continue;
    }
    const PatternCheck check =
        checkPattern((ignoreCase ? "(?i)" : "") + filter);
    prefiltered += !check.required.empty();
    exact += check.requiredAreExact;
    const LiteralPrefilter literals(check.required);
    const RE2 plain(check.re2Source, patternOptions());
    ASSERT_TRUE(plain.ok());
    for (int j = 0; j < 30; ++j) {
      const std::string line = joinRandomPieces(rng, linePieces, 12);
      std::string sanitized;
      appendUtf8Sanitized(line, sanitized);
      const bool want = RE2::PartialMatch(sanitized, plain);
      passed += want && !check.required.empty();
      ASSERT_EQ(compiled.pattern->matches(line), want)
          << "filter " << filter << " ignoreCase " << ignoreCase << " line "
          << line << " literals " << describe(check.required);
      // Where the literals are said to be the matches, holding one is
      // matching.
      if (check.requiredAreExact) {
        ASSERT_EQ(literals.admits(line), want)
            << "filter " << filter << " ignoreCase " << ignoreCase << " line "
            << line << " literals " << describe(check.required);
      }
    }
  }
  // Enough filters get literals, and enough of their lines pass; enough
  // have exact ones.
  EXPECT_GT(prefiltered, 1000);
  EXPECT_GT(passed, 5000);
  EXPECT_GT(exact, 300);
}

}  // namespace
}  // namespace mirelight
