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
  std::vector<uint64_t> stop, word;
};

// The two classes as the reader's rules name them, a byte at a time; the
// stop bytes by their one definition, which written_text_test holds to the
// characters the writer escapes.
Expected classifyByRule(const std::string& data) {
  Expected e;
  const size_t blocks = data.size() / 64;
  e.stop.assign(blocks, 0);
  e.word.assign(blocks, 0);
  for (size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (stopsReaderCopy(c)) {
      e.stop[i / 64] |= bit;
    }
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
        (c >= 'a' && c <= 'z') || c == '_') {
      e.word[i / 64] |= bit;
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
  const Expected want = classifyByRule(data);
  const size_t blocks = data.size() / 64;
  const auto exact = std::make_unique<char[]>(data.size());
  std::copy(data.begin(), data.end(), exact.get());
  // The level candidates have no rule of their own but the portable form's
  // (LevelCandidatesTest holds them to the words): the others must agree.
  std::vector<std::vector<uint64_t>> portableLevels;
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    // Each count of blocks from none to three, then all of them.
    size_t run = 0;
    for (const size_t count :
         {size_t{0}, size_t{1}, size_t{2}, size_t{3}, blocks}) {
      SCOPED_TRACE(count);
      const char* const from = exact.get() + 64 * (blocks - count);
      const Classified got = classify(from, count);
      const auto tail = [&](const std::vector<uint64_t>& all) {
        return std::vector<uint64_t>(all.end() - count, all.end());
      };
      EXPECT_EQ(got.stop, tail(want.stop));
      EXPECT_EQ(got.word, tail(want.word));
      if (impl == Implementation::kPortable) {
        portableLevels.push_back(got.levels);
      } else if (run < portableLevels.size()) {
        EXPECT_EQ(got.levels, portableLevels[run]);
      }
      ++run;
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
