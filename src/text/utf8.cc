/*
 * Decodes UTF-8 by the range of the first byte, then checks the bytes after it. isValidUtf8 and
 * appendUtf8Sanitized step through text with decodeUtf8, which stays within the bounds of its
 * view. utf8SequenceLength repeats the same ranges without a bound, so a change to them must be
 * made in both places.
 */
#include "text/utf8.h"

#include <cstdint>
#include <cstring>

namespace mirelight {

Utf8Char decodeUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const unsigned char b0 = p[0];
  // Length 1 however many bytes were looked at, so the caller resumes at the very next byte: E2 82
  // 41 gives two bad bytes, then A.
  constexpr Utf8Char kBad{kReplacementChar, 1, false};
  if (b0 < 0x80) {
    return {b0, 1, true};
  }
  // Tests the bound first, so a sequence cut by the end fails without a read past it.
  auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
  // C0 and C1 are left out: they could only encode values below 0x80, which have a one-byte form.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    if (!cont(1)) {
      return kBad;
    }
    return {char32_t((b0 & 0x1F) << 6 | (p[1] & 0x3F)), 2, true};
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2)) {
      return kBad;
    }
    // E0 needs A0..BF second (no overlong), ED needs 80..9F (no surrogate).
    if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] > 0x9F)) {
      return kBad;
    }
    // E2 82 AC gives 0x2000 | 0x80 | 0x2C, which is U+20AC.
    return {char32_t((b0 & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3,
            true};
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3)) {
      return kBad;
    }
    // F0 needs 90..BF second (no overlong), F4 needs 80..8F (<= U+10FFFF).
    if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] > 0x8F)) {
      return kBad;
    }
    return {char32_t((b0 & 0x07) << 18 | (p[1] & 0x3F) << 12 |
                     (p[2] & 0x3F) << 6 | (p[3] & 0x3F)),
            4, true};
  }
  return kBad;
}

size_t utf8SequenceLength(const char* s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  const unsigned char b0 = p[0];
  auto cont = [&](size_t i) { return (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    return cont(1) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    // The order matters: p[2] is read only once p[1] has proved to be a continuation byte, so a
    // closing zero byte stops the reads.
    if (!cont(1) || !cont(2) || (b0 == 0xE0 && p[1] < 0xA0) ||
        (b0 == 0xED && p[1] > 0x9F)) {
      return 0;
    }
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3) || (b0 == 0xF0 && p[1] < 0x90) ||
        (b0 == 0xF4 && p[1] > 0x8F)) {
      return 0;
    }
    return 4;
  }
  return 0;
}

bool isValidUtf8(std::string_view text) {
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    // Skip ASCII eight bytes at a time: most log text is ASCII.
    while (i + 8 <= n) {
      uint64_t word;
      std::memcpy(&word, text.data() + i, sizeof word);
      // The mask holds the top bit of each byte, so the result is zero just when all eight are
      // ASCII, in either byte order.
      if (word & 0x8080808080808080ULL) {
        break;
      }
      i += 8;
    }
    if (i >= n) {
      break;
    }
    // Reached for the ASCII bytes before a non-ASCII one in the same word, and for a tail shorter
    // than eight bytes.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(text.substr(i));
    if (!c.valid) {
      return false;
    }
    i += c.length;
  }
  return true;
}

void appendUtf8(char32_t cp, std::string& out) {
  char bytes[4];
  // putUtf8 returns the end of what it wrote, so only the used part of `bytes` is appended.
  out.append(bytes, putUtf8(cp, bytes));
}

void appendUtf8Sanitized(std::string_view text, std::string& out) {
  size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      out.push_back(text[i]);
      ++i;
      continue;
    }
    const Utf8Char c = decodeUtf8(text.substr(i));
    if (c.valid) {
      out.append(text.substr(i, c.length));
    } else {
      appendUtf8(kReplacementChar, out);
    }
    i += c.length;
  }
}

}  // namespace mirelight
