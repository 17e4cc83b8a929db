// End-to-end tests of the filter's search of whole reads: the bytes that
// the program shows are the same whichever way it searches, however the
// input arrives.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/end_to_end.h"

namespace mirelight::testing {
namespace {

struct Shown {
  std::string out, err;
  int status;

  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& s, std::ostream* os) {
  *os << "status " << s.status << ", stderr " << ::testing::PrintToString(s.err)
      << ", " << s.out.size()
      << " bytes out: " << ::testing::PrintToString(s.out.substr(0, 300));
}

// Runs mirelight with `args` under the search that `search` names
// (MIRELIGHT_SEARCH), handing it `input` in `pieces`: a short pause after
// each lets the reader take it, so that its reads end where the pieces do.
Shown run(const std::vector<std::string>& args, const std::string& search,
          const std::string& input, const std::vector<size_t>& pieces) {
  ChildSetup setup;
  setup.environment = {"MIRELIGHT_SEARCH=" + search};
  Child child(args, setup);
  size_t at = 0;
  for (const size_t n : pieces) {
    if (at >= input.size() ||
        !child.write(std::string_view(input).substr(at, n))) {
      break;
    }
    at = std::min(input.size(), at + n);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  child.write(std::string_view(input).substr(at));
  const Ending ending = child.finish();
  return {child.out, child.err, ending.exitStatus};
}

// Only the checked build reads MIRELIGHT_SEARCH; elsewhere both runs would
// search alike and prove nothing.
bool searchCanBeChosen() {
  ChildSetup setup;
  setup.environment = {"MIRELIGHT_SEARCH=none"};
  return runMirelight({"-q"}, "", setup).ending.exitStatus == 2;
}

// Random inputs built to hit the traps of a search over many lines (lines
// at and around the longest, a too-long line, CR LF and CR CR LF, NUL,
// bytes that are not UTF-8, literals across line ends, no final line feed)
// under filters with literals, handed over in random pieces down to one
// byte: standard output, standard error and the status byte for byte, the
// summary included.
TEST(WholeReadSearchTest, SameBytesAsPerLineSearchHoweverTheInputArrives) {
  if (!searchCanBeChosen()) {
    GTEST_SKIP() << "MIRELIGHT_SEARCH is read by the checked build only";
  }
  const std::vector<std::vector<std::string>> filters = {
      {"-F", "panic"},
      {"-F", "ERROR|timeout"},
      {"-i", "-F", "user=[0-9]+"},
      {"-F", "^2026|done$"},
      {"-F", "\\bok\\b"},
      {"-F", "a\\nb|x\\r"},
      {"-F", "x.y"},
      {"-j", "-F", "\"level\":\"error\""},
  };
  const std::vector<std::string> pieces = {
      "panic",
      "ERROR",
      "timeout",
      "user=7",
      "USER=12",
      "2026-12-15",
      "done",
      "ok",
      "book",
      "a",
      "b",
      "x",
      "y",
      "\xff",
      "\xc3",
      " ",
      "\n",
      "\r\n",
      "\r\r\n",
      "\r",
      std::string(1, '\0'),
      "{\"level\":\"error\"}",
  };
  std::mt19937 rng(1225);
  for (int round = 0; round < 40; ++round) {
    std::string input;
    const int lines = 1 + static_cast<int>(rng() % 200);
    for (int i = 0; i < lines; ++i) {
      switch (rng() % 40) {
        case 0:
          input += std::string(65535 - rng() % 3, 'z') + "panic"[rng() % 5];
          break;
        case 1:
          if (round % 5 == 0) {
            input += std::string(65536, 'q');  // too long: ends the run
          }
          break;
        default:
          for (int k = static_cast<int>(rng() % 8); k >= 0; --k) {
            input += pieces[rng() % pieces.size()];
          }
      }
      input += '\n';
    }
    if (rng() % 2 == 0) {
      input.pop_back();
    }
    std::vector<size_t> split;
    for (int k = 0; k < 6; ++k) {
      split.push_back(rng() % 3 == 0 ? 1 : rng() % 70000);
    }
    const std::vector<std::string>& args = filters[round % filters.size()];
    SCOPED_TRACE(::testing::PrintToString(args) + " round " +
                 std::to_string(round));
    const Shown perLine = run(args, "per-line", input, split);
    const Shown whole = run(args, "whole-read", input, split);
    ASSERT_EQ(whole, perLine);
    ASSERT_NE(perLine.err.find("Processed: "), std::string::npos);
  }
}

}  // namespace
}  // namespace mirelight::testing
