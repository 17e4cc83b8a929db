/*
 * Checks the pattern language from three sides, with checkPattern as the way in and parsePattern
 * not called directly. Hand-written tables pin exact codes, fragments, sizes and depths, including
 * the values on both sides of the limits. Random patterns are then compared with RE2, for the
 * verdict and for what they match, and corpus and random patterns are compared with a separate
 * error model down to the message a user would read. The tests share no mutable state, so they can
 * run in any order; the random ones use fixed seeds.
 */
#include "pattern/syntax.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "pattern/pattern.h"
#include "pattern/unicode_classes.h"
#include "support/pattern_error_model.h"
#include "support/pattern_samples.h"
#include "support/repeated.h"

namespace mirelight {
namespace {

// RE2 logs each pattern it fails to parse unless told otherwise, and the random test hands it many
// bad ones. The other options keep their defaults, so both RE2 objects in a comparison are built
// alike.
RE2::Options quietOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  return options;
}

TEST(CheckPatternTest, ReportsEachFaultWithItsFragment) {
  // The limit rows go just past a bound. 3355 copies of a{1000} make 3,355,000 instructions,
  // a{443} brings them to exactly kMaxInstructions, and the last "a" is one too many. For code
  // points, 25420 classes of 1320 make 33,554,400, and 33 literals give 33,554,433, one over
  // kMaxCodePoints. A change to a limit, or to the Unicode tables behind \pL, means working these
  // counts out again.
  const struct {
    // An owning string, since the limit rows are built at run time with repeated() and a pointer
    // into such a temporary would dangle.
    std::string pattern;
    const char* code;
    std::string fragment;
  } cases[] = {
      {"(", "missing closing )", "("},
      {"a(?i:b", "missing closing )", "a(?i:b"},
      {"a)", "unexpected )", "a)"},
      {"(a))", "unexpected )", "(a))"},
      {"x[a", "missing closing ]", "[a"},
      {"[]", "missing closing ]", "[]"},  // a first "]" is a literal
      {"[^]a", "missing closing ]", "[^]a"},
      {"*", "missing argument to repetition operator", "*"},
      {"a|*?", "missing argument to repetition operator", "*?"},
      {"(+)", "missing argument to repetition operator", "+"},
      {"(?i){2}", "missing argument to repetition operator", "{2}"},
      {"a**", "invalid nested repetition operator", "**"},
      {"a*?+", "invalid nested repetition operator", "*?+"},
      {"a+{2}", "invalid nested repetition operator", "+{2}"},
      {"a{1001}", "invalid repeat count", "{1001}"},
      {"a{2,1}", "invalid repeat count", "{2,1}"},
      {"a{0,1001}", "invalid repeat count", "{0,1001}"},
      {"a{99999999999}", "invalid repeat count", "{99999999999}"},
      {"(a{100}){11}", "invalid repeat count", "{11}"},
      {"((a{10}){10}){11}", "invalid repeat count", "{11}"},
      {"a*{1001}", "invalid repeat count", "{1001}"},  // the count first
      {"\\C", "invalid escape sequence", "\\C"},
      {"\\Z", "invalid escape sequence", "\\Z"},
      {"a\\1", "invalid escape sequence", "\\1"},
      {"\\8", "invalid escape sequence", "\\8"},
      {"\\x{", "invalid escape sequence", "\\x{"},
      {"\\x{}", "invalid escape sequence", "\\x{}"},
      {"\\x{110000}", "invalid escape sequence", "\\x{110000"},
      {"\\xg1", "invalid escape sequence", "\\xg1"},
      {"\\x4", "invalid escape sequence", "\\x4"},
      {"\\\xc3\xa9", "invalid escape sequence", "\\\xc3\xa9"},
      {"[\\b]", "invalid escape sequence", "\\b"},
      {"[\\B]", "invalid escape sequence", "\\B"},
      {"ab\\", "trailing backslash at end of expression", ""},
      {"[a\\", "trailing backslash at end of expression", ""},
      {"[z-a]", "invalid character class range", "z-a"},
      {"[[:foo:]]", "invalid character class range", "[:foo:]"},
      {"[[:a]b:]]", "invalid character class range", "[:a]b:]"},
      {"\\p{Foo}", "invalid character class range", "\\p{Foo}"},
      {"\\pX", "invalid character class range", "\\pX"},
      {"\\p", "invalid character class range", "\\p"},
      {"\\p{greek}", "invalid character class range", "\\p{greek}"},
      {"\\p{Greek", "invalid character class range", "\\p{Greek"},
      {"(?=a)", "invalid or unsupported Perl syntax", "(?="},
      {"(?!a)", "invalid or unsupported Perl syntax", "(?!"},
      {"(?#c)", "invalid or unsupported Perl syntax", "(?#"},
      {"(?x)", "invalid or unsupported Perl syntax", "(?x"},
      {"(?i-)", "invalid or unsupported Perl syntax", "(?i-)"},
      {"(?-:a)", "invalid or unsupported Perl syntax", "(?-:"},
      {"(?i--s)", "invalid or unsupported Perl syntax", "(?i--"},
      {"(?i", "invalid or unsupported Perl syntax", "(?i"},
      {"a(?", "invalid or unsupported Perl syntax", "(?"},
      // Only "(?P<" and "(?<" open a named group; "(?P" followed by anything
      // else is a flag group with the letter P.
      {"(?P", "invalid or unsupported Perl syntax", "(?P"},
      {"(?P)", "invalid or unsupported Perl syntax", "(?P"},
      {"(?P=", "invalid or unsupported Perl syntax", "(?P"},
      {"(?P=n)", "invalid or unsupported Perl syntax", "(?P"},
      {"(?P>", "invalid or unsupported Perl syntax", "(?P"},
      {"(?P>n)", "invalid or unsupported Perl syntax", "(?P"},
      // A named-group opening: up to its ">", or to the end of the pattern
      // when there is none, even right after the "<".
      {"a(?<", "invalid named capture", "(?<"},
      {"a(?P<", "invalid named capture", "(?P<"},
      {"(?<)", "invalid named capture", "(?<)"},
      {"(?P<)", "invalid named capture", "(?P<)"},
      {"(?<n", "invalid named capture", "(?<n"},
      {"(?<n)", "invalid named capture", "(?<n)"},
      {"(?P<name", "invalid named capture", "(?P<name"},
      {"(?<=", "invalid named capture", "(?<="},
      {"(?<=)", "invalid named capture", "(?<=)"},
      {"(?<=a)b", "invalid named capture", "(?<=a)b"},
      {"(?<!", "invalid named capture", "(?<!"},
      {"(?<!)", "invalid named capture", "(?<!)"},
      {"x(?<!a)b", "invalid named capture", "(?<!a)b"},
      {"(?<=a>b)", "invalid named capture", "(?<=a>"},
      {"(?<>", "invalid named capture", "(?<>"},
      {"(?P<>x)", "invalid named capture", "(?P<>"},
      {"(?<a-b>x)", "invalid named capture", "(?<a-b>"},
      {"(?P<\xc3\xa9>x)", "invalid named capture", "(?P<\xc3\xa9>"},
      {"(?<a)b>", "invalid named capture", "(?<a)b>"},
      {"(?<n>", "missing closing )", "(?<n>"},
      {"a(?P<n>", "missing closing )", "a(?P<n>"},
      {"a\xff"
       "b",
       "invalid UTF-8",
       "\xff"
       "b"},
      {"[a\xe2\x82]", "invalid UTF-8", "\xe2\x82]"},
      {"(?P<a\xff>x)", "invalid UTF-8", "\xff"},
      {"\\p{G\xffk}x", "invalid UTF-8", "\xffk"},
      {"\\p{G\xffk", "invalid UTF-8", "\xffk"},
      // A stray byte where an escape reads its next character is that
      // byte's fault, not the escape's.
      {"\\p\xff", "invalid UTF-8", "\xff"},
      {"\\P\xff", "invalid UTF-8", "\xff"},
      {"[\\p\xff]", "invalid UTF-8", "\xff]"},
      {"a\\p\xff"
       "b",
       "invalid UTF-8",
       "\xff"
       "b"},
      {"\\x\xff", "invalid UTF-8", "\xff"},
      {"\\\xff", "invalid UTF-8", "\xff"},
      // Inside \Q...\E too: the rest of the pattern, "\E" included.
      {"a\\Q\xff"
       "b\\Ec",
       "invalid UTF-8",
       "\xff"
       "b\\Ec"},
      {"\\Qa\xc3\\E", "invalid UTF-8", "\xc3\\E"},
      {"\\Q\xe2\x82", "invalid UTF-8", "\xe2\x82"},
      // The first fault from the left wins.
      {"(a\\", "trailing backslash at end of expression", ""},
      {"a**)", "invalid nested repetition operator", "**"},
      {")(", "unexpected )", ")("},
      {"[a\\C", "invalid escape sequence", "\\C"},
      {"\\C\xff", "invalid escape sequence", "\\C"},
      {"\xff\\C", "invalid UTF-8", "\xff\\C"},
      {"(?i)(", "missing closing )", "(?i)("},
      // Limits: one step over each bound.
      {repeated("(", 1000) + "a" + repeated(")", 1000),
       "expression nests too deeply",
       repeated("(", 1000) + "a" + repeated(")", 1000)},
      {repeated("a{1000}", 3355) + "a{443}a", "expression too large",
       repeated("a{1000}", 3355) + "a{443}a"},
      {repeated("\\pL", 25459), "expression too large",
       repeated("\\pL", 25459)},
      // \PL is the 660 ranges between those of \pL: 1320 code points.
      {repeated("\\PL", 25420) + repeated("a", 33), "expression too large",
       repeated("\\PL", 25420) + repeated("a", 33)},
  };
  for (const auto& c : cases) {
    // The limit patterns run to tens of thousands of characters, so the trace is cut to 40. substr
    // accepts shorter patterns, the empty one included.
    SCOPED_TRACE(c.pattern.substr(0, 40));
    const PatternCheck check = checkPattern(c.pattern);
    // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
    EXPECT_EQ(check.code, c.code);
    EXPECT_EQ(check.fragment, c.fragment);
  }
}

TEST(CheckPatternTest, AcceptsTheLanguageAndMeasuresIt) {
  // Expected values follow the model in syntax.h. For x(a|bc), the leaves count 1 + 1 + 2, the
  // alternation adds one split and the group two, which makes 7; the depth is leaf, alternation,
  // group, concatenation, so 4. For (a{100}){10}, the group holds 100 + 2 instructions and ten
  // copies make 1020. The last rows sit on or just under a limit and pair with the refused rows of
  // the test above.
  const struct {
    std::string pattern;
    int64_t instructions;
    int depth;
  } cases[] = {
      {"a", 1, 1},
      {"abc", 3, 1},
      {"(a)", 3, 2},
      {"(?:ab)c", 3, 1},  // a run of characters is one leaf
      {"a*", 3, 2},
      {"a+?", 2, 2},
      {"a|b", 3, 2},
      {"x(a|bc)", 7, 4},
      {"a{2,5}", 8, 2},
      {"a{0,}", 3, 2},  // as a*
      {"a{1,}", 2, 2},  // as a+
      {"a{3,}", 4, 2},
      {"a{0}", 1, 2},
      {"()", 3, 2},
      {"(?<n>x)(?P<n>y)", 6, 3},  // a name may come twice
      {"\\Q(*\\E", 2, 1},
      {"a{,5}", 5, 1},  // not a count: literal text
      {"a{01}", 5, 1},
      {"[]a]", 1, 1},
      {"(?)x", 1, 1},
      {"a(?i)*", 3, 2},
      {"^*$", 4, 3},
      {"\\p{Kawi}\\pN\\p{^Greek}[\\P{L}[:^alpha:]\\d-z]", 4, 2},
      {"\\08\\x{10FFFF}\\_", 4, 1},
      {"(?i)(?-i)x", 1, 1},
      {"a{1000}", 1000, 2},
      {"(a{100}){10}", 1020, 4},
      // The bounds themselves.
      {repeated("(", 999) + "a" + repeated(")", 999), 1999, 1000},
      {repeated("a{1000}", 3355) + "a{443}", 3'355'443, 3},
      {repeated("\\pL", 25458), 25458, 2},  // 659 ranges: 1318 code points
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern.substr(0, 40));
    const PatternCheck check = checkPattern(c.pattern);
    EXPECT_EQ(check.code, "");
    EXPECT_EQ(check.instructions, c.instructions);
    EXPECT_EQ(check.depth, c.depth);
  }
}

// Only a pattern that matches the empty text through \B, and not without it,
// gives up the plain search.
TEST(CheckPatternTest, NeedsCharacterStartsOnlyForAnEmptyMatchThroughB) {
  // In "x*\B" the star can take nothing, so \B alone decides an empty match and the answer is
  // true. In "\B*" the repetition can skip \B altogether, so the empty match does not depend on it
  // and the answer is false.
  const struct {
    const char* pattern;
    bool needs;
  } cases[] = {
      {"\\B", true},
      {"x*\\B", true},
      {"(?:\\B|a)b?", true},
      {"(\\B){2}", true},
      {"\\B+", true},
      {"\\Bx", false},
      {"x\\B", false},
      {"\\b\\B", false},  // \b never holds inside a character
      {"^\\B", false},
      {"\\B|", false},  // the empty branch matches at the start anyway
      {"\\B*", false},
      {"\\B{0}", false},
      {"\\Q\\B\\E", false},  // literal text
      {"\\b", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const PatternCheck check = checkPattern(c.pattern);
    // A refused pattern ends the test here, because the flag is of interest for accepted patterns.
    ASSERT_EQ(check.code, "");
    EXPECT_EQ(check.needsCharacterStarts, c.needs);
  }
}

TEST(CheckPatternTest, UnicodeTablesAreTheNamesRe2Knows) {
  size_t known = 0;
  for (const NamedClass& c : unicodeClasses()) {
    const RE2 probe(std::string("\\p{") + c.name + "}", quietOptions());
    // ok() adds 0 or 1, so the total reaches the size of the table only if RE2 compiles every name
    // in it. One name unknown to RE2 is enough to break the equality below.
    known += probe.ok();
  }
  EXPECT_EQ(known, unicodeClasses().size());
  // The other direction, for three names: the parser itself must accept them.
  EXPECT_EQ(checkPattern("\\p{Any}\\p{Kawi}\\p{Nag_Mundari}").code, "");
}

TEST(CheckPatternTest, AgreesWithRe2AndHandsItOnlyWhatItCompiles) {
  // A fixed seed repeats the same engine sequence on each run, so a failing pattern turns up
  // again.
  std::mt19937 rng(20240601);
  const char* const lines[] = {"",     "a",         "ab",   "aab",
                               "b\n.", "\xc3\xa9K", "Ka:-", "x{2}"};
  for (int i = 0; i < 8000; ++i) {
    const std::string p = randomLanguagePattern(rng);
    SCOPED_TRACE(p);
    const PatternCheck check = checkPattern(p);
    const RE2 direct(p, quietOptions());
    // Patterns that the two are known to read differently are excused from agreeing on the
    // verdict. They are not excused from the match comparison below, which runs whenever both
    // accept.
    if (!re2ReadsDifferently(p)) {
      ASSERT_EQ(check.code.empty(), direct.ok()) << direct.error();
    }
    if (!check.code.empty()) {
      continue;
    }
    // The rewritten source must compile for every accepted pattern, even one that RE2 refuses as
    // typed.
    const RE2 rewritten(check.re2Source, quietOptions());
    ASSERT_TRUE(rewritten.ok()) << check.re2Source << ": " << rewritten.error();
    // False here just for the excused patterns, since for the others the assertion above has
    // already made the two verdicts equal.
    if (direct.ok()) {
      for (const char* line : lines) {
        // Compares whether an unanchored search finds a match, not where it lies.
        ASSERT_EQ(RE2::PartialMatch(line, rewritten),
                  RE2::PartialMatch(line, direct))
            << check.re2Source << " on " << line;
      }
    }
  }
}

std::vector<std::string> patternFuzzCorpus() {
  std::vector<std::string> inputs;
  // The macro must expand to a string literal, since it is joined to "/pattern" by the compiler. A
  // missing directory throws, which fails the test instead of yielding an empty corpus. The order
  // of entries is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(
           MIRELIGHT_FUZZ_CORPUS_DIR "/pattern")) {
    // Binary mode and the stream buffer iterators keep each byte as stored, with line ends, spaces
    // and invalid UTF-8 intact.
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in),
                        std::istreambuf_iterator<char>());
  }
  return inputs;
}

// Every verdict and message, on the fuzz corpus (as typed and under
// ignore-case) and on random patterns, is the error model's where the model
// can tell; it can for nearly all of them.
TEST(CheckPatternTest, EveryMessageIsTheErrorModels) {
  std::vector<std::string> patterns;
  for (const std::string& input : patternFuzzCorpus()) {
    patterns.push_back(input);
    // The prefix also moves fragments that span the whole pattern: "(" is reported as "(", but
    // with the prefix as "(?i)(".
    patterns.push_back("(?i)" + input);
  }
  // Each file adds two patterns, so this asks for more than 1000 files. Without it, a nearly empty
  // corpus would pass unnoticed.
  ASSERT_GT(patterns.size(), 2000u);
  std::mt19937 rng(20270101);
  for (int i = 0; i < 20000; ++i) {
    patterns.push_back(randomLanguagePattern(rng));
  }
  size_t told = 0;
  size_t refused = 0;
  for (const std::string& p : patterns) {
    // No value means the model cannot tell, and the pattern is skipped without counting as told.
    const std::optional<PatternVerdict> expected = modelPatternVerdict(p);
    if (!expected) {
      continue;
    }
    SCOPED_TRACE(p);
    ++told;
    const PatternCheck check = checkPattern(p);
    ASSERT_EQ(check.code, expected->code);
    ASSERT_EQ(check.fragment, expected->fragment);
    if (!check.code.empty()) {
      ++refused;
      const std::string message = compileFilter(p, false).error;
      // Just the end of the message is pinned, from the closing parenthesis on. For "a**" it is
      // "): error parsing regexp: invalid nested repetition operator: `**`"; a trailing backslash
      // has an empty fragment and ends in two backquotes.
      const std::string tail = "): error parsing regexp: " + expected->code +
                               ": `" + expected->fragment + "`";
      ASSERT_TRUE(message.ends_with(tail)) << message;
    }
  }
  // These floors keep the loop from passing by skipping. With 22,002 patterns, the smallest number
  // possible here, the model must judge at least 19,802, and of those at least 4,951 must be
  // refusals, so that messages are really compared.
  EXPECT_GT(told, patterns.size() * 9 / 10);
  EXPECT_GT(refused, told / 4);
}

}  // namespace
}  // namespace mirelight
