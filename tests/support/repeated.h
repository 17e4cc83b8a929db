// `unit` written `n` times, for building long patterns and lines in tests
// and benchmarks.
#ifndef MIRELIGHT_TESTS_SUPPORT_REPEATED_H_
#define MIRELIGHT_TESTS_SUPPORT_REPEATED_H_

#include <string>
#include <string_view>

namespace mirelight {

inline std::string repeated(std::string_view unit, int n) {
  std::string out;
  out.reserve(unit.size() * static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    out.append(unit);
  }
  return out;
}

}  // namespace mirelight

#endif  // MIRELIGHT_TESTS_SUPPORT_REPEATED_H_
