#include "text/levels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>

#include "text/check.h"
#include "text/color.h"
#include "text/cpu.h"
#include "text/level_masks.h"
#include "text/utf8.h"

#if MIRELIGHT_HAVE_SSE2
#include <emmintrin.h>
#endif
#if MIRELIGHT_HAVE_AVX2_TARGET
#include <immintrin.h>
#endif

// The scanner never runs a regular expression. Both ends of every level word
// need an ASCII word boundary and every level word is made of word bytes
// (0-9 A-Z a-z _), so a match of kLevelPattern is exactly a maximal run of
// word bytes that spells one of the words in any ASCII letter case: "WARN"
// and "WARNING" can never both fit one run. No byte of a multi-byte UTF-8
// character, nor any byte outside well-formed UTF-8, is a word byte, so the
// runs can be found byte by byte without decoding.
//
// The text is classified 64 bytes at a time into bit masks, by the
// classifier of the active implementation (text/cpu.h): which bytes are word
// bytes, and which bytes begin, with the byte after them, one of the pairs
// that start a level word (er fa cr wa in de tr today, either case). A run
// is worth a closer look only when it starts with such a pair and is as long
// as a level word (4, 5, 7 or 8 bytes today); the masks of the next block
// tell where a run that reaches it ends. On log text that leaves few runs
// besides the level words themselves. The closer look is one 8-byte compare
// with the word that the run's first letter and length allow. The pair
// tables and the lengths are made from kLevels at compile time, and
// static_asserts hold the SIMD forms' pair tests to the list on all 256
// first bytes.
//
// A scan of log text costs mostly mispredicted branches: about every other
// block of a log holds a level word, in no pattern. So no branch depends on
// the outcome of a closer look, which only moves the count of words found
// on or not, and the first candidate of a block is looked at even when there
// is none. The words of a batch of blocks are found first and written
// afterwards, so that the loop over the blocks calls no function; the output
// then grows once, by the exact size, and is written in place.
//
// The classifiers also note whether any byte is below 0x20 or from 0x7F up,
// with a subtract and an unsigned maximum a vector (isRare): terminal safety
// must look only at lines that hold such a byte. On the plain log corpus
// (lines of 118 bytes on average, callgrind, x86-64 with AVX2) a signed
// compare a vector, which finds the bytes below 0x20 and from 0x80 up but
// not DEL, cost 32 instructions a line against 62 for a separate AVX2
// search for the escape and C1 lead bytes and about 100 for two calls of
// memchr. Taking DEL in costs 11.6 instructions a line more (1.4 %) with
// the maximum; a compare for DEL beside the signed one cost 18, a signed
// minimum of the bytes plus one 13.6, the smallest and largest byte 24.

// The classifiers are the gain of the SIMD forms: the scanner around them is
// the same for all. On BM_AppendHighlightedLevelsShuffled (8,192 varied log
// lines) the AVX2 form runs at 8.3x and the SSE2 form at 6.3x the portable
// form's speed, on BM_FindLevelWordsShuffled at 11.8x and 7.6x, and on
// BM_AppendHighlightedLevelsLongLine (64,000 bytes) at 10.2x and 5.9x:
// medians of three interleaved runs side by side, 2-core x86-64 shared with
// other jobs; callgrind counts 5.9x and 4.0x fewer instructions on the
// varied lines.

namespace mirelight {
namespace {

using namespace level_masks;  // NOLINT: the scan's own pieces

constexpr size_t kBlock = 64;

// A byte that terminal safety must look at: below 0x20 or from 0x7F up.
// Subtracting 0x20 moves the printable bytes 0x20 to 0x7E to 0x00 to 0x5E
// and every other byte above them, so the SIMD forms keep the largest
// difference and compare it once.
constexpr unsigned char kRareFrom = 0x7f - 0x20;

constexpr bool isRare(unsigned char c) {
  return static_cast<unsigned char>(c - 0x20) >= kRareFrom;
}
static_assert(isRare(0x00) && isRare(0x1f) && !isRare(0x20) && !isRare(0x7e) &&
              isRare(0x7f) && isRare(0x80) && isRare(0xff));

// One bit per byte of a run of bytes, bit i for byte i.
struct Masks {
  uint64_t word;  // a word byte
  uint64_t pair;  // starts one of the seven pairs, or may (the last byte)

  void operator>>=(size_t drop) {
    word >>= drop;
    pair >>= drop;
  }
};

// Classifies the 64 bytes at `s` a byte at a time: the reference that the
// SIMD classifiers are tested against. The last byte's pair bit is always
// set, as the byte after it is not read.
struct PortableClassifier {
  bool rare = false;  // an isRare byte was seen

  bool sawRare() const { return rare; }

  Masks operator()(const char* s) {
    Masks masks{0, uint64_t{1} << 63};
    for (size_t i = 0; i < kBlock; ++i) {
      const auto c = static_cast<unsigned char>(s[i]);
      masks.word |= uint64_t{isWordByte(c)} << i;
      rare |= isRare(c);
      if (i + 1 < kBlock) {
        masks.pair |= uint64_t{(static_cast<unsigned char>(s[i + 1]) | 0x20) ==
                               secondOf(c)}
                      << i;
      }
    }
    return masks;
  }
};

#if MIRELIGHT_HAVE_SSE2

// As PortableClassifier, 16 bytes at a time with SSE2.
struct Sse2Classifier {
  // The largest byte minus 0x20 so far, in each lane; isRare when it is
  // kRareFrom or more.
  __m128i rare = _mm_setzero_si128();

  bool sawRare() const {
    const __m128i from = _mm_set1_epi8(static_cast<char>(kRareFrom));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_max_epu8(rare, from), rare)) !=
           0;
  }

  Masks operator()(const char* s) {
    __m128i x[4];
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
      rare = _mm_max_epu8(rare, _mm_sub_epi8(x[k], _mm_set1_epi8(0x20)));
    }
    Masks masks{0, uint64_t{1} << 63};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      // The bytes after each byte, with zero after the last one.
      const __m128i next =
          k < 3 ? _mm_loadu_si128(
                      reinterpret_cast<const __m128i*>(s + 16 * k + 1))
                : _mm_srli_si128(x[k], 1);
      const __m128i word = wordBytes(x[k]);
      const __m128i pair = pairStarts(x[k], next);
      masks.word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(word))}
                    << (16 * k);
      masks.pair |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(pair))}
                    << (16 * k);
    }
    return masks;
  }
};

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

// As PortableClassifier, 32 bytes at a time with AVX2 (pairMask tells how
// the pairs are found).
struct Avx2Classifier {
  // As Sse2Classifier::rare.
  __m256i rare = _mm256_setzero_si256();

  MIRELIGHT_TARGET_AVX2 bool sawRare() const {
    const __m256i from = _mm256_set1_epi8(static_cast<char>(kRareFrom));
    return _mm256_movemask_epi8(
               _mm256_cmpeq_epi8(_mm256_max_epu8(rare, from), rare)) != 0;
  }

  MIRELIGHT_TARGET_AVX2 Masks operator()(const char* s) {
    const __m256i x0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s));
    const __m256i x1 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 32));
    const __m256i space = _mm256_set1_epi8(0x20);
    rare = _mm256_max_epu8(rare, _mm256_max_epu8(_mm256_sub_epi8(x0, space),
                                                 _mm256_sub_epi8(x1, space)));
    const __m256i next0 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
    auto join = [](uint32_t low, uint32_t high) {
      return uint64_t{low} | (uint64_t{high} << 32);
    };
    return {join(wordMask(x0), wordMask(x1)),
            join(pairMask(x0, next0), pairMask(x1, bytesAfter(x1))) |
                (uint64_t{1} << 63)};
  }
};

#endif

// The masks of the 64 bytes of `text` (`n` bytes) from `base`, with no bit
// set past its end but perhaps pair bits. `src` is `text`, or a copy padded
// to a whole block when the text is shorter.
template <typename Classifier>
__attribute__((always_inline)) inline Masks masksAt(const char* text,
                                                    const char* src, size_t n,
                                                    size_t base,
                                                    Classifier& classify) {
  if (base >= n) {
    return {0, 0};
  }
  if (n < kBlock) {
    // The padded copy, or the text and the zero bytes after it, hold one
    // block, so only the first is read from it.
    MIRELIGHT_CHECK(base == 0);
    return classify(src);
  }
  if (n - base >= kBlock) {
    MIRELIGHT_CHECK(src == text && base + kBlock <= n);
    return classify(text + base);
  }
  // The 64 bytes that end the text, moved down to the ones still due.
  MIRELIGHT_CHECK(n >= kBlock);
  Masks masks = classify(text + n - kBlock);
  masks >>= kBlock - (n - base);
  return masks;
}

// A level word found by the scan: where it starts, its length, its first 8
// bytes as read from memory and its colour code, packed.
struct Found {
  size_t start;
  size_t len;
  uint64_t bytes;
  uint64_t color;
};

// The words are found a batch at a time and then written, so that the loop
// over the blocks calls no function. At most 13 words begin in a block, as
// each has 4 bytes or more and a byte between two of them; a batch takes
// another block while that many still fit in `found`.
constexpr size_t kBatch = 64;
constexpr size_t kMostPerBlock = 13;
static_assert(kMostPerBlock >=
                  (kBlock + kShortestLevelWord) / (kShortestLevelWord + 1),
              "a block may hold more words than a batch leaves room for");
static_assert(kMostPerBlock <= kBatch);

// Appends text[copied, upto) to `out` with the `count` words of `found`,
// which lie in that range in order, coloured, and moves `copied` to `upto`.
// The output grows once by the exact size and is then written in place.
inline void appendFound(const char* text, size_t& copied, size_t upto,
                        const Found* found, size_t count, std::string& out) {
  if (count == 0) {
    out.append(text + copied, upto - copied);
    copied = upto;
    return;
  }
  const size_t old = out.size();
  out.resize(old + (upto - copied) + count * (kColorSize + kReset.size()));
  char* d = out.data() + old;
  [[maybe_unused]] const char* const end = out.data() + out.size();
  uint32_t reset;
  std::memcpy(&reset, kReset.data(), sizeof reset);
  static_assert(sizeof reset == kReset.size());
  static_assert(kShortestLevelWord + sizeof reset >= sizeof(uint64_t),
                "a level word's 8-byte store must end inside its reset code");
  for (size_t k = 0; k < count; ++k) {
    const Found& f = found[k];
    MIRELIGHT_CHECK(f.start >= copied && f.len >= kShortestLevelWord &&
                    f.len <= kLongestLevelWord);
    std::memcpy(d, text + copied, f.start - copied);
    d += f.start - copied;
    // Fixed-size stores, each overwriting the tail of the one before; the
    // last ends where the reset code ends, as the word has as many bytes as
    // the reset code's store or more.
    MIRELIGHT_CHECK(d + kColorSize + f.len + sizeof reset <= end);
    std::memcpy(d, &f.color, 8);
    std::memcpy(d + kColorSize, &f.bytes, 8);
    std::memcpy(d + kColorSize + f.len, &reset, sizeof reset);
    d += kColorSize + f.len + kReset.size();
    copied = f.start + f.len;
  }
  MIRELIGHT_CHECK(upto >= copied && d + (upto - copied) == end);
  std::memcpy(d, text + copied, upto - copied);
  copied = upto;
}

// The scanner, with `classify` for the bit masks of 64 bytes. Hands the
// words it finds to `take`(found, count, upto) a batch at a time: the words
// of text[0, upto) not handed over before, in order; the last call has
// `upto` at the end of the text. Returns whether the text holds an isRare
// byte.
template <typename Classifier, typename Take>
__attribute__((always_inline)) inline bool scanLevels(std::string_view text,
                                                      Classifier& classify,
                                                      Take take) {
  const char* const p = text.data();
  const size_t n = text.size();
  if (n < kShortestLevelWord) {
    take(nullptr, 0, n);
    return std::any_of(
        p, p + n, [](char c) { return isRare(static_cast<unsigned char>(c)); });
  }
  // A text shorter than a block is scanned in a copy padded with spaces,
  // which are neither word bytes nor rare ones; 8 more let any run be read 8
  // bytes at a time.
  char padded[kBlock + 8];
  const char* src = p;
  if (n < kBlock) {
    std::memset(padded, ' ', sizeof padded);
    std::memcpy(padded, p, n);
    src = padded;
  }
  // The 8 bytes from any start of a run can be read at src.
  const bool roomAfter = n < kBlock;
  Found found[kBatch];
  uint64_t wordBefore = 0;  // 1 when the byte before the block is a word byte
  Masks masks = masksAt(p, src, n, 0, classify);
  size_t base = 0;
  while (base < n) {
    size_t count = 0;
    for (; base < n && count <= kBatch - kMostPerBlock; base += kBlock) {
      // The next block's masks tell where a run that reaches it ends.
      const Masks next = masksAt(p, src, n, base + kBlock, classify);
      const uint64_t word = masks.word;
      // The first candidate is looked at even when there is none, and then
      // not kept: most blocks hold none or one.
      uint64_t cand = candidates(word, masks.pair, wordBefore);
      wordBefore = word >> 63;
      const uint64_t nonWord = ~word;
      const uint64_t nextNonWord = ~next.word;
      do {
        const uint64_t present = cand != 0;
        const int j = std::countr_zero(cand) & 63;
        const size_t start = base + j;
        const size_t len =
            std::countr_zero((nonWord >> j) | ((nextNonWord << 1) << (63 - j)));
        // The 8 bytes from the run's start; near the end of the text, the
        // last 8 bytes of the text moved down to start there.
        uint64_t v;
        if (start + 8 <= n || roomAfter) {
          MIRELIGHT_CHECK(start + 8 <= (roomAfter ? sizeof padded : n));
          std::memcpy(&v, src + start, 8);
        } else {
          MIRELIGHT_CHECK(n >= 8);
          std::memcpy(&v, p + n - 8, 8);
          const size_t drop = 8 * (start + 8 - n);
          v = std::endian::native == std::endian::little ? v >> drop
                                                         : v << drop;
        }
        const uint64_t color =
            levelColorCode(v, p[start], len) & (uint64_t{0} - present);
        found[count] = {start, len, v, color};
        count += color != 0;
        cand &= cand - 1;
      } while (cand != 0);
      masks = next;
    }
    // In every build: the batch stayed within `found` (once a batch of up
    // to 64 blocks).
    MIRELIGHT_ALWAYS_CHECK(count <= kBatch);
    // A full batch is written up to its last word, the last one up to the
    // end of the text.
    const size_t upto =
        base < n ? found[count - 1].start + found[count - 1].len : n;
    take(found, count, upto);
  }
  return classify.sawRare();
}

// scanLevels appending the text with its words coloured to `out`. The
// classifier is passed by reference: an argument that holds an AVX2 vector
// would be passed with 32-byte alignment, of which GCC notes that its ABI
// changed in GCC 4.6. It is made by the caller, whose target it needs.
template <typename Classifier>
__attribute__((always_inline)) inline bool appendLevels(std::string_view text,
                                                        std::string& out,
                                                        Classifier& classify) {
  size_t copied = 0;
  return scanLevels(text, classify,
                    [&](const Found* found, size_t count, size_t upto) {
                      appendFound(text.data(), copied, upto, found, count, out);
                    });
}

// scanLevels appending the words found to `words`.
template <typename Classifier>
__attribute__((always_inline)) inline void findLevels(
    std::string_view text, std::vector<LevelWord>& words,
    Classifier& classify) {
  scanLevels(text, classify, [&](const Found* found, size_t count, size_t) {
    for (size_t k = 0; k < count; ++k) {
      words.push_back(
          {found[k].start, found[k].len,
           kWords.color[keyOf(text[found[k].start])][found[k].len]});
    }
  });
}

bool appendPortable(std::string_view text, std::string& out) {
  PortableClassifier classify{};
  return appendLevels(text, out, classify);
}

void findPortable(std::string_view text, std::vector<LevelWord>& words) {
  PortableClassifier classify{};
  findLevels(text, words, classify);
}

#if MIRELIGHT_HAVE_SSE2

bool appendSse2(std::string_view text, std::string& out) {
  Sse2Classifier classify{};
  return appendLevels(text, out, classify);
}

void findSse2(std::string_view text, std::vector<LevelWord>& words) {
  Sse2Classifier classify{};
  findLevels(text, words, classify);
}

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

MIRELIGHT_TARGET_AVX2 bool appendAvx2(std::string_view text, std::string& out) {
  Avx2Classifier classify{};
  return appendLevels(text, out, classify);
}

MIRELIGHT_TARGET_AVX2 void findAvx2(std::string_view text,
                                    std::vector<LevelWord>& words) {
  Avx2Classifier classify{};
  findLevels(text, words, classify);
}

#endif

void findByImplementation(std::string_view text,
                          std::vector<LevelWord>& words) {
  [[maybe_unused]] const Implementation impl = activeImplementation();
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (impl >= Implementation::kAvx2) {
    findAvx2(text, words);
    return;
  }
#endif
#if MIRELIGHT_HAVE_SSE2
  if (impl >= Implementation::kSse2) {
    findSse2(text, words);
    return;
  }
#endif
  findPortable(text, words);
}

}  // namespace

bool appendHighlightedLevels(std::string_view text, std::string& out) {
  [[maybe_unused]] const Implementation impl = activeImplementation();
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (impl >= Implementation::kAvx2) {
    return appendAvx2(text, out);
  }
#endif
#if MIRELIGHT_HAVE_SSE2
  if (impl >= Implementation::kSse2) {
    return appendSse2(text, out);
  }
#endif
  return appendPortable(text, out);
}

void findLevelWords(std::string_view text, std::vector<LevelWord>& words) {
  findByImplementation(text, words);
}

std::string highlightLevels(std::string_view text) {
  std::string out;
  // Room for a couple of coloured words before the first reallocation.
  out.reserve(text.size() + 32);
  appendHighlightedLevels(text, out);
  return out;
}

std::string colorizedLevel(std::string_view word) {
  const std::string_view color = colorForLevel(word);
  std::string out;
  out.reserve(color.size() + word.size() + kReset.size());
  out.append(color);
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
  uint64_t v;
  std::memcpy(&v, ascii, sizeof v);
  const std::string_view color = levelColor(v, ascii[0], len);
  return color.empty() ? kReset : color;
}

}  // namespace mirelight
