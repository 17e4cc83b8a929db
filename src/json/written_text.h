// How strings are put in the written text, shared by the reader, which keeps
// strings in their written form, and the writer: the escapes, and copying in
// blocks over storage with room after it.
#ifndef MIRELIGHT_JSON_WRITTEN_TEXT_H_
#define MIRELIGHT_JSON_WRITTEN_TEXT_H_

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "text/utf8.h"

namespace mirelight {

inline constexpr size_t kCopyBlock = 16;

// The bytes that copyBlocks(to, from, n) reads at `from` and writes at `to`:
// `n` rounded up to whole blocks.
constexpr size_t copyBlocksSize(size_t n) {
  return (n + kCopyBlock - 1) / kCopyBlock * kCopyBlock;
}

// The bytes that copyText(to, from, n) reads at `from` and writes at `to`:
// two blocks, or `n` rounded up to whole blocks if that is more.
constexpr size_t copyTextSize(size_t n) {
  return std::max(2 * kCopyBlock, copyBlocksSize(n));
}

// The most bytes that a copy whose extent is `size(n)` reads and writes past
// the `n` it copies; the sizes repeat with the block, so a few blocks show
// the most.
constexpr size_t copyOverrun(size_t (*size)(size_t)) {
  size_t most = 0;
  for (size_t n = 0; n <= 4 * kCopyBlock; ++n) {
    most = std::max(most, size(n) - n);
  }
  return most;
}

// How far past a text copyBlocks and copyText read and write: a block less
// one byte, and two blocks (for an empty text).
inline constexpr size_t kCopyBlocksOverrun = copyOverrun(copyBlocksSize);
inline constexpr size_t kCopyTextOverrun = copyOverrun(copyTextSize);

// Copies `n` bytes from `from` to `to` in blocks of kCopyBlock, so
// copyBlocksSize(n) bytes at both are read or written.
inline void copyBlocks(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; i += kCopyBlock) {
    std::memcpy(to + i, from + i, kCopyBlock);
  }
}

// Copies a text of `n` bytes from `from` to `to` as copyBlocks does, but
// two blocks at once first, as most texts are short: copyTextSize(n) bytes
// at both are read or written.
inline void copyText(char* to, const char* from, size_t n) {
  std::memcpy(to, from, 2 * kCopyBlock);
  for (size_t i = 2 * kCopyBlock; i < n; i += kCopyBlock) {
    std::memcpy(to + i, from + i, kCopyBlock);
  }
}

// Which characters the writer escapes, in one place: every other rule about
// them (the reader's stop bytes and their SIMD forms, the writer's scan of
// a key) follows from these, and the tests hold each form to them.

// The ASCII characters that JSON requires to be escaped in a string: the
// double quote, the backslash and the controls below U+0020.
constexpr bool escapeRequiredByJSON(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\';
}

// The ASCII characters that the writer escapes besides, so that its text is
// safe inside HTML: "<", ">" and "&".
constexpr bool escapedForHTML(unsigned char c) {
  return c == '<' || c == '>' || c == '&';
}

// True when the writer writes `c` as an escape: the ASCII characters above,
// and U+2028 and U+2029, which end a line in JavaScript.
constexpr bool escapedOnWrite(char32_t c) {
  if (c < 0x80) {
    return escapeRequiredByJSON(static_cast<unsigned char>(c)) ||
           escapedForHTML(static_cast<unsigned char>(c));
  }
  return c == 0x2028 || c == 0x2029;
}

// The first byte of U+2028 and U+2029 in UTF-8 (E2 80 A8, E2 80 A9).
inline constexpr unsigned char kLineSeparatorLead = 0xE2;

// The bytes where the reader stops copying a string's characters as they
// are: the ASCII bytes that the writer escapes, every byte from 0x80 up,
// whose UTF-8 it checks, and DEL, which it notes for the terminal rule.
// ByteMasks::stop marks them.
constexpr bool stopsReaderCopy(unsigned char c) {
  return c >= 0x7f || escapedOnWrite(c);
}

// The bytes where the writer stops copying a key's characters as they are:
// the ASCII bytes that it escapes, and kLineSeparatorLead. A key is
// well-formed UTF-8, so every other byte from 0x80 up is copied.
constexpr bool stopsWriterCopy(unsigned char c) {
  return c == kLineSeparatorLead || (c < 0x80 && escapedOnWrite(c));
}

// U+2028 and U+2029, which the writer escapes, by their three bytes; reads
// on past `s` only while the bytes match.
inline bool isLineSeparator(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  return p[0] == kLineSeparatorLead && p[1] == 0x80 &&
         (p[2] == 0xA8 || p[2] == 0xA9);
}

// The most bytes that the writer puts in a string for one character: \u
// and four hex digits; a character it does not escape takes at most four.
inline constexpr size_t kMaxWrittenChar = 6;
static_assert(kMaxWrittenChar >= 4);

// Writes `c` at `p` as the writer puts it in a string, which takes at most
// kMaxWrittenChar bytes, and returns the end: as it is in UTF-8, or as \" \\ \b
// \f \n \r \t, or as \u with four lower-case hex digits.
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
  static_assert(sizeof escape == kMaxWrittenChar);
  std::memcpy(p, escape, sizeof escape);
  return p + sizeof escape;
}

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_WRITTEN_TEXT_H_
