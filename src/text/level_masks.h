// The pieces of the level-word scan that the JSON reader's byte classifier
// shares with the scanner of levels.cc: which bytes are word bytes, which
// begin a pair that starts a level word, where a run of word bytes may be a
// level word, and the exact check of a run. All of it is made from kLevels
// at compile time. levels.cc holds the design note of the scan.
#ifndef MIRELIGHT_TEXT_LEVEL_MASKS_H_
#define MIRELIGHT_TEXT_LEVEL_MASKS_H_

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>

#include "text/cpu.h"
#include "text/levels.h"

#if MIRELIGHT_HAVE_SSE2
#include <emmintrin.h>
#endif
#if MIRELIGHT_HAVE_AVX2_TARGET
#include <immintrin.h>
#endif

namespace mirelight::level_masks {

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
inline constexpr uint64_t kCaseBits = 0x2020202020202020;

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
inline constexpr size_t kMaxLen = kLongestLevelWord + 1;

// Every colour code is as long as this, so it is copied with a fixed size
// of 8 bytes, each store overwriting the tail of the one before.
inline constexpr size_t kColorSize = kLevels[0].color.size();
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

inline constexpr WordTable kWords = makeWordTable();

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

// The words of each key, for a check of a run from its first bytes alone:
// kByKey.words[key] lists the level words that begin with that letter, as
// many as most begin with one letter (kMostPerKey), each packed with its
// length and colour.
inline constexpr size_t kMostPerKey = [] {
  size_t most = 0;
  for (const Level& a : kLevels) {
    size_t same = 0;
    for (const Level& b : kLevels) {
      same += a.word[0] == b.word[0];
    }
    most = std::max(most, same);
  }
  return most;
}();
struct KeyWord {
  uint64_t word = 0;  // packed small letters; 0 in an unused entry
  size_t length = 0;
  std::string_view color;
};
struct WordsByKey {
  KeyWord words[32][kMostPerKey] = {};
};
constexpr WordsByKey makeWordsByKey() {
  WordsByKey t;
  size_t count[32] = {};
  for (const Level& level : kLevels) {
    const unsigned key = static_cast<unsigned char>(level.word[0]) & 31;
    t.words[key][count[key]++] = {packed(level.word), level.word.size(),
                                  level.color};
  }
  return t;
}
inline constexpr WordsByKey kByKey = makeWordsByKey();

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

inline constexpr LeadingMasks kLeading = makeLeadingMasks();

// levelColor as the packed colour code, or 0; without a branch.
inline uint64_t levelColorCode(uint64_t v, char first, size_t len) {
  const size_t column = len < kMaxLen ? len : kMaxLen;
  const unsigned key = keyOf(first);
  const bool same =
      ((v | kCaseBits) & kLeading.mask[column]) == kWords.word[key][column];
  return kWords.code[key][column] & (uint64_t{0} - same);
}

constexpr bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

// isWordByte for every byte value.
inline constexpr auto kWordBytes = [] {
  std::array<bool, 256> bytes{};
  for (unsigned c = 0; c < 256; ++c) {
    bytes[c] = isWordByte(static_cast<unsigned char>(c));
  }
  return bytes;
}();

// The colour of the run of word bytes that begins at `run`, from which nine
// bytes may be read, when it spells a level word in any ASCII letter case;
// else the empty text, and its length in `length`. As levelColor of the whole
// run, but from the words of its first letter: each is compared with the
// run's first bytes, and the byte after them must end the run, so the run's
// length is not needed. An unused entry (length 0) never matches, as the
// run's first byte is a word byte.
inline std::string_view runStartColor(const char* run, size_t& length) {
  uint64_t v;
  std::memcpy(&v, run, sizeof v);
  v |= kCaseBits;
  for (const KeyWord& word : kByKey.words[keyOf(run[0])]) {
    if ((v & kLeading.mask[word.length]) == word.word &&
        !kWordBytes[static_cast<unsigned char>(run[word.length])]) {
      length = word.length;
      return word.color;
    }
  }
  return {};
}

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
inline constexpr size_t kPairGroupCount = [] {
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
inline constexpr auto kPairGroups = [] {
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
inline constexpr auto kSecondLow = secondTable(0x60);
inline constexpr auto kSecondHigh = secondTable(0x70);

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

#if MIRELIGHT_HAVE_SSE2

// The bytes of `v` from lo to lo + count - 1: signed byte compares, as
// adding 0x80 - lo moves that range to the bottom of the signed range, where
// one compare tests it.
inline __m128i inRange(__m128i v, char lo, int count) {
  return _mm_cmplt_epi8(
      _mm_add_epi8(v, _mm_set1_epi8(static_cast<char>(0x80 - lo))),
      _mm_set1_epi8(static_cast<char>(-128 + count)));
}

// The word bytes of the 16 bytes of `x`.
inline __m128i wordBytes(__m128i x) {
  const __m128i small = _mm_or_si128(x, _mm_set1_epi8(0x20));
  return _mm_or_si128(
      _mm_or_si128(inRange(small, 'a', 26), inRange(x, '0', 10)),
      _mm_cmpeq_epi8(x, _mm_set1_epi8('_')));
}

// The ASCII letters of the 16 bytes of `x`, in either case.
inline __m128i letterBytes(__m128i x) {
  return inRange(_mm_or_si128(x, _mm_set1_epi8(0x20)), 'a', 26);
}

template <typename... V>
inline __m128i orAll(__m128i first, V... rest) {
  if constexpr (sizeof...(rest) == 0) {
    return first;
  } else {
    return _mm_or_si128(first, orAll(rest...));
  }
}

// For the bytes of `small` (bit 0x20 set) that are the first letters of
// pair group g, its second letter; 0 elsewhere.
template <size_t g>
inline __m128i pickGroup(__m128i small) {
  constexpr size_t firsts = std::string_view(kPairGroups[g].firsts).size();
  const __m128i where = [small]<size_t... f>(std::index_sequence<f...>) {
    return orAll(
        _mm_cmpeq_epi8(small, _mm_set1_epi8(kPairGroups[g].firsts[f]))...);
  }
  (std::make_index_sequence<firsts>());
  return _mm_and_si128(where, _mm_set1_epi8(kPairGroups[g].second));
}

// The bytes of `x` that begin a pair that starts a level word, `next` being
// the bytes after them: the second letter that each first letter needs,
// group by group of kPairGroups (the first letters of a group compared and
// joined, then its second letter picked), compared with the next byte; 0,
// which no byte with bit 0x20 set is, after any other byte.
inline __m128i pairStarts(__m128i x, __m128i next) {
  const __m128i caseBits = _mm_set1_epi8(0x20);
  const __m128i small = _mm_or_si128(x, caseBits);
  const __m128i second = [small]<size_t... g>(std::index_sequence<g...>) {
    return orAll(pickGroup<g>(small)...);
  }
  (std::make_index_sequence<kPairGroupCount>());
  return _mm_cmpeq_epi8(_mm_or_si128(next, caseBits), second);
}

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

// The bytes of `v` from lo to lo + count - 1, as wordBytes tests them.
MIRELIGHT_TARGET_AVX2 inline __m256i inRange(__m256i v, char lo, int count) {
  return _mm256_cmpgt_epi8(
      _mm256_set1_epi8(static_cast<char>(-128 + count)),
      _mm256_add_epi8(v, _mm256_set1_epi8(static_cast<char>(0x80 - lo))));
}

// The ASCII letters of the 32 bytes of `x`, in either case, as a bit mask.
MIRELIGHT_TARGET_AVX2 inline uint32_t letterMask(__m256i x) {
  return static_cast<uint32_t>(_mm256_movemask_epi8(
      inRange(_mm256_or_si256(x, _mm256_set1_epi8(0x20)), 'a', 26)));
}

// The word bytes of the 32 bytes of `x`, as a bit mask.
MIRELIGHT_TARGET_AVX2 inline uint32_t wordMask(__m256i x) {
  const __m256i small = _mm256_or_si256(x, _mm256_set1_epi8(0x20));
  const __m256i word = _mm256_or_si256(
      _mm256_or_si256(inRange(small, 'a', 26), inRange(x, '0', 10)),
      _mm256_cmpeq_epi8(x, _mm256_set1_epi8('_')));
  return static_cast<uint32_t>(_mm256_movemask_epi8(word));
}

// The bytes of `x` that begin a pair that starts a level word, `next` being
// the bytes after them, as a bit mask. The second letter comes from
// kSecondLow and kSecondHigh, indexed by the low half of the first byte;
// other bytes with the same low half may pass as pairs (digits "4r" and
// "7a", for example), which the exact check of the run then rejects.
MIRELIGHT_TARGET_AVX2 inline uint32_t pairMask(__m256i x, __m256i next) {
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

// The bytes after the 32 of `x`, with a zero after the last one.
MIRELIGHT_TARGET_AVX2 inline __m256i bytesAfter(__m256i x) {
  return _mm256_alignr_epi8(_mm256_permute2x128_si256(x, x, 0x81), x, 1);
}

#endif

// The lengths of the level words, bit n for n bytes.
inline constexpr uint32_t kWordLengths = [] {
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

// Where a level word may start in a block of 64 bytes, bit i for byte i:
// a run of word bytes (`word`) starts there, with a pair (`pair`), and ends
// as many bytes later as a level word has; a run that may end in the next
// block passes too. `wordBefore` is 1 when the byte before the block is a
// word byte. A superset: the exact check of the run decides.
inline uint64_t candidates(uint64_t word, uint64_t pair, uint64_t wordBefore) {
  const uint64_t shifted = (word << 1) | wordBefore;
  const uint64_t starts = word & ~shifted;
  // Bit i: a run ends right before byte i.
  const uint64_t ends = ~word & shifted;
  const uint64_t fitting =
      endsAfterWordLengths(ends) | (~uint64_t{0} << (64 - kLongestLevelWord));
  return starts & pair & fitting;
}

}  // namespace mirelight::level_masks

#endif  // MIRELIGHT_TEXT_LEVEL_MASKS_H_
