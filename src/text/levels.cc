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

constexpr size_t kBlock = 64;

// Byte `c` at offset `i` (0 to 7) of an integer read from memory.
constexpr uint64_t byteAt(unsigned char c, size_t i) {
  return std::endian::native == std::endian::little
             ? uint64_t{c} << (8 * i)
             : uint64_t{c} << (56 - 8 * i);
}

// `s` (at most 8 bytes) as it lies in memory, read as one integer.
constexpr uint64_t packed(std::string_view s) {
  uint64_t v = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    v |= byteAt(static_cast<unsigned char>(s[i]), i);
  }
  return v;
}

// Keeps the first `len` bytes (0 to 8) in memory order of a packed integer.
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

// A run's key: the low five bits of its first byte, the same for both cases
// of a letter. The level words have distinct pairs of first letter and
// length, so a key and a length allow at most one word.
inline unsigned keyOf(char first) {
  return static_cast<unsigned char>(first) & 31;
}

// What the scanner takes of the words: small ASCII letters, at most eight,
// so that a run is compared with a word in one 8-byte load; a key and a
// length that allow at most one word; and one second letter for each first
// letter, which the pair masks look for.
constexpr bool smallLetters(std::string_view word) {
  for (const char c : word) {
    if (c < 'a' || c > 'z') {
      return false;
    }
  }
  return !word.empty();
}
static_assert(std::all_of(std::begin(kLevels), std::end(kLevels),
                          [](const Level& level) {
                            return smallLetters(level.word);
                          }),
              "a level word must be made of small ASCII letters");
static_assert(kShortestLevelWord >= 2 && kLongestLevelWord <= 8,
              "a level word must have 2 to 8 letters");
static_assert(
    [] {
      for (const Level& a : kLevels) {
        for (const Level& b : kLevels) {
          if (&a != &b && a.word[0] == b.word[0] &&
              (a.word.size() == b.word.size() || a.word[1] != b.word[1])) {
            return false;
          }
        }
      }
      return true;
    }(),
    "two level words with one first letter must differ in length and share "
    "their second letter");

// Longest run length that kWords tells apart: longer runs share the last
// column, which holds no word.
constexpr size_t kMaxLen = kLongestLevelWord + 1;

// Every colour code is as long as this, so it is copied with a fixed size
// of 8 bytes, each store overwriting the tail of the one before.
constexpr size_t kColorSize = kLevels[0].color.size();
static_assert(std::all_of(std::begin(kLevels), std::end(kLevels),
                          [](const Level& level) {
                            return level.color.size() == kColorSize;
                          }),
              "every level colour must have the same length");
static_assert(kColorSize <= 8);

// kWords.word[key][len]: the small-letter word of that first letter and
// length, packed; 0 where there is none. Bytes with bit 0x20 set are never
// 0, so a run of one or more bytes never equals an empty entry. Its colour
// and colour code, packed, are in the same place of the other two.
struct WordTable {
  uint64_t word[32][kMaxLen + 1] = {};
  std::string_view color[32][kMaxLen + 1] = {};
  uint64_t code[32][kMaxLen + 1] = {};
};

constexpr WordTable makeWordTable() {
  WordTable t;
  for (const Level& level : kLevels) {
    const unsigned key = static_cast<unsigned char>(level.word[0]) & 31;
    t.word[key][level.word.size()] = packed(level.word);
    t.color[key][level.word.size()] = level.color;
    t.code[key][level.word.size()] = packed(level.color);
  }
  return t;
}

constexpr WordTable kWords = makeWordTable();

// The colour of the run of `len` bytes whose first 8 bytes, as read from
// memory, are `v`, when the run spells a level word in any ASCII letter
// case; else the empty text.
inline std::string_view levelColor(uint64_t v, char first, size_t len) {
  const size_t column = len < kMaxLen ? len : kMaxLen;
  const unsigned key = keyOf(first);
  if (((v | kCaseBits) & leadingBytesMask(column)) !=
      kWords.word[key][column]) {
    return {};
  }
  return kWords.color[key][column];
}

// leadingBytesMask(len) for every column of kWords: a load in place of the
// branch that the function takes.
struct LeadingMasks {
  uint64_t mask[kMaxLen + 1] = {};
};

constexpr LeadingMasks makeLeadingMasks() {
  LeadingMasks t;
  for (size_t len = 0; len <= kMaxLen; ++len) {
    t.mask[len] = leadingBytesMask(len);
  }
  return t;
}

constexpr LeadingMasks kLeading = makeLeadingMasks();

// levelColor as the packed colour code, or 0; without a branch.
inline uint64_t levelColorCode(uint64_t v, char first, size_t len) {
  const size_t column = len < kMaxLen ? len : kMaxLen;
  const unsigned key = keyOf(first);
  const bool same =
      ((v | kCaseBits) & kLeading.mask[column]) == kWords.word[key][column];
  return kWords.code[key][column] & (uint64_t{0} - same);
}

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

constexpr bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

// One bit per byte of a run of bytes, bit i for byte i.
struct Masks {
  uint64_t word;  // a word byte
  uint64_t pair;  // starts one of the seven pairs, or may (the last byte)

  void operator>>=(size_t drop) {
    word >>= drop;
    pair >>= drop;
  }
};

// The small letter that must follow `c` for a level word to start there;
// 0, which no byte with bit 0x20 set is, when none can.
constexpr char secondOf(unsigned char c) {
  for (const Level& level : kLevels) {
    if ((c | 0x20) == static_cast<unsigned char>(level.word[0])) {
      return level.word[1];
    }
  }
  return 0;
}

// The pairs that start a level word, as the SIMD classifiers test them: for
// each second letter, the first letters that it follows (at most 26 each).
struct PairGroup {
  char second;
  char firsts[27];  // ends at a 0
};
constexpr size_t kPairGroupCount = [] {
  size_t count = 0;
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    bool seen = false;
    for (unsigned b = 'a'; b <= 'z'; ++b) {
      seen |= secondOf(static_cast<unsigned char>(b)) == static_cast<char>(c);
    }
    count += seen;
  }
  return count;
}();
constexpr auto kPairGroups = [] {
  std::array<PairGroup, kPairGroupCount> groups{};
  size_t count = 0;
  for (unsigned c = 'a'; c <= 'z'; ++c) {
    PairGroup group{static_cast<char>(c), {}};
    size_t firsts = 0;
    for (unsigned b = 'a'; b <= 'z'; ++b) {
      if (secondOf(static_cast<unsigned char>(b)) == static_cast<char>(c)) {
        group.firsts[firsts++] = static_cast<char>(b);
      }
    }
    if (firsts != 0) {
      groups[count++] = group;
    }
  }
  return groups;
}();

// The second letter as the pair groups give it for a first byte `c` with bit
// 0x20 set: the model of the SSE2 classifier's lanes.
constexpr char secondByGroups(unsigned char small) {
  char second = 0;
  for (const PairGroup& group : kPairGroups) {
    for (const char* first = group.firsts; *first != 0; ++first) {
      if (small == static_cast<unsigned char>(*first)) {
        second = static_cast<char>(second | group.second);
      }
    }
  }
  return second;
}

// The AVX2 classifier's two tables of second letters, indexed by the low
// half of a first byte with bit 0x20 set: one for 0x60 to 0x6f and one for
// 0x70 to 0x7f, where the small letters lie.
constexpr auto secondTable(unsigned char from) {
  std::array<char, 16> table{};
  for (unsigned i = 0; i < 16; ++i) {
    table[i] = secondOf(static_cast<unsigned char>(from + i));
  }
  return table;
}
constexpr auto kSecondLow = secondTable(0x60);
constexpr auto kSecondHigh = secondTable(0x70);

// The AVX2 lanes' second letter for a first byte `c`: a byte with bit 7 set
// (after bit 0x20 is set) looks up 0, and bit 4 picks the table.
constexpr char secondByTables(unsigned char c) {
  const unsigned small = c | 0x20;
  if ((small & 0x80) != 0) {
    return 0;
  }
  return (small & 0x10) != 0 ? kSecondHigh[small & 15] : kSecondLow[small & 15];
}

// Both SIMD forms select what the list says after every letter, in either
// case. After another byte the tables may find a pair (digits "4r" and
// "7a"), which the exact check of the run rejects: that byte cannot start a
// word, as no word starts with it.
static_assert([] {
  for (unsigned c = 0; c < 256; ++c) {
    const auto byte = static_cast<unsigned char>(c);
    const bool letter = (c | 0x20) >= 'a' && (c | 0x20) <= 'z';
    if (letter && secondByTables(byte) != secondOf(byte)) {
      return false;
    }
    if (secondOf(byte) != 0 && secondByTables(byte) != secondOf(byte)) {
      return false;
    }
    if (secondByGroups(byte | 0x20) != secondOf(byte)) {
      return false;
    }
  }
  return true;
}());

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
    const __m128i caseBits = _mm_set1_epi8(0x20);
    // Signed byte compares: adding 0x80 - lo moves the range lo..hi to the
    // bottom of the signed range, where one compare tests it.
    auto inRange = [](__m128i v, char lo, int count) {
      return _mm_cmplt_epi8(
          _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo))),
          _mm_set1_epi8(static_cast<char>(-128 + count)));
    };
    auto is = [](__m128i v, char c) {
      return _mm_cmpeq_epi8(v, _mm_set1_epi8(c));
    };
    Masks masks{0, uint64_t{1} << 63};
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) {
      const __m128i small = _mm_or_si128(x[k], caseBits);
      // The byte after each byte, with bit 0x20 set.
      const __m128i next = _mm_or_si128(
          k < 3 ? _mm_loadu_si128(
                      reinterpret_cast<const __m128i*>(s + 16 * k + 1))
                : _mm_srli_si128(x[k], 1),
          caseBits);
      const __m128i word = _mm_or_si128(
          _mm_or_si128(inRange(small, 'a', 26), inRange(x[k], '0', 10)),
          is(x[k], '_'));
      const __m128i pair = _mm_cmpeq_epi8(next, secondLetters(small));
      masks.word |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(word))}
                    << (16 * k);
      masks.pair |= uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(pair))}
                    << (16 * k);
    }
    return masks;
  }

  // The second letter that each byte of `small` (bit 0x20 set) needs, group
  // by group of kPairGroups: the first letters of a group compared and
  // joined, then its second letter picked. 0, which no byte with bit 0x20
  // set is, after any other byte.
  static __m128i secondLetters(__m128i small) {
    return [small]<size_t... g>(std::index_sequence<g...>) {
      return orAll(pickGroup<g>(small)...);
    }
    (std::make_index_sequence<kPairGroupCount>());
  }

  template <size_t g>
  static __m128i pickGroup(__m128i small) {
    constexpr size_t firsts = std::string_view(kPairGroups[g].firsts).size();
    const __m128i where = [small]<size_t... f>(std::index_sequence<f...>) {
      return orAll(
          _mm_cmpeq_epi8(small, _mm_set1_epi8(kPairGroups[g].firsts[f]))...);
    }
    (std::make_index_sequence<firsts>());
    return _mm_and_si128(where, _mm_set1_epi8(kPairGroups[g].second));
  }

  template <typename... V>
  static __m128i orAll(__m128i first, V... rest) {
    if constexpr (sizeof...(rest) == 0) {
      return first;
    } else {
      return _mm_or_si128(first, orAll(rest...));
    }
  }
};

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

// As PortableClassifier, 32 bytes at a time with AVX2. The second letter comes
// from two 16-entry tables indexed by the low half of the first byte
// (kSecondLow, kSecondHigh); other bytes with the same low half may pass as
// pairs (digits "4r" and "7a", for example), which the exact check of the
// run then rejects.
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
    // The bytes after x1, with zero after the last one.
    const __m256i after1 =
        _mm256_alignr_epi8(_mm256_permute2x128_si256(x1, x1, 0x81), x1, 1);
    const __m256i next0 =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + 1));
    auto join = [](uint32_t low, uint32_t high) {
      return uint64_t{low} | (uint64_t{high} << 32);
    };
    return {
        join(wordMask(x0), wordMask(x1)),
        join(pairMask(x0, next0), pairMask(x1, after1)) | (uint64_t{1} << 63)};
  }

  // Bytes lo to lo + count - 1, as Sse2Classifier tests them.
  MIRELIGHT_TARGET_AVX2 static __m256i inRange(__m256i v, char lo, int count) {
    return _mm256_cmpgt_epi8(
        _mm256_set1_epi8(static_cast<char>(-128 + count)),
        _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - lo))));
  }

  MIRELIGHT_TARGET_AVX2 static uint32_t wordMask(__m256i x) {
    const __m256i small = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
    const __m256i word = _mm256_or_si256(
        _mm256_or_si256(inRange(small, 'a', 26), inRange(x, '0', 10)),
        _mm256_cmpeq_epi8(x, _mm256_set1_epi8('_')));
    return static_cast<uint32_t>(_mm256_movemask_epi8(word));
  }

  MIRELIGHT_TARGET_AVX2 static uint32_t pairMask(__m256i x, __m256i next) {
    const __m256i caseBits = _mm256_set1_epi8(0x20);
    const __m256i small = _mm256_or_si256(x, caseBits);
    // kSecondLow and kSecondHigh in both halves.
    const __m256i low = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSecondLow.data())));
    const __m256i high = _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSecondHigh.data())));
    // A byte with bit 7 set looks up 0; bit 4, moved to bit 7, picks the
    // table.
    const __m256i second = _mm256_blendv_epi8(_mm256_shuffle_epi8(low, small),
                                              _mm256_shuffle_epi8(high, small),
                                              _mm256_slli_epi16(small, 3));
    return static_cast<uint32_t>(_mm256_movemask_epi8(
        _mm256_cmpeq_epi8(_mm256_or_si256(next, caseBits), second)));
  }
};

#endif

// The masks of the 64 bytes of `text` (`n` bytes) from `base`, with no bit
// set past its end. `src` is `text`, or a copy padded to a whole block when
// the text is shorter.
template <typename Classifier>
__attribute__((always_inline)) inline Masks masksAt(const char* text,
                                                    const char* src, size_t n,
                                                    size_t base,
                                                    Classifier& classify) {
  if (base >= n) {
    return {0, 0};
  }
  if (n < kBlock) {
    // The padded copy holds one block, so only the first is read from it.
    MIRELIGHT_CHECK(src != text && base == 0);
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

// The lengths of the level words, bit n for n bytes.
constexpr uint32_t kWordLengths = [] {
  uint32_t lengths = 0;
  for (const Level& level : kLevels) {
    lengths |= uint32_t{1} << level.word.size();
  }
  return lengths;
}();

// Bit i set when bit i + n of `ends` is, for every length n of a level word.
inline uint64_t endsAfterWordLengths(uint64_t ends) {
  return [ends]<size_t... n>(std::index_sequence<n...>) {
    return (((kWordLengths >> n) & 1 ? ends >> n : uint64_t{0}) | ...);
  }
  (std::make_index_sequence<kLongestLevelWord + 1>());
}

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
      const uint64_t shifted = (word << 1) | wordBefore;
      wordBefore = word >> 63;
      const uint64_t starts = word & ~shifted;
      // Bit i: a run ends right before byte i (or the text ends there).
      const uint64_t ends = ~word & shifted;
      // Bit i: a pair starts at byte i and a run ends as many bytes after it
      // as a level word has. Pairs whose run may end in the next block pass
      // as well.
      const uint64_t fitting = endsAfterWordLengths(ends) |
                               (~uint64_t{0} << (kBlock - kLongestLevelWord));
      const uint64_t nonWord = ~word;
      const uint64_t nextNonWord = ~next.word;
      // The first candidate is looked at even when there is none, and then
      // not kept: most blocks hold none or one.
      uint64_t cand = starts & masks.pair & fitting;
      do {
        const uint64_t present = cand != 0;
        const int j = std::countr_zero(cand) & 63;
        const size_t start = base + j;
        const size_t len =
            std::countr_zero((nonWord >> j) | ((nextNonWord << 1) << (63 - j)));
        // The 8 bytes from the run's start; near the end of the text, the
        // last 8 bytes of the text moved down to start there.
        uint64_t v;
        if (start + 8 <= n || src == padded) {
          MIRELIGHT_CHECK(start + 8 <= (src == padded ? sizeof padded : n));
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
