#include "text/utf8.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mirelight
