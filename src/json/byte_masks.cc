#include "json/byte_masks.h"

#include <array>

#include "json/written_text.h"
#include "text/cpu.h"
#include "text/level_masks.h"

#if MIRELIGHT_HAVE_SSE2
#include <emmintrin.h>
#endif
#if MIRELIGHT_HAVE_AVX2_TARGET
#include <immintrin.h>
#endif

namespace mirelight {
namespace {

// The stop bytes as the SSE2 form finds them, a byte at a time: bytes below
// 0x20 and from 0x80 up are the ones less than 0x20 as signed bytes; '"' is
// 0x22 and '&' 0x26: with bit 2 cleared both read 0x22; '<' is 0x3C and '>'
// 0x3E: with bit 1 cleared both read 0x3C. It must give stopsReaderCopy for
// every byte, which the compiler checks.
constexpr bool isStopBySimdCompares(unsigned char c) {
  return static_cast<signed char>(c) < 0x20 || c == '\\' || (c & ~4) == '"' ||
         (c & ~2) == '<' || c == 0x7f;
}

// The stop bytes as the AVX2 form finds them: by two tables of 16, looked
// up by a byte's low and high four bits, whose entries share a bit when the
// byte stops. Bit 0 is every low half, for the high halves 0, 1 and 8 to F;
// bits 1 to 4 are the low halves of '"' and '&' (2, 6), of '<' and '>' (C,
// E), of '\\' (C) and of DEL (F), for the high halves 2, 3, 5 and 7.
struct StopNibbles {
  std::array<uint8_t, 16> low{};
  std::array<uint8_t, 16> high{};
};
constexpr StopNibbles kStopNibbles = [] {
  StopNibbles t;
  for (size_t l = 0; l < 16; ++l) {
    t.low[l] = static_cast<uint8_t>(1 | (l == 2 || l == 6 ? 2 : 0) |
                                    (l == 0xC || l == 0xE ? 4 : 0) |
                                    (l == 0xC ? 8 : 0) | (l == 0xF ? 16 : 0));
  }
  t.high = {1, 1, 2, 4, 0, 8, 0, 16, 1, 1, 1, 1, 1, 1, 1, 1};
  return t;
}();
constexpr bool isStopByNibbles(unsigned char c) {
  return (kStopNibbles.low[c & 15] & kStopNibbles.high[c >> 4]) != 0;
}

static_assert([] {
  for (int c = 0; c < 256; ++c) {
    const auto u = static_cast<unsigned char>(c);
    if (isStopBySimdCompares(u) != stopsReaderCopy(u) ||
        isStopByNibbles(u) != stopsReaderCopy(u)) {
      return false;
    }
  }
  return true;
}());

// Where a level word may begin in a block of 64 bytes, from the bytes that
// begin a level word's first two letters (`pairs`) and the block's ASCII
// letters (`letters`): not after a letter, as a run of word bytes starts
// after none. About half the pairs of log lines lie inside a word ("user",
// "index"); dropped here, they no longer reach the reader's check of the
// run, which tests for a word byte before each candidate in a branch that
// no predictor learns: json -j took 5 % less CPU, json_heavy and mixed 4 %
// less (whole process, medians of 31 runs in turn, AMD EPYC), for 3
// instructions a line more on json and 29 on json_heavy (callgrind, side by
// side). Letters only, and within the block, as that costs least; a pair
// after a digit, an underscore or the block's start is the check's to
// reject.
inline uint64_t levelStarts(uint64_t pairs, uint64_t letters) {
  return pairs & ~(letters << 1);
}

constexpr bool isLetter(unsigned char c) {
  return (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
}

// The masks a byte at a time: the reference that the SIMD forms are tested
// against.
uint64_t levelPairsPortable(const char* block) {
  uint64_t pair = 0;
  uint64_t letter = 0;
  for (size_t i = 0; i < 64; ++i) {
    const auto c = static_cast<unsigned char>(block[i]);
    pair |= uint64_t{(static_cast<unsigned char>(block[i + 1]) | 0x20) ==
                     level_masks::secondOf(c)}
            << i;
    letter |= uint64_t{isLetter(c)} << i;
  }
  return levelStarts(pair, letter);
}

void classifyPortable(const char* data, size_t blocks, const ByteMasks& masks) {
  for (size_t k = 0; k < blocks; ++k) {
    uint64_t stop = 0;
    const char* const block = data + 64 * k;
    for (size_t i = 0; i < 64; ++i) {
      stop |= uint64_t{stopsReaderCopy(static_cast<unsigned char>(block[i]))}
              << i;
    }
    masks.stop[k] = stop;
    masks.levels[k] = levelPairsPortable(block);
  }
}

// The bytes of a block's part that begin a level word's pair and its ASCII
// letters, one bit a byte, which levelStarts joins for the whole block.
struct LevelBits {
  uint32_t pair;
  uint32_t letter;
};

// The level starts of a block from the LevelBits of its parts, each
// `width` bytes, at `bits`.
template <size_t kParts>
uint64_t levelStartsOf(const LevelBits (&bits)[kParts]) {
  constexpr size_t width = 64 / kParts;
  uint64_t pair = 0;
  uint64_t letter = 0;
  for (size_t i = 0; i < kParts; ++i) {
    pair |= uint64_t{bits[i].pair} << (width * i);
    letter |= uint64_t{bits[i].letter} << (width * i);
  }
  return levelStarts(pair, letter);
}

#if MIRELIGHT_HAVE_SSE2

// The LevelBits of the 16 bytes `x`, followed by the 16 bytes `next`.
inline LevelBits levelBits16(__m128i x, __m128i next) {
  return {
      static_cast<uint32_t>(
          _mm_movemask_epi8(level_masks::pairStarts(x, next))),
      static_cast<uint32_t>(_mm_movemask_epi8(level_masks::letterBytes(x)))};
}

inline __m128i load16(const char* s) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
}

// The stop bytes of the 16 bytes `x`, one bit a byte.
inline uint32_t stopMask16(__m128i x) {
  auto is = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  // The compares of isStopBySimdCompares.
  const __m128i stop = _mm_or_si128(
      _mm_or_si128(
          _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), is('\\')),
          is('\x7f')),
      _mm_or_si128(_mm_cmpeq_epi8(_mm_andnot_si128(_mm_set1_epi8(4), x),
                                  _mm_set1_epi8('"')),
                   _mm_cmpeq_epi8(_mm_andnot_si128(_mm_set1_epi8(2), x),
                                  _mm_set1_epi8('<'))));
  return static_cast<uint32_t>(_mm_movemask_epi8(stop));
}

void levelPairsSse2(const char* data, size_t blocks, uint64_t* pairs) {
  for (size_t k = 0; k < blocks; ++k) {
    LevelBits bits[4];
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) {
      const char* const s = data + 64 * k + 16 * i;
      bits[i] = levelBits16(load16(s), load16(s + 1));
    }
    pairs[k] = levelStartsOf(bits);
  }
}

// classifyPortable, 16 bytes at a time with SSE2. On BM_ClassifyBytes
// (64 KiB of JSON log lines) it runs at 13.6x the portable form's speed,
// and a whole read of a line at 3.1x on BM_ParseLogLine and 2.3x on
// BM_ParseServiceLine (medians of three runs side by side, AMD EPYC x86-64
// shared with other jobs).
void classifySse2(const char* data, size_t blocks, const ByteMasks& masks) {
  for (size_t k = 0; k < blocks; ++k) {
    uint64_t stop = 0;
    LevelBits bits[4];
#pragma GCC unroll 4
    for (size_t i = 0; i < 4; ++i) {
      const char* const s = data + 64 * k + 16 * i;
      const __m128i x = load16(s);
      stop |= uint64_t{stopMask16(x)} << (16 * i);
      bits[i] = levelBits16(x, load16(s + 1));
    }
    masks.stop[k] = stop;
    masks.levels[k] = levelStartsOf(bits);
  }
}

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

// The tables of kStopNibbles, in both lanes.
MIRELIGHT_TARGET_AVX2 inline __m256i nibbleTable(
    const std::array<uint8_t, 16>& table) {
  return _mm256_broadcastsi128_si256(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

MIRELIGHT_TARGET_AVX2 inline __m256i load32(const char* s) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
}

// As levelBits16, for 32 bytes.
MIRELIGHT_TARGET_AVX2 inline LevelBits levelBits32(__m256i x, __m256i next) {
  return {level_masks::pairMask(x, next), level_masks::letterMask(x)};
}

// The stop bytes of the 32 bytes `x`, one bit a byte: isStopByNibbles, the
// bytes whose two entries share no bit being the ones that go on.
MIRELIGHT_TARGET_AVX2 inline uint32_t stopMask32(__m256i x, __m256i lowTable,
                                                 __m256i highTable) {
  const __m256i nibble = _mm256_set1_epi8(0x0f);
  const __m256i low =
      _mm256_shuffle_epi8(lowTable, _mm256_and_si256(x, nibble));
  const __m256i high = _mm256_shuffle_epi8(
      highTable, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
  const __m256i goesOn =
      _mm256_cmpeq_epi8(_mm256_and_si256(low, high), _mm256_setzero_si256());
  return ~static_cast<uint32_t>(_mm256_movemask_epi8(goesOn));
}

MIRELIGHT_TARGET_AVX2 void levelPairsAvx2(const char* data, size_t blocks,
                                          uint64_t* pairs) {
  for (size_t k = 0; k < blocks; ++k) {
    const char* const s = data + 64 * k;
    const LevelBits bits[2] = {levelBits32(load32(s), load32(s + 1)),
                               levelBits32(load32(s + 32), load32(s + 33))};
    pairs[k] = levelStartsOf(bits);
  }
}

// classifyPortable, 32 bytes at a time with AVX2. On BM_ClassifyBytes it
// runs at 69x the portable form's speed (5.0x the SSE2 form's), and a whole
// read of a line at 3.5x on BM_ParseLogLine and 2.6x on BM_ParseServiceLine,
// measured as classifySse2. Its stop bytes by the two tables in place of
// the compares of the SSE2 form, DEL among them, took 45 instructions a
// line less on the json corpus (-0.9 %; json_heavy -0.4 %; callgrind, AMD
// EPYC, side by side).
MIRELIGHT_TARGET_AVX2 void classifyAvx2(const char* data, size_t blocks,
                                        const ByteMasks& masks) {
  const __m256i lowTable = nibbleTable(kStopNibbles.low);
  const __m256i highTable = nibbleTable(kStopNibbles.high);
  for (size_t k = 0; k < blocks; ++k) {
    const char* const s = data + 64 * k;
    const __m256i first = load32(s);
    const __m256i second = load32(s + 32);
    masks.stop[k] = stopMask32(first, lowTable, highTable) |
                    uint64_t{stopMask32(second, lowTable, highTable)} << 32;
    const LevelBits bits[2] = {levelBits32(first, load32(s + 1)),
                               levelBits32(second, load32(s + 33))};
    masks.levels[k] = levelStartsOf(bits);
  }
}

#endif

}  // namespace

void findLevelPairs(const char* data, size_t blocks, uint64_t* pairs) {
  [[maybe_unused]] const Implementation impl = activeImplementation();
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (impl >= Implementation::kAvx2) {
    levelPairsAvx2(data, blocks, pairs);
    return;
  }
#endif
#if MIRELIGHT_HAVE_SSE2
  if (impl >= Implementation::kSse2) {
    levelPairsSse2(data, blocks, pairs);
    return;
  }
#endif
  for (size_t k = 0; k < blocks; ++k) {
    pairs[k] = levelPairsPortable(data + 64 * k);
  }
}

void classifyBytes(const char* data, size_t blocks, const ByteMasks& masks) {
  [[maybe_unused]] const Implementation impl = activeImplementation();
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (impl >= Implementation::kAvx2) {
    classifyAvx2(data, blocks, masks);
    return;
  }
#endif
#if MIRELIGHT_HAVE_SSE2
  if (impl >= Implementation::kSse2) {
    classifySse2(data, blocks, masks);
    return;
  }
#endif
  classifyPortable(data, blocks, masks);
}

}  // namespace mirelight
