#include "json/written_text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace mirelight {
namespace {

// The characters the writer escapes, spelled out: the controls, the double
// quote and the backslash, "<", ">" and "&", and the two line separators.
bool inEscapedList(char32_t c) {
  const std::u32string listed = U"\"\\<>&\u2028\u2029";
  return c < 0x20 || listed.find(c) != std::u32string::npos;
}

// Every code point, and every character as putWrittenChar writes it: an
// escape exactly for the listed ones.
TEST(WrittenTextTest, EscapesExactlyTheListedCharacters) {
  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) {
      continue;  // no character
    }
    char out[kMaxWrittenChar];
    const char* const end = putWrittenChar(c, out);
    std::string raw;
    appendUtf8(c, raw);
    const bool asEscape = out[0] == '\\';
    const bool ok = escapedOnWrite(c) == inEscapedList(c) &&
                    asEscape == inEscapedList(c) &&
                    (asEscape || std::string_view(out, end - out) == raw);
    if (!ok && ++mismatches <= 10) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(c);
    }
  }
  EXPECT_EQ(mismatches, 0);
}

// The stop bytes of the reader's copy and of the writer's copy of a key,
// from the escaped characters (and DEL for the reader): every byte value.
TEST(WrittenTextTest, StopBytesFollowFromTheEscapedCharacters) {
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    const auto c = static_cast<unsigned char>(b);
    const bool escapedAscii = b < 0x80 && inEscapedList(c);
    EXPECT_EQ(stopsReaderCopy(c), escapedAscii || b >= 0x7f);
    // 0xE2 begins U+2028 and U+2029 and nothing else that is escaped.
    EXPECT_EQ(stopsWriterCopy(c), escapedAscii || b == 0xE2);
  }
}

}  // namespace
}  // namespace mirelight
