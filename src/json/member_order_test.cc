#include "json/member_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "support/implementations.h"
#include "text/cpu.h"

namespace mirelight {
namespace {

using SortKey = JSONWorkspace::Reader::SortKey;

// The rule: the nodes in the order of their prefixes as unsigned numbers.
std::vector<uint32_t> orderByRule(std::vector<SortKey> members) {
  std::stable_sort(
      members.begin(), members.end(),
      [](const SortKey& a, const SortKey& b) { return a.prefix < b.prefix; });
  std::vector<uint32_t> order;
  for (const SortKey& m : members) {
    order.push_back(m.node);
  }
  return order;
}

bool prefixesDiffer(const std::vector<SortKey>& members) {
  for (size_t i = 0; i < members.size(); ++i) {
    for (size_t j = i + 1; j < members.size(); ++j) {
      if (members[i].prefix == members[j].prefix) {
        return false;
      }
    }
  }
  return true;
}

// Prefixes that differ in one byte only, at either end, with the top bit
// set or not, and some equal ones, for every count up to past the most;
// each list at the end of storage of its exact size, so that the address
// sanitizer sees a read past it.
TEST(RankByPrefixTest, GivesTheOrderOfThePrefixesOrDeclines) {
  const uint64_t kPool[] = {0,
                            1,
                            0xFF,
                            0x0100,
                            0x7FFF'FFFF'FFFF'FFFF,
                            0x8000'0000'0000'0000,
                            0x8000'0000'0000'0001,
                            0xFFFF'FFFF'FFFF'FFFE,
                            0xFFFF'FFFF'FFFF'FFFF,
                            0x6C65'7665'6C00'0000,  // "level"
                            0x6C65'7665'6C73'0000,  // "levels"
                            0x6D73'6700'0000'0000,  // "msg"
                            0xC3A9'0000'0000'0000,  // "\u00e9"
                            0x7472'6163'655F'6964,  // "trace_id"
                            0x7472'6163'655F'6964 - 1,
                            0x2000'0000'0000'0000};
  std::mt19937_64 random(26);
  forEachImplementation([&](Implementation impl) {
    for (size_t count = 0; count <= kMostRanked + 2; ++count) {
      for (int round = 0; round < 300; ++round) {
        std::vector<SortKey> members(count);
        for (size_t i = 0; i < count; ++i) {
          // Half the lists draw from the pool, with equal prefixes now and
          // then; the others are random, and distinct.
          members[i].prefix =
              round % 2 == 0 ? kPool[random() % std::size(kPool)] : random();
          members[i].node = static_cast<uint32_t>(1000 + 7 * i);
        }
        auto storage = std::make_unique<SortKey[]>(count + 1);
        SortKey* const at = storage.get() + 1;
        std::copy(members.begin(), members.end(), at);
        std::vector<uint32_t> order(kMostRanked, 0);
        const bool ranked = rankByPrefix(at, count, order.data());
        const bool differ = prefixesDiffer(members);
        SCOPED_TRACE(::testing::Message() << implementationName(impl) << ", "
                                          << count << " members");
        if (ranked) {
          EXPECT_TRUE(differ);
          order.resize(count);
          EXPECT_EQ(order, orderByRule(members));
        }
        // The form of AVX2 takes every list that it may.
        if (impl == Implementation::kAvx2 && count >= 2 &&
            count <= kMostRanked && differ) {
          EXPECT_TRUE(ranked);
        }
      }
    }
  });
}

}  // namespace
}  // namespace mirelight
