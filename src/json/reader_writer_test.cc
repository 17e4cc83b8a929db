#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "json/number.h"
#include "json/reader.h"
#include "json/writer.h"
#include "support/implementations.h"
#include "support/json_model.h"
#include "support/repeated.h"
#include "text/cpu.h"

namespace mirelight {
namespace {

// The text written for `line`, or "NOT JSON".
std::string written(std::string_view line) {
  const std::optional<JSONValue> tree = parseJSONValue(line);
  return tree ? writeIndentedJSON(*tree) : "NOT JSON";
}

// Halfway between the largest finite double and 2^1024.
const std::string kHalfwayAboveMax =
    "17976931348623158079372897140530341507993413271003782693617377898044496829"
    "27647509466490179775872070963302864166928879109465555478519404026306574886"
    "71505820681908902000708383676273854845817711531764475730270069855571366959"
    "62284291481986083493647529271907416844436551070434271155969950809304288017"
    "7904174497792";

TEST(ParseJSONValueTest, RejectsWhatIsNotOneJSONValue) {
  const std::string cases[] = {
      "", "   ", "TRUE", "True", "nul", "nulls", "{} {}", "1 2", "[1,]",
      "{\"a\":1,}", "{'a':1}", "{a:1}", "{\"a\" 1}", "{\"a\":}", "{1:2}", "[",
      "]", "[1 2]", "[1}", "{\"a\":1]", "\"abc", "[1],", "// c", "/*c*/1",
      "\xEF\xBB\xBF{}",  // byte-order mark
      "\f{}", "{}\f", "\v1", std::string("1\0", 2),
      // Numbers.
      "+1", "007", "-01", ".5", "1.", "-", "-a", "1e", "1e+", "1E-", "0x1F",
      "NaN", "Infinity", "-Infinity", "1.5.2", "1e400", "-1e309",
      "0.0000000000000000000000000000000000000001e350", kHalfwayAboveMax,
      // Strings: raw control bytes and bad escapes.
      "\"a\tb\"", "\"a\nb\"", std::string("\"\0\"", 3), "\"\x1f\"", "\"\\x41\"",
      "\"\\'\"", "\"\\U0041\"", "\"\\u12G4\"", "\"\\u12\"", "\"\\",
      "\"\\ud800\\u00G1\"", "\"\\ud800\\\"",
      // Bad bytes outside strings.
      "\xff", "[\xc3\xa9]",
      // Log lines that begin like a scalar.
      "2026-12-23T05:46:40.335Z [DEBUG] auth", "12:00 ok", "-- sep --",
      "true story", "null pointer", "false alarm", "1 2 3", "4e4e4"};
  for (const std::string& line : cases) {
    SCOPED_TRACE(line);
    EXPECT_FALSE(parseJSONValue(line).has_value());
  }
  // A scalar alone, with whitespace of every kind around it.
  for (const std::string_view line :
       {" \t-12.5e+3\r\n", "0", "true ", "\tfalse", "null\n", "1E-2"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(parseJSONValue(line).has_value());
  }
}

TEST(WriteIndentedJSONTest, LayoutAndOrder) {
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"  {\"k\":\"v\"}  ", "{\n  \"k\": \"v\"\n}"},
      {"\t\r\n 42 \n", "42"},
      {"null", "null"},
      {"true", "true"},
      {"false", "false"},
      {"\"text\"", "\"text\""},
      {"{}", "{}"},
      {"[ ]", "[]"},
      {"[[],{},[[]]]", "[\n  [],\n  {},\n  [\n    []\n  ]\n]"},
      {"{\"a\":[1,{\"b\":null}],\"c\":{}}",
       "{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n"
       "  \"c\": {}\n}"},
      {"{\"b\":1,\"B\":2,\"_\":3,\"a\":4}",
       "{\n  \"B\": 2,\n  \"_\": 3,\n  \"a\": 4,\n  \"b\": 1\n}"},
      // Prefix first; unsigned bytes, so é after z.
      {"{\"ab\":1,\"\xc3\xa9\":2,\"a\":3,\"z\":4}",
       "{\n  \"a\": 3,\n  \"ab\": 1,\n  \"z\": 4,\n  \"\xc3\xa9\": 2\n}"},
      // The last duplicate wins, compared after decoding, at every depth.
      {"{\"a\":1,\"a\":2}", "{\n  \"a\": 2\n}"},
      {"{\"a\":1,\"b\":2,\"\\u0061\":3}", "{\n  \"a\": 3,\n  \"b\": 2\n}"},
      {"[{\"x\":{\"y\":1,\"y\":[]}}]",
       "[\n  {\n    \"x\": {\n      \"y\": []\n    }\n  }\n]"},
      {"{\"\":1}", "{\n  \"\": 1\n}"},
      // Keys alike in their first eight bytes, and a key with a NUL.
      {"{\"abcdefghZ\":1,\"abcdefgh\":2,\"abcdefghA\":3}",
       "{\n  \"abcdefgh\": 2,\n  \"abcdefghA\": 3,\n  \"abcdefghZ\": 1\n}"},
      {"{\"a\\u0000\":1,\"a\":2}", "{\n  \"a\": 2,\n  \"a\\u0000\": 1\n}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(written(c.line), c.want);
  }
}

TEST(WriteIndentedJSONTest, ManyMembersSortAndKeepTheLastDuplicate) {
  std::string line = "{";
  for (int i = 39; i >= 0; --i) {
    line += "\"k" + std::to_string(i % 20) + "\":" + std::to_string(i) + ",";
  }
  line.back() = '}';
  std::vector<std::string> keys;
  for (int i = 0; i < 20; ++i) {
    keys.push_back("k" + std::to_string(i));
  }
  std::sort(keys.begin(), keys.end());
  std::string want = "{";
  for (const std::string& key : keys) {
    // The lower of the two numbers for a key comes last in the line.
    want += "\n  \"" + key + "\": " + key.substr(1) + ",";
  }
  want.back() = '\n';
  EXPECT_EQ(written(line), want + "}");
}

// The members of small objects in every order of reading, under every
// implementation (the sorts of a few members and the ranks of four or more
// differ): keys that differ in their first byte, share their first eight
// bytes, have the top bit set in the first, or repeat, whose last value is
// kept.
TEST(WriteIndentedJSONTest, FewMembersInEveryOrderComeOutSorted) {
  // The members of each object are the keys from `from` on: from the first,
  // a repeated key in every object of two or more; from the second, keys
  // whose first eight bytes differ, up to four of them, then keys that
  // share their first eight bytes.
  const std::vector<std::string> pool = {
      "a", "a", "b", "\xC3\xA9", "abcdefgh", "abcdefghb", "abcdefgha"};
  forEachImplementation([&](Implementation impl) {
    SCOPED_TRACE(implementationName(impl));
    for (size_t from = 0; from < 2; ++from) {
      for (size_t n = 1; from + n <= pool.size(); ++n) {
        std::vector<size_t> order(n);
        for (size_t i = 0; i < n; ++i) {
          order[i] = from + i;
        }
        do {
          std::string line = "{";
          // The rule: keys in the order of their bytes, each with the value
          // read last.
          std::vector<std::pair<std::string, size_t>> want;
          for (const size_t i : order) {
            line += "\"" + pool[i] + "\":" + std::to_string(i) + ",";
            auto same = std::find_if(want.begin(), want.end(), [&](auto& kv) {
              return kv.first == pool[i];
            });
            if (same == want.end()) {
              want.emplace_back(pool[i], i);
            } else {
              same->second = i;
            }
          }
          line.back() = '}';
          std::sort(want.begin(), want.end());
          std::string text = "{";
          for (const auto& [key, value] : want) {
            text += "\n  \"" + key + "\": " + std::to_string(value) + ",";
          }
          text.back() = '\n';
          SCOPED_TRACE(line);
          ASSERT_EQ(written(line), text + "}");
        } while (std::next_permutation(order.begin(), order.end()));
      }
    }
  });
}

TEST(WriteIndentedJSONTest, WorkedExample) {
  EXPECT_EQ(written("{\"z\":1,\"a\":{\"b\":[1,2.50,{}],\"c\":\"x<y\"},\"e\":[],"
                    "\"n\":null,\"big\":1e21,\"t\":true}"),
            "{\n"
            "  \"a\": {\n"
            "    \"b\": [\n"
            "      1,\n"
            "      2.5,\n"
            "      {}\n"
            "    ],\n"
            "    \"c\": \"x\\u003cy\"\n"
            "  },\n"
            "  \"big\": 1e+21,\n"
            "  \"e\": [],\n"
            "  \"n\": null,\n"
            "  \"t\": true,\n"
            "  \"z\": 1\n"
            "}");
}

TEST(WriteIndentedJSONTest, Numbers) {
  const struct {
    std::string line;
    std::string want;
  } cases[] = {
      {"1.0", "1"},
      {"-0.0", "-0"},
      {"1E2", "100"},
      {"-12.50e-3", "-0.0125"},
      {"0.000001", "0.000001"},
      {"0.0000001", "1e-7"},
      {"1e20", "100000000000000000000"},
      {"1e21", "1e+21"},
      {"12345678901234567890", "12345678901234567000"},
      {"123456789012345678901234", "1.2345678901234569e+23"},
      {"9007199254740993", "9007199254740992"},
      {"3.14159265358979323846", "3.141592653589793"},
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"0", "0"},
      {"-0", "-0"},
      {"0e99999", "0"},
      {"-0.0e-5", "-0"},
      {"-7", "-7"},
      {"0.1", "0.1"},
      {"1.5e-10", "1.5e-10"},
      {"-2.5E+300", "-2.5e+300"},
      {"9.999999e-7", "9.999999e-7"},
      {"0.00001234", "0.00001234"},
      {"999999999999999999999", "1e+21"},
      {"123.456", "123.456"},
      {"1e2000000000000000000000", "NOT JSON"},
      {"1e-2000000000000000000000", "0"},
      {"0." + std::string(2000, '0') + "1e2000", "0.1"},
      // The ends of the double range, and ties to even.
      {"5e-324", "5e-324"},
      {"-4.9406564584124654e-324", "-5e-324"},
      {"2.4703282292062328e-324", "5e-324"},
      {"2.4703282292062327e-324", "0"},
      {"2e-324", "0"},
      {"1e-310", "1e-310"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {kHalfwayAboveMax.substr(0, 308) + "1.999999", "1.7976931348623157e+308"},
      {kHalfwayAboveMax, "NOT JSON"},
      {"-" + kHalfwayAboveMax, "NOT JSON"},
      {"9007199254740995", "9007199254740996"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    EXPECT_EQ(written(c.line), c.want);
  }
}

TEST(WriteIndentedJSONTest, StringsAreDecodedAndEscaped) {
  const struct {
    const char* line;
    const char* want;
  } cases[] = {
      {"\"<b>&amp;\"", "\"\\u003cb\\u003e\\u0026amp;\""},
      {"\"\\u00e9\\/\"", "\"\xc3\xa9/\""},
      {"\"\\u001b[31m\"", "\"\\u001b[31m\""},
      {"\"\\\"\\\\\\b\\f\\n\\r\\t\"", "\"\\\"\\\\\\b\\f\\n\\r\\t\""},
      {"\"\\u0000\\u001F\\u000b\\u007f\"", "\"\\u0000\\u001f\\u000b\x7f\""},
      {"\"\\u2028\\u2029\\u2027\"", "\"\\u2028\\u2029\xe2\x80\xa7\""},
      {"\"\xe2\x80\xa8\xe2\x80\xa9\"", "\"\\u2028\\u2029\""},
      {"\"\\u00E9\\u20ac\"", "\"\xc3\xa9\xe2\x82\xac\""},
      {"\"\x7f\xf0\x9f\x98\x80\"", "\"\x7f\xf0\x9f\x98\x80\""},
      // Surrogates: a pair is one character, anything else U+FFFD.
      {"\"\\ud800\\u0041\"",
       "\"\xef\xbf\xbd"
       "A\""},
      {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},
      {"\"\\uD83D\\uDE00\"", "\"\xf0\x9f\x98\x80\""},
      {"\"\\ude00\\ud83d\"", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\"\\ud800\\ud800\\udc00\"", "\"\xef\xbf\xbd\xf0\x90\x80\x80\""},
      {"\"\\ud800\\n\"", "\"\xef\xbf\xbd\\n\""},
      {"\"\\ud800x\"", "\"\xef\xbf\xbdx\""},
      // Each byte that starts no well-formed sequence is one U+FFFD.
      {"\"\xff\"", "\"\xef\xbf\xbd\""},
      {"\"a\x80z\"", "\"a\xef\xbf\xbdz\""},
      {"\"\xe2\x82\"", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\"\xc0\xaf\"", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\"\xed\xa0\x80\"", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"\"\xf5\x80\x80\x80\"",
       "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""},
      {"{\"\xfe\":\"<\"}", "{\n  \"\xef\xbf\xbd\": \"\\u003c\"\n}"},
      // Long runs take the word-at-a-time path.
      {"\"abcdefghijklmnopqrstuvwxyz<0123456789abcdef\\n0123456789\"",
       "\"abcdefghijklmnopqrstuvwxyz\\u003c0123456789abcdef\\n0123456789\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(written(c.line), c.want);
  }
}

// Keys and strings with each byte that the reader's byte classes or the
// writer stop at, alone or beside others, at every place of a 64-byte block
// and across blocks, and strings of random pieces; under every
// implementation, against the model.
TEST(WriteIndentedJSONTest, StopsAtEveryEscapedByteWherever) {
  const std::vector<std::string> stops = {
      "<",
      ">",
      "&",
      "\\\"",
      "\\\\",
      "\\n",
      "\\u001f",
      "\x7f",
      "\xe2\x80\xa8",  // U+2028, written escaped
      "\xe2\x82\xac",  // U+20AC: lead byte E2, written as it is
      "\xc3\xa9",
      "\xff"};
  std::vector<std::string> lines;
  for (size_t before = 0; before <= 70; ++before) {
    for (const size_t after : {0, 1, 15, 16, 17, 33, 63, 64}) {
      for (const std::string& stop : stops) {
        const std::string text = "\"" + std::string(before, 'a') + stop +
                                 std::string(after, 'b') + "\"";
        lines.push_back("{" + text + ":" + text + "}");
      }
    }
  }
  std::mt19937 rng(2028);
  std::vector<std::string> pieces = stops;
  pieces.insert(pieces.end(), {"a", "0123456789abcdef", " ", "{}"});
  for (int round = 0; round < 2000; ++round) {
    std::string line = "[\"";
    for (unsigned i = 0, n = rng() % 20; i < n; ++i) {
      line += pieces[rng() % pieces.size()];
    }
    lines.push_back(line + "\"]");
  }
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    const std::optional<model::Tree> tree = model::read(line);
    ASSERT_TRUE(tree.has_value());
    const std::string want = model::write(*tree);
    forEachImplementation([&](Implementation impl) {
      SCOPED_TRACE(implementationName(impl));
      EXPECT_EQ(written(line), want);
    });
    ASSERT_FALSE(HasFailure());
  }
}

// The reader finds where a run of digits ends eight bytes at a time, by a
// test whose carries and borrows spoil the bytes after the first that is no
// digit: runs of 1 to 25 digits at each place of the eight, in the integer,
// the fraction and the exponent, followed by every byte value, the line's
// end included. Each line is read and written as the model does, or refused
// where it refuses.
TEST(ParseJSONValueTest, DigitRunsEndAtEveryByteAndPlace) {
  for (size_t place = 0; place < 8; ++place) {
    for (size_t count = 1; count <= 25; ++count) {
      const std::string digits =
          std::string("1234567890123456789012345").substr(0, count);
      for (int b = 0; b < 256; ++b) {
        const std::string after(1, static_cast<char>(b));
        const std::string pad(place, ' ');
        for (const std::string& line :
             {"[" + pad + digits + after + "]", pad + "-" + digits + after,
              "[" + pad + "0." + digits + after + "]",
              "[" + pad + "1e" + digits.substr(0, 3) + after + "]",
              pad + digits}) {
          SCOPED_TRACE(line);
          const std::optional<model::Tree> want = model::read(line);
          ASSERT_EQ(written(line), want ? model::write(*want) : "NOT JSON");
        }
      }
    }
  }
}

TEST(ParseJSONValueTest, TreeHoldsDecodedValues) {
  const std::optional<JSONValue> tree = parseJSONValue(
      "{\"s\":\"\\u00e9\\/\",\"n\":-1e-400,\"a\":[true],"
      "\"s\":\"x\",\"z\":null}");
  ASSERT_TRUE(tree.has_value());
  const JSONValue::Node& root = tree->root();
  ASSERT_EQ(root.kind, JSONValue::Kind::kObject);
  EXPECT_EQ(root.items.size, 4u);
  const JSONValue::Node* a = tree->firstChild(root);
  EXPECT_EQ(tree->key(*a), "a");
  EXPECT_EQ(tree->firstChild(*a)->kind, JSONValue::Kind::kTrue);
  const JSONValue::Node* n = tree->nextSibling(*a);
  EXPECT_EQ(tree->key(*n), "n");
  EXPECT_EQ(tree->number(*n), 0.0);
  EXPECT_TRUE(std::signbit(tree->number(*n)));
  const JSONValue::Node* s = tree->nextSibling(*n);
  EXPECT_EQ(tree->string(*s), "x");
  const JSONValue::Node* z = tree->nextSibling(*s);
  EXPECT_EQ(z->kind, JSONValue::Kind::kNull);
  EXPECT_EQ(tree->nextSibling(*z), nullptr);

  const std::optional<JSONValue> text = parseJSONValue("\"\\u00e9\\/\"");
  EXPECT_EQ(text->string(text->root()), "\xc3\xa9/");
}

// The \u escape of `codePoint` with upper- or lower-case hex digits.
std::string unicodeEscape(unsigned codePoint, bool upper) {
  char text[8];
  std::snprintf(text, sizeof text, upper ? "\\u%04X" : "\\u%04x", codePoint);
  return text;
}

// JSONValue::string decodes the text that the tree keeps in its written
// form; it must give what the model decodes from the line, for every
// escape, every hex digit in every place, surrogates, and what the writer
// escapes that the line did not.
TEST(ParseJSONValueTest, StringsDecodeAsTheModelReadsThem) {
  std::vector<std::string> pieces = {
      "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t",
      // Surrogates: pairs, and halves without their partner.
      "\\ud83d\\ude00", "\\uD800\\uDC00", "\\udbff\\udfff", "\\ud800",
      "\\udc00", "\\ude00\\ud83d", "\\ud800\\u0041", "\\ud800\\n",
      // Raw text that the writer escapes, and raw UTF-8, bad bytes among it.
      "<", ">", "&", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xa7", "\xc3\xa9",
      "\xf0\x9f\x98\x80", "\xff", "\xe2\x82", "a", " ", "0"};
  // Every character below U+0080, and each hex digit value in each place.
  for (unsigned c = 0; c < 0x80; ++c) {
    pieces.push_back(unicodeEscape(c, /*upper=*/false));
    pieces.push_back(unicodeEscape(c, /*upper=*/true));
  }
  for (unsigned digit = 0; digit < 16; ++digit) {
    for (unsigned place = 0; place < 4; ++place) {
      pieces.push_back(unicodeEscape(digit << (4 * place), /*upper=*/false));
      pieces.push_back(unicodeEscape(digit << (4 * place), /*upper=*/true));
    }
  }
  std::vector<std::string> strings(pieces.begin(), pieces.end());
  std::mt19937 rng(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    for (size_t n = rng() % 12; n > 0; --n) {
      text += pieces[rng() % pieces.size()];
    }
    strings.push_back(text);
  }
  for (const std::string& text : strings) {
    // The string alone, and as a member's value after other text.
    for (const std::string& line :
         {"\"" + text + "\"",
          "{\"<k>\":\"\\u0001x\",\"z\":\"" + text + "\"}"}) {
      SCOPED_TRACE(line);
      const std::optional<model::Tree> want = model::read(line);
      const std::optional<JSONValue> tree = parseJSONValue(line);
      ASSERT_TRUE(want.has_value());
      ASSERT_TRUE(tree.has_value());
      const JSONValue::Node* node = &tree->root();
      if (node->kind == JSONValue::Kind::kObject) {
        node = tree->nextSibling(*tree->firstChild(*node));
      }
      EXPECT_EQ(tree->string(*node), want->back().text);
    }
  }
}

std::string nested(size_t depth, std::string_view open,
                   std::string_view close) {
  std::string line;
  for (size_t i = 0; i < depth; ++i) {
    line.append(open);
  }
  for (size_t i = 0; i < depth; ++i) {
    line.append(close);
  }
  return line;
}

TEST(ParseJSONValueTest, NestsUpToTheLimit) {
  EXPECT_TRUE(parseJSONValue(nested(kMaxJSONDepth, "[", "]")));
  EXPECT_FALSE(parseJSONValue(nested(kMaxJSONDepth + 1, "[", "]")));
  // The innermost {} is the 10,000th level, then the 10,001st.
  EXPECT_TRUE(parseJSONValue(nested(kMaxJSONDepth - 1, "{\"a\":", "}")
                                 .insert(5 * (kMaxJSONDepth - 1), "{}")));
  EXPECT_FALSE(parseJSONValue(
      nested(kMaxJSONDepth, "{\"a\":", "}").insert(5 * kMaxJSONDepth, "{}")));
}

// Reads and writes 10,000 levels on a thread with a small stack, so neither
// step may use stack space that grows with the depth.
void* readAndWriteDeep(void* result) {
  const std::string line = nested(kMaxJSONDepth, "[", "]");
  JSONWorkspace workspace;
  JSONValue tree;
  std::string text;
  if (parseJSONValue(line, tree, workspace)) {
    size_t size = 0;
    std::string head;
    std::string tail;
    writeIndentedJSON(
        tree,
        [&](std::string_view piece, bool last) {
          if (head.empty()) {
            head = piece.substr(0, 8);
          }
          size += piece.size();
          tail.append(piece);
          tail.erase(0, tail.size() > 8 ? tail.size() - 8 : 0);
          if (last) {
            text = head + "|" + std::to_string(size) + "|" + tail;
          }
        },
        workspace);
  }
  *static_cast<std::string*>(result) = text;
  return nullptr;
}

TEST(WriteIndentedJSONTest, DeepNestingOnASmallStack) {
  // 64 KiB, or the least a thread may have where that is more (128 KiB on
  // arm64). PTHREAD_STACK_MIN is a call to sysconf in glibc 2.34 and later.
  const size_t stackSize = std::max<size_t>(64 << 10, PTHREAD_STACK_MIN);
  // Still too small for one call per level: the least a call takes is a
  // return address and a saved frame pointer.
  ASSERT_LT(stackSize, kMaxJSONDepth * 2 * sizeof(void*));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stackSize), 0);
  std::string result;
  pthread_t thread;
  ASSERT_EQ(pthread_create(&thread, &attr, readAndWriteDeep, &result), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
  // n nested empty arrays take 2n² bytes.
  EXPECT_EQ(result, "[\n  [\n  |200000000| ]\n  ]\n]");
}

// Lines whose texts are written longer than they are read, as long as the
// line scanner lets them be: the reader keeps those texts after its copy of
// the line, in room it makes for each of the line's bytes.
TEST(ParseJSONValueTest, TextsWrittenLongerThanTheLineAreKept) {
  const std::string lines[] = {
      "\"" + std::string(65000, '<') + "\"",
      "[" + repeated("\"<\",", 16000) + "\"\\u2028\"]",
      "\"" + repeated("\xe2\x80\xa8", 21000) + "\"",
      "{\"" + std::string(65000, '\xff') + "\":0}",
      "{" + repeated("\"\\n\":1,", 9000) + "\"\\ud800\":1}",
      "[" + repeated("1e20,", 13000) + "5e-324]",
      "[" + repeated("\"\xff\",", 16000) + "0.0000001000]",
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line.substr(0, 20));
    const std::optional<model::Tree> want = model::read(line);
    const std::optional<JSONValue> tree = parseJSONValue(line);
    ASSERT_TRUE(want.has_value());
    ASSERT_TRUE(tree.has_value());
    EXPECT_TRUE(writeIndentedJSON(*tree) == model::write(*want));
  }
}

// Strings and keys of plain characters stay where they are in the copy of
// the line, whatever the length of their characters; the others are written
// after it.
TEST(ParseJSONValueTest, PlainTextsStayInTheCopyOfTheLine) {
  const struct {
    std::string text;
    bool stringInPlace;
    bool keyInPlace;
  } cases[] = {
      {"plain ascii", true, true},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xe2\x82\xac \xf0\x9f\x98\x80",
       true, true},
      {"a\xe2\x80\xa8"
       "b",
       false, true},  // U+2028, which the writer escapes
      {"a<b&c", false, true},
      {"a\\nb", false, false},
      {"a\xff"
       "b",
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string line = "{\"" + c.text + "\":\"" + c.text + "\"}";
    const std::optional<JSONValue> tree = parseJSONValue(line);
    ASSERT_TRUE(tree.has_value());
    const JSONValue::Node& member = *tree->firstChild(tree->root());
    auto inCopy = [&](std::string_view text) {
      return static_cast<size_t>(text.data() - tree->storage().data()) <
             line.size();
    };
    EXPECT_EQ(inCopy(tree->written(member)), c.stringInPlace);
    EXPECT_EQ(inCopy(tree->key(member)), c.keyInPlace);
  }
}

// A line of `count` records that hold what the writer makes the most room
// for: keys and strings dense with level words, keys that the writer
// escapes and walks for quotes, strings whose \" quotes make key-pattern
// matches, escapes of every kind, and nesting deeper than the writer's
// table of indentation.
std::string recordsLine(int count) {
  std::string line = "[";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    line += i == 0 ? "{" : ",{";
    line +=
        "\"INFO\":0,\"INFO INFO INFO\":\"error warn info debug trace fatal "
        "critical warning " +
        n + "\",";
    line += "\"key " + n + "\":[1.5e3,-0,true,null,false,\"\",{},[]],";
    line += "\"<warn>\\n\\\"x\\\": " + n +
            "\":\"\\\"a\\\": warn\\tERROR \\u0001<b>&\\u2028\\\"INFO\\\":\",";
    line += "\"\\u00e9 Debug\":{\"\":\"trace\",\"\\\"\":\"x\"}";
    if (i % 50 == 0) {
      line += ",\"deep\":" + std::string(45, '[') + "\"INFO INFO\"" +
              std::string(45, ']');
    }
    line += "}";
  }
  return line + "]";
}

// The writer puts out what the model writes, with each kind of colour,
// whether the output fits the one piece it writes into room made once or
// goes out in pieces of 64 KiB or more that end at indentation; and with
// no sink, the text of one piece. The small lines come close to the bound
// of that room: no escaped key or duplicate loosens it, so a bound too
// small by a byte a token shows.
TEST(WriteIndentedJSONTest, WritesAsTheModelInOnePieceOrMany) {
  std::string flat = "{\"a\":\"\"";
  std::string levels = "{\"a\":\"\"";
  std::string numbers = "[0";
  for (int i = 0; i < 40; ++i) {
    flat += ",\"k" + std::to_string(i) + "\":\"\"";
    levels += ",\"INFO " + std::to_string(i) + "\":\"INFO INFO\"";
    numbers += ",1";
  }
  const struct {
    std::string line;
    bool pieces;
  } cases[] = {
      {recordsLine(1), false},
      {recordsLine(40), false},
      {flat + "}", false},
      {levels + "}", false},
      {numbers + "]", false},
      {std::string(60, '[') + "1" + std::string(60, ']'), false},
      {recordsLine(2000), true},
  };
  // One workspace for every write: what one leaves behind must not show.
  JSONWorkspace workspace;
  for (const auto& c : cases) {
    const std::string& line = c.line;
    const std::optional<model::Tree> modelTree = model::read(line);
    const std::optional<JSONValue> tree = parseJSONValue(line);
    ASSERT_TRUE(modelTree.has_value());
    ASSERT_TRUE(tree.has_value());
    const std::string plain = model::write(*modelTree);
    for (const bool colorKeys : {false, true}) {
      for (const bool colorLevels : {false, true}) {
        SCOPED_TRACE(line.substr(0, 40) + ", keys " +
                     std::to_string(colorKeys) + ", levels " +
                     std::to_string(colorLevels));
        std::string want = colorKeys ? model::keys(plain) : plain;
        if (colorLevels) {
          want = model::levels(want);
        }
        std::string out;
        size_t pieces = 0;
        bool last = false;
        writeIndentedJSON(
            *tree,
            [&](std::string_view piece, bool isLast) {
              ++pieces;
              EXPECT_FALSE(last);
              last = isLast;
              if (!isLast) {
                EXPECT_GE(piece.size(), size_t{64} << 10);
                EXPECT_TRUE(piece.back() == ' ' || piece.back() == '\n');
              }
              out.append(piece);
            },
            workspace, colorKeys, colorLevels);
        EXPECT_TRUE(last);
        EXPECT_EQ(pieces > 1, c.pieces);
        EXPECT_TRUE(out == want);
        // With no sink: the text of one piece, at the start of the writer's
        // storage with room after it, or nothing for one of many.
        const std::string_view whole =
            writeWholeIndentedJSON(*tree, workspace, colorKeys, colorLevels);
        if (c.pieces) {
          EXPECT_TRUE(whole.empty());
        } else {
          EXPECT_TRUE(whole == want);
          EXPECT_EQ(whole.data(), workspace.writer.text.data.get());
          EXPECT_LT(whole.size(), workspace.writer.text.capacity);
        }
      }
    }
  }
}

// Two workspaces share nothing: a sink may read and write another line with
// a second workspace while the writer writes in pieces with the first.
TEST(WriteIndentedJSONTest, TwoWorkspacesAtOnce) {
  const std::string outerLine = recordsLine(2000);
  const std::string innerLine = "{\"warn\":\"x\\\":y\",\"<k>\":[1,\"ERROR\"]}";
  JSONWorkspace outer;
  JSONWorkspace inner;
  JSONValue outerTree;
  ASSERT_TRUE(parseJSONValue(outerLine, outerTree, outer));
  const std::string outerWant = writeIndentedJSON(outerTree);
  const std::string innerWant =
      model::levels(model::keys(writeIndentedJSON(*parseJSONValue(innerLine))));
  std::string outerText;
  int pieces = 0;
  writeIndentedJSON(
      outerTree,
      [&](std::string_view piece, bool) {
        const std::string copy(piece);
        ++pieces;
        JSONValue innerTree;
        ASSERT_TRUE(parseJSONValue(innerLine, innerTree, inner));
        std::string innerText;
        writeIndentedJSON(
            innerTree,
            [&](std::string_view text, bool) { innerText.append(text); }, inner,
            /*colorKeys=*/true, /*colorLevels=*/true);
        EXPECT_EQ(innerText, innerWant);
        // The piece is untouched by the inner write.
        EXPECT_EQ(piece, copy);
        outerText.append(piece);
      },
      outer);
  EXPECT_GT(pieces, 1);
  EXPECT_TRUE(outerText == outerWant);
}

#if MIRELIGHT_CHECKED
// A sink that uses the workspace the writer writes with would move or
// overwrite what the writer holds; the checked build ends the process.
TEST(WriteIndentedJSONDeathTest, SinkThatUsesTheWritersWorkspaceEnds) {
  JSONWorkspace workspace;
  const std::optional<JSONValue> tree = parseJSONValue("{\"a\":[1,2]}");
  ASSERT_TRUE(tree.has_value());
  auto writeAgain = [&](std::string_view, bool) {
    writeIndentedJSON(
        *tree, [](std::string_view, bool) {}, workspace);
  };
  EXPECT_DEATH(writeIndentedJSON(*tree, writeAgain, workspace),
               "check failed: !workspace.writing");
  auto readAgain = [&](std::string_view, bool) {
    JSONValue other;
    parseJSONValue("[3]", other, workspace);
  };
  EXPECT_DEATH(writeIndentedJSON(*tree, readAgain, workspace),
               "check failed: !workspace.writing");
  // After a write that ends, the workspace serves the next call.
  std::string text;
  writeIndentedJSON(
      *tree, [&](std::string_view piece, bool) { text.append(piece); },
      workspace);
  EXPECT_EQ(text, writeIndentedJSON(*tree));
}
#endif

// Random decimal texts read as std::from_chars reads them, and random
// doubles written so that they read back the same.
TEST(ParseJSONValueTest, NumbersAreNearestDoubles) {
  std::mt19937_64 rng(5);
  for (int round = 0; round < 20000; ++round) {
    std::string text = rng() % 2 ? "-" : "";
    text += std::to_string(rng() % 10 == 0 ? 0 : rng() >> (rng() % 64));
    if (rng() % 2) {
      text += "." + std::to_string(rng() >> (rng() % 64));
    }
    if (rng() % 2) {
      text += "e" + std::to_string(static_cast<int>(rng() % 80) - 40);
    }
    SCOPED_TRACE(text);
    double want;
    std::from_chars(text.data(), text.data() + text.size(), want);
    const std::optional<JSONValue> tree = parseJSONValue(text);
    ASSERT_TRUE(tree.has_value());
    ASSERT_EQ(std::bit_cast<uint64_t>(tree->number(tree->root())),
              std::bit_cast<uint64_t>(want));

    const double value = std::bit_cast<double>(rng());
    if (std::isfinite(value)) {
      std::string out;
      appendJSONNumber(value, out);
      const std::optional<JSONValue> back = parseJSONValue(out);
      ASSERT_TRUE(back.has_value()) << out;
      ASSERT_EQ(std::bit_cast<uint64_t>(back->number(back->root())),
                std::bit_cast<uint64_t>(value))
          << out;
    }
  }
}

// Numbers on both sides of each bound of the rule that keeps a number's
// text and of the 15-digit path that writes it without a double: 13 to 21
// significant digits, integers around 2^53 and up to 10^21, trailing zeros
// after the point, leading zeros of a fraction around 1e-6, exponents that
// move the point anywhere, negative zero, the subnormal range and the ends
// of the double range. Each is written as the nearest double's shortest
// text.
TEST(WriteIndentedJSONTest, NumbersAroundTheCopyRuleAreTheNearestDoubles) {
  std::mt19937_64 rng(2027);
  const auto digits = [&](size_t n, bool leadingNonzero) {
    std::string d;
    for (size_t i = 0; i < n; ++i) {
      d += static_cast<char>(
          '0' + (i == 0 && leadingNonzero ? 1 + rng() % 9 : rng() % 10));
    }
    return d;
  };
  for (int round = 0; round < 60000; ++round) {
    std::string text = rng() % 3 == 0 ? "-" : "";
    const size_t significant = 13 + rng() % 9;
    switch (rng() % 4) {
      case 0: {  // an integer part, maybe a fraction
        const size_t whole = 1 + rng() % significant;
        text += digits(whole, true);
        if (whole < significant) {
          text += "." + digits(significant - whole, false);
        }
        break;
      }
      case 1:  // a fraction after zeros
        text += "0." + std::string(rng() % 9, '0') + digits(significant, true);
        break;
      case 2: {  // around 2^53
        const uint64_t near = (uint64_t{1} << 53) - 8 + rng() % 16;
        text += std::to_string(near);
        break;
      }
      default:  // "0" or "0.000…"
        text += rng() % 2 ? "0" : "0." + std::string(1 + rng() % 8, '0');
        break;
    }
    if (text.find('.') != std::string::npos && rng() % 3 == 0) {
      text += std::string(1 + rng() % 3, '0');
    }
    if (rng() % 4 == 0) {
      const int exponents[] = {-330, -324, -310, -307, -300, -22, -7,  -6, -1,
                               0,    1,    5,    15,   21,   22,  300, 308};
      text += (rng() % 2 ? "e" : "E") +
              std::to_string(exponents[rng() % std::size(exponents)]);
    }
    SCOPED_TRACE(text);
    const double nearest = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(written(text),
              std::isinf(nearest) ? "NOT JSON" : model::numberText(nearest));
  }
}

// Texts of 15 to 20 significant digits near random doubles of every size:
// the digits of the double itself, its neighbours' and the midpoints
// between them, so that each reading rounds either way and ties to even;
// short decimals among them, whose long texts read back as a double of a
// short one, and powers of two. They take the exact integer path where it
// applies (and the subnormal and integer ranges, and powers of two, where
// it does not). Each is written as the nearest double's shortest text.
TEST(WriteIndentedJSONTest, LongNumbersAreTheNearestDoublesShortestText) {
  std::mt19937_64 rng(1616);
  char text[64];
  for (int round = 0; round < 200000; ++round) {
    double value = std::bit_cast<double>(rng() >> 1);
    if (!std::isfinite(value)) {
      continue;
    }
    if (round % 2 == 0) {
      // Mostly where the logs' numbers lie.
      value =
          std::ldexp(1.0 + std::ldexp(static_cast<double>(rng() >> 12), -52),
                     static_cast<int>(rng() % 120) - 70);
    }
    if (round % 8 == 1) {
      // A power of two, whose neighbour below is nearer than the one above.
      value = std::ldexp(1.0, static_cast<int>(rng() % 130) - 75);
    }
    if (round % 8 == 3) {
      // A short decimal, whose texts of 15 to 20 digits ("%.17g" gives
      // 0.10000000000000001 for 0.1) read back as a double of a shorter
      // text.
      value = static_cast<double>(rng() % 10'000'000) /
              std::pow(10.0, static_cast<int>(rng() % 12));
    }
    const double neighbour = std::nextafter(value, rng() % 2 ? 0.0 : HUGE_VAL);
    const double pick[] = {value, neighbour, value + (neighbour - value) / 2};
    const int digits = 15 + static_cast<int>(rng() % 6);
    std::snprintf(text, sizeof text, "%s%.*e", rng() % 4 == 0 ? "-" : "",
                  digits - 1, pick[rng() % 3]);
    SCOPED_TRACE(text);
    const double nearest = std::strtod(text, nullptr);
    if (std::isinf(nearest)) {
      continue;
    }
    ASSERT_EQ(written(text), model::numberText(nearest));
  }
}

// Numbers of 16 to 41 significant digits, around each bound of the exact
// paths for long numbers (a reading of up to 38 digits as one 128-bit
// integer, times a power of ten below 10^39 or divided by one up to 10^22;
// the shortest text of a double from 2^53 to 2^128): the whole digits of
// doubles from 2^52 to 2^130, their neighbours and the midpoints between,
// some cut to fewer digits and zeros, and powers of two; integers with zeros
// after them to 40 digits; fractions whose last digit stands for 10^-15 to
// 10^-26; and
// numbers just off a round one, whose shortest text is much shorter. Each
// is written as the nearest double's shortest text.
TEST(WriteIndentedJSONTest, WideNumbersAreTheNearestDoublesShortestText) {
  std::mt19937_64 rng(3838);
  char text[96];
  auto randomDigits = [&](size_t count) {
    std::string digits(1, static_cast<char>('1' + rng() % 9));
    while (digits.size() < count) {
      digits.push_back(static_cast<char>('0' + rng() % 10));
    }
    return digits;
  };
  for (int round = 0; round < 200000; ++round) {
    std::string number;
    switch (round % 4) {
      case 0: {
        // One in eight a power of two, whose neighbour below is nearer.
        const double value = std::ldexp(
            rng() % 8 == 0
                ? 1.0
                : 1.0 + std::ldexp(static_cast<double>(rng() >> 12), -52),
            52 + static_cast<int>(rng() % 78));
        const double neighbour = std::nextafter(value, HUGE_VAL);
        const double pick[] = {value, neighbour,
                               value + (neighbour - value) / 2};
        std::snprintf(text, sizeof text, "%.0f", pick[rng() % 3]);
        number = text;
        if (rng() % 2 == 0) {
          const size_t cut = 16 + rng() % 8;
          for (size_t i = cut; i < number.size(); ++i) {
            number[i] = '0';
          }
        }
        break;
      }
      case 1:
        number = randomDigits(16 + rng() % 23) +
                 std::string(rng() % 4 == 0 ? 0 : rng() % 24, '0');
        number.resize(std::min<size_t>(number.size(), 40), '0');
        break;
      case 2: {
        const std::string digits = randomDigits(16 + rng() % 26);
        const size_t last = 15 + rng() % 12;  // the last digit's 10^-last
        if (last >= digits.size()) {
          number = "0." + std::string(last - digits.size(), '0') + digits;
        } else {
          number = digits.substr(0, digits.size() - last) + "." +
                   digits.substr(digits.size() - last);
        }
        break;
      }
      default: {
        // A round number, or one of nines, and a last digit or two.
        const size_t count = 16 + rng() % 24;
        number = std::string(1, "19"[rng() % 2]) +
                 std::string(count - 3, rng() % 2 ? '0' : '9') +
                 std::to_string(10 + rng() % 90);
        break;
      }
    }
    if (rng() % 4 == 0) {
      number.insert(0, "-");
    }
    SCOPED_TRACE(number);
    ASSERT_EQ(written(number),
              model::numberText(std::strtod(number.c_str(), nullptr)));
  }
}

// Random doubles of every size, and many with a fraction between 1e-6 and
// 2^53, written as the plain model of the number rules writes them.
TEST(AppendJSONNumberTest, SameAsTheModelOnRandomDoubles) {
  std::mt19937_64 rng(9);
  for (int round = 0; round < 300000; ++round) {
    double value;
    switch (round % 3) {
      case 0:
        value = std::bit_cast<double>(rng());
        break;
      case 1:
        value = std::ldexp(static_cast<double>(rng() >> 11),
                           static_cast<int>(rng() % 150) - 120);
        break;
      default:
        value = static_cast<double>(rng() >> (rng() % 64)) /
                std::pow(10.0, static_cast<int>(rng() % 25));
    }
    if (!std::isfinite(value)) {
      continue;
    }
    if (rng() % 2) {
      value = -value;
    }
    std::string out;
    appendJSONNumber(value, out);
    ASSERT_EQ(out, model::numberText(value)) << std::hexfloat << value;
  }
}

TEST(AppendJSONNumberTest, ShortestRoundTrip) {
  const struct {
    double value;
    const char* want;
  } cases[] = {
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-6, "0.000001"},
      {-1e21, "-1e+21"},
      {std::nextafter(1e21, 0), "999999999999999900000"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {123456789.125, "123456789.125"},
      {-0.0, "-0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    std::string out;
    appendJSONNumber(c.value, out);
    EXPECT_EQ(out, c.want);
  }
}

}  // namespace
}  // namespace mirelight
