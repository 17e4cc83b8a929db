#include "json/member_order.h"

#include <cstddef>

#include "text/check.h"
#include "text/cpu.h"

#if MIRELIGHT_HAVE_AVX2_TARGET
#include <immintrin.h>
#endif

namespace mirelight {
namespace {

using SortKey = JSONWorkspace::Reader::SortKey;

#if MIRELIGHT_HAVE_AVX2_TARGET

static_assert(sizeof(SortKey) == 16 && offsetof(SortKey, prefix) == 0,
              "two members fill a vector of four 64-bit lanes, the prefix "
              "first");

// rankByPrefix for `count` members in 4 * kVectors lanes: each member's
// rank is the number of prefixes less than its own, counted in the lanes of
// four members at a time by one compare of each lane with each prefix in
// turn (unsigned, as signed compares with the top bit flipped). No branch
// depends on the keys, where an insertion sort takes one for each step.
template <size_t kVectors>
MIRELIGHT_TARGET_AVX2 bool rankAvx2(const SortKey* members, size_t count,
                                    uint32_t* order) {
  const __m256i top = _mm256_set1_epi64x(INT64_MIN);
  const __m256i counted = _mm256_set1_epi64x(static_cast<int64_t>(count));
  const auto* words = reinterpret_cast<const long long*>(members);
  __m256i prefixes[kVectors];
  for (size_t k = 0; k < kVectors; ++k) {
    // A load of two members holds prefix, node, prefix, node; the lanes of
    // members from `count` on are masked off, neither read nor of use.
    const auto m = static_cast<int64_t>(4 * k);
    const __m256i firstTwo =
        _mm256_cmpgt_epi64(counted, _mm256_setr_epi64x(m, m, m + 1, m + 1));
    const __m256i secondTwo = _mm256_cmpgt_epi64(
        counted, _mm256_setr_epi64x(m + 2, m + 2, m + 3, m + 3));
    const __m256i a = _mm256_maskload_epi64(words + 8 * k, firstTwo);
    const __m256i b = _mm256_maskload_epi64(words + 8 * k + 4, secondTwo);
    // The prefixes of members 4k, 4k + 2, 4k + 1 and 4k + 3.
    prefixes[k] = _mm256_xor_si256(_mm256_unpacklo_epi64(a, b), top);
  }
  __m256i ranks[kVectors];
  for (size_t k = 0; k < kVectors; ++k) {
    ranks[k] = _mm256_setzero_si256();
  }
  for (size_t i = 0; i < count; ++i) {
    const __m256i prefix = _mm256_xor_si256(
        _mm256_set1_epi64x(static_cast<int64_t>(members[i].prefix)), top);
    for (size_t k = 0; k < kVectors; ++k) {
      // Minus -1 in the lanes whose prefix is the greater.
      ranks[k] =
          _mm256_sub_epi64(ranks[k], _mm256_cmpgt_epi64(prefixes[k], prefix));
    }
  }
  alignas(32) uint64_t rank[4 * kVectors];
  for (size_t k = 0; k < kVectors; ++k) {
    // Back in the members' order.
    _mm256_store_si256(
        reinterpret_cast<__m256i*>(rank + 4 * k),
        _mm256_permute4x64_epi64(ranks[k], _MM_SHUFFLE(3, 1, 2, 0)));
  }
  // Distinct prefixes give each rank once; equal ones share a rank.
  uint32_t seen = 0;
  for (size_t j = 0; j < count; ++j) {
    MIRELIGHT_CHECK(rank[j] < count);
    order[rank[j]] = members[j].node;
    seen |= uint32_t{1} << rank[j];
  }
  return seen == (uint32_t{1} << count) - 1;
}

#endif

}  // namespace

bool rankByPrefix([[maybe_unused]] const SortKey* members, size_t count,
                  [[maybe_unused]] uint32_t* order) {
  if (count < 2 || count > kMostRanked) {
    return false;
  }
#if MIRELIGHT_HAVE_AVX2_TARGET
  if (activeImplementation() >= Implementation::kAvx2) {
    switch ((count + 3) / 4) {
      case 1:
        return rankAvx2<1>(members, count, order);
      case 2:
        return rankAvx2<2>(members, count, order);
      case 3:
        return rankAvx2<3>(members, count, order);
      default:
        return rankAvx2<4>(members, count, order);
    }
  }
#endif
  return false;
}

}  // namespace mirelight
