#include "json/byte_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/written_text.h"
#include "support/implementations.h"
#include "text/cpu.h"
#include "text/level_masks.h"
#include "text/levels.h"

namespace mirelight {
namespace {

struct Expected {
  std::vector<uint64_t> stop, levels;
};

// The two classes as the reader's rules name them, a byte at a time, for
// the `size` bytes at `data`, a whole number of blocks, and the byte after
// them: the stop bytes by their one definition, which written_text_test
// holds to the characters the writer escapes; where a level word may begin:
// each byte that, with the byte after it, is a level word's first two
// letters, in either case, and that no ASCII letter of its block comes
// before (LevelCandidatesTest holds the superset to the words themselves). The
// AVX2 form finds the second letter by the first byte's low half
// (level_masks::secondByTables, proven against the words for every letter), so
// that a few other bytes begin pairs there ("7a", "4r"): `byTables` takes its
// rule.
Expected classifyByRule(const char* data, size_t size, bool byTables) {
  Expected e;
  const size_t blocks = size / 64;
  e.stop.assign(blocks, 0);
  e.levels.assign(blocks, 0);
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (stopsReaderCopy(c)) {
      e.stop[i / 64] |= bit;
    }
    const auto next = static_cast<char>(data[i + 1] | 0x20);
    bool pair = false;
    for (const Level& level : kLevels) {
      pair |= (c | 0x20) == static_cast<unsigned char>(level.word[0]) &&
              next == level.word[1];
    }
    if (byTables) {
      // Every pair of the words is one of the tables' too.
      EXPECT_TRUE(!pair || next == level_masks::secondByTables(c));
      pair = next == level_masks::secondByTables(c);
    }
    const auto before =
        static_cast<unsigned char>(i % 64 != 0 ? data[i - 1] : 0);
    if (pair && !((before | 0x20) >= 'a' && (before | 0x20) <= 'z')) {
      e.levels[i / 64] |= bit;
    }
  }
  return e;
}

// The two masks of `count` blocks at `from`.
struct Classified {
  std::vector<uint64_t> stop, levels;
};

Classified classify(const char* from, size_t count) {
  Classified c{std::vector<uint64_t>(count), std::vector<uint64_t>(count)};
  classifyBytes(from, count, {c.stop.data(), c.levels.data()});
  return c;
}

// Every byte value at every position of a block, and random blocks, in
// storage of the exact size so that the address sanitizer sees any read or
// write past it; under every implementation.
TEST(ClassifyBytesTest, SameAsTheRuleForEveryByteAndPosition) {
  std::string data;
  for (int b = 0; b < 256; ++b) {
    for (int pos = 0; pos < 64; ++pos) {
      std::string block(64, static_cast<char>((b * 7 + pos) & 0xFF));
      block[pos] = static_cast<char>(b);
      data += block;
    }
  }
  std::mt19937 rng(5);
  for (int k = 0; k < 64 * 200; ++k) {
    data.push_back(static_cast<char>(rng()));
  }
  const size_t blocks = data.size() / 64;
  // And the byte after the blocks, which ends the last pair.
  data.push_back('r');
  const auto exact = std::make_unique<char[]>(data.size());
  std::copy(data.begin(), data.end(), exact.get());
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    // Each count of blocks from none to three, then all of them.
    for (const size_t count :
         {size_t{0}, size_t{1}, size_t{2}, size_t{3}, blocks}) {
      SCOPED_TRACE(count);
      const char* const from = exact.get() + 64 * (blocks - count);
      const Classified got = classify(from, count);
      const Expected want = classifyByRule(
          from, 64 * count, /*byTables=*/impl == Implementation::kAvx2);
      EXPECT_EQ(got.stop, want.stop);
      EXPECT_EQ(got.levels, want.levels);
      std::vector<uint64_t> pairs(count);
      findLevelPairs(from, count, pairs.data());
      EXPECT_EQ(pairs, want.levels);
    }
  });
}

// Every level word, in mixed case, at every place of three blocks and across
// their ends, between bytes that begin no pair: each start of a word is a
// candidate, and no byte around it, under every implementation.
TEST(LevelCandidatesTest, EveryLevelWordStartIsOne) {
  constexpr size_t kBlocks = 3;
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    for (const Level& level : kLevels) {
      std::string word(level.word);
      word[0] = static_cast<char>(word[0] - 'a' + 'A');
      for (size_t at = 0; at + word.size() <= 64 * kBlocks; ++at) {
        SCOPED_TRACE(word + " at " + std::to_string(at));
        std::string text(64 * kBlocks + 1, '.');
        text.replace(at, word.size(), word);
        const Classified got = classify(text.data(), kBlocks);
        EXPECT_TRUE((got.levels[at / 64] >> (at % 64)) & 1);
        // No byte outside the word is a candidate ("in" in "warning" is).
        for (size_t i = 0; i < 64 * kBlocks; ++i) {
          if (i < at || i >= at + word.size()) {
            EXPECT_FALSE((got.levels[i / 64] >> (i % 64)) & 1) << i;
          }
        }
      }
    }
  });
}

}  // namespace
}  // namespace mirelight
