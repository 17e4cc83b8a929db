/*
 * Holds appendTerminalSafe to a table of exact results and to model::terminalSafe, a separate
 * reference. Random texts then go through the appending form, the in-place form and the
 * mayDriveTerminal check, which must agree with one another.
 */
#include "text/terminal.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/json_model.h"

namespace mirelight {
namespace {

// Starts with text already in `out`, to show that the function appends and leaves what was there
// alone.
std::string terminalSafe(std::string_view text) {
  std::string out = "kept:";
  appendTerminalSafe(text, out);
  EXPECT_EQ(out.substr(0, 5), "kept:");
  return out.substr(5);
}

TEST(TerminalSafeTest, KeepsColourCodesAndShowsOtherControls) {
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\x1b[31mERROR\x1b[0m \x1b[m \x1b[1;38:5:9m",
       "\x1b[31mERROR\x1b[0m \x1b[m \x1b[1;38:5:9m"},
      {"\x1b]0;t\a", "^[]0;t\a"},
      {"\x1b[2J\x1b[?25l\x1b[31", "^[[2J^[[?25l^[[31"},
      {"\x1b", "^["},
      {"\x1b\x1b[0m", "^[\x1b[0m"},
      {"\x1b[", "^[["},
      {"\xc2\x80\xc2\x9b\xc2\x9d\xc2\x9f", "^[@^[[^[]^[_"},
      {"\xc2\xa0\xc2\x7f\xc2", "\xc2\xa0\xc2\x7f\xc2"},
      {"\xc2\xc2\x9b\x9b\xe2\x80\x9b", "\xc2^[[\x9b\xe2\x80\x9b"},
      {std::string("\t\r\0\a\x7f", 5), std::string("\t\r\0\a\x7f", 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(terminalSafe(c.text), c.want);
    // Holds the model to the same table, as the random test relies on it.
    EXPECT_EQ(terminalSafe(c.text), model::terminalSafe(c.text));
  }
}

// Random texts dense in the bytes that matter, against the model; and the
// promise that a text without an escape or 0xC2 byte is copied unchanged.
TEST(TerminalSafeTest, EqualsTheModelOnRandomText) {
  // The fixed seed gives the same texts in each run, so a failure can be repeated.
  std::mt19937 rng(18);
  const std::string alphabet = "\x1b\xc2\x80\x9b\x9f\xa0[];:0159mJa \n";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (size_t i = 0, n = rng() % 24; i < n; ++i) {
      // About one byte in eight is drawn from all 256 values, the others from the alphabet.
      text.push_back(rng() % 8 == 0 ? static_cast<char>(rng())
                                    : alphabet[rng() % alphabet.size()]);
    }
    SCOPED_TRACE(text);
    ASSERT_EQ(terminalSafe(text), model::terminalSafe(text));
    const bool special = text.find_first_of("\x1b\xc2") != std::string::npos;
    ASSERT_EQ(mayDriveTerminal(text), special);
    if (!special) {
      ASSERT_EQ(terminalSafe(text), text);
    }
    // The prefix is nine bytes long and ends in a raw escape sequence, which must survive because
    // the work starts at offset 9.
    std::string inPlace = "prefix \x1b]" + text;
    makeTerminalSafe(inPlace, 9);
    ASSERT_EQ(inPlace, "prefix \x1b]" + model::terminalSafe(text));
  }
}

}  // namespace
}  // namespace mirelight
