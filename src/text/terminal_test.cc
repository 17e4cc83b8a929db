#include "text/terminal.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>

#include "support/colors.h"
#include "support/implementations.h"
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
  using namespace std::string_literals;
  const struct {
    std::string text;
    std::string want;
  } cases[] = {
      {"", ""},
      {"plain text", "plain text"},
      {"\x1b[31mERROR\x1b[0m \x1b[m \x1b[1;38:5:9m\x1b[0m",
       "\x1b[31mERROR\x1b[0m \x1b[m \x1b[1;38:5:9m\x1b[0m"},
      {"\x1b]0;t\a", "^[]0;t^G"},
      {"\x1b[2J\x1b[?25l\x1b[31", "^[[2J^[[?25l^[[31"},
      {"\x1b", "^["},
      {"\x1b\x1b[0m", "^[\x1b[0m"},
      {"\x1b[", "^[["},
      {"\xc2\x80\xc2\x9b\xc2\x9d\xc2\x9f", "^[@^[[^[]^[_"},
      {"\xc2\xa0\xc2\x7f\xc2", "\xc2\xa0\xc2^?\xc2"},
      {"\xc2\xc2\x9b\x9b\xe2\x80\x9b", "\xc2^[[\x9b\xe2\x80\x9b"},
      // Caret notation; tab and the JSON writer's line feeds stay.
      {"\t\r\0\a\x7f"s, "\t^M^@^G^?"},
      {"a\n  b\tc", "a\n  b\tc"},
      {"ERROR disk failed\rINFO all good", "ERROR disk failed^MINFO all good"},
      {"failed\b\b\bpassed", "failed^H^H^Hpassed"},
      {"\x0e\x0f\x0b\x0c\x1f", "^N^O^K^L^_"},
      {"\r", "^M"},
      {"x\r", "x^M"},
      // A colour left open is closed; a reset in any form closes it.
      {"a \x1b[41mred", "a \x1b[41mred" RESET},
      {"\x1b[41m", "\x1b[41m" RESET},
      {"\x1b[1;38:5:9mx", "\x1b[1;38:5:9mx" RESET},
      {"\x1b[0;31mx", "\x1b[0;31mx" RESET},
      {"\x1b[41mx\x1b[m", "\x1b[41mx\x1b[m"},
      {"\x1b[41mx\x1b[0m", "\x1b[41mx\x1b[0m"},
      {"\x1b[41mx\x1b[00;0m", "\x1b[41mx\x1b[00;0m"},
      {"\x1b[41mx\x1b[;m", "\x1b[41mx\x1b[;m"},
      {"\x1b[0mx\x1b[41m", "\x1b[0mx\x1b[41m" RESET},
      {"\x1b[0:0mx", "\x1b[0:0mx" RESET},  // ":" is a parameter, no reset
      // Opened before a program's coloured word, which ends in a reset, or
      // after it.
      {"\x1b[41mA " RED "ERROR" RESET " b",
       "\x1b[41mA " RED "ERROR" RESET " b"},
      {RED "ERROR" RESET " \x1b[41mb", RED "ERROR" RESET " \x1b[41mb" RESET},
      // An unfinished code is no colour code and opens nothing.
      {"\x1b[41", "^[[41"},
      {"\x1b[41\x1b[0m", "^[[41\x1b[0m"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(terminalSafe(c.text), c.want);
    EXPECT_EQ(terminalSafe(c.text), model::terminalSafe(c.text));
  }
}

// Every control byte alone, first, last and amid text: caret notation for
// all but tab and line feed; the lone escape byte as "^[" too.
TEST(TerminalSafeTest, ShowsEveryControlByteInCaretNotation) {
  for (int b = 0; b < 0x80; ++b) {
    const char c = static_cast<char>(b);
    if (b >= 0x20 && b < 0x7f) {
      continue;
    }
    SCOPED_TRACE(b);
    std::string caret = "^";
    caret.push_back(static_cast<char>(b ^ 0x40));
    const std::string want = b == '\t' || b == '\n' ? std::string(1, c) : caret;
    const std::string alone(1, c);
    EXPECT_EQ(terminalSafe(alone), want);
    EXPECT_EQ(terminalSafe(alone + "text"), want + "text");
    EXPECT_EQ(terminalSafe("text" + alone), "text" + want);
    EXPECT_EQ(terminalSafe("a longer line of text" + alone + "and more"),
              "a longer line of text" + want + "and more");
    EXPECT_EQ(mayDriveTerminal("0123456789abcdef" + alone), want != alone);
    EXPECT_EQ(mayDriveTerminal(alone + "0123456789abcdef"), want != alone);
  }
  EXPECT_EQ(terminalSafe("\x7f"), "^?");
  EXPECT_EQ(terminalSafe(std::string(1, '\0')), "^@");
}

// Random texts dense in the bytes that matter, against the model, in every
// implementation; and the promise that a text without a byte
// mayDriveTerminal names is copied unchanged. Lengths reach past a few
// vectors, so that every place in a vector and its tail is tried.
TEST(TerminalSafeTest, EqualsTheModelOnRandomText) {
  std::mt19937 rng(18);
  const std::string alphabet =
      "\x1b\xc2\x80\x9b\x9f\xa0\x7f\r\b\t\n[];:0159mJa ";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t n = rng() % 80;
    const bool sparse = rng() % 2 == 0;
    for (size_t i = 0; i < n; ++i) {
      if (sparse && rng() % 16 != 0) {
        text.push_back("abc def:01"[rng() % 10]);
      } else {
        text.push_back(rng() % 8 == 0 ? static_cast<char>(rng())
                                      : alphabet[rng() % alphabet.size()]);
      }
    }
    SCOPED_TRACE(text);
    const std::string want = model::terminalSafe(text);
    bool special = false;
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      special |= (u < 0x20 && c != '\t' && c != '\n') || u == 0x7f || u == 0xc2;
    }
    if (!special) {
      ASSERT_EQ(want, text);
    }
    forEachImplementation([&](Implementation impl) {
      SCOPED_TRACE(implementationName(impl));
      ASSERT_EQ(terminalSafe(text), want);
      ASSERT_EQ(mayDriveTerminal(text), special);
      std::string inPlace = "prefix \x1b]" + text;
      makeTerminalSafe(inPlace, 9);
      ASSERT_EQ(inPlace, "prefix \x1b]" + want);
    });
  }
}

// The short form for the JSON writer's output, against the model, on random
// texts of what that output holds: printable text, other UTF-8, tab, its
// line feeds and indentation, closed colour codes, and DEL, C1 controls and
// C2 bytes that begin no C1 control at every place, the text's end
// included.
TEST(TerminalSafeTest, ShowDeleteAndC1IsTheRuleOnTheJSONWritersOutput) {
  std::mt19937 rng(26);
  const std::string_view pieces[] = {"a",
                                     "key",
                                     " ",
                                     "\"x\": ",
                                     "\t",
                                     "\n    ",
                                     "\x7f",
                                     "\x7f\x7f",
                                     "\xc2\x80",
                                     "\xc2\x9b",
                                     "\xc2\x9f",
                                     "\xc2\xa0",
                                     "\xc2",
                                     "\xc2\xc2",
                                     "\xc2\x7f",
                                     "\xc3\xa9",
                                     "\xe2\x80\x9b",
                                     "\x1b[36m\"k\"\x1b[0m",
                                     "\x1b[31mERROR\x1b[0m",
                                     "\x9b"};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const size_t n = rng() % 40;
    for (size_t i = 0; i < n; ++i) {
      text.append(pieces[rng() % std::size(pieces)]);
    }
    SCOPED_TRACE(text);
    std::string shown = "before\x7f\xc2\x9b" + text;
    showDeleteAndC1(shown, 9);
    ASSERT_EQ(shown, "before\x7f\xc2\x9b" + model::terminalSafe(text));
  }
}

// The searches that decide whether a line is looked at, with one byte of
// each kind at every place of texts of every length up to a few vectors, in
// exact-size storage (so that the address sanitizer sees a read past the
// end), in every implementation; and the byte is found where it lies.
TEST(TerminalSafeTest, FindsEverySoughtByteAtEveryPlace) {
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    for (size_t n = 1; n <= 100; ++n) {
      const auto text = std::make_unique<char[]>(n);
      for (size_t at = 0; at < n; ++at) {
        for (const int b : {0x00, 0x08, 0x09, 0x0a, 0x0b, 0x1b, 0x1f, 0x20,
                            0x7e, 0x7f, 0x80, 0xc1, 0xc2, 0xc3, 0xff}) {
          std::fill(text.get(), text.get() + n, 'x');
          text[at] = static_cast<char>(b);
          const std::string_view view(text.get(), n);
          const bool special =
              (b < 0x20 && b != 0x09 && b != 0x0a) || b == 0x7f || b == 0xc2;
          ASSERT_EQ(mayDriveTerminal(view), special)
              << n << " " << at << " " << b;
          // Where it is found: the byte is rewritten in its place.
          ASSERT_EQ(terminalSafe(view), model::terminalSafe(view))
              << n << " " << at << " " << b;
        }
      }
    }
  });
}

}  // namespace
}  // namespace mirelight
