#include "text/terminal.h"

#include <algorithm>
#include <cstring>

#include "text/check.h"
#include "text/cpu.h"

#if MIRELIGHT_HAVE_AVX2_TARGET
#include <immintrin.h>
#endif

namespace mirelight {
namespace {

constexpr char kEscape = '\x1b';
constexpr char kC1Lead = '\xc2';

// The length of the SGR sequence at text[at], which is an escape byte, or 0
// when none begins there.
size_t sgrLength(std::string_view text, size_t at) {
  size_t i = at + 1;
  if (i >= text.size() || text[i] != '[') {
    return 0;
  }
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'm') {
      return i + 1 - at;
    }
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) {
      return 0;
    }
  }
  return 0;
}

// The first escape or C1 lead byte in text[from, end), or end.
size_t nextSpecial(std::string_view text, size_t from) {
  const char* const p = text.data();
  const size_t end = text.size();
  for (size_t i = from; i < end; ++i) {
    if (p[i] == kEscape || p[i] == kC1Lead) {
      return i;
    }
  }
  return end;
}

// Whether text[0, n) holds an escape or C1 lead byte. Every line the
// program shows is asked, so the AVX2 form keeps the question cheap: on log
// lines of 100 to 140 bytes (BM_MayDriveTerminal, 2-core x86-64 with AVX2,
// one run) it takes 6.5 ns a line against 12.3 ns for the portable form,
// whose two calls of memchr cost more in set-up than in search. An SSE2
// loop of 16-byte compares took 12.6 ns and is not kept.
//
// The portable form: memchr runs with SIMD on every architecture the C
// library knows.
bool hasSpecialPortable(const char* p, size_t n) {
  return std::memchr(p, kEscape, n) != nullptr ||
         std::memchr(p, kC1Lead, n) != nullptr;
}

#if MIRELIGHT_HAVE_AVX2_TARGET

// Blocks of 64 bytes, then one or two of 32 that end at the text's end and
// may overlap the blocks before. A text shorter than 32 bytes goes to the
// portable form.
__attribute__((target("avx2"))) bool hasSpecialAvx2(const char* p, size_t n) {
  if (n < 32) {
    return hasSpecialPortable(p, n);
  }
  const __m256i escape = _mm256_set1_epi8(kEscape);
  const __m256i lead = _mm256_set1_epi8(kC1Lead);
  auto special = [&](size_t at) __attribute__((target("avx2"))) {
    MIRELIGHT_CHECK(at + 32 <= n);
    const __m256i x =
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
    return _mm256_or_si256(_mm256_cmpeq_epi8(x, escape),
                           _mm256_cmpeq_epi8(x, lead));
  };
  size_t at = 0;
  for (; at + 64 <= n; at += 64) {
    const __m256i found = _mm256_or_si256(special(at), special(at + 32));
    if (!_mm256_testz_si256(found, found)) {
      return true;
    }
  }
  const __m256i found =
      _mm256_or_si256(special(std::min(at, n - 32)), special(n - 32));
  return !_mm256_testz_si256(found, found);
}

#endif

}  // namespace

bool mayDriveTerminal(std::string_view text) {
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (activeImplementation() == Implementation::kAvx2) {
    return hasSpecialAvx2(text.data(), text.size());
  }
#endif
  return hasSpecialPortable(text.data(), text.size());
}

void appendTerminalSafe(std::string_view text, std::string& out) {
  size_t copied = 0;
  for (size_t at = nextSpecial(text, 0); at < text.size();
       at = nextSpecial(text, at)) {
    if (text[at] == kEscape) {
      if (const size_t sgr = sgrLength(text, at); sgr != 0) {
        at += sgr;
        continue;
      }
      out.append(text.substr(copied, at - copied));
      out.append("^[");
      copied = ++at;
      continue;
    }
    const auto second =
        at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    if (second < 0x80 || second > 0x9F) {
      ++at;
      continue;
    }
    out.append(text.substr(copied, at - copied));
    out.append("^[");
    out.push_back(static_cast<char>(second - 0x40));
    at += 2;
    copied = at;
  }
  out.append(text.substr(copied));
}

void makeTerminalSafe(std::string& text, size_t from) {
  std::string safe;
  appendTerminalSafe(std::string_view(text).substr(from), safe);
  text.resize(from);
  text.append(safe);
}

}  // namespace mirelight
