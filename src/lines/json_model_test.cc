// processLine with the json option against a plain model of its rules
// (support/json_model.h), on lines built to hit every rule at once: every
// escape and number form, raw and broken UTF-8, quotes and colons in odd
// places, level words in keys and values, and lines that are almost JSON.
#include "support/json_model.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "json/reformat.h"
#include "lines/process_line.h"
#include "support/colors.h"
#include "support/implementations.h"
#include "support/repeated.h"
#include "text/cpu.h"
#include "text/levels.h"

namespace mirelight {
namespace {

// The model itself, on cases whose results are known by hand.
TEST(JSONModelTest, GivesTheKnownResults) {
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"{\"z\":1,\"a\":{\"b\":[1,2.50,{}],\"c\":\"x<y\"},\"e\":[],\"n\":null,"
       "\"big\":1e21,\"t\":true}",
       "{\n  " CYAN "\"a\"" RESET ": {\n    " CYAN "\"b\"" RESET
       ": [\n      1,\n      2.5,\n      {}\n    ],\n    " CYAN "\"c\"" RESET
       ": \"x\\u003cy\"\n  },\n  " CYAN "\"big\"" RESET ": 1e+21,\n  " CYAN
       "\"e\"" RESET ": [],\n  " CYAN "\"n\"" RESET ": null,\n  " CYAN
       "\"t\"" RESET ": true,\n  " CYAN "\"z\"" RESET ": 1\n}"},
      {"{\"a\\\"b\":1}", "{\n  \"a\\" CYAN "\"b\"" RESET ": 1\n}"},
      {"{\"k\":\"x\\\":y\"}",
       "{\n  " CYAN "\"k\"" RESET ": " CYAN "\"x\\\"" RESET ":y\"\n}"},
      {"{\"!\":\"y\",\":a\":1}",
       "{\n  " CYAN "\"!\"" RESET ": \"y" CYAN "\",\n  \"" RESET ":a\": 1\n}"},
      {"{\"error\":\"warn\"}", "{\n  " CYAN "\"" RED "error" RESET "\"" RESET
                               ": \"" YELLOW "warn" RESET "\"\n}"},
      {"[12345678901234567890,-12.50e-3,1e-400,-0.0,0.0000001]",
       "[\n  12345678901234567000,\n  -0.0125,\n  0,\n  -0,\n  1e-7\n]"},
      {"\"\\ud800\\u0041\\u001b\\u2028\xe2\x80\xa9\xff\"",
       "\"\xef\xbf\xbd"
       "A\\u001b\\u2028\\u2029\xef\xbf\xbd\""},
      {"[1,]", "[1,]"},
      {"ERROR x", RED "ERROR" RESET " x"},
      // C1 controls written by the writer, and escape bytes outside JSON.
      {"[\"a\\u009bb\xc2\x80\"]", "[\n  \"a^[[b^[@\"\n]"},
      {"\x1b]0;t\x07 \x1b[1m INFO", "^[]0;t^G \x1b[1m " BLUE "INFO" RESET},
      // DEL, which the writer writes as it is, and a colour left open.
      {"[\"a\\u007fb\x7f\"]", "[\n  \"a^?b^?\"\n]"},
      {"\x1b[41m {\"a\":1", "\x1b[41m {\"a\":1" RESET},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(model::shown(c.line), c.want);
  }
}

class LineMaker {
 public:
  explicit LineMaker(uint32_t seed) : rng_(seed) {}

  std::string line() {
    spaced_ = pick(4) == 0;
    std::string text = value(0);
    if (pick(10) == 0) {
      text = " \t" + text + "\r ";
    }
    // Almost JSON: cut short, or one byte changed.
    switch (pick(8)) {
      case 0:
        text.resize(pick(static_cast<uint32_t>(text.size()) + 1));
        break;
      case 1:
        if (!text.empty()) {
          text[pick(static_cast<uint32_t>(text.size()))] =
              "\",:[]{}\\u0e\x80\xff \x1b\xc2\r\x7f"[pick(19)];
        }
        break;
    }
    return text;
  }

 private:
  // A number from 0 to n - 1. For n of 0 it gives 0 without drawing, since a remainder by zero is
  // undefined.
  uint32_t pick(uint32_t n) { return n == 0 ? 0 : rng_() % n; }

  std::string number() {
    // Many of these sit at the limits of a double: 9007199254740993 is 2^53 + 1, which no double
    // holds, 5e-324 is the smallest one above zero, and 1e-400 lies below that and rounds to 0.
    static const char* const kForms[] = {"0",
                                         "-0",
                                         "-0.0",
                                         "1.0",
                                         "1E2",
                                         "-12.50e-3",
                                         "0.000001",
                                         "0.0000001",
                                         "1e20",
                                         "1e21",
                                         "12345678901234567890",
                                         "123456789012345678901234",
                                         "9007199254740993",
                                         "3.14159265358979323846",
                                         "1e-400",
                                         "-1e-400",
                                         "5e-324",
                                         "1.7976931348623157e308",
                                         "2.2250738585072014e-308",
                                         "0.1",
                                         "100",
                                         "1e+5",
                                         "2.5E-3",
                                         "123456789012345",
                                         "1234567890123456",
                                         "0.30000000000000004",
                                         "-9.999999999999999e20",
                                         "999999999999999.9",
                                         "1234567890123456.89023",
                                         "-9007199254740991.5"};
    switch (pick(4)) {
      case 0:
        return kForms[pick(std::size(kForms))];
      case 1:
        // A draw has 32 bits, so shifts of 0 to 31 give integers of varied length and larger
        // shifts give 0. For example, 4000000000 shifted by 20 is 3814.
        return std::to_string(static_cast<int64_t>(rng_()) >> pick(64));
      // A fraction with an optional exponent, such as 42.50E-7. Trailing zeros can occur; a plus
      // sign in the exponent comes only from the fixed forms above.
      case 2: {
        std::string s = std::to_string(pick(100000));
        s += "." + std::to_string(pick(1000000));
        if (pick(2)) {
          s += (pick(2) ? "e" : "E") + std::string(pick(2) ? "-" : "") +
               std::to_string(pick(40));
        }
        return s;
      }
      // Two draws written side by side make up to 20 digits, more than a double can keep exactly.
      default:
        return (pick(2) ? "-" : "") + std::to_string(rng_()) +
               std::to_string(rng_());
    }
  }

  std::string text() {
    static const char* const kPieces[] = {"a",
                                          "error",
                                          "Warn",
                                          "INFO",
                                          "trace_id",
                                          "warning",
                                          " ",
                                          ":",
                                          "\\\"",
                                          "\\\\",
                                          "\\/",
                                          "\\b\\f\\n\\r\\t",
                                          "\\u00e9",
                                          "\\u00E9",
                                          "\\u001b",
                                          "\\u0000",
                                          "\\u003c",
                                          "\\u2028",
                                          "\\ud83d\\ude80",
                                          "\\ud800",
                                          "\\udc00x",
                                          "<",
                                          ">",
                                          "&",
                                          "\xc3\xa9",
                                          "\xe2\x80\xa8",
                                          "\xe2\x80\xa9",
                                          "\xf0\x9f\x9a\x80",
                                          "\xff",
                                          "\xc3",
                                          "\xe0\x80\x80",
                                          "\xed\xa0\x80",
                                          "\x7f",
                                          "0123456789abcdef",
                                          "path=C:\\\\tmp",
                                          "x\\\":",
                                          "\\u0022:",
                                          "\\u003a",
                                          "\\u009b",
                                          "\\u0080",
                                          "\xc2\x9d",
                                          "\xc2\xa0",
                                          "\x1b[31m",
                                          "\x1b[0m",
                                          "\\u007f",
                                          "\r\b"};
    std::string s;
    for (uint32_t i = 0, n = pick(6); i < n; ++i) {
      s += kPieces[pick(std::size(kPieces))];
    }
    return "\"" + s + "\"";
  }

  std::string value(int depth) {
    // Kinds 0 to 3 are scalars, 4 is an array, and 5 and 6 are objects. Past depth 4 only scalars
    // are drawn, which ends the recursion with at most five containers nested.
    const uint32_t kind = depth > 4 ? pick(4) : pick(7);
    const std::string comma = spaced_ ? ", " : ",";
    const std::string colon = spaced_ ? ": " : ":";
    switch (kind) {
      case 0:
        return text();
      case 1:
        return number();
      case 2:
        return pick(3) == 0 ? "null" : pick(2) ? "true" : "false";
      // The same as kind 0, which makes strings twice as likely as numbers.
      case 3:
        return text();
      case 4: {
        std::string s = "[";
        for (uint32_t i = 0, n = pick(5); i < n; ++i) {
          s += (i ? comma : "") + value(depth + 1);
        }
        return s + "]";
      }
      default: {
        std::string s = "{";
        // Up to 11 members with independently drawn keys. One text in six is empty, so a large
        // object can easily repeat a key.
        for (uint32_t i = 0, n = pick(12); i < n; ++i) {
          s += (i ? comma : "") + text() + colon + value(depth + 1);
        }
        return s + "}";
      }
    }
  }

  // Shared by all the methods above: one draw more or less anywhere changes every line that
  // follows.
  std::mt19937 rng_;
  bool spaced_ = false;
};

// processLine with the json option shows `line` as the model does, under
// every implementation, in the workspace that the caller keeps.
void expectShownAsTheModelSays(const std::string& line,
                               LineWorkspace& workspace) {
  const std::string want = model::shown(line) + "\n";
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    LineCounters counters;
    processLine(line, nullptr, /*json=*/true, counters, workspace);
    EXPECT_EQ(workspace.shown(), want);
    workspace.finishLine();
  });
}

// Under every implementation: the reader's byte classes, the writer's
// plain-byte skip, the key search and the level scanner in every form.
TEST(ProcessLineJSONTest, EqualsTheModelOnVariedLines) {
  LineMaker maker(2026);
  // One workspace for every line, as the reader task keeps one.
  LineWorkspace workspace;
  int json = 0;
  for (int round = 0; round < 15000; ++round) {
    const std::string line = maker.line();
    SCOPED_TRACE(line);
    json += model::read(line).has_value();
    expectShownAsTheModelSays(line, workspace);
    ASSERT_FALSE(HasFailure());
  }
  // Both kinds of line are well represented.
  EXPECT_GT(json, 5000);
  EXPECT_LT(json, 14000);
}

// The writer writes U+007F to U+009F as they are, so the reader notes each
// for the terminal rule: raw or escaped, in a string or a key, kept in place
// or written after the copy, early or late in the line; and their
// neighbours U+007E and U+00A0, which need no rule.
// A JSON line's text stays where the writer wrote it only when nothing is
// left to do with it; the output is the model's either way.
TEST(ProcessLineJSONTest, TextStaysWhereWrittenOnlyWhenNothingIsLeftToDo) {
  const struct {
    const char* before;
    std::string line;
    bool inPlace;
  } cases[] = {
      {"", "{\"b\":1,\"a\":\"x INFO\"}", true},
      {"", "[\"a\", 2.50, {\"c\": null}]", true},
      {"", "\"\\u00e9\"", true},
      // Output before it, which it is appended to.
      {"kept:", "{\"a\":1}", false},
      // DEL and a C1 control, for the terminal rule.
      {"", "{\"a\":\"\x7f\"}", false},
      {"", "{\"a\":\"\\u0085\"}", false},
      // A string that begins with a colon: the key search.
      {"", "{\"a\":\":b\"}", false},
      // An output written in pieces.
      {"", std::string(800, '[') + std::string(800, ']'), false},
      {"", "not JSON", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    LineWorkspace workspace;
    LineCounters counters;
    workspace.output = c.before;
    processLine(c.line, nullptr, /*json=*/true, counters, workspace);
    EXPECT_EQ(!workspace.inPlace.empty(), c.inPlace);
    const std::string want = c.before + model::shown(c.line) + "\n";
    EXPECT_TRUE(workspace.shown() == want);
    // A line after it without finishLine() comes after it.
    processLine("[1]", nullptr, /*json=*/true, counters, workspace);
    EXPECT_TRUE(workspace.shown() == want + "[\n  1\n]\n");
  }
}

TEST(ProcessLineJSONTest, DeleteAndC1ControlsShownWhereverTheyAre) {
  LineWorkspace workspace;
  const std::string late(70, 'x');
  for (const char32_t c : {0x7e, 0x7f, 0x80, 0x9f, 0xa0}) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(c));
    char raw[4] = {};
    if (c < 0x80) {
      raw[0] = static_cast<char>(c);
    } else {
      raw[0] = static_cast<char>(0xc0 | (c >> 6));
      raw[1] = static_cast<char>(0x80 | (c & 0x3f));
    }
    for (const std::string& form : {std::string(raw), std::string(escape)}) {
      // In place, after an escape (so written after the copy), after a
      // plain run past the first block.
      for (const std::string& text : {form, "\\n" + form, late + form + "y"}) {
        for (const std::string& line :
             {"{\"k\":\"" + text + "\"}", "{\"" + text + "\":1}",
              "[\"" + text + "\",\"error\"]"}) {
          SCOPED_TRACE(line);
          expectShownAsTheModelSays(line, workspace);
        }
      }
    }
  }
}

// The reader finds the level words of a line in its byte classes: each word
// at every place of the first three blocks, and where a text written after
// the copy is read in a second piece of eight blocks, in a key and in a
// string, kept in place or written after the copy (after an escape), next
// to an escaped quote, and inside a longer run, at its end or its start
// (after a word byte, which may end the block before); under every
// implementation.
TEST(ProcessLineJSONTest, LevelWordsFoundAtEveryPlace) {
  std::vector<size_t> places;
  for (size_t at = 0; at < 150; ++at) {
    places.push_back(at);
  }
  for (size_t at = 505; at < 520; ++at) {
    places.push_back(at);
  }
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    LineWorkspace workspace;
    for (const Level& level : kLevels) {
      std::string word(level.word);
      word[1] = static_cast<char>(word[1] - 'a' + 'A');
      for (const size_t at : places) {
        const std::string pad(at, ' ');
        for (const std::string& text :
             {pad + word, pad + word + "\\\"", pad + "\\\"" + word,
              "\\n" + pad + word, pad + word + "s", pad + "x\\u00e9" + word,
              pad + "x" + word, pad + "_" + word, pad + "7" + word}) {
          for (const std::string& line :
               {"{\"" + text + "\":\"" + text + "\"}",
                "[\"" + text + "\"," + pad + "true]"}) {
            SCOPED_TRACE(line);
            expectShownAsTheModelSays(line, workspace);
            ASSERT_FALSE(HasFailure());
          }
        }
      }
    }
  });
}

// Deep lines, one past the limit, and a deep line whose keys match across
// strings; in one workspace, whose buffers the deepest outputs grow past
// what is kept.
TEST(ProcessLineJSONTest, EqualsTheModelWhenDeep) {
  LineWorkspace workspace;
  for (const std::string& line :
       {std::string(3000, '[') + "\"error\"" + std::string(3000, ']'),
        std::string(10001, '[') + std::string(10001, ']'),
        repeated("{\"!\":\"y\",\":a\\\":\":", 2000) + "1" +
            std::string(2000, '}')}) {
    LineCounters counters;
    processLine(line, nullptr, /*json=*/true, counters, workspace);
    EXPECT_TRUE(workspace.shown() == model::shown(line) + "\n");
    workspace.finishLine();
  }
}

}  // namespace
}  // namespace mirelight
