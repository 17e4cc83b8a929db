// Terminal safety on log lines that need it, with a title sequence and
// colour codes: the cost of the step on such a line. A line of printable
// ASCII skips it, as the level scan tells (BM_AppendHighlightedLevels*).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "each_implementation.h"
#include "text/terminal.h"
#include "varied_lines.h"

namespace mirelight {
namespace {

// Log lines of 100 to 140 bytes with no escape or C1 lead byte.
const std::vector<std::string>& cleanLines() {
  static const std::vector<std::string> lines = [] {
    BenchRandom random(18);
    return variedLogLines(
        {"GET /api/v1/orders/81723 200 12.4ms client=10.0.4.17 user=alice",
         "acquired connection id=42 wait=0.3ms active=17 idle=3 max=20",
         "charge failed: card_declined (code=51) order=81724 retry_in=30s",
         "checkpoint complete: wrote 3419 buffers (2.6%); 0 WAL file(s)"},
        4096, random);
  }();
  return lines;
}

// appendTerminalSafe on the same lines with a title sequence and a colour
// code in front: the cost of a line that needs the step.
void BM_AppendTerminalSafe(benchmark::State& state) {
  std::vector<std::string> lines;
  for (const std::string& line : cleanLines()) {
    lines.push_back("\x1b]0;title\x07\x1b[1m" + line + "\x1b[0m");
  }
  std::string out;
  size_t k = 0;
  for (auto _ : state) {
    out.clear();
    appendTerminalSafe(lines[k++ % lines.size()], out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_AppendTerminalSafe);

// The searches that decide whether a line needs the step, on lines that the
// level scan flags but that need none: a tab and a word in UTF-8 in each.
void BM_MayDriveTerminal(benchmark::State& state) {
  std::vector<std::string> lines;
  for (const std::string& line : cleanLines()) {
    lines.push_back("caf\xc3\xa9\t" + line);
  }
  size_t k = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(mayDriveTerminal(lines[k++ % lines.size()]));
  }
}
const bool kMayDriveTerminalEach =
    benchmarkEachImplementation("BM_MayDriveTerminal", BM_MayDriveTerminal);

}  // namespace
}  // namespace mirelight
