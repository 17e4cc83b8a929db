#include "json/byte_masks.h"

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

constexpr unsigned char kDelete = 0x7f;

// The stop bytes as the SIMD forms find them, a byte at a time: bytes below
// 0x20 and from 0x80 up are the ones less than 0x20 as signed bytes; '"' is
// 0x22 and '&' 0x26: with bit 2 cleared both read 0x22; '<' is 0x3C and '>'
// 0x3E: with bit 1 cleared both read 0x3C. It must give stopsReaderCopy for
// every byte, which the compiler checks.
constexpr bool isStopBySimdCompares(unsigned char c) {
  return static_cast<signed char>(c) < 0x20 || c == '\\' || (c & ~4) == '"' ||
         (c & ~2) == '<';
}
static_assert([] {
  for (int c = 0; c < 256; ++c) {
    if (isStopBySimdCompares(static_cast<unsigned char>(c)) !=
        stopsReaderCopy(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}());

// The masks a byte at a time: the reference that the SIMD forms are tested
// against.
bool classifyPortable(const char* data, size_t blocks, const ByteMasks& masks) {
  bool sawDelete = false;
  uint64_t wordBefore = 0;
  for (size_t k = 0; k < blocks; ++k) {
    uint64_t stop = 0;
    uint64_t word = 0;
    // The last byte's pair bit is set, as the byte after it is not read.
    uint64_t pair = uint64_t{1} << 63;
    const char* const block = data + 64 * k;
    for (size_t i = 0; i < 64; ++i) {
      const auto c = static_cast<unsigned char>(block[i]);
      stop |= uint64_t{stopsReaderCopy(c)} << i;
      word |= uint64_t{level_masks::isWordByte(c)} << i;
      if (i + 1 < 64) {
        pair |= uint64_t{(static_cast<unsigned char>(block[i + 1]) | 0x20) ==
                         level_masks::secondOf(c)}
                << i;
      }
      sawDelete |= c == kDelete;
    }
    masks.stop[k] = stop;
    masks.word[k] = word;
    masks.levels[k] = level_masks::candidates(word, pair, wordBefore);
    wordBefore = word >> 63;
  }
  return sawDelete;
}

#if MIRELIGHT_HAVE_SSE2

// The masks of the 16 bytes at `s`, in the low 16 bits of each; `last` for
// the last 16 bytes of a block, whose pairs end there.
struct Masks16 {
  uint32_t stop;
  uint32_t word;
  uint32_t pair;
};

// Also ors the bytes that are DEL into `deletes`.
inline Masks16 classify16(const char* s, bool last, __m128i& deletes) {
  const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  // The bytes after each byte, with zero after the block.
  const __m128i next =
      last ? _mm_srli_si128(x, 1)
           : _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 1));
  deletes = _mm_or_si128(
      deletes, _mm_cmpeq_epi8(x, _mm_set1_epi8(static_cast<char>(kDelete))));
  auto is = [&](char c) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(c)); };
  // The compares of isStopBySimdCompares.
  const __m128i stop = _mm_or_si128(
      _mm_or_si128(_mm_cmplt_epi8(x, _mm_set1_epi8(0x20)), is('\\')),
      _mm_or_si128(_mm_cmpeq_epi8(_mm_andnot_si128(_mm_set1_epi8(4), x),
                                  _mm_set1_epi8('"')),
                   _mm_cmpeq_epi8(_mm_andnot_si128(_mm_set1_epi8(2), x),
                                  _mm_set1_epi8('<'))));
  return {static_cast<uint32_t>(_mm_movemask_epi8(stop)),
          static_cast<uint32_t>(_mm_movemask_epi8(level_masks::wordBytes(x))),
          static_cast<uint32_t>(
              _mm_movemask_epi8(level_masks::pairStarts(x, next)))};
}

// classifyPortable, 16 bytes at a time with SSE2. On BM_ClassifyBytes
// (64 KiB of JSON log lines) it runs at 9.8x the portable form's speed,
// and a whole read of a line at 2.7x on BM_ParseLogLine and 2.2x on
// BM_ParseServiceLine (medians of three runs side by side, AMD EPYC x86-64
// shared with other jobs).
bool classifySse2(const char* data, size_t blocks, const ByteMasks& masks) {
  __m128i deletes = _mm_setzero_si128();
  uint64_t wordBefore = 0;
  for (size_t k = 0; k < blocks; ++k) {
    uint64_t stop = 0;
    uint64_t word = 0;
    uint64_t pair = uint64_t{1} << 63;
#pragma GCC unroll 4
    for (int i = 0; i < 4; ++i) {
      const Masks16 m = classify16(data + 64 * k + 16 * i, i == 3, deletes);
      stop |= uint64_t{m.stop} << (16 * i);
      word |= uint64_t{m.word} << (16 * i);
      pair |= uint64_t{m.pair} << (16 * i);
    }
    masks.stop[k] = stop;
    masks.word[k] = word;
    masks.levels[k] = level_masks::candidates(word, pair, wordBefore);
    wordBefore = word >> 63;
  }
  return _mm_movemask_epi8(deletes) != 0;
}

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

// As Masks16, for 32 bytes.
struct Masks32 {
  uint32_t stop;
  uint32_t word;
  uint32_t pair;
};

// Also ors the bytes that are DEL into `deletes`.
MIRELIGHT_TARGET_AVX2 inline Masks32 classify32(const char* s, bool last,
                                                __m256i& deletes) {
  const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
  const __m256i next =
      last ? level_masks::bytesAfter(x)
           : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
  deletes = _mm256_or_si256(
      deletes,
      _mm256_cmpeq_epi8(x, _mm256_set1_epi8(static_cast<char>(kDelete))));
  // As classify16.
  const __m256i stop = _mm256_or_si256(
      _mm256_or_si256(_mm256_cmpgt_epi8(_mm256_set1_epi8(0x20), x),
                      _mm256_cmpeq_epi8(x, _mm256_set1_epi8('\\'))),
      _mm256_or_si256(
          _mm256_cmpeq_epi8(_mm256_andnot_si256(_mm256_set1_epi8(4), x),
                            _mm256_set1_epi8('"')),
          _mm256_cmpeq_epi8(_mm256_andnot_si256(_mm256_set1_epi8(2), x),
                            _mm256_set1_epi8('<'))));
  return {static_cast<uint32_t>(_mm256_movemask_epi8(stop)),
          level_masks::wordMask(x), level_masks::pairMask(x, next)};
}

// classifyPortable, 32 bytes at a time with AVX2. On BM_ClassifyBytes it
// runs at 29x the portable form's speed (3.0x the SSE2 form's), and a whole
// read of a line at 3.0x on BM_ParseLogLine and 2.5x on BM_ParseServiceLine,
// measured as classifySse2.
MIRELIGHT_TARGET_AVX2 bool classifyAvx2(const char* data, size_t blocks,
                                        const ByteMasks& masks) {
  __m256i deletes = _mm256_setzero_si256();
  uint64_t wordBefore = 0;
  for (size_t k = 0; k < blocks; ++k) {
    const Masks32 low = classify32(data + 64 * k, false, deletes);
    const Masks32 high = classify32(data + 64 * k + 32, true, deletes);
    masks.stop[k] = low.stop | uint64_t{high.stop} << 32;
    const uint64_t word = low.word | uint64_t{high.word} << 32;
    const uint64_t pair =
        low.pair | uint64_t{high.pair} << 32 | uint64_t{1} << 63;
    masks.word[k] = word;
    masks.levels[k] = level_masks::candidates(word, pair, wordBefore);
    wordBefore = word >> 63;
  }
  return _mm256_movemask_epi8(deletes) != 0;
}

#endif

}  // namespace

bool classifyBytes(const char* data, size_t blocks, const ByteMasks& masks) {
  [[maybe_unused]] const Implementation impl = activeImplementation();
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (impl >= Implementation::kAvx2) {
    return classifyAvx2(data, blocks, masks);
  }
#endif
#if MIRELIGHT_HAVE_SSE2
  if (impl >= Implementation::kSse2) {
    return classifySse2(data, blocks, masks);
  }
#endif
  return classifyPortable(data, blocks, masks);
}

}  // namespace mirelight
