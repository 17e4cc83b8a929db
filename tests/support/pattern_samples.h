// Random pattern texts for the tests and the fuzz target that hold the
// pattern checker against RE2, and where RE2's verdict on a pattern is no
// reference for the checker's.
#ifndef MIRELIGHT_TESTS_SUPPORT_PATTERN_SAMPLES_H_
#define MIRELIGHT_TESTS_SUPPORT_PATTERN_SAMPLES_H_

#include <random>
#include <span>
#include <string>
#include <string_view>

namespace mirelight {

// One to `most` of `pieces`, each drawn at random, joined.
std::string joinRandomPieces(std::mt19937& rng,
                             std::span<const std::string_view> pieces,
                             int most);

// A pattern of one to eight random pieces of the language, good and bad:
// every kind of group, escape, class, count and flag, and a stray byte.
std::string randomLanguagePattern(std::mt19937& rng);

// True when RE2 reads `pattern` by rules other than the language's, so that
// whether RE2 compiles it says nothing of whether the checker should:
// "(?<" and "(?P<" groups, \C, a count of nine digits or more (RE2 reads it
// as literal text), and any byte outside well-formed UTF-8.
bool re2ReadsDifferently(std::string_view pattern);

}  // namespace mirelight

#endif  // MIRELIGHT_TESTS_SUPPORT_PATTERN_SAMPLES_H_
