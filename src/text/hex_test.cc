#include "text/hex.h"

#include <gtest/gtest.h>

#include <string>

namespace mirelight {
namespace {

// Every byte value, and characters beyond a byte whose low byte is a digit,
// against the 22 hex digits spelled out.
TEST(HexDigitValueTest, TheTwentyTwoDigitsAndNothingElse) {
  const std::string digits = "0123456789abcdef";
  const std::string upper = "ABCDEF";
  for (int b = 0; b < 256; ++b) {
    SCOPED_TRACE(b);
    int want = -1;
    if (const size_t at = digits.find(static_cast<char>(b));
        b != 0 && at != std::string::npos) {
      want = static_cast<int>(at);
    } else if (const size_t up = upper.find(static_cast<char>(b));
               b != 0 && up != std::string::npos) {
      want = 10 + static_cast<int>(up);
    }
    EXPECT_EQ(hexDigitValue(static_cast<char32_t>(b)), want);
    // A char from 0x80 up converts to a char32_t far beyond U+00FF.
    EXPECT_EQ(hexDigitValue(static_cast<char>(b)), want);
  }
  for (const char32_t c : {U'\u0130', U'\uFF10', U'\uFF21', U'\U00010041'}) {
    EXPECT_EQ(hexDigitValue(c), -1);
  }
}

}  // namespace
}  // namespace mirelight
