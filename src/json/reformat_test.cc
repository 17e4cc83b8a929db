#include "json/reformat.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>

#include "json/key_codes.h"
#include "json/reader.h"
#include "json/writer.h"
#include "pattern/pattern.h"
#include "support/colors.h"
#include "support/implementations.h"
#include "text/cpu.h"
#include "text/levels.h"

namespace mirelight {
namespace {

// Replaces every match of `pattern` in `text` through RE2, leftmost first
// and without overlap, searching the whole text so that \b sees what
// precedes the search position.
std::string replaceWithRE2(const RE2& re, std::string_view text,
                           std::string (*replacement)(std::string_view)) {
  std::string out;
  size_t pos = 0;
  re2::StringPiece match;
  while (pos <= text.size() &&
         re.Match(text, pos, text.size(), RE2::UNANCHORED, &match, 1)) {
    const size_t start = match.data() - text.data();
    out.append(text.substr(pos, start - pos));
    out.append(replacement(std::string_view(match.data(), match.size())));
    pos = start + match.size();
  }
  out.append(text.substr(std::min(pos, text.size())));
  return out;
}

std::string keysByRE2(std::string_view text) {
  static const RE2 re(kKeyPattern, patternOptions());
  return replaceWithRE2(re, text, highlightKey);
}

std::string colorLevel(std::string_view word) {
  std::string upper(word);
  for (char& c : upper) {
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  const std::string_view code = upper == "ERROR"  ? RED
                                : upper == "WARN" ? YELLOW
                                                  : "\x1b[34m";
  return std::string(code) + std::string(word) + RESET;
}

// Level highlighting by RE2 with the level pattern.
void levelsByRE2(std::string_view text, std::string& out) {
  static const RE2 re(kLevelPattern, patternOptions());
  out.append(replaceWithRE2(re, text, colorLevel));
}

std::string levelsByRE2(std::string_view text) {
  std::string out;
  levelsByRE2(text, out);
  return out;
}

TEST(ColorizeJSONKeysTest, HighlightsKeysOfWrittenText) {
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"{'a':1}", "{'a':1}"},
      {"[1,]", "[1,]"},
      {"ERROR disk full", "ERROR disk full"},
      {"{\"a\":1} x", "{\"a\":1} x"},
      {"  {\"k\":\"v\"}  ", "{\n  " CYAN "\"k\"" RESET ": \"v\"\n}"},
      {" 42 ", "42"},
      {"{\"\":1}", "{\n  \"\": 1\n}"},
      {"{\"a\\\"b\":1}", "{\n  \"a\\" CYAN "\"b\"" RESET ": 1\n}"},
      {"{\"k\":\"x\\\":y\"}",
       "{\n  " CYAN "\"k\"" RESET ": " CYAN "\"x\\\"" RESET ":y\"\n}"},
      {"[\"x\\\":y\"]", "[\n  " CYAN "\"x\\\"" RESET ":y\"\n]"},
      {"\"x\\\":y\"", CYAN "\"x\\\"" RESET ":y\""},
      {"{\"!\":\"y\",\":a\":1}",
       "{\n  " CYAN "\"!\"" RESET ": \"y" CYAN "\",\n  \"" RESET ":a\": 1\n}"},
      {"{\"z\":1,\"a\":{\"b\":[1,2.50,{}],\"c\":\"x<y\"},\"e\":[],\"n\":null,"
       "\"big\":1e21,\"t\":true}",
       "{\n"
       "  " CYAN "\"a\"" RESET ": {\n"
       "    " CYAN "\"b\"" RESET ": [\n"
       "      1,\n"
       "      2.5,\n"
       "      {}\n"
       "    ],\n"
       "    " CYAN "\"c\"" RESET ": \"x\\u003cy\"\n"
       "  },\n"
       "  " CYAN "\"big\"" RESET ": 1e+21,\n"
       "  " CYAN "\"e\"" RESET ": [],\n"
       "  " CYAN "\"n\"" RESET ": null,\n"
       "  " CYAN "\"t\"" RESET ": true,\n"
       "  " CYAN "\"z\"" RESET ": 1\n"
       "}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(colorizeJSONKeys(c.line), c.want);
  }
}

TEST(ColorizeJSONKeysTest, NotJSONLeavesOutputUntouched) {
  JSONWorkspace workspace;
  std::string out = "kept";
  EXPECT_FALSE(
      appendColorizedJSON("[1,]", out, workspace, /*colorLevels=*/true));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(appendColorizedJSON("{\"error\":\"warn\"}", out, workspace,
                                  /*colorLevels=*/true));
  EXPECT_EQ(out, "kept{\n  " CYAN "\"" RED "error" RESET "\"" RESET
                 ": \"" YELLOW "warn" RESET "\"\n}");
}

TEST(HighlightKeyTest, WrapsTheMatchWithoutItsColon) {
  EXPECT_EQ(highlightKey("\"k\":"), CYAN "\"k\"" RESET ":");
  EXPECT_EQ(highlightKey("\"a\nb\":"), CYAN "\"a\nb\"" RESET ":");
}

// Random JSON lines whose keys and strings hold quotes, colons, level words
// and line feeds in the odd places that key highlighting must get right.
std::string randomJSON(std::mt19937& rng, int depth) {
  static const char* const kPlain[] = {
      "", "a", "error", "Warn", "INFO x", "\xc3\xa9", "k:", "trace_id", "\\n"};
  // Quotes inside and colons in front make matches outside the keys.
  static const char* const kOdd[] = {
      "x\\\"",         ":a",       "\\\":",    "a\\\"b", "\\\"", ":",
      "warn\\\":info", "\\u0022:", "\\\"\\\":"};
  auto text = [&] {
    const char* chosen = rng() % 8 == 0 ? kOdd[rng() % std::size(kOdd)]
                                        : kPlain[rng() % std::size(kPlain)];
    return "\"" + std::string(chosen) + "\"";
  };
  const unsigned kind = depth > 3 ? rng() % 4 : rng() % 6;
  switch (kind) {
    case 0:
      return text();
    case 1:
      return std::to_string(static_cast<int>(rng() % 2000) - 1000);
    case 2:
      return rng() % 2 ? "null" : "true";
    case 3:
      return text();
    case 4: {
      std::string line = "[";
      for (unsigned i = 0, n = rng() % 4; i < n; ++i) {
        line += (i ? "," : "") + randomJSON(rng, depth + 1);
      }
      return line + "]";
    }
    default: {
      std::string line = "{";
      for (unsigned i = 0, n = rng() % 5; i < n; ++i) {
        line += (i ? "," : "") + text() + ":" + randomJSON(rng, depth + 1);
      }
      return line + "}";
    }
  }
}

// Under every implementation; texts of up to a few 16-byte blocks, so that
// quotes fall on both sides of every block boundary.
TEST(AppendHighlightedKeysTest, EqualsRE2OnRandomTexts) {
  std::mt19937 rng(7);
  JSONWorkspace workspace;
  static const char* const kPieces[] = {"\"", ":", "\\", "a",       "error",
                                        "\n", " ", ",",  "\xc3\xa9"};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (unsigned i = 0, n = rng() % 40; i < n; ++i) {
      text += kPieces[rng() % std::size(kPieces)];
    }
    SCOPED_TRACE(text);
    const std::string want = keysByRE2(text);
    forEachImplementation([&](Implementation impl) {
      SCOPED_TRACE(implementationName(impl));
      std::string out;
      appendHighlightedKeys(text, out, workspace);
      EXPECT_EQ(out, want);
    });
    ASSERT_FALSE(HasFailure());
  }
}

// Lines whose strings and keys begin with no colon get their keys coloured
// by the writer, which also colours the key pattern's matches inside
// strings that hold a quote; the rest are searched. All must give the same.
TEST(AppendColorizedJSONTest, EqualsKeysThenLevelsOnRandomLines) {
  std::mt19937 rng(11);
  // One workspace for every line, as the line path keeps one.
  JSONWorkspace workspace;
  int coloredByWriter = 0;
  int withQuotes = 0;
  int searched = 0;
  for (int round = 0; round < 3000; ++round) {
    const std::string line = randomJSON(rng, 0);
    SCOPED_TRACE(line);
    const std::optional<JSONValue> tree = parseJSONValue(line);
    ASSERT_TRUE(tree.has_value());
    coloredByWriter +=
        !tree->colonStart() && line.find(':') != std::string::npos;
    withQuotes += !tree->colonStart() && line.find("\\\"") != std::string::npos;
    searched += tree->colonStart();
    const std::string keys = keysByRE2(writeIndentedJSON(*tree));
    ASSERT_EQ(colorizeJSONKeys(line), keys);
    std::string fused;
    ASSERT_TRUE(
        appendColorizedJSON(line, fused, workspace, /*colorLevels=*/true));
    ASSERT_EQ(fused, levelsByRE2(keys));
  }
  EXPECT_GT(coloredByWriter, 200);
  EXPECT_GT(withQuotes, 200);
  EXPECT_GT(searched, 50);
}

// Outputs that the writer gives in pieces (beyond 512 KiB) are highlighted
// piece by piece as they are written, including a match whose two quotes
// lie in different pieces.
TEST(AppendColorizedJSONTest, LongOutputsMatchTheWholeTextResult) {
  // 600 levels write 2 * 600^2 bytes.
  std::string deep;
  for (int i = 0; i < 600; ++i) {
    deep += "[";
  }
  deep += "1";
  for (int i = 0; i < 600; ++i) {
    deep += "]";
  }
  std::string members = "{";
  for (int i = 0; i < 20000; ++i) {
    members += "\"error " + std::to_string(i) + "\":\"x\\\":warn\",";
  }
  members += "\"z\":[\"a\"," + deep + ",\":\"]}";
  // Keys, one an object, that close a match just before a piece ends, and
  // then a key that begins with a colon: the next piece starts with no
  // candidate quote.
  std::string alternating = "[";
  for (int i = 0; i < 20000; ++i) {
    alternating += "{\"a\":1},{\":\":2},";
  }
  alternating += "0]";
  const std::string lines[] = {
      "[\"a\"," + deep + ",\":\"]",
      "[\"a\"," + deep + ",\"\",\":\"]",
      "{\"!\":\"y\",\":\":" + deep + "}",
      members,
      alternating,
  };
  JSONWorkspace workspace;
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 20));
    const std::optional<JSONValue> tree = parseJSONValue(line);
    ASSERT_TRUE(tree.has_value());
    std::string plain;
    int pieces = 0;
    writeIndentedJSON(
        *tree,
        [&](std::string_view piece, bool) {
          plain.append(piece);
          ++pieces;
        },
        workspace);
    ASSERT_GT(pieces, 1);
    const std::string keys = keysByRE2(plain);
    std::string out;
    ASSERT_TRUE(
        appendColorizedJSON(line, out, workspace, /*colorLevels=*/true));
    EXPECT_TRUE(out == levelsByRE2(keys));
  }
}

// The always-on checks stay in every build, the release build that users
// install included: key codes that would not fit the room made for them
// end the process instead of writing past it.
TEST(AlwaysOnCheckDeathTest, KeyCodesBeyondTheirRoomEndTheProcess) {
  char text[16] = "\"a\":1";
  const KeyMatch match{0, 2};
  // Nine bytes of codes after six of text do not fit in twelve.
  EXPECT_DEATH(insertKeyCodes(text, 6, 12, {&match, 1}),
               "check failed: end \\+ grow <= capacity");
}

}  // namespace
}  // namespace mirelight
