// How strings are put in the written text, shared by the reader, which keeps
// strings in their written form, and the writer: the escapes, and copying in
// blocks over storage with room after it.
#ifndef MIRELIGHT_JSON_WRITTEN_TEXT_H_
#define MIRELIGHT_JSON_WRITTEN_TEXT_H_

#include <cstddef>
#include <cstring>

#include "text/utf8.h"

namespace mirelight {

inline constexpr size_t kCopyBlock = 16;

// Copies `n` bytes from `from` to `to` in blocks of kCopyBlock, so up to
// kCopyBlock - 1 bytes beyond both are read or written.
inline void copyBlocks(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; i += kCopyBlock) {
    std::memcpy(to + i, from + i, kCopyBlock);
  }
}

// U+2028 and U+2029, which the writer escapes, by their three bytes; reads
// on past `s` only while the bytes match.
inline bool isLineSeparator(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  return p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
}

// True when the writer writes `c` as an escape.
inline bool escapedOnWrite(char32_t c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' ||
         c == '&' || c == 0x2028 || c == 0x2029;
}

// Writes `c` at `p` as the writer puts it in a string, which takes at most
// six bytes, and returns the end: as it is in UTF-8, or as \" \\ \b \f \n \r
// \t, or as \u with four lower-case hex digits.
inline char* putWrittenChar(char32_t c, char* p) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (!escapedOnWrite(c)) {
    return putUtf8(c, p);
  }
  char letter = 0;
  switch (c) {
    case '"':
      letter = '"';
      break;
    case '\\':
      letter = '\\';
      break;
    case '\b':
      letter = 'b';
      break;
    case '\f':
      letter = 'f';
      break;
    case '\n':
      letter = 'n';
      break;
    case '\r':
      letter = 'r';
      break;
    case '\t':
      letter = 't';
      break;
    default:
      break;
  }
  if (letter != 0) {
    p[0] = '\\';
    p[1] = letter;
    return p + 2;
  }
  const char escape[] = {
      '\\',        'u', kHex[c >> 12], kHex[c >> 8 & 15], kHex[c >> 4 & 15],
      kHex[c & 15]};
  std::memcpy(p, escape, sizeof escape);
  return p + sizeof escape;
}

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_WRITTEN_TEXT_H_
