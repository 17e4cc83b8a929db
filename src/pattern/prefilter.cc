#include "pattern/prefilter.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "text/check.h"
#include "text/cpu.h"

#if MIRELIGHT_HAVE_SSE2
#include <emmintrin.h>
#endif
#if MIRELIGHT_HAVE_AVX2_TARGET
#include <immintrin.h>
#endif

namespace mirelight {
namespace {

bool isAsciiLetter(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

unsigned char asciiLower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c | 0x20) : c;
}

// Whether `at` starts with `lower`, ASCII letters compared in either case.
bool equalFolded(const char* at, std::string_view lower) {
  for (size_t i = 0; i < lower.size(); ++i) {
    if (asciiLower(static_cast<unsigned char>(at[i])) !=
        static_cast<unsigned char>(lower[i])) {
      return false;
    }
  }
  return true;
}

// How often log text holds `c`, by a rough guess, from 0 (hardly ever) up:
// a search compares the rarest bytes of a literal first, so that few
// places pass as candidates. Digits, spaces, common small letters and the
// punctuation of timestamps and fields come first.
int commonness(unsigned char c) {
  if (c == ' ' || (c >= '0' && c <= '9')) {
    return 6;
  }
  if (std::string_view("etaoinsr").find(static_cast<char>(c)) !=
      std::string_view::npos) {
    return 5;
  }
  if (std::string_view("-:./=_,\"").find(static_cast<char>(c)) !=
      std::string_view::npos) {
    return 4;
  }
  if (c >= 'a' && c <= 'z') {
    return 3;
  }
  if ((c >= 'A' && c <= 'Z') || c == '\n') {
    return 2;
  }
  return c < 0x80 ? 1 : 0;
}

// The first byte, the last, and the one between that commonness ranks
// lowest (an ignore-case letter counts as both its cases). The first and
// the last lie far apart, which makes them seldom fit together by chance;
// when both are common in logs, a single literal has the third compared
// too, which tells apart texts of one shape that share them, such as the
// timestamps of "^2026-12-15T09". A literal of fewer than three bytes uses
// a byte twice.
void chooseProbes(PrefilterNeedle& n) {
  auto rank = [&](size_t i) {
    const auto c = static_cast<unsigned char>(n.text[i]);
    const bool letter = n.ignoreCase && isAsciiLetter(c);
    return commonness(c) + (letter ? commonness(c & ~0x20) : 0);
  };
  const size_t last = n.text.size() - 1;
  size_t rarest = last / 2;
  for (size_t i = 1; i < last; ++i) {
    rarest = rank(i) < rank(rarest) ? i : rarest;
  }
  const auto c = static_cast<unsigned char>(n.text[rarest]);
  n.middle = rarest;
  n.middleMask = n.ignoreCase && isAsciiLetter(c) ? 0x20 : 0;
  n.threeProbes = last >= 2 && rank(0) >= 5 && rank(last) >= 5;
}

#if MIRELIGHT_HAVE_SSE2 || MIRELIGHT_HAVE_AVX2_TARGET

// Where a literal's probe bytes lie, first, middle and last, and their
// masks: what the SIMD forms compare.
struct ProbeBytes {
  size_t at[3];
  unsigned char mask[3];
};

ProbeBytes probeBytes(const PrefilterNeedle& n) {
  return {{0, n.middle, n.text.size() - 1},
          {n.firstMask, n.middleMask, n.lastMask}};
}

#endif

// The line feeds of p[0, n), eight bytes at a time: a byte of `w ^ LF` is
// zero exactly where `w` holds a line feed, and (x & 0x7F) + 0x7F, or x,
// has its high bit clear exactly where x is zero, with no carry between
// bytes.
size_t countLineFeeds(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kLow7 = 0x7f7f7f7f7f7f7f7f;
  size_t count = 0;
  size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, sizeof w);
    const uint64_t x = w ^ ('\n' * kOnes);
    count += static_cast<size_t>(
        std::popcount(~(((x & kLow7) + kLow7) | x) & ~kLow7));
  }
  for (; i < n; ++i) {
    count += p[i] == '\n';
  }
  return count;
}

}  // namespace

LiteralPrefilter::LiteralPrefilter(
    const std::vector<RequiredLiteral>& literals) {
  // find's readers hold as many; with more the prefilter would admit every
  // text, which is never wrong.
  MIRELIGHT_CHECK(literals.size() <= kMostRequiredLiterals);
  if (literals.size() > kMostRequiredLiterals) {
    return;
  }
  for (const RequiredLiteral& l : literals) {
    if (l.text.empty()) {
      // The empty text is in every text.
      needles_.clear();
      return;
    }
    PrefilterNeedle n{l.text, l.ignoreCase, 0, 0, 0, 0, false};
    if (l.ignoreCase) {
      for (char& c : n.text) {
        c = static_cast<char>(asciiLower(static_cast<unsigned char>(c)));
      }
      const auto mask = [](char c) -> unsigned char {
        return isAsciiLetter(static_cast<unsigned char>(c)) ? 0x20 : 0;
      };
      n.firstMask = mask(n.text.front());
      n.lastMask = mask(n.text.back());
    }
    chooseProbes(n);
    const auto first = static_cast<unsigned char>(n.text.front());
    begins_[first] = true;
    begins_[first & ~n.firstMask] = true;  // the capital of a folded letter
    longestTail_ = std::max(longestTail_, n.text.size() - 1);
    needles_.push_back(std::move(n));
  }
}

bool LiteralPrefilter::admits(std::string_view text) const {
  if (needles_.empty()) {
    return true;
  }
  for (const PrefilterNeedle& n : needles_) {
    if (contains(n, text)) {
      return true;
    }
  }
  return false;
}

bool LiteralPrefilter::contains(const PrefilterNeedle& n,
                                std::string_view text) {
  const size_t len = n.text.size();
  if (text.size() < len) {
    return false;
  }
  const char* s = text.data();
  // Candidates are the positions whose first and last bytes fit; a candidate
  // is then compared in full.
  auto fits = [&](size_t at) {
    MIRELIGHT_CHECK(at + len <= text.size());
    return n.ignoreCase ? equalFolded(s + at, n.text)
                        : std::memcmp(s + at, n.text.data(), len) == 0;
  };
  const unsigned char first = static_cast<unsigned char>(n.text.front());
  const size_t end = text.size() - len + 1;  // positions 0 .. end-1
  size_t at = 0;
#if MIRELIGHT_HAVE_SSE2
  // The SSE2 form, on texts of 16 positions or more; the AVX2 level runs it
  // too. The loop at the end is the portable form: the reference that it is
  // tested against, and the form for shorter texts. With it the whole filter
  // runs at 2.9x the portable form's speed on BM_AlternationOverLog and 2.5x
  // on BM_IgnoreCaseDigitsOverLog (medians of three interleaved runs side by
  // side, 2-core x86-64 shared with other jobs; callgrind counts 3.5x and
  // 1.8x fewer instructions).
  const size_t last = len - 1;
  const unsigned char lastByte = static_cast<unsigned char>(n.text.back());
  const __m128i firstV = _mm_set1_epi8(static_cast<char>(first));
  const __m128i lastV = _mm_set1_epi8(static_cast<char>(lastByte));
  const __m128i firstM = _mm_set1_epi8(static_cast<char>(n.firstMask));
  const __m128i lastM = _mm_set1_epi8(static_cast<char>(n.lastMask));
  // Blocks of 16 positions; the last block ends at `end` and overlaps the
  // one before, whose positions it skips.
  auto block = [&](size_t from, unsigned skip) {
    // The 16 bytes at the positions and the 16 at their last bytes.
    MIRELIGHT_CHECK(from + last + 16 <= text.size());
    const __m128i a =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from));
    const __m128i b =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + from + last));
    const __m128i eq =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(a, firstM), firstV),
                      _mm_cmpeq_epi8(_mm_or_si128(b, lastM), lastV));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(eq)) >> skip;
    for (; bits != 0; bits &= bits - 1) {
      if (fits(from + skip + static_cast<size_t>(__builtin_ctz(bits)))) {
        return true;
      }
    }
    return false;
  };
  if (end >= 16 && activeImplementation() >= Implementation::kSse2) {
    for (; at + 16 <= end; at += 16) {
      if (block(at, 0)) {
        return true;
      }
    }
    return at < end && block(end - 16, static_cast<unsigned>(at - (end - 16)));
  }
#endif
  for (; at < end; ++at) {
    const auto c = static_cast<unsigned char>(s[at]);
    if ((c | n.firstMask) == first && fits(at)) {
      return true;
    }
  }
  return false;
}

size_t LiteralPrefilter::beginsAt(std::string_view text, size_t at) const {
  size_t shortest = 0;
  for (const PrefilterNeedle& n : needles_) {
    const size_t len = n.text.size();
    if (at + len > text.size() || (shortest != 0 && len >= shortest)) {
      continue;
    }
    // The first and last bytes first: a candidate of several literals
    // fits few of them.
    const auto first = static_cast<unsigned char>(text[at]);
    const auto last = static_cast<unsigned char>(text[at + len - 1]);
    if ((first | n.firstMask) != static_cast<unsigned char>(n.text.front()) ||
        (last | n.lastMask) != static_cast<unsigned char>(n.text.back())) {
      continue;
    }
    if (n.ignoreCase ? equalFolded(text.data() + at, n.text)
                     : std::memcmp(text.data() + at, n.text.data(), len) == 0) {
      shortest = len;
    }
  }
  return shortest;
}

// On BM_WordOverReads (reads of a service log, one line in sixteen holding
// the word) the SSE2 form runs at 5.7x and the AVX2 form at 9.3x the
// portable form's speed, and on BM_PhrasesOverReads (four literals, none
// there) at 5.0x and 9.3x; against the same lines filtered one by one with
// the same form (BM_WordLineByLine, BM_PhrasesLineByLine) the search of
// whole reads runs at 1.5x, 3.2x and 4.8x (portable, SSE2, AVX2) on the
// word and 3.2x, 2.7x and 5.1x on the phrases. Medians of three runs side
// by side, AMD EPYC, 15 cores shared with other jobs.
LiteralHit LiteralPrefilter::find(std::string_view text, size_t from) const {
  // In every build: the block reads start inside the text (once a search of
  // a read, or a hit); each form keeps its reads before the end, which the
  // checked build checks step by step.
  MIRELIGHT_ALWAYS_CHECK(from <= text.size());
  MIRELIGHT_CHECK(hasLiterals());
  [[maybe_unused]] const Implementation impl = activeImplementation();
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (impl >= Implementation::kAvx2) {
    return findAvx2(text, from);
  }
#endif
#if MIRELIGHT_HAVE_SSE2
  if (impl >= Implementation::kSse2) {
    return findSse2(text, from);
  }
#endif
  return findPortable(text, from);
}

// The portable form. One literal whose first byte has one case: each place
// of that byte in turn, found by memchr, which runs with SIMD on every
// architecture the C library knows, and then the lines passed counted eight
// bytes at a time. Otherwise each position in turn, a table of the bytes
// that begin a literal, then the whole literal.
LiteralHit LiteralPrefilter::findPortable(std::string_view text,
                                          size_t from) const {
  const char* const s = text.data();
  const size_t n = text.size();
  if (needles_.size() == 1 && needles_.front().firstMask == 0) {
    const char first = needles_.front().text.front();
    for (size_t at = from; at < n;) {
      const void* const found = std::memchr(s + at, first, n - at);
      if (found == nullptr) {
        break;
      }
      const size_t hit = static_cast<const char*>(found) - s;
      if (const size_t length = beginsAt(text, hit); length != 0) {
        return {hit, length, countLineFeeds(s + from, hit - from)};
      }
      at = hit + 1;
    }
    return {std::string_view::npos, 0, countLineFeeds(s + from, n - from)};
  }
  size_t lineFeeds = 0;
  for (size_t at = from; at < n; ++at) {
    const auto c = static_cast<unsigned char>(s[at]);
    if (begins_[c]) {
      if (const size_t length = beginsAt(text, at); length != 0) {
        return {at, length, lineFeeds};
      }
    }
    lineFeeds += c == '\n';
  }
  return {std::string_view::npos, 0, lineFeeds};
}

namespace {

// The SIMD forms share one loop (scan) over steps of 64 positions, with a
// reader of the implementation's vectors, as the level scanner has: the
// reader holds the vectors and hands the loop bit masks. A position is a
// candidate when some literal's probe bytes (probeBytes) lie
// as far on from it as they do in the literal; a candidate is then
// compared in full. Line
// feeds are counted a step at a time into byte lanes, which are summed
// before one can overflow. The positions too near the end of the text for
// a whole step of the longest literal are left to the portable form.
constexpr size_t kStep = 64;

// Whether a literal's first or last byte compares in either case.
bool folds(const std::vector<PrefilterNeedle>& needles) {
  return std::any_of(needles.begin(), needles.end(),
                     [](const PrefilterNeedle& n) {
                       return (n.firstMask | n.middleMask | n.lastMask) != 0;
                     });
}

// Calls `search` with a reader of the right form for `needles`, made
// without zeroing its storage first: find runs once for each line that a
// dense filter shows.
template <template <bool, bool, bool> class Reader, typename Search>
__attribute__((always_inline)) inline LiteralHit withReader(
    const std::vector<PrefilterNeedle>& needles, Search search) {
  auto with = [&](auto many, auto fold, auto three)
      __attribute__((always_inline)) {
    Reader<decltype(many)::value, decltype(fold)::value, decltype(three)::value>
        reader;
    reader.start(needles);
    return search(reader);
  };
  using Yes = std::true_type;
  using No = std::false_type;
  const bool fold = folds(needles);
  if (needles.size() > 1) {
    return fold ? with(Yes(), Yes(), No()) : with(Yes(), No(), No());
  }
  if (needles.front().threeProbes) {
    return fold ? with(No(), Yes(), Yes()) : with(No(), No(), Yes());
  }
  return fold ? with(No(), Yes(), No()) : with(No(), No(), No());
}

#if MIRELIGHT_HAVE_SSE2

// The reader of four vectors of 16 bytes a step; `kMany` when there is more
// than one literal, so that one literal's compares stay in registers,
// `kFold` when a probe byte is a letter of either case, and `kThree` when
// the one literal's middle probe byte is compared too.
template <bool kMany, bool kFold, bool kThree>
struct Sse2Reader {
  // Each step adds at most four to a lane, which holds 255.
  static constexpr int kStepsPerSum = 63;
  static_assert(kStepsPerSum * (kStep / 16) <= 255);

  // A literal's probe bytes (probeBytes), their masks
  // and where they lie in it.
  struct Probe {
    __m128i mask[3], byte[3];
    size_t at[3];
  };
  Probe probes[kMany ? kMostRequiredLiterals : 1];
  size_t probeCount = 0;
  __m128i lanes;      // line feeds per byte lane since the last sum
  size_t summed = 0;  // line feeds summed out of the lanes

  void start(const std::vector<PrefilterNeedle>& needles) {
    MIRELIGHT_CHECK(needles.size() <= std::size(probes) &&
                    kMany == (needles.size() > 1) && kFold == folds(needles) &&
                    (!kThree || (!kMany && needles.front().threeProbes)));
    for (const PrefilterNeedle& n : needles) {
      Probe& probe = probes[probeCount++];
      const ProbeBytes bytes = probeBytes(n);
      for (int k = 0; k < 3; ++k) {
        probe.mask[k] = _mm_set1_epi8(static_cast<char>(bytes.mask[k]));
        probe.byte[k] = _mm_set1_epi8(n.text[bytes.at[k]]);
        probe.at[k] = bytes.at[k];
      }
    }
    lanes = _mm_setzero_si128();
  }

  static __m128i load(const char* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }

  static __m128i fits(__m128i bytes, __m128i mask, __m128i byte) {
    return _mm_cmpeq_epi8(kFold ? _mm_or_si128(bytes, mask) : bytes, byte);
  }

  static uint64_t bitsOf(__m128i a, __m128i b, __m128i c, __m128i d) {
    return uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(a))} |
           uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(b))} << 16 |
           uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(c))} << 32 |
           uint64_t{static_cast<uint16_t>(_mm_movemask_epi8(d))} << 48;
  }

  __m128i candidates(const char* p) const {
    __m128i any = _mm_setzero_si128();
    for (size_t k = 0; k < (kMany ? probeCount : 1); ++k) {
      const Probe& probe = probes[k];
      __m128i both = _mm_and_si128(
          fits(load(p), probe.mask[0], probe.byte[0]),
          fits(load(p + probe.at[2]), probe.mask[2], probe.byte[2]));
      if constexpr (kThree) {
        both = _mm_and_si128(
            both, fits(load(p + probe.at[1]), probe.mask[1], probe.byte[1]));
      }
      any = _mm_or_si128(any, both);
    }
    return any;
  }

  // The candidates of the step's 64 positions.
  uint64_t candidateBits(const char* p) const {
    const __m128i a = candidates(p), b = candidates(p + 16),
                  c = candidates(p + 32), d = candidates(p + 48);
    const __m128i any = _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d));
    return _mm_movemask_epi8(any) == 0 ? 0 : bitsOf(a, b, c, d);
  }

  static __m128i lineFeedsAt(const char* p) {
    return _mm_cmpeq_epi8(load(p), _mm_set1_epi8('\n'));
  }

  static uint64_t lineFeedBits(const char* p) {
    return bitsOf(lineFeedsAt(p), lineFeedsAt(p + 16), lineFeedsAt(p + 32),
                  lineFeedsAt(p + 48));
  }

  void countLineFeeds(const char* p) {
    lanes = _mm_sub_epi8(
        _mm_sub_epi8(_mm_sub_epi8(lanes, lineFeedsAt(p)), lineFeedsAt(p + 16)),
        _mm_add_epi8(lineFeedsAt(p + 32), lineFeedsAt(p + 48)));
  }

  void sumLanes() {
    summed = lineFeeds();
    lanes = _mm_setzero_si128();
  }

  size_t lineFeeds() const {
    const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
    return summed + static_cast<size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
};

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

// What the AVX2 readers share: the line feeds of a step of two vectors of
// 32 bytes, counted into byte lanes.
struct Avx2LineFeeds {
  // Each step adds at most two to a lane, which holds 255.
  static constexpr int kStepsPerSum = 127;
  static_assert(kStepsPerSum * (kStep / 32) <= 255);

  __m256i lanes;      // line feeds per byte lane since the last sum
  size_t summed = 0;  // line feeds summed out of the lanes

  MIRELIGHT_TARGET_AVX2 void startCounting() { lanes = _mm256_setzero_si256(); }

  MIRELIGHT_TARGET_AVX2 static __m256i load(const char* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  }

  MIRELIGHT_TARGET_AVX2 static uint64_t bitsOf(__m256i a, __m256i b) {
    return uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(a))} |
           uint64_t{static_cast<uint32_t>(_mm256_movemask_epi8(b))} << 32;
  }

  MIRELIGHT_TARGET_AVX2 static __m256i lineFeedsAt(const char* p) {
    return _mm256_cmpeq_epi8(load(p), _mm256_set1_epi8('\n'));
  }

  MIRELIGHT_TARGET_AVX2 static uint64_t lineFeedBits(const char* p) {
    return bitsOf(lineFeedsAt(p), lineFeedsAt(p + 32));
  }

  MIRELIGHT_TARGET_AVX2 void countLineFeeds(const char* p) {
    lanes = _mm256_sub_epi8(_mm256_sub_epi8(lanes, lineFeedsAt(p)),
                            lineFeedsAt(p + 32));
  }

  MIRELIGHT_TARGET_AVX2 void sumLanes() {
    summed = lineFeeds();
    lanes = _mm256_setzero_si256();
  }

  MIRELIGHT_TARGET_AVX2 size_t lineFeeds() const {
    const __m256i sums = _mm256_sad_epu8(lanes, _mm256_setzero_si256());
    return summed + static_cast<size_t>(_mm256_extract_epi64(sums, 0)) +
           static_cast<size_t>(_mm256_extract_epi64(sums, 1)) +
           static_cast<size_t>(_mm256_extract_epi64(sums, 2)) +
           static_cast<size_t>(_mm256_extract_epi64(sums, 3));
  }
};

// As Sse2Reader, two vectors of 32 bytes a step.
template <bool kMany, bool kFold, bool kThree>
struct Avx2Reader : Avx2LineFeeds {
  struct Probe {
    __m256i mask[3], byte[3];
    size_t at[3];
  };
  Probe probes[kMany ? kMostRequiredLiterals : 1];
  size_t probeCount = 0;

  MIRELIGHT_TARGET_AVX2 void start(
      const std::vector<PrefilterNeedle>& needles) {
    MIRELIGHT_CHECK(needles.size() <= std::size(probes) &&
                    kMany == (needles.size() > 1) && kFold == folds(needles) &&
                    (!kThree || (!kMany && needles.front().threeProbes)));
    for (const PrefilterNeedle& n : needles) {
      Probe& probe = probes[probeCount++];
      const ProbeBytes bytes = probeBytes(n);
      for (int k = 0; k < 3; ++k) {
        probe.mask[k] = _mm256_set1_epi8(static_cast<char>(bytes.mask[k]));
        probe.byte[k] = _mm256_set1_epi8(n.text[bytes.at[k]]);
        probe.at[k] = bytes.at[k];
      }
    }
    startCounting();
  }

  MIRELIGHT_TARGET_AVX2 static __m256i fits(__m256i bytes, __m256i mask,
                                            __m256i byte) {
    return _mm256_cmpeq_epi8(kFold ? _mm256_or_si256(bytes, mask) : bytes,
                             byte);
  }

  MIRELIGHT_TARGET_AVX2 __m256i candidates(const char* p) const {
    __m256i any = _mm256_setzero_si256();
    for (size_t k = 0; k < (kMany ? probeCount : 1); ++k) {
      const Probe& probe = probes[k];
      __m256i both = _mm256_and_si256(
          fits(load(p), probe.mask[0], probe.byte[0]),
          fits(load(p + probe.at[2]), probe.mask[2], probe.byte[2]));
      if constexpr (kThree) {
        both = _mm256_and_si256(
            both, fits(load(p + probe.at[1]), probe.mask[1], probe.byte[1]));
      }
      any = _mm256_or_si256(any, both);
    }
    return any;
  }

  MIRELIGHT_TARGET_AVX2 uint64_t candidateBits(const char* p) const {
    const __m256i a = candidates(p), b = candidates(p + 32);
    const __m256i any = _mm256_or_si256(a, b);
    return _mm256_testz_si256(any, any) ? 0 : bitsOf(a, b);
  }
};

// How many of the first bytes of the literals the packed search looks up:
// three, or as many as the shortest literal has.
int teddyBytes(const std::vector<PrefilterNeedle>& needles) {
  size_t shortest = needles.front().text.size();
  for (const PrefilterNeedle& n : needles) {
    shortest = std::min(shortest, n.text.size());
  }
  return static_cast<int>(std::min<size_t>(3, shortest));
}

// For three literals or more, a packed search of all at once, as Teddy
// does: each literal is put in one of eight buckets, and for each of the
// first up to three bytes of the literals two tables of 16 bucket masks,
// looked up by the low and the high half of a text byte, say which buckets
// may hold a literal with that byte there. A position is a candidate when
// the masks of its bytes share a bucket; a candidate is then compared in
// full. The work per vector is the same for any number of literals; an
// ignore-case letter is put in the tables in both cases.
template <int kBytes>  // how many of the first bytes are looked up
struct Avx2TeddyReader : Avx2LineFeeds {
  __m256i low[kBytes], high[kBytes];  // the same in both 128-bit lanes

  MIRELIGHT_TARGET_AVX2 void start(
      const std::vector<PrefilterNeedle>& needles) {
    MIRELIGHT_CHECK(teddyBytes(needles) == kBytes);
    alignas(32) uint8_t lowTable[kBytes][32] = {}, highTable[kBytes][32] = {};
    for (size_t i = 0; i < needles.size(); ++i) {
      const PrefilterNeedle& n = needles[i];
      const auto bucket = static_cast<uint8_t>(1u << (i % 8));
      for (int k = 0; k < kBytes; ++k) {
        const auto c = static_cast<unsigned char>(n.text[k]);
        const bool both = n.ignoreCase && isAsciiLetter(c);
        for (const unsigned char b :
             {c, static_cast<unsigned char>(both ? c ^ 0x20 : c)}) {
          lowTable[k][b & 15] |= bucket;
          lowTable[k][16 + (b & 15)] |= bucket;
          highTable[k][b >> 4] |= bucket;
          highTable[k][16 + (b >> 4)] |= bucket;
        }
      }
    }
    for (int k = 0; k < kBytes; ++k) {
      low[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(lowTable[k]));
      high[k] =
          _mm256_load_si256(reinterpret_cast<const __m256i*>(highTable[k]));
    }
    startCounting();
  }

  // The buckets that may hold a literal at each of the 32 positions at p.
  MIRELIGHT_TARGET_AVX2 __m256i buckets(const char* p) const {
    const __m256i nibble = _mm256_set1_epi8(0x0f);
    __m256i all = _mm256_set1_epi8(-1);
#pragma GCC unroll 3
    for (int k = 0; k < kBytes; ++k) {
      const __m256i x = load(p + k);
      const __m256i lo =
          _mm256_shuffle_epi8(low[k], _mm256_and_si256(x, nibble));
      const __m256i hi = _mm256_shuffle_epi8(
          high[k], _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble));
      all = _mm256_and_si256(all, _mm256_and_si256(lo, hi));
    }
    return all;
  }

  MIRELIGHT_TARGET_AVX2 uint64_t candidateBits(const char* p) const {
    const __m256i a = buckets(p), b = buckets(p + 32);
    const __m256i any = _mm256_or_si256(a, b);
    if (_mm256_testz_si256(any, any)) {
      return 0;
    }
    const __m256i zero = _mm256_setzero_si256();
    return ~(uint64_t{static_cast<uint32_t>(
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(a, zero)))} |
             uint64_t{static_cast<uint32_t>(
                 _mm256_movemask_epi8(_mm256_cmpeq_epi8(b, zero)))}
                 << 32);
  }
};

#endif

// The loop, from `from` on, by steps while a whole step of every literal
// lies in the text; `beginsAt(at)` compares in full. Returns the hit, or
// with `at` npos the line feeds counted and in `stop` where it stopped.
template <typename Reader, typename BeginsAt>
__attribute__((always_inline)) inline LiteralHit scan(
    std::string_view text, size_t from, size_t longestTail, Reader& reader,
    size_t& stop, BeginsAt beginsAt) {
  const char* const s = text.data();
  const size_t n = text.size();
  size_t at = from;
  if (n >= kStep + longestTail) {
    // The last position where a whole step of every literal fits.
    const size_t last = n - kStep - longestTail;
    while (at <= last) {
      const size_t until =
          std::min(last, at + (Reader::kStepsPerSum - 1) * kStep);
      for (; at <= until; at += kStep) {
        MIRELIGHT_CHECK(at + kStep + longestTail <= n);
        for (uint64_t bits = reader.candidateBits(s + at); bits != 0;
             bits &= bits - 1) {
          const int bit = std::countr_zero(bits);
          if (const size_t length = beginsAt(at + bit); length != 0) {
            const uint64_t before =
                reader.lineFeedBits(s + at) & ((uint64_t{1} << bit) - 1);
            return {at + bit, length,
                    reader.lineFeeds() +
                        static_cast<size_t>(std::popcount(before))};
          }
        }
        reader.countLineFeeds(s + at);
      }
      reader.sumLanes();
    }
  }
  stop = at;
  return {std::string_view::npos, 0, reader.lineFeeds()};
}

}  // namespace

#if MIRELIGHT_HAVE_SSE2

LiteralHit LiteralPrefilter::findSse2(std::string_view text,
                                      size_t from) const {
  size_t stop = from;
  const LiteralHit hit = withReader<Sse2Reader>(needles_, [&](auto& reader) {
    return scan(text, from, longestTail_, reader, stop,
                [&](size_t at) { return beginsAt(text, at); });
  });
  if (hit.at != std::string_view::npos) {
    return hit;
  }
  const LiteralHit rest = findPortable(text, stop);
  return {rest.at, rest.length, hit.lineFeeds + rest.lineFeeds};
}

#endif

#if MIRELIGHT_HAVE_AVX2_TARGET

// From this many literals on, the packed search beats a pair of compares
// for each literal. On the plain log corpus (callgrind, instructions per
// line of the whole run, x86-64 with AVX2) "connection (refused|reset)|
// deadline exceeded|broken pipe", four literals, takes 153 with it against
// 209 with the pairs; "ERROR|timeout", two, takes 183 against 141.
constexpr size_t kTeddyFrom = 3;

MIRELIGHT_TARGET_AVX2 LiteralHit
LiteralPrefilter::findAvx2(std::string_view text, size_t from) const {
  size_t stop = from;
  auto search = [&](auto& reader) MIRELIGHT_TARGET_AVX2 {
    return scan(text, from, longestTail_, reader, stop,
                [&](size_t at) { return beginsAt(text, at); });
  };
  LiteralHit hit;
  if (needles_.size() >= kTeddyFrom) {
    const int bytes = teddyBytes(needles_);
    if (bytes == 3) {
      Avx2TeddyReader<3> reader;
      reader.start(needles_);
      hit = search(reader);
    } else if (bytes == 2) {
      Avx2TeddyReader<2> reader;
      reader.start(needles_);
      hit = search(reader);
    } else {
      Avx2TeddyReader<1> reader;
      reader.start(needles_);
      hit = search(reader);
    }
  } else {
    hit = withReader<Avx2Reader>(needles_, search);
  }
  if (hit.at != std::string_view::npos) {
    return hit;
  }
  const LiteralHit rest = findPortable(text, stop);
  return {rest.at, rest.length, hit.lineFeeds + rest.lineFeeds};
}

#endif

}  // namespace mirelight
