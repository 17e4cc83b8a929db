// Hex digits, as the JSON reader, the tree's string decoder and the pattern
// language read them.
#ifndef MIRELIGHT_TEXT_HEX_H_
#define MIRELIGHT_TEXT_HEX_H_

namespace mirelight {

// The value of `c` as a hex digit: "0" to "9" give 0 to 9, "a" to "f" and
// "A" to "F" give 10 to 15; every other character gives -1.
constexpr int hexDigitValue(char32_t c) {
  if (c >= '0' && c <= '9') {
    return static_cast<int>(c - '0');
  }
  if (c >= 'a' && c <= 'f') {
    return static_cast<int>(c - 'a' + 10);
  }
  if (c >= 'A' && c <= 'F') {
    return static_cast<int>(c - 'A' + 10);
  }
  return -1;
}

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_HEX_H_
