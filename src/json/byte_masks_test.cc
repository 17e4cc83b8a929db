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
#include "text/levels.h"

namespace mirelight {
namespace {

struct Expected {
  std::vector<uint64_t> stop, word, levels;
};

bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

// The three classes as the reader's rules name them, a byte at a time, for
// the `size` bytes at `data`, a whole number of blocks: the stop bytes by
// their one definition, which written_text_test holds to the characters the
// writer escapes; where a level word may begin: the start of a run of word
// bytes whose first two bytes a level word begins with, in either case, and
// any start at a block's last byte, whose next byte the block does not
// hold (LevelCandidatesTest holds the superset to the words themselves).
Expected classifyByRule(const char* data, size_t size) {
  Expected e;
  const size_t blocks = size / 64;
  e.stop.assign(blocks, 0);
  e.word.assign(blocks, 0);
  e.levels.assign(blocks, 0);
  for (size_t i = 0; i < size; ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (stopsReaderCopy(c)) {
      e.stop[i / 64] |= bit;
    }
    if (!isWordByte(c)) {
      continue;
    }
    e.word[i / 64] |= bit;
    const bool start =
        i == 0 || !isWordByte(static_cast<unsigned char>(data[i - 1]));
    bool pair = i % 64 == 63;
    for (const Level& level : kLevels) {
      pair |= !pair &&
              (c | 0x20) == static_cast<unsigned char>(level.word[0]) &&
              (data[i + 1] | 0x20) == level.word[1];
    }
    if (start && pair) {
      e.levels[i / 64] |= bit;
    }
  }
  return e;
}

// The three masks of `count` blocks at `from`.
struct Classified {
  std::vector<uint64_t> stop, word, levels;
};

Classified classify(const char* from, size_t count) {
  Classified c{std::vector<uint64_t>(count), std::vector<uint64_t>(count),
               std::vector<uint64_t>(count)};
  classifyBytes(from, count, {c.stop.data(), c.word.data(), c.levels.data()});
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
      const Expected want = classifyByRule(from, 64 * count);
      EXPECT_EQ(got.stop, want.stop);
      EXPECT_EQ(got.word, want.word);
      EXPECT_EQ(got.levels, want.levels);
    }
  });
}

// Every level word, in mixed case, at every place of three blocks, between
// non-word bytes and inside longer runs: each start of a word is a
// candidate, under every implementation, and a word inside a longer run or
// after a word byte is a candidate only where a level word can start.
TEST(LevelCandidatesTest, EveryLevelWordStartIsOne) {
  constexpr size_t kBlocks = 3;
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    for (const Level& level : kLevels) {
      std::string word(level.word);
      word[0] = static_cast<char>(word[0] - 'a' + 'A');
      for (size_t at = 0; at + word.size() <= 64 * kBlocks; ++at) {
        SCOPED_TRACE(word + " at " + std::to_string(at));
        std::string text(64 * kBlocks, '.');
        text.replace(at, word.size(), word);
        const Classified got = classify(text.data(), kBlocks);
        EXPECT_TRUE((got.levels[at / 64] >> (at % 64)) & 1);
        // No other byte is a candidate.
        size_t count = 0;
        for (const uint64_t bits : got.levels) {
          count += static_cast<size_t>(std::popcount(bits));
        }
        EXPECT_EQ(count, 1u);
        // After a word byte the word is no run of its own.
        if (at > 0) {
          text[at - 1] = '_';
          const Classified joined = classify(text.data(), kBlocks);
          EXPECT_FALSE((joined.levels[at / 64] >> (at % 64)) & 1);
        }
      }
    }
  });
}

}  // namespace
}  // namespace mirelight
