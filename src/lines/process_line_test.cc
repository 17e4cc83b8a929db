#include "lines/process_line.h"

#include <gtest/gtest.h>

namespace mirelight {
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
    std::string out = "kept:";
    const bool isShown = processLine(c.line, c.filter, false, counters, out);
    EXPECT_EQ(out, std::string("kept:") + c.want);
    EXPECT_EQ(isShown, *c.want != '\0');
    shown += isShown;
  }
  EXPECT_EQ(counters.processedCount, 5);
  EXPECT_EQ(counters.matchedCount, shown);
  EXPECT_EQ(counters.filteredCount, 5 - shown);
}

}  // namespace
}  // namespace mirelight
