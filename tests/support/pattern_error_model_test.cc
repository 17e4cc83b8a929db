/*
 * Checks the model against a table of patterns with the exact code text and fragment expected, and
 * checks separately the two grounds on which it gives no verdict. Many rows hold two faults at
 * once, or one fault close to a legal form, so they pin down which error is met first and where
 * its fragment ends. An empty code and fragment mean that the pattern is accepted.
 */
#include "support/pattern_error_model.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelight {
namespace {

// The model's reading of the error table, with the order in which one
// construct's faults are met.
TEST(PatternErrorModelTest, ReadsTheErrorRules) {
  const struct {
    // Patterns hold escaped backslashes and raw bytes: "\\x{41}" is an escape for the model to
    // read, while "\xff" is one byte that is not valid UTF-8.
    std::string pattern;
    const char* code;
    std::string fragment;
  } cases[] = {
      {"a(b|c)*\\d{2,3}?[^]a-z[:alpha:]\\pL\\p{^Greek}]", "", ""},
      {"(?i)(?P<name>x)(?<n2>y)(?m-s:z)(?)\\Qa)\\E\\x{10FFFF}\\101", "", ""},
      {"(", "missing closing )", "("},
      {"a)(", "unexpected )", "a)("},
      {"x[a", "missing closing ]", "[a"},
      {"[]", "missing closing ]", "[]"},
      {"a|*", "missing argument to repetition operator", "*"},
      {"(?i)+?", "missing argument to repetition operator", "+?"},
      {"a(?i)*", "", ""},
      {"a*?*", "invalid nested repetition operator", "*?*"},
      {"a*(?i)*", "", ""},
      {"a{2}{3}", "invalid nested repetition operator", "{2}{3}"},
      // A count's bounds come before the operator before it or its operand.
      {"a**{1001}", "invalid nested repetition operator", "**"},
      {"{1001}", "invalid repeat count", "{1001}"},
      {"a*{2,1}?", "invalid repeat count", "{2,1}"},
      {"((a{10}){10}){11}?", "invalid repeat count", "{11}?"},
      {"((a{10}){0}){1000}", "", ""},
      {"a{,2}{01}", "", ""},
      // Nested counts reach the instruction limit before their own.
      {"((abcdefghij){1000}){1000}", "expression too large",
       "((abcdefghij){1000}){1000}"},
      {"\\8", "invalid escape sequence", "\\8"},
      {"\\1", "invalid escape sequence", "\\1"},
      {"\\x{110000}", "invalid escape sequence", "\\x{110000"},
      {"\\xg\xff", "invalid UTF-8", "\xff"},
      {"\\", "trailing backslash at end of expression", ""},
      {"[z-a]", "invalid character class range", "z-a"},
      {"[\\x{41}-\\x40]", "invalid character class range", "\\x{41}-\\x40"},
      {"[[:word:][:foo:]]", "invalid character class range", "[:foo:]"},
      {"\\pX", "invalid character class range", "\\pX"},
      {"\\p{Gr-k}", "invalid character class range", "\\p{Gr-k}"},
      {"\\p{Greek", "invalid character class range", "\\p{Greek"},
      {"(?=a)", "invalid or unsupported Perl syntax", "(?="},
      {"(?i-)", "invalid or unsupported Perl syntax", "(?i-)"},
      {"(?i", "invalid or unsupported Perl syntax", "(?i"},
      {"(?P<>a)", "invalid named capture", "(?P<>"},
      {"(?<=a)", "invalid named capture", "(?<=a)"},
      {"(?P<a", "invalid named capture", "(?P<a"},
      {"a\xff)", "invalid UTF-8", "\xff)"},
      {"\\p\xff", "invalid UTF-8", "\xff"},
      {"(?P<a\xffz>b)", "invalid UTF-8", "\xffz"},
      {"\\p{G\xffk}x", "invalid UTF-8", "\xffk"},
      {"\\p{G\xffk", "invalid UTF-8", "\xffk"},
  };
  // The trace names the pattern in a failure message, since all rows share the same assertions.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pattern);
    const std::optional<PatternVerdict> verdict =
        modelPatternVerdict(c.pattern);
    // Has to be an ASSERT: it leaves the test before the empty optional would be dereferenced
    // below, and so skips the remaining rows too.
    ASSERT_TRUE(verdict.has_value());
    EXPECT_EQ(verdict->code, c.code);
    EXPECT_EQ(verdict->fragment, c.fragment);
  }
}

// "Kawi" has the form of a class name but is not in the model's list, and 301 characters are one
// more than the model reads. Neither may be reported as accepted or refused.
TEST(PatternErrorModelTest, SaysWhatItCannotTell) {
  EXPECT_FALSE(modelPatternVerdict("\\p{Kawi}").has_value());
  EXPECT_FALSE(modelPatternVerdict(std::string(kMaxErrorModelPattern + 1, 'a'))
                   .has_value());
}

}  // namespace
}  // namespace mirelight
