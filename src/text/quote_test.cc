#include "text/quote.h"

#include <gtest/gtest.h>

#include <string>

#include "text/printable.h"

namespace mirelight {
namespace {

TEST(QuoteTextTest, EscapesWhatIsNotPrintable) {
  const struct {
    // A std::string and not a C string, as one case begins with a zero byte and needs its length
    // given.
    std::string text;
    const char* want;
  } cases[] = {
      {"", "\"\""},
      {"plain text", "\"plain text\""},
      {"\"\\", "\"\\\"\\\\\""},
      {"\a\b\f\n\r\t\v", "\"\\a\\b\\f\\n\\r\\t\\v\""},
      {std::string("\0\x1b\x7f", 3), "\"\\x00\\x1b\\x7f\""},
      {"\xff\xc3", "\"\\xff\\xc3\""},                        // not UTF-8
      {"\xc3\xa9\xe2\x82\xac", "\"\xc3\xa9\xe2\x82\xac\""},  // é € print
      {"e\xcc\x81", "\"e\xcc\x81\""},                        // combining mark
      {"\xc2\xa0\xc2\x85", "\"\\u00a0\\u0085\""},  // no-break space, NEL
      {"\xe2\x80\x8b\xef\xbb\xbf", "\"\\u200b\\ufeff\""},
      {"\xf3\xa0\x80\x81", "\"\\U000e0001\""},  // language tag
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},     // U+FFFD itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(quoteText(c.text), c.want);
  }
}

TEST(QuoteTextTest, PrintableFollowsUnicode15) {
  EXPECT_TRUE(isPrintable(U' '));
  EXPECT_FALSE(isPrintable(0x3000));  // ideographic space: Zs
  EXPECT_TRUE(isPrintable(0x11F00));  // Kawi, new in Unicode 15.0
  EXPECT_FALSE(isPrintable(0xE000));  // private use
  EXPECT_FALSE(isPrintable(0x0378));  // unassigned
  EXPECT_TRUE(isPrintable(0x4E00));   // inside a CJK range
  EXPECT_FALSE(isPrintable(0x10FFFF));
}

TEST(CanBackquoteTest, RejectsOnlyWhatBackquotesCannotShow) {
  EXPECT_TRUE(canBackquote("a(b\t\xc3\xa9\xc2\x85"));
  for (const char* bad : {"a`b", "a\nb", "\x7f", "\xff", "\xef\xbb\xbf"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(canBackquote(bad));
  }
  // Every ASCII byte alone and amid letters: the controls but tab, DEL and
  // the backquote cannot be shown; the space and all other printable bytes
  // can.
  for (int c = 0; c < 0x80; ++c) {
    SCOPED_TRACE(c);
    const bool shown = (c >= 0x20 || c == '\t') && c != '`' && c != 0x7f;
    const std::string alone(1, static_cast<char>(c));
    EXPECT_EQ(canBackquote(alone), shown);
    EXPECT_EQ(canBackquote("ab" + alone + "cd"), shown);
  }
}

}  // namespace
}  // namespace mirelight
