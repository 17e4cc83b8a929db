// Checks of the rules that the fast paths rely on, in the checked build.
#ifndef MIRELIGHT_TEXT_CHECK_H_
#define MIRELIGHT_TEXT_CHECK_H_

namespace mirelight::internal {

// Writes "mirelight: FILE:LINE: check failed: CONDITION" to standard error
// and aborts.
[[noreturn]] void checkFailed(const char* condition, const char* file,
                              int line);

}  // namespace mirelight::internal

// MIRELIGHT_CHECK(condition): in the checked build (MIRELIGHT_CHECKED, which
// the test, sanitizer and fuzz presets turn on) a false condition ends the
// process through checkFailed. Release builds compile the check out without
// evaluating the condition. For rules whose breach would be a fault of the
// program, such as a write past reserved storage, never for input errors.
#if MIRELIGHT_CHECKED
#define MIRELIGHT_CHECK(condition) \
  ((condition)                     \
       ? static_cast<void>(0)      \
       : ::mirelight::internal::checkFailed(#condition, __FILE__, __LINE__))
#else
#define MIRELIGHT_CHECK(condition) static_cast<void>(sizeof(!(condition)))
#endif

#endif  // MIRELIGHT_TEXT_CHECK_H_
