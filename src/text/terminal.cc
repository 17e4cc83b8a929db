#include "text/terminal.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "text/check.h"
#include "text/color.h"
#include "text/cpu.h"

#if MIRELIGHT_HAVE_SSE2
#include <emmintrin.h>
#endif
#if MIRELIGHT_HAVE_AVX2_TARGET
#include <immintrin.h>
#endif

namespace mirelight {
namespace {

// Whether appendTerminalSafe may change byte `c`: a control character but
// tab and line feed, DEL, or the C1 lead byte, which it changes only
// before 0x80 to 0x9F.
constexpr bool isSpecial(unsigned char c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c == 0x7f || c == 0xc2;
}

constexpr uint64_t kOnes = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// Nonzero when one of the 8 bytes of `w` is special, a tab or a line feed;
// zero when none is. Exact for the 8 bytes together, though not for each
// byte: a borrow may set the high bit of a byte above a byte that is one.
// So tab, line feed and those borrows send a word to the byte-by-byte look
// too.
constexpr uint64_t mayHoldSpecial(uint64_t w) {
  const uint64_t del = w ^ (0x7f * kOnes);
  const uint64_t lead = w ^ (0xc2 * kOnes);
  return (((w - 0x20 * kOnes) & ~w) | ((del - kOnes) & ~del) |
          ((lead - kOnes) & ~lead)) &
         kHighBits;
}
static_assert(mayHoldSpecial(0x2020202020202020) == 0 &&
              mayHoldSpecial(0x7e7e7e7e7e7e7e7e) == 0 &&
              mayHoldSpecial(0xc3c3c3c3c3c3c3c3) == 0 &&
              mayHoldSpecial(0xc1c1c1c1c1c1c1c1) == 0 &&
              mayHoldSpecial(0x7e7e7e7f7e7e7e7e) != 0 &&
              mayHoldSpecial(0x2020c22020202020) != 0 &&
              mayHoldSpecial(0x202020202020201f) != 0);

// The first special byte in p[from, n), or n: the reference, eight bytes
// at a time.
size_t nextSpecialPortable(const char* p, size_t from, size_t n) {
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    if (mayHoldSpecial(w) != 0) {
      for (size_t k = i; k < i + 8; ++k) {
        if (isSpecial(static_cast<unsigned char>(p[k]))) {
          return k;
        }
      }
    }
  }
  for (; i < n; ++i) {
    if (isSpecial(static_cast<unsigned char>(p[i]))) {
      return i;
    }
  }
  return n;
}

// The SIMD forms, on lines that the level scan flags and that hold a tab
// and a word in UTF-8 but nothing special (BM_MayDriveTerminal), run at
// 3.3x to 3.7x (SSE2) and 4.5x to 4.8x (AVX2) the portable form's speed:
// medians of three runs side by side, in two runs, AMD EPYC, 15 cores
// shared with other jobs.

#if MIRELIGHT_HAVE_SSE2

// Bit i set when byte i of `x` is special.
inline uint32_t specialSse2(__m128i x) {
  const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(x, _mm_set1_epi8(0x1f)), x);
  const __m128i blank = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8('\t')),
                                     _mm_cmpeq_epi8(x, _mm_set1_epi8('\n')));
  const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(x, _mm_set1_epi8(0x7f)),
                                     _mm_cmpeq_epi8(x, _mm_set1_epi8('\xc2')));
  return static_cast<uint32_t>(
      _mm_movemask_epi8(_mm_or_si128(other, _mm_andnot_si128(blank, below))));
}

// As nextSpecialPortable, 16 bytes at a time; the last 16 bytes of the text
// are read again for the bytes that a whole vector does not reach.
size_t nextSpecialSse2(const char* p, size_t from, size_t n) {
  if (n < 16) {
    return nextSpecialPortable(p, from, n);
  }
  size_t i = from;
  for (; i + 16 <= n; i += 16) {
    const uint32_t found =
        specialSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)));
    if (found != 0) {
      return i + std::countr_zero(found);
    }
  }
  if (i >= n) {
    return n;
  }
  // The bytes of the last vector before i were looked at, or lie before
  // `from`.
  const size_t last = n - 16;
  const uint32_t found =
      specialSse2(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + last))) &
      (~uint32_t{0} << (i - last));
  return found != 0 ? last + std::countr_zero(found) : n;
}

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

// As specialSse2, for 32 bytes.
MIRELIGHT_TARGET_AVX2 inline uint32_t specialAvx2(__m256i x) {
  const __m256i below =
      _mm256_cmpeq_epi8(_mm256_min_epu8(x, _mm256_set1_epi8(0x1f)), x);
  const __m256i blank =
      _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8('\t')),
                      _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\n')));
  const __m256i other =
      _mm256_or_si256(_mm256_cmpeq_epi8(x, _mm256_set1_epi8(0x7f)),
                      _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\xc2')));
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      _mm256_or_si256(other, _mm256_andnot_si256(blank, below))));
}

// As nextSpecialPortable, 32 bytes at a time, and the rest as
// nextSpecialSse2.
MIRELIGHT_TARGET_AVX2 size_t nextSpecialAvx2(const char* p, size_t from,
                                             size_t n) {
  size_t i = from;
  for (; i + 32 <= n; i += 32) {
    const uint32_t found = specialAvx2(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + i)));
    if (found != 0) {
      return i + std::countr_zero(found);
    }
  }
  return nextSpecialSse2(p, i, n);
}

#endif

// The first special byte in p[from, n), or n, by the active implementation.
size_t nextSpecial(const char* p, size_t from, size_t n) {
  [[maybe_unused]] const Implementation impl = activeImplementation();
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (impl >= Implementation::kAvx2) {
    return nextSpecialAvx2(p, from, n);
  }
#endif
#if MIRELIGHT_HAVE_SSE2
  if (impl >= Implementation::kSse2) {
    return nextSpecialSse2(p, from, n);
  }
#endif
  return nextSpecialPortable(p, from, n);
}

// A colour code at the start of a text: its length, 0 when there is none,
// and whether it is a reset.
struct ColorCode {
  size_t length = 0;
  bool reset = false;
};

// The colour code at text[at], which is an escape byte.
ColorCode colorCodeAt(std::string_view text, size_t at) {
  size_t i = at + 1;
  if (i >= text.size() || text[i] != '[') {
    return {};
  }
  bool reset = true;
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'm') {
      return {i + 1 - at, reset};
    }
    if ((c >= '1' && c <= '9') || c == ':') {
      reset = false;
    } else if (c != '0' && c != ';') {
      return {};
    }
  }
  return {};
}

// Whether `second`, the byte after a C1 lead byte, makes a C1 control.
bool endsC1(unsigned char second) {
  return second >= 0x80 && second <= 0x9f;
}

// Appends control character `c` in caret notation: "^" and c XOR 0x40.
void appendCaret(unsigned char c, std::string& out) {
  const char shown[] = {'^', static_cast<char>(c ^ 0x40)};
  out.append(shown, sizeof shown);
}

// Appends the C1 control that C2 and `second` make: "^[" and its 7-bit
// twin.
void appendC1(unsigned char second, std::string& out) {
  const char shown[] = {'^', '[', static_cast<char>(second - 0x40)};
  out.append(shown, sizeof shown);
}

}  // namespace

bool mayDriveTerminal(std::string_view text) {
  return nextSpecial(text.data(), 0, text.size()) < text.size();
}

void appendTerminalSafe(std::string_view text, std::string& out) {
  const char* const p = text.data();
  const size_t n = text.size();
  bool colorOpen = false;
  size_t copied = 0;
  for (size_t at = nextSpecial(p, 0, n); at < n; at = nextSpecial(p, at, n)) {
    const auto c = static_cast<unsigned char>(p[at]);
    if (c == static_cast<unsigned char>(kC1LeadByte)) {
      const auto second =
          at + 1 < n ? static_cast<unsigned char>(p[at + 1]) : 0;
      if (!endsC1(second)) {
        ++at;
        continue;
      }
      out.append(p + copied, at - copied);
      appendC1(second, out);
      at += 2;
      copied = at;
      continue;
    }
    if (c == static_cast<unsigned char>(kEscapeByte)) {
      if (const ColorCode code = colorCodeAt(text, at); code.length != 0) {
        colorOpen = !code.reset;
        at += code.length;
        continue;
      }
    }
    out.append(p + copied, at - copied);
    appendCaret(c, out);
    copied = ++at;
  }
  out.append(p + copied, n - copied);
  if (colorOpen) {
    out.append(kReset);
  }
}

void makeTerminalSafe(std::string& text, size_t from) {
  const size_t end = text.size();
  // The safe form is appended after the text and then moved down over it.
  // No byte becomes more than two ("^M" for a CR, three for the two of a C1
  // control), and a reset may end it, so with this room the text never
  // moves while appendTerminalSafe reads it and appends to the same string.
  text.reserve(end + 2 * (end - from) + kReset.size());
  [[maybe_unused]] const char* const room = text.data();
  appendTerminalSafe(std::string_view(text.data() + from, end - from), text);
  MIRELIGHT_CHECK(text.data() == room);
  text.erase(from, end - from);
}

void showDeleteAndC1(std::string& text, size_t from) {
  const size_t end = text.size();
#if MIRELIGHT_CHECKED
  std::string want = text;
  makeTerminalSafe(want, from);
#endif
  // DEL becomes two bytes and a C1 control three for its two, so the safe
  // form, appended after the text and then moved down over it, fits in this
  // room, and the text does not move while it is read.
  text.reserve(end + 2 * (end - from));
  const char* const p = text.data();
  const char* const last = p + end;
  auto find = [last](const char* at, char c) {
    const void* found = std::memchr(at, c, static_cast<size_t>(last - at));
    return found != nullptr ? static_cast<const char*>(found) : last;
  };
  const char* copied = p + from;
  const char* del = find(copied, kDeleteByte);
  const char* lead = find(copied, kC1LeadByte);
  while (del != last || lead != last) {
    if (del < lead) {
      text.append(copied, del);
      appendCaret(static_cast<unsigned char>(kDeleteByte), text);
      copied = del + 1;
      del = find(copied, kDeleteByte);
      continue;
    }
    const auto second =
        lead + 1 < last ? static_cast<unsigned char>(lead[1]) : 0;
    if (endsC1(second)) {
      text.append(copied, lead);
      appendC1(second, text);
      copied = lead + 2;
    }
    lead = find(lead + 1, kC1LeadByte);
  }
  text.append(copied, last);
  MIRELIGHT_CHECK(text.data() == p);
  text.erase(from, end - from);
#if MIRELIGHT_CHECKED
  MIRELIGHT_CHECK(text == want);
#endif
}

}  // namespace mirelight
