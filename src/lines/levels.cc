#include "lines/levels.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "lines/colour.h"
#include "lines/utf8.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The scanner never runs a regular expression. Both ends of every level word
// need an ASCII word boundary and all eight words are made of word bytes
// (0-9 A-Z a-z _), so a match of kLevelPattern is exactly a maximal run of
// word bytes that spells one of the words in any ASCII letter case: "WARN"
// and "WARNING" can never both fit one run. No byte of a multi-byte UTF-8
// character, nor any byte outside well-formed UTF-8, is a word byte, so the
// runs can be found byte by byte without decoding.
//
// The text is classified 64 bytes at a time into bit masks: which bytes are
// word bytes, and which could start a level word (c d e f i t w in either
// case). A run is worth a closer look only when it starts with such a letter
// and is 4, 5, 7 or 8 bytes long.

namespace mirelight {
namespace {

constexpr size_t kBlock = 64;

// Byte `c` at offset `i` (0 to 7) of an integer read from memory.
constexpr uint64_t byteAt(unsigned char c, size_t i) {
  return std::endian::native == std::endian::little
             ? uint64_t{c} << (8 * i)
             : uint64_t{c} << (56 - 8 * i);
}

// `s` (at most 8 bytes) as it lies in memory, read as one integer.
consteval uint64_t packed(std::string_view s) {
  uint64_t v = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    v |= byteAt(static_cast<unsigned char>(s[i]), i);
  }
  return v;
}

// Keeps the first `len` bytes (1 to 8) in memory order of a packed integer.
constexpr uint64_t leadingBytesMask(size_t len) {
  if (len >= 8) {
    return ~uint64_t{0};
  }
  return std::endian::native == std::endian::little
             ? (uint64_t{1} << (8 * len)) - 1
             : ~(~uint64_t{0} >> (8 * len));
}

// Setting bit 0x20 turns an ASCII capital into its small letter, and a small
// letter is reached from no other byte than itself and its capital. So with
// all-small targets, comparing the bytes with 0x20 set is an exact ASCII
// case-insensitive comparison, whatever the input bytes are.
constexpr uint64_t kCaseBits = 0x2020202020202020;

// The colour of the `len` bytes at `s` when they spell a level word in any
// ASCII letter case, else the empty text. `avail` bytes may be read at `s`.
inline std::string_view levelColour(const char* s, size_t len, size_t avail) {
  if (len < 4 || len > 8) {
    return {};
  }
  uint64_t v;
  if (avail >= 8) {
    std::memcpy(&v, s, 8);
  } else {
    // Near the end of the text: gather the bytes one by one, as a partial
    // copy into `v` would make the next load wait for the stores.
    v = 0;
    for (size_t i = 0; i < len; ++i) {
      v |= byteAt(static_cast<unsigned char>(s[i]), i);
    }
  }
  v = (v | kCaseBits) & leadingBytesMask(len);
  switch (len) {
    case 4:
      if (v == packed("info")) {
        return kBlue;
      }
      if (v == packed("warn")) {
        return kYellow;
      }
      break;
    case 5:
      if (v == packed("error") || v == packed("fatal")) {
        return kRed;
      }
      if (v == packed("debug")) {
        return kGreen;
      }
      if (v == packed("trace")) {
        return kBrightBlack;
      }
      break;
    case 7:
      if (v == packed("warning")) {
        return kYellow;
      }
      break;
    case 8:
      if (v == packed("critical")) {
        return kRed;
      }
      break;
  }
  return {};
}

constexpr bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

// One bit per byte of a run of bytes, bit i for byte i.
struct Masks {
  uint64_t word;   // a word byte
  uint64_t first;  // c d e f i t w, small or capital
};

constexpr size_t kChunk = 16;

#if defined(__SSE2__)

// Classifies the 16 bytes at `p`.
inline Masks classifyChunk(const char* p) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i small = _mm_or_si128(x, _mm_set1_epi8(0x20));
  // Signed byte compares: adding 0x80 - lo moves the range lo..hi to the
  // bottom of the signed range, where one compare tests it.
  auto inRange = [](__m128i v, char lo, int count) {
    return _mm_cmplt_epi8(
        _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo))),
        _mm_set1_epi8(static_cast<char>(-128 + count)));
  };
  const __m128i word =
      _mm_or_si128(_mm_or_si128(inRange(small, 'a', 26), inRange(x, '0', 10)),
                   _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
  const __m128i first =
      _mm_or_si128(_mm_or_si128(inRange(small, 'c', 4),
                                _mm_cmpeq_epi8(small, _mm_set1_epi8('i'))),
                   _mm_or_si128(_mm_cmpeq_epi8(small, _mm_set1_epi8('t')),
                                _mm_cmpeq_epi8(small, _mm_set1_epi8('w'))));
  return {static_cast<uint16_t>(_mm_movemask_epi8(word)),
          static_cast<uint16_t>(_mm_movemask_epi8(first))};
}

#else

constexpr bool isFirstByte(unsigned char c) {
  const unsigned char small = c | 0x20;
  return (small >= 'c' && small <= 'f') || small == 'i' || small == 't' ||
         small == 'w';
}

// Classifies the 16 bytes at `p`.
inline Masks classifyChunk(const char* p) {
  Masks masks{0, 0};
  for (size_t i = 0; i < kChunk; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    masks.word |= uint64_t{isWordByte(c)} << i;
    masks.first |= uint64_t{isFirstByte(c)} << i;
  }
  return masks;
}

#endif

// Classifies the `size` bytes (at most 64) at p + base of a text of `n`
// bytes; bits from `size` up are 0. Reads no byte outside the text.
inline Masks classifyBlock(const char* p, size_t base, size_t size, size_t n) {
  Masks block{0, 0};
  auto add = [&block](Masks chunk, size_t at) {
    block.word |= chunk.word << at;
    block.first |= chunk.first << at;
  };
  size_t at = 0;
  for (; at + kChunk <= size; at += kChunk) {
    add(classifyChunk(p + base + at), at);
  }
  if (at < size) {
    const size_t left = size - at;
    Masks chunk;
    if (n >= kChunk) {
      // The 16 bytes that end the text, moved down to the ones still due.
      chunk = classifyChunk(p + n - kChunk);
      chunk.word >>= kChunk - left;
      chunk.first >>= kChunk - left;
    } else {
      // Zero bytes are no word bytes.
      char padded[kChunk] = {};
      std::memcpy(padded, p, n);
      chunk = classifyChunk(padded);
    }
    add(chunk, at);
  }
  return block;
}

}  // namespace

void appendHighlightedLevels(std::string_view text, std::string& out) {
  const char* const p = text.data();
  const size_t n = text.size();
  size_t copied = 0;
  uint64_t wordBefore = 0;  // 1 when the byte before the block is a word byte
  for (size_t base = 0; base < n; base += kBlock) {
    const Masks masks = n - base >= kBlock
                            ? classifyBlock(p, base, kBlock, n)
                            : classifyBlock(p, base, n - base, n);
    const uint64_t word = masks.word;
    const uint64_t shifted = (word << 1) | wordBefore;
    wordBefore = word >> 63;
    const uint64_t starts = word & ~shifted;
    // Bit i: a run ends right before byte i (or the text ends there).
    const uint64_t ends = ~word & shifted;
    // Bit i: some run ends 4, 5, 7 or 8 bytes after byte i. Runs that may end
    // in the next block pass as well.
    const uint64_t fitting = (ends >> 4) | (ends >> 5) | (ends >> 7) |
                             (ends >> 8) | (~uint64_t{0} << (kBlock - 8));
    for (uint64_t cand = starts & masks.first & fitting; cand != 0;
         cand &= cand - 1) {
      const int j = std::countr_zero(cand);
      const size_t start = base + j;
      size_t len;
      if (const uint64_t rest = ~word >> j; rest != 0) {
        len = std::countr_zero(rest);
      } else {
        // The run goes on into the next block; only runs up to 8 bytes count.
        len = kBlock - j;
        while (len <= 8 && start + len < n &&
               isWordByte(static_cast<unsigned char>(p[start + len]))) {
          ++len;
        }
      }
      const std::string_view colour = levelColour(p + start, len, n - start);
      if (colour.empty()) {
        continue;
      }
      out.append(p + copied, start - copied);
      out.append(colour);
      out.append(p + start, len);
      out.append(kReset);
      copied = start + len;
    }
  }
  out.append(p + copied, n - copied);
}

std::string highlightLevels(std::string_view text) {
  std::string out;
  // Room for a couple of coloured words before the first reallocation.
  out.reserve(text.size() + 32);
  appendHighlightedLevels(text, out);
  return out;
}

std::string colorizedLevel(std::string_view word) {
  const std::string_view colour = colorForLevel(word);
  std::string out;
  out.reserve(colour.size() + word.size() + kReset.size());
  out.append(colour);
  out.append(word);
  out.append(kReset);
  return out;
}

std::string_view colorForLevel(std::string_view word) {
  // Upper-casing maps only ASCII letters and two other characters to ASCII:
  // U+0131 (dotless i) to "I" and U+017F (long s) to "S". Any other
  // character stays outside ASCII, so the word is no level word. The ASCII
  // letter case itself is left to levelColour.
  char ascii[8] = {};
  size_t len = 0;
  for (size_t i = 0; i < word.size();) {
    char c = word[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      ++i;
    } else {
      const Utf8Char ch = decodeUtf8(word.substr(i));
      if (ch.valid && ch.codePoint == 0x131) {
        c = 'I';
      } else if (ch.valid && ch.codePoint == 0x17F) {
        c = 'S';
      } else {
        return kReset;
      }
      i += ch.length;
    }
    if (len == sizeof ascii) {
      return kReset;
    }
    ascii[len++] = c;
  }
  const std::string_view colour = levelColour(ascii, len, sizeof ascii);
  return colour.empty() ? kReset : colour;
}

}  // namespace mirelight
