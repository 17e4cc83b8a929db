#include "json/byte_masks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "json/written_text.h"
#include "support/implementations.h"
#include "text/cpu.h"

namespace mirelight {
namespace {

struct Expected {
  std::vector<uint64_t> space, stop, digit;
};

// The three classes as the reader's rules name them, a byte at a time; the
// stop bytes by their one definition, which written_text_test holds to the
// characters the writer escapes.
Expected classifyByRule(const std::string& data) {
  Expected e;
  const size_t blocks = data.size() / 64;
  e.space.assign(blocks, 0);
  e.stop.assign(blocks, 0);
  e.digit.assign(blocks, 0);
  for (size_t i = 0; i < data.size(); ++i) {
    const auto c = static_cast<unsigned char>(data[i]);
    const uint64_t bit = uint64_t{1} << (i % 64);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      e.space[i / 64] |= bit;
    }
    if (stopsReaderCopy(c)) {
      e.stop[i / 64] |= bit;
    }
    if (c >= '0' && c <= '9') {
      e.digit[i / 64] |= bit;
    }
  }
  return e;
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
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    // Each count of blocks from none to three, then all of them.
    for (const size_t count :
         {size_t{0}, size_t{1}, size_t{2}, size_t{3}, blocks}) {
      SCOPED_TRACE(count);
      const char* const from = exact.get() + 64 * (blocks - count);
      std::vector<uint64_t> space(count), stop(count), digit(count);
      EXPECT_EQ(
          classifyBytes(from, count, {space.data(), stop.data(), digit.data()}),
          std::find(from, from + 64 * count, '\x7f') != from + 64 * count);
      const auto tail = [&](const std::vector<uint64_t>& all) {
        return std::vector<uint64_t>(all.end() - count, all.end());
      };
      EXPECT_EQ(space, tail(want.space));
      EXPECT_EQ(stop, tail(want.stop));
      EXPECT_EQ(digit, tail(want.digit));
    }
  });
}

TEST(ClassifyBytesTest, FindsDeleteAtEveryPlace) {
  constexpr size_t kBlocks = 3;
  std::string text(64 * kBlocks, 'a');
  std::vector<uint64_t> words(3 * kBlocks);
  const ByteMasks masks{words.data(), words.data() + kBlocks,
                        words.data() + 2 * kBlocks};
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    EXPECT_FALSE(classifyBytes(text.data(), kBlocks, masks));
    for (size_t at = 0; at < text.size(); ++at) {
      SCOPED_TRACE(at);
      text[at] = '\x7f';
      EXPECT_TRUE(classifyBytes(text.data(), kBlocks, masks));
      // Its neighbours in the byte order are no DEL.
      text[at] = '\x7e';
      EXPECT_FALSE(classifyBytes(text.data(), kBlocks, masks));
      text[at] = '\x80';
      EXPECT_FALSE(classifyBytes(text.data(), kBlocks, masks));
      text[at] = 'a';
    }
  });
}

TEST(MaskBitsFromTest, ReadsAcrossTwoWords) {
  const uint64_t mask[3] = {0x8000000000000001, 0x3, 0};
  EXPECT_EQ(maskBitsFrom(mask, 0), 0x8000000000000001);
  EXPECT_EQ(maskBitsFrom(mask, 63), 0x7);
  EXPECT_EQ(maskBitsFrom(mask, 1), 0xC000000000000000);
  EXPECT_EQ(maskBitsFrom(mask, 64), 0x3);
}

}  // namespace
}  // namespace mirelight
