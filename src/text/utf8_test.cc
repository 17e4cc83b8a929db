#include "text/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelight {
namespace {

TEST(Utf8Test, EveryBadByteIsOneReplacementCharacter) {
  const struct {
    const char* text;
    const char* sanitized;
  } cases[] = {
      {"plain", "plain"},
      {"\xc3\xa9", "\xc3\xa9"},  // é
      {"\xff", "\xef\xbf\xbd"},  // never UTF-8
      {"\x80"
       "a",
       "\xef\xbf\xbd"
       "a"},  // stray continuation
      {"\xe2\x82"
       "A",
       "\xef\xbf\xbd\xef\xbf\xbd"
       "A"},                                                     // truncated
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // overlong
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // surrogate
      {"\xf4\x90\x80\x80",
       "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // above U+10FFFF
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},              // emoji
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    appendUtf8Sanitized(c.text, out);
    EXPECT_EQ(out, c.sanitized);
    EXPECT_EQ(isValidUtf8(c.text), std::string(c.text) == c.sanitized);
  }
}

TEST(Utf8Test, LongAsciiRunThenBadByte) {
  std::string text(100, 'a');
  EXPECT_TRUE(isValidUtf8(text));
  text[77] = '\xfe';
  EXPECT_FALSE(isValidUtf8(text));
}

// The well-formed sequences as Table 3-7 of the Unicode standard lists
// them: the first byte's range, the second byte's range for it, and the
// length; every later byte is 80 to BF.
struct WellFormedRow {
  unsigned first, last, secondLow, secondHigh;
  int length;
};
constexpr WellFormedRow kWellFormed[] = {
    {0x00, 0x7F, 0x00, 0x00, 1}, {0xC2, 0xDF, 0x80, 0xBF, 2},
    {0xE0, 0xE0, 0xA0, 0xBF, 3}, {0xE1, 0xEC, 0x80, 0xBF, 3},
    {0xED, 0xED, 0x80, 0x9F, 3}, {0xEE, 0xEF, 0x80, 0xBF, 3},
    {0xF0, 0xF0, 0x90, 0xBF, 4}, {0xF1, 0xF3, 0x80, 0xBF, 4},
    {0xF4, 0xF4, 0x80, 0x8F, 4},
};

// The length of the well-formed sequence that `b` begins with by the table,
// or 0 when it begins with none.
int wellFormedLength(const unsigned char* b) {
  for (const WellFormedRow& row : kWellFormed) {
    if (b[0] < row.first || b[0] > row.last) {
      continue;
    }
    if (row.length == 1) {
      return 1;
    }
    if (b[1] < row.secondLow || b[1] > row.secondHigh) {
      return 0;
    }
    for (int i = 2; i < row.length; ++i) {
      if (b[i] < 0x80 || b[i] > 0xBF) {
        return 0;
      }
    }
    return row.length;
  }
  return 0;
}

// Every sequence of four bytes whose first two are any bytes and whose third
// and fourth are of each class that decides anything: continuation bytes
// 80-8F, 90-9F and A0-BF at both ends of each, and bytes that continue
// nothing (ASCII, the zero byte, lead bytes, bytes never in UTF-8). The one
// definition, decodeUtf8, against the table; the reader's fast path against
// decodeUtf8.
TEST(Utf8Test, DecodeAndFastLengthFollowTheTableForEveryShortSequence) {
  const unsigned char later[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                 0x00, 0x41, 0x7F, 0xC2, 0xF4, 0xFF};
  int mismatches = 0;
  for (unsigned b0 = 0; b0 < 256; ++b0) {
    for (unsigned b1 = 0; b1 < 256; ++b1) {
      for (const unsigned char b2 : later) {
        for (const unsigned char b3 : later) {
          const unsigned char bytes[] = {static_cast<unsigned char>(b0),
                                         static_cast<unsigned char>(b1), b2, b3,
                                         0};
          const int length = wellFormedLength(bytes);
          char32_t codePoint = kReplacementChar;
          if (length == 1) {
            codePoint = b0;
          } else if (length > 1) {
            codePoint = b0 & (0x7F >> length);
            for (int i = 1; i < length; ++i) {
              codePoint = codePoint << 6 | (bytes[i] & 0x3F);
            }
          }
          const char* const text = reinterpret_cast<const char*>(bytes);
          const Utf8Char decoded = decodeUtf8(std::string_view(text, 4));
          const bool same =
              decoded.valid == (length != 0) &&
              decoded.length == (length != 0 ? length : 1) &&
              decoded.codePoint == codePoint &&
              utf8SequenceLength(text) == (length >= 2 ? size_t(length) : 0);
          if (!same && ++mismatches <= 10) {
            ADD_FAILURE() << std::hex << b0 << " " << b1 << " " << int{b2}
                          << " " << int{b3} << ": table length " << length
                          << ", decoded " << decoded.length << " valid "
                          << decoded.valid << ", fast "
                          << utf8SequenceLength(text);
          }
        }
      }
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// A sequence cut short by the end of the text is no sequence, and the bytes
// after the end are not read.
TEST(Utf8Test, SequenceCutByTheEndIsReplaced) {
  for (const std::string whole :
       {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) {
    for (size_t cut = 1; cut < whole.size(); ++cut) {
      SCOPED_TRACE(cut);
      const Utf8Char decoded =
          decodeUtf8(std::string_view(whole).substr(0, cut));
      EXPECT_FALSE(decoded.valid);
      EXPECT_EQ(decoded.length, 1);
      EXPECT_EQ(decoded.codePoint, kReplacementChar);
    }
  }
}

}  // namespace
}  // namespace mirelight
