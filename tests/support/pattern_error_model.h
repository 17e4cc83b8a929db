// A second, independent reading of which patterns the pattern language
// refuses, and of the error code and fragment it reports, for the
// differential tests: the error table of the language, read by recursive
// descent over the bytes of the pattern, one function a construct, with no
// stack of pieces and no tree. It knows the order in which the checker meets
// the faults of one construct (a count's bounds before the operator before
// it, a bad byte before a name's rule, a piece's size before the parenthesis
// that closes it) and the first fault from the left ends the reading.
//
// It stays small by reading only what short patterns can reach: it measures
// the instructions of every piece, since nested counts reach that limit in
// a few bytes, but it gives no verdict on a pattern longer than
// kMaxErrorModelPattern bytes, too short to nest too deeply or to hold too
// many code points, nor on one that names a Unicode class it does not know
// (it knows the one-letter categories, the two-letter ones, "Any" and a few
// scripts; a name with a character no class name holds is an error).
#ifndef MIRELIGHT_TESTS_SUPPORT_PATTERN_ERROR_MODEL_H_
#define MIRELIGHT_TESTS_SUPPORT_PATTERN_ERROR_MODEL_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace mirelight {

inline constexpr size_t kMaxErrorModelPattern = 300;

struct PatternVerdict {
  // Empty when the pattern is accepted; else the error code's text.
  std::string code;
  // The part of the pattern at fault.
  std::string fragment;

  bool operator==(const PatternVerdict&) const = default;
};

// The verdict on `pattern`; nothing when the model cannot tell.
std::optional<PatternVerdict> modelPatternVerdict(std::string_view pattern);

}  // namespace mirelight

#endif  // MIRELIGHT_TESTS_SUPPORT_PATTERN_ERROR_MODEL_H_
