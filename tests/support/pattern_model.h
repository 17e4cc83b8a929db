// A second, independent reading of how a pattern matches, for differential
// tests and the pattern fuzzer: a subset of the pattern language, parsed on
// its own and matched over decoded characters, position by position, with no
// regular-expression engine behind it.
//
// The subset: literal characters and escaped ASCII punctuation, \n and \t;
// "."; classes of characters, ranges, \d \s \w and their negations and POSIX
// names, negated or not; \d \s \w \D \S \W; the assertions ^ $ \A \z \b \B;
// capturing, named and non-capturing groups; alternation, empty branches
// included; * + ? and counts of one digit, each maybe non-greedy; flag
// groups with i, m, s and U, scoped or up to the end of their group. Under
// case folding, a character outside ASCII must be one whose folding orbit
// the model knows (K, KELVIN SIGN, LONG S, e and E acute, and a few without
// case), and ranges stay within ASCII. Anything else, and every pattern that
// is not valid, lies outside the subset.
#ifndef MIRELIGHT_TESTS_SUPPORT_PATTERN_MODEL_H_
#define MIRELIGHT_TESTS_SUPPORT_PATTERN_MODEL_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace mirelight {

class PatternModel {
 public:
  // The longest text, in characters, that `matches` takes.
  static constexpr size_t kMaxCharacters = 63;

  // Reads `pattern`; nothing when it lies outside the subset.
  static std::optional<PatternModel> parse(std::string_view pattern);

  // Whether some run of whole characters of `text`, the empty run included,
  // matches: `text` is read as UTF-8, each byte that starts no well-formed
  // sequence being one U+FFFD, and a match starts and ends only between two
  // characters. `text` holds at most kMaxCharacters characters.
  bool matches(std::string_view text) const;

  // The characters of `text` as `matches` reads them.
  static std::u32string decode(std::string_view text);

  // One node of a parsed pattern.
  struct Node {
    enum class Kind { kChar, kAssert, kConcat, kAlternate, kRepeat };
    enum class Where {
      kBeginText,
      kEndText,
      kBeginLine,
      kEndLine,
      kWordBoundary,
      kNoWordBoundary,
    };
    // A part of a class: the range lo..hi, or the characters `set` admits.
    // A `negated` item holds the characters it does not hold otherwise.
    struct Item {
      char32_t lo = 0;
      char32_t hi = 0;
      bool (*set)(char32_t) = nullptr;
      bool negated = false;
    };

    // kChar: whether `c` is matched. Under `fold`, an item holds `c` when it
    // holds some member of its folding orbit, a negated item when it holds
    // none; `negate` then inverts the class as a whole.
    bool test(char32_t c) const;

    Kind kind = Kind::kConcat;
    std::vector<Item> items;
    bool negate = false;
    bool fold = false;
    Where where = Where::kBeginText;
    std::vector<int> subs;
    // kRepeat: at least `min` and at most `max` times, -1 for no bound.
    int min = 0;
    int max = 0;
  };

 private:
  // Row i of a relation: the positions at which a match that starts at
  // position i can end, one bit each; rows past the text stay 0.
  using Relation = std::array<uint64_t, kMaxCharacters + 1>;

  Relation eval(int id, const std::u32string& text) const;

  std::vector<Node> nodes_;
  int root_ = 0;
};

// A random pattern, most of them inside the model's subset, built from the
// pieces that decide how characters, bytes and positions match: letters that
// fold outside ASCII, characters of two to four bytes, classes and their
// negations, every assertion, groups, counts and flags.
std::string randomModelPattern(std::mt19937& rng);

// A random text of up to eight pieces: ASCII letters, digits, punctuation,
// characters of two to four bytes with and without case, stray bytes,
// truncated and overlong sequences, encoded surrogates, U+FFFD, line feed
// and vertical tab.
std::string randomModelText(std::mt19937& rng);

}  // namespace mirelight

#endif  // MIRELIGHT_TESTS_SUPPORT_PATTERN_MODEL_H_
