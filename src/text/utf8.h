// UTF-8 decoding shared by matching, quoting and the JSON reader: every byte
// that does not start a well-formed sequence reads as one U+FFFD.
#ifndef MIRELIGHT_TEXT_UTF8_H_
#define MIRELIGHT_TEXT_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace mirelight {

inline constexpr char32_t kReplacementChar = 0xFFFD;

// One decoded character and the number of bytes it took.
struct Utf8Char {
  char32_t codePoint;
  // 1 to 4. A byte that starts no well-formed sequence (a stray continuation
  // byte, a truncated sequence, an overlong form, an encoded surrogate, a
  // value above U+10FFFF, F5 to FF) gives kReplacementChar with length 1 and
  // `valid` false.
  int length;
  bool valid;
};

// Decodes the character at the start of `text`, which must not be empty.
Utf8Char decodeUtf8(std::string_view text);

// The length (2 to 4) of the well-formed sequence that begins at `s`, or 0
// when the byte at `s` is below 0x80 or begins none: what decodeUtf8 tells
// by `length` and `valid` for a byte from 0x80 up, without its bound. Reads
// on only while the bytes continue the sequence, so text that ends in a
// byte below 0x80 (a zero byte, say) is never read past. The JSON reader's
// fast path: a call, as inline in the reader's loop it took 2.1% more
// instructions on the json corpus (callgrind).
size_t utf8SequenceLength(const char* s);

// True when every byte of `text` belongs to a well-formed sequence.
bool isValidUtf8(std::string_view text);

// Writes the UTF-8 encoding of `codePoint` (at most U+10FFFF) at `p`, which
// has room for four bytes, and returns the end.
inline char* putUtf8(char32_t codePoint, char* p) {
  if (codePoint < 0x80) {
    *p++ = static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *p++ = static_cast<char>(0xC0 | codePoint >> 6);
    *p++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    *p++ = static_cast<char>(0xE0 | codePoint >> 12);
    *p++ = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    *p++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | codePoint >> 18);
    *p++ = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    *p++ = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    *p++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return p;
}

// Appends the UTF-8 encoding of `codePoint` (at most U+10FFFF) to `out`.
void appendUtf8(char32_t codePoint, std::string& out);

// Appends `text` to `out` with every byte that starts no well-formed sequence
// replaced by the three bytes of U+FFFD; everything else is copied.
void appendUtf8Sanitized(std::string_view text, std::string& out);

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_UTF8_H_
