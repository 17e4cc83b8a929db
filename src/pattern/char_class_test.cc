/*
 * Compares the range sets of char_class with sets written out by hand. The helpers turn ranges
 * into pairs and back, and isClean and holds judge a set without calling the code under test. The
 * tests go from the named groups and their lookup, through cleaning, complement and folding, to
 * addGroup, which combines them. Expected sets are mostly given in clean form, so a test cleans
 * the list that addFolded filled before comparing, while the addGroup test compares the appended
 * list as it stands.
 */
#include "pattern/char_class.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace mirelight {
namespace {

using Pairs = std::vector<std::pair<char32_t, char32_t>>;

// Pairs have the equality that EXPECT_EQ needs, and gtest prints their bounds when a comparison
// fails.
Pairs pairs(std::span<const CodePointRange> r) {
  Pairs out;
  for (const CodePointRange& x : r) {
    out.emplace_back(x.lo, x.hi);
  }
  return out;
}

CodePointRanges ranges(const Pairs& p) {
  CodePointRanges out;
  for (const auto& [lo, hi] : p) {
    out.push_back({lo, hi});
  }
  return out;
}

// Ranges must leave a gap of at least one code point: a-b followed by c-d touches and fails, while
// a-b followed by d-e passes.
bool isClean(std::span<const CodePointRange> r) {
  for (size_t i = 0; i < r.size(); ++i) {
    if (r[i].lo > r[i].hi || r[i].hi > kMaxCodePoint ||
        (i > 0 && r[i].lo <= r[i - 1].hi + 1)) {
      return false;
    }
  }
  return true;
}

// A plain scan that relies on no order, so its answer holds for a set that is not clean as well.
bool holds(std::span<const CodePointRange> r, char32_t c) {
  for (const CodePointRange& x : r) {
    if (c >= x.lo && c <= x.hi) {
      return true;
    }
  }
  return false;
}

// Each named group holds exactly the ASCII characters listed for it, and
// nothing outside ASCII.
TEST(CharClassTest, NamedGroupsAreTheirAsciiSets) {
  const std::string digits = "0123456789";
  const std::string upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const std::string lower = "abcdefghijklmnopqrstuvwxyz";
  const std::string punct = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
  std::string controls;
  for (char c = 0; c < 0x20; ++c) {
    controls.push_back(c);
  }
  controls.push_back('\x7f');
  std::string ascii;
  // An int counter, because a signed char cannot reach 0x80 and the loop would not end. The string
  // starts with a NUL byte, which push_back stores like any other character.
  for (int c = 0; c < 0x80; ++c) {
    ascii.push_back(static_cast<char>(c));
  }
  const struct {
    const char* name;  // POSIX name, or a backslash and a Perl letter
    std::string members;
  } cases[] = {
      {"alnum", digits + upper + lower},
      {"alpha", upper + lower},
      {"ascii", ascii},
      {"blank", "\t "},
      {"cntrl", controls},
      {"digit", digits},
      {"graph", digits + upper + lower + punct},
      {"lower", lower},
      {"print", " " + digits + upper + lower + punct},
      {"punct", punct},
      {"space", "\t\n\v\f\r "},
      {"upper", upper},
      {"word", digits + upper + lower + "_"},
      {"xdigit", digits + "ABCDEFabcdef"},
      {"\\d", digits},
      {"\\D", digits},       // the caller takes the complement
      {"\\s", "\t\n\f\r "},  // no vertical tab
      {"\\w", digits + upper + lower + "_"},
      {"\\W", digits + upper + lower + "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string_view name = c.name;
    const std::optional<CodePointGroup> group =
        name[0] == '\\' ? perlGroup(name[1]) : posixGroup(name);
    ASSERT_TRUE(group.has_value());
    EXPECT_TRUE(isClean(*group));
    for (char32_t x = 0; x < 0x300; ++x) {
      // The bound on `x` comes before the cast because narrowing drops the high bits: 0x141 would
      // become 0x41 and pass for the letter A.
      EXPECT_EQ(
          holds(*group, x),
          x < 0x80 && c.members.find(static_cast<char>(x)) != std::string::npos)
          << static_cast<unsigned>(x);
    }
    // In a clean set the last range has the highest end, so this one check covers the code points
    // past the 0x300 scanned above.
    EXPECT_LT(group->back().hi, 0x80u);
  }
}

TEST(CharClassTest, FindsGroupsByTheirExactNames) {
  for (const char* name : {"Alpha", "alpha ", "^alpha", "", "word:"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(posixGroup(name).has_value());
  }
  for (const char c : {'b', 'x', 'A', 'T', '\0'}) {
    EXPECT_FALSE(perlGroup(c).has_value()) << c;
  }
  // Names match byte for byte: case, a leading `^`, a trailing space or an `Is` prefix makes the
  // lookup fail.
  for (const char* name : {"greek", "^Greek", "Lu ", "", "any", "IsGreek"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(unicodeGroup(name).has_value());
  }
  ASSERT_TRUE(unicodeGroup("Any").has_value());
  EXPECT_EQ(pairs(*unicodeGroup("Any")), (Pairs{{0, kMaxCodePoint}}));
  // Every table, found by its name, is a clean set.
  for (const NamedClass& c : unicodeClasses()) {
    SCOPED_TRACE(c.name);
    const std::optional<CodePointGroup> group = unicodeGroup(c.name);
    ASSERT_TRUE(group.has_value());
    // Equal addresses show that the span views the table itself and not a copy.
    EXPECT_EQ(group->data(), c.ranges);
    EXPECT_TRUE(isClean(*group));
  }
  EXPECT_EQ(pairs(*unicodeGroup("Greek")).front(),
            (std::pair<char32_t, char32_t>{0x370, 0x373}));
}

TEST(CharClassTest, CleansAndNegatesSets) {
  const struct {
    Pairs in;
    Pairs clean;
    Pairs complement;
  } cases[] = {
      {{}, {}, {{0, kMaxCodePoint}}},
      {{{0, kMaxCodePoint}}, {{0, kMaxCodePoint}}, {}},
      {{{'b', 'c'}, {'a', 'a'}},
       {{'a', 'c'}},
       {{0, '`'}, {'d', kMaxCodePoint}}},
      {{{'a', 'z'}, {'c', 'd'}, {'a', 'b'}},
       {{'a', 'z'}},
       {{0, '`'}, {'{', kMaxCodePoint}}},
      {{{'x', 'x'}, {'a', 'a'}, {'c', 'c'}},
       {{'a', 'a'}, {'c', 'c'}, {'x', 'x'}},
       {{0, '`'}, {'b', 'b'}, {'d', 'w'}, {'y', kMaxCodePoint}}},
      {{{kMaxCodePoint, kMaxCodePoint}, {0, 0}, {1, 5}},
       {{0, 5}, {kMaxCodePoint, kMaxCodePoint}},
       {{6, kMaxCodePoint - 1}}},
  };
  for (const auto& c : cases) {
    // The third case, b-c and a-a, sorts to a-a, b-c and merges to a-c because the two touch; its
    // complement then runs from 0 to the backquote and from d to the end.
    CodePointRanges r = ranges(c.in);
    cleanRanges(r);
    EXPECT_EQ(pairs(r), c.clean);
    EXPECT_EQ(pairs(negated(r)), c.complement);
    // Two complements must give back the clean set, also at the extremes: the full range becomes
    // the empty set, and that becomes the full range again.
    EXPECT_EQ(pairs(negated(negated(r))), c.clean);
  }
}

// Folding follows the simple folding orbits: ASCII letters fold with their
// other case, k and s also with KELVIN SIGN and LONG S; sigma has three
// forms; dotless i and I with dot above fold with nothing.
TEST(CharClassTest, FoldsByTheOrbits) {
  // One orbit followed all the way round: K, k, U+212A and back to K. Each step goes up except the
  // last, which returns to the smallest member.
  EXPECT_EQ(nextFold('K'), U'k');
  EXPECT_EQ(nextFold('k'), U'\u212A');
  EXPECT_EQ(nextFold(U'\u212A'), U'K');
  EXPECT_EQ(nextFold('a'), U'A');
  EXPECT_EQ(nextFold('1'), U'1');
  EXPECT_EQ(nextFold(U'\u0131'), U'\u0131');
  EXPECT_EQ(nextFold(U'\u0130'), U'\u0130');
  const struct {
    char32_t lo;
    char32_t hi;
    Pairs folded;
  } cases[] = {
      {'k', 'k', {{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}},
      {'a', 'z', {{'A', 'Z'}, {'a', 'z'}, {0x17F, 0x17F}, {0x212A, 0x212A}}},
      {'0', '9', {{'0', '9'}}},
      {0x3C2, 0x3C2, {{0x3A3, 0x3A3}, {0x3C2, 0x3C3}}},
      {0x130, 0x131, {{0x130, 0x131}}},
      {0x212A, 0x212A, {{'K', 'K'}, {'k', 'k'}, {0x212A, 0x212A}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<unsigned>(c.lo));
    CodePointRanges r;
    addFolded(r, c.lo, c.hi);
    // addFolded appends lo-hi first and the other orbit members after it, so the list needs
    // sorting and merging. For U+03C2 it adds U+03C3 and U+03A3, and cleaning joins the first of
    // these to U+03C2.
    cleanRanges(r);
    EXPECT_EQ(pairs(r), c.folded);
  }
}

// A group is folded first and negated after: a negated group under folding
// leaves out every character that folds with a member.
TEST(CharClassTest, AddsGroupsFoldedThenNegated) {
  const Pairs word = {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
  // The two extra characters come in through s, which folds with U+017F, and k, which folds with
  // U+212A.
  const Pairs foldedWord = {{'0', '9'}, {'A', 'Z'},     {'_', '_'},
                            {'a', 'z'}, {0x17F, 0x17F}, {0x212A, 0x212A}};
  const struct {
    char letter;
    bool fold;
    Pairs added;
  } cases[] = {
      {'w', false, word},
      {'w', true, foldedWord},
      {'W', false, pairs(negated(ranges(word)))},
      {'W', true, pairs(negated(ranges(foldedWord)))},
      {'D', false, {{0, '/'}, {':', kMaxCodePoint}}},
      {'D', true, {{0, '/'}, {':', kMaxCodePoint}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.letter) + (c.fold ? " folded" : ""));
    CodePointRanges r = {{'!', '!'}};  // added to, not replaced
    // Upper case letters precede lower case ones in ASCII, so `W` and `D` ask for the complement
    // that perlGroup leaves to its caller.
    addGroup(r, *perlGroup(c.letter), /*negate=*/c.letter < 'a', c.fold);
    // The expected list keeps `!` as a separate first range even for `D`, whose range from 0 to
    // `/` already holds it: addGroup appends and does not merge with what was there.
    Pairs want = {{'!', '!'}};
    want.insert(want.end(), c.added.begin(), c.added.end());
    EXPECT_EQ(pairs(r), want);
  }
}

}  // namespace
}  // namespace mirelight
