#include "lines/process_line.h"

#include <gtest/gtest.h>
#include <malloc.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/colors.h"
#include "support/implementations.h"
#include "support/line_search.h"
#include "support/pattern_samples.h"
#include "text/levels.h"

namespace mirelight {

// Found by argument-dependent lookup, so beside ShownLine.
void PrintTo(const ShownLine& s, std::ostream* os) {
  *os << ::testing::PrintToString(s.output) << " " << s.processed << "/"
      << s.matched << "/" << s.filtered;
}

namespace {

TEST(ProcessLineTest, CountsEveryLineOnceAndAppendsOneLineFeed) {
  const CompiledFilter a = compileFilter("a", /*ignoreCase=*/false);
  const CompiledFilter empty = compileFilter("x*", /*ignoreCase=*/false);
  ASSERT_TRUE(a.pattern && empty.pattern);
  const struct {
    const char* line;
    const Pattern* filter;
    const char* want;
  } cases[] = {
      {"", nullptr, "\n"},         {"", &*a.pattern, ""},
      {"", &*empty.pattern, "\n"}, {"cab", &*a.pattern, "cab\n"},
      {"xyz", &*a.pattern, ""},
  };
  LineCounters counters;
  int shown = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    LineWorkspace workspace;
    workspace.output = "kept:";
    const bool isShown =
        processLine(c.line, c.filter, false, counters, workspace);
    EXPECT_EQ(workspace.output, std::string("kept:") + c.want);
    EXPECT_EQ(isShown, *c.want != '\0');
    shown += isShown;
  }
  EXPECT_EQ(counters.processedCount, 5);
  EXPECT_EQ(counters.matchedCount, shown);
  EXPECT_EQ(counters.filteredCount, 5 - shown);
}

TEST(ProcessLineTest, JSONStepSeesFilteredRawLineAndPrecedesLevels) {
  const CompiledFilter newline = compileFilter("\n", false);
  const CompiledFilter raw = compileFilter("^\\{\"k\":", false);
  LineCounters counters;
  const std::string line = "{\"k\":\"x\",\"a\":1}";
  const std::string shown =
      highlightLevels("{\n  " CYAN "\"a\"" RESET ": 1,\n  " CYAN "\"k\"" RESET
                      ": \"x\"\n}") +
      "\n";
  EXPECT_EQ(processLine(line, &*newline.pattern, true, counters), "");
  EXPECT_EQ(processLine(line, &*raw.pattern, true, counters), shown);
  EXPECT_EQ(processLine(line, nullptr, false, counters), line + "\n");
  EXPECT_EQ(processLine("ERROR x", nullptr, true, counters),
            highlightLevels("ERROR x") + "\n");
}

// Lines of every path through one workspace, finished after each as the
// reader task does, give what a fresh workspace gives each: nothing a line
// leaves behind shows in a later one, across a huge line too. After a huge
// line every buffer is back within the kept size; after the others the
// buffers keep their room.
// A line's output goes after what the output text already holds, and
// terminal safety looks at that line's output alone: here every line's
// output is shorter than what came before it.
TEST(ProcessLineTest, AppendsAfterWhatTheOutputHolds) {
  const std::string before(300, 'p');
  const char* const lines[] = {
      "{\"m\":\"a\\u009bb\"}",       // a C1 control that the writer writes raw
      "{\"\xc2\x9d\":1}",            // and in a key
      "\x1b]0;t\x07 WARN \xc2\x9b",  // an escape and a C1 control in text
  };
  for (const bool json : {true, false}) {
    for (const char* line : lines) {
      SCOPED_TRACE(line);
      LineCounters counters;
      const std::string alone = processLine(line, nullptr, json, counters);
      ASSERT_EQ(alone.find("\xc2\x9b"), std::string::npos);
      ASSERT_EQ(alone.find("\xc2\x9d"), std::string::npos);
      LineWorkspace workspace;
      workspace.output = before;
      processLine(line, nullptr, json, counters, workspace);
      EXPECT_EQ(workspace.output, before + alone);
    }
  }
}

TEST(ProcessLineTest, KeptWorkspaceGivesWhatAFreshOneGives) {
  // 1200 levels write about 2.9 MB, beyond what is kept.
  const std::string deep = "{\"k\":" + std::string(1200, '[') + "\"x\"" +
                           std::string(1200, ']') + "}";
  const std::string longKeys = [] {
    std::string line = "{";
    for (int i = 0; i < 3000; ++i) {
      line += "\"warn <" + std::to_string(i) + ">\":\"a\\\":b\",";
    }
    return line + "\"z\":0}";
  }();
  const std::string lines[] = {
      "{\"level\":\"ERROR\",\"msg\":\"disk <full>\",\"n\":[1,2.50,1e21]}",
      "plain INFO line",
      "{\"a\\u2028b\":\"\\u001b]0;title\\u0007\",\"c\":\"\xc2\x9b"
      "2J\"}",
      deep,
      "{\"!\":\"y\",\":a\":1}",
      "[1,]",
      "\x1b[31mred\x1b[0m \x1b]0;t\x07 WARN \xc2\x9b",
      longKeys,
      "{\"k\":\"x\\\":y\",\"e\":{}}",
      "  [ ]  ",
      deep,
      "{\"b\":1,\"a\":2}",
  };
  LineWorkspace workspace;
  int hugeLines = 0;
  for (const bool json : {true, false}) {
    for (const std::string& line : lines) {
      SCOPED_TRACE(line.substr(0, 40));
      LineCounters counters;
      const std::string fresh = processLine(line, nullptr, json, counters);
      processLine(line, nullptr, json, counters, workspace);
      EXPECT_TRUE(workspace.shown() == fresh);
      const bool inPlace = !workspace.inPlace.empty();
      const bool huge = workspace.shown().size() > LineWorkspace::kKeptSize;
      workspace.finishLine();
      EXPECT_TRUE(workspace.shown().empty());
      if (huge) {
        ++hugeLines;
        const JSONWorkspace& kept = workspace.json;
        EXPECT_LE(workspace.output.capacity(), LineWorkspace::kKeptSize);
        EXPECT_LE(kept.writer.text.capacity, LineWorkspace::kKeptSize);
        EXPECT_LE(kept.tree.storage().size(), LineWorkspace::kKeptSize);
      } else {
        // The storage that the text was made in keeps its room.
        EXPECT_GE(inPlace ? workspace.json.writer.text.capacity
                          : workspace.output.capacity(),
                  fresh.size());
      }
    }
  }
  EXPECT_EQ(hugeLines, 2);
}

// Random filters with required literals over random lines built to hit what
// a search of many lines at once can get wrong: literals across line ends
// and holding one, CR before a line feed and elsewhere, NUL, bytes that are
// not UTF-8, letters in either case, anchors and word boundaries, empty
// lines; the output of every shown line and the counters at each, and at
// the end, in every implementation.
// The memory rule: after a huge line, finishLine() gives back what the
// line took, in every buffer (the output, the tree's nodes and text, the
// reader's masks and stacks, the writer's text), so that the workspace
// keeps at most kKeptSize in each. Measured as the bytes the allocator
// holds, before and after.
TEST(ProcessLineTest, FinishLineGivesBackWhatAHugeLineTook) {
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && \
    !defined(__SANITIZE_THREAD__)
  LineWorkspace workspace;
  LineCounters counters;
  processLine("{\"a\":[1,\"b\"]}", nullptr, /*json=*/true, counters, workspace);
  workspace.finishLine();
  // Small blocks and the large ones mapped on their own.
  auto held = [] {
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
  };
  const size_t before = held();
  // A million bytes of nested values: tens of megabytes of nodes, text,
  // masks and output.
  std::string huge = "[";
  while (huge.size() < 1000000) {
    huge += "{\"k\":[1,2.5,\"x\\n\"]},";
  }
  huge += "0]";
  processLine(huge, nullptr, /*json=*/true, counters, workspace);
  ASSERT_GT(held(), before + 8 * LineWorkspace::kKeptSize);
  workspace.finishLine();
  // Each of the few buffers may keep up to kKeptSize; none keeps more.
  EXPECT_LT(held(), before + 4 * LineWorkspace::kKeptSize);
#else
  GTEST_SKIP() << "needs glibc's mallinfo2, without a sanitizer's allocator";
#endif
}

TEST(ProcessLinesTest, SameAsProcessLineOnEveryLine) {
  std::mt19937 rng(2025);
  const std::vector<std::string_view> patternPieces = {
      "ERROR", "err",  "timeout",  "panic",     "a\\nb", "\\r", "\\x00", "ok",
      "^",     "$",    "\\b",      "\\B",       "\\A",   "\\z", "|",     "(?i)",
      "(?i:",  "(",    ")",        "[0-9]",     "+",     "*",   "?",     ".",
      "\\.",   "x{2}", "\xc3\xa9", "\\x{FFFD}", "user=", "=",   " ",
  };
  const std::vector<std::string_view> linePieces = {
      "ERROR",    "Error",
      "error",    "timeout",
      "TIMEOUT",  "panic",
      "PANIC",    "ok",
      "a",        "b",
      "\n",       "\r\n",
      "\r",       "\r\r\n",
      "\n\n",     " ",
      "=",        "user=",
      "12",       ".",
      "xx",       std::string_view("\0", 1),
      "\xff",     "\xc3\xa9",
      "\xc3",     "\xef\xbf\xbd",
      "WARN",     "_",
      "\x1b[31m",
  };
  int searched = 0, shownLines = 0;
  for (int i = 0; i < 12000; ++i) {
    const std::string source = joinRandomPieces(rng, patternPieces, 4);
    const bool ignoreCase = i % 4 == 0;
    const CompiledFilter filter = compileFilter(source, ignoreCase);
    if (!filter.pattern || !filter.pattern->hasRequiredLiterals()) {
      continue;
    }
    ++searched;
    std::string lines = joinRandomPieces(rng, linePieces, 60);
    if (lines.back() != '\n') {
      lines += '\n';
    }
    const bool json = i % 7 == 0;
    SCOPED_TRACE("filter " + source + (ignoreCase ? " -i" : "") + " on " +
                 ::testing::PrintToString(lines));
    const std::vector<ShownLine> want =
        processOneByOne(lines, *filter.pattern, json);
    shownLines += static_cast<int>(want.size()) - 1;
    forEachImplementation([&](Implementation impl) {
      SCOPED_TRACE(implementationName(impl));
      EXPECT_EQ(processWholeRead(lines, *filter.pattern, json), want);
    });
    ASSERT_FALSE(HasFailure());
  }
  EXPECT_GT(searched, 5000);
  EXPECT_GT(shownLines, 1500);
}

}  // namespace
}  // namespace mirelight
