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
      {"(?i)user=[0-9]+", "~er="},  // k and s fold with non-ASCII letters
      {"(?i)ERROR|timeout", "~ERROR|~timeout"},
      {"a.*bcd", "bcd"},
      {"\\bfoo\\b", "foo"},
      {"^(?:GET|POST) /api", " /api"},
      {"(?i:ab)cd(?-i)", "cd"},
      {"x(?i)yz", "~yz"},
      {"\\Qa.b\\E", "a.b"},
      {"(ab)+c{2,}", "ab"},
      {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
      {"\xef\xbf\xbdxy", "xy"},  // U+FFFD also stands for a stray byte
      {"[kK]ey", "ey"},
      // No set: the empty text matches, a class, no literal in a branch,
      // only letters that fold outside ASCII.
      {"x*", ""},
      {"a?b{0}", ""},
      {"[ab]c?", ""},
      {"ab|\\d", ""},
      {"(?i)\xc3\xa9", ""},
      {"(?i)sks", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const PatternCheck check = checkPattern(c.pattern);
    ASSERT_EQ(check.code, "");
    EXPECT_EQ(describe(check.required), c.want);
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

// Random filters and lines over an alphabet rich in the cases that decide
// soundness: letters that fold outside ASCII, stray bytes, U+FFFD, flags.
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
  int prefiltered = 0, passed = 0;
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
    }
  }
  // Enough filters get literals, and enough of their lines pass.
  EXPECT_GT(prefiltered, 1000);
  EXPECT_GT(passed, 5000);
}

}  // namespace
}  // namespace mirelight
