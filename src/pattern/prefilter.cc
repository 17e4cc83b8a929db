#include "pattern/prefilter.h"

#include <cstring>

#include "text/check.h"
#include "text/cpu.h"

#if MIRELIGHT_HAVE_SSE2
#include <emmintrin.h>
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

}  // namespace

LiteralPrefilter::LiteralPrefilter(
    const std::vector<RequiredLiteral>& literals) {
  for (const RequiredLiteral& l : literals) {
    if (l.text.empty()) {
      // The empty text is in every text.
      needles_.clear();
      return;
    }
    Needle n{l.text, l.ignoreCase, 0, 0};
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
    needles_.push_back(std::move(n));
  }
}

bool LiteralPrefilter::admits(std::string_view text) const {
  if (needles_.empty()) {
    return true;
  }
  for (const Needle& n : needles_) {
    if (contains(n, text)) {
      return true;
    }
  }
  return false;
}

bool LiteralPrefilter::contains(const Needle& n, std::string_view text) {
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

}  // namespace mirelight
