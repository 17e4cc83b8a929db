/*
 * Checks parseCommandLine by the outcome and option values it gives for short argument lists, and
 * usageListing by its line count and opening lines.
 */
#include "main/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace mirelight {
namespace {

// Puts the program name at index 0, so the tests list just the arguments after it.
CommandLine parse(std::vector<const char*> args) {
  args.insert(args.begin(), "mirelight");
  return parseCommandLine(static_cast<int>(args.size()), args.data());
}

TEST(ParseCommandLineTest, LastOccurrenceWinsAcrossBothNames) {
  // A later spelling replaces an earlier one: `-F=x` then `--filter ""` leaves the filter empty,
  // and `-j` then `--json=f` leaves JSON off.
  const CommandLine cmd =
      parse({"-f", "a", "--file=b", "-F=x", "--filter", "", "-j", "--json=f",
             "-i=t", "--quiet", "-q=0", "-n"});
  ASSERT_EQ(cmd.outcome, CommandLine::Outcome::kRun);
  EXPECT_EQ(cmd.options.file, "b");
  EXPECT_EQ(cmd.options.filter, "");
  EXPECT_FALSE(cmd.options.json);
  EXPECT_TRUE(cmd.options.ignoreCase);
  EXPECT_FALSE(cmd.options.quiet);
  EXPECT_TRUE(cmd.options.noFollow);
  EXPECT_FALSE(cmd.options.version);
}

TEST(ParseCommandLineTest, TextValueMayLookLikeAnOption) {
  for (const char* value : {"--", "-j", "-", "a=b"}) {
    SCOPED_TRACE(value);
    // The trailing `-q` shows that a `--` taken as a value does not end the options.
    const CommandLine cmd = parse({"--filter", value, "-q"});
    ASSERT_EQ(cmd.outcome, CommandLine::Outcome::kRun);
    EXPECT_EQ(cmd.options.filter, value);
    EXPECT_TRUE(cmd.options.quiet);
    EXPECT_FALSE(cmd.options.json);
  }
}

TEST(ParseCommandLineTest, AttachedValueKeepsLaterEqualsSigns) {
  const CommandLine cmd = parse({"-F=a=b="});
  EXPECT_EQ(cmd.options.filter, "a=b=");
}

TEST(ParseCommandLineTest, NoArgumentVectorAtAll) {
  const CommandLine cmd = parseCommandLine(0, nullptr);
  EXPECT_EQ(cmd.outcome, CommandLine::Outcome::kRun);
}

TEST(UsageListingTest, TwentyFourLinesHeadedByInvocationName) {
  const std::string listing = usageListing("./bin/mirelight");
  EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 24);
  // rfind from position 0 can match at the start alone, which makes this a prefix check.
  EXPECT_EQ(listing.rfind("Usage of ./bin/mirelight:\n  -F string\n", 0), 0u);
}

}  // namespace
}  // namespace mirelight
