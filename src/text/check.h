// Checks of the rules that the fast paths rely on, in two tiers: the few
// that stay in every build, where reserved storage is committed or a batch
// bound is set, and the many of the checked build, byte by byte.
#ifndef MIRELIGHT_TEXT_CHECK_H_
#define MIRELIGHT_TEXT_CHECK_H_

namespace mirelight::internal {

// Writes "mirelight: FILE:LINE: check failed: CONDITION" to standard error
// and aborts.
[[noreturn, gnu::cold]] void checkFailed(const char* condition,
                                         const char* file, int line);

}  // namespace mirelight::internal

// MIRELIGHT_CHECK(condition): in the checked build (MIRELIGHT_CHECKED, which
// the test, sanitizer and fuzz presets turn on) a false condition ends the
// process through checkFailed. Release builds compile the check out without
// evaluating the condition. For rules whose breach would be a fault of the
// program, such as a write past reserved storage, never for input errors.
#if MIRELIGHT_CHECKED
#define MIRELIGHT_CHECK(condition) MIRELIGHT_ALWAYS_CHECK(condition)
#else
#define MIRELIGHT_CHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif

// MIRELIGHT_ALWAYS_CHECK(condition): as MIRELIGHT_CHECK, in every build,
// released ones included. For the few points where a fault would let
// untrusted input write past reserved storage and that run once a token, a
// line, a batch or a read, not per byte; each use says how often it runs.
// All of them together cost +0.01 % to +0.25 % of the instructions a line
// of the bench workloads (plain, filters, JSON, mixed, long lines;
// callgrind, AMD EPYC, side by side with the build without them).
#define MIRELIGHT_ALWAYS_CHECK(condition) \
  (__builtin_expect(!!(condition), 1)     \
       ? static_cast<void>(0)             \
       : ::mirelight::internal::checkFailed(#condition, __FILE__, __LINE__))

// MIRELIGHT_EXPECT(condition): for a state that only a fault of the program
// reaches and that the code can recover from: fatal in the checked build
// (as MIRELIGHT_CHECK), and in release builds the condition's value, so
// that the caller takes its recovery path:
//   if (!MIRELIGHT_EXPECT(ok)) { ...recover... }
#if MIRELIGHT_CHECKED
#define MIRELIGHT_EXPECT(condition)                                           \
  ((condition)                                                                \
       ? true                                                                 \
       : (::mirelight::internal::checkFailed(#condition, __FILE__, __LINE__), \
          false))
#else
#define MIRELIGHT_EXPECT(condition) (!!(condition))
#endif

#endif  // MIRELIGHT_TEXT_CHECK_H_
