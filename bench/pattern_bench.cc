// Filter matching speed: a pattern that backtracking engines take exponential
// time on, a pattern near the size bound, and typical filters over log lines.
#include <benchmark/benchmark.h>

#include <string>

#include "lines/pattern.h"

namespace mirelight {
namespace {

std::string repeated(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    out.append(unit);
  }
  return out;
}

// A 120-byte log line.
std::string logLine(int i) {
  std::string line = "2024-06-01T12:00:00.123Z INFO  [worker-" +
                     std::to_string(i % 16) +
                     "] request user=" + std::to_string(1000 + i) +
                     " path=/api/v1/items status=200 dur=12ms";
  line.resize(120, ' ');
  return line;
}

void run(benchmark::State& state, const std::string& filter, bool ignoreCase,
         const std::string& line) {
  const CompiledFilter compiled = compileFilter(filter, ignoreCase);
  if (!compiled.pattern) {
    state.SkipWithError(compiled.error.c_str());
    return;
  }
  for (auto _ : state) {
    benchmark::DoNotOptimize(compiled.pattern->matches(line));
  }
  state.SetBytesProcessed(state.iterations() * int64_t(line.size()));
}

void BM_NestedPlusOverLongLine(benchmark::State& state) {
  run(state, "(a+)+$", false, std::string(100000, 'a') + "!");
}
BENCHMARK(BM_NestedPlusOverLongLine);

// Unanchored at the end, so the whole line is scanned.
void BM_NestedPlusScanOverLongLine(benchmark::State& state) {
  run(state, "(a+)+b", false, std::string(100000, 'a'));
}
BENCHMARK(BM_NestedPlusScanOverLongLine);

void BM_LargePatternOverMaxLine(benchmark::State& state) {
  // 3,354,696 instructions; log text keeps partial matches alive.
  std::string line;
  for (int i = 0; line.size() < 65535; ++i) {
    line.append(logLine(i));
  }
  line.resize(65535);
  run(state, repeated("(?:e{1000}|t)", 3348), false, line);
}
BENCHMARK(BM_LargePatternOverMaxLine)->Unit(benchmark::kMillisecond);

void BM_Alternation(benchmark::State& state) {
  run(state, "ERROR|timeout", false, logLine(3));
}
BENCHMARK(BM_Alternation);

void BM_IgnoreCaseDigits(benchmark::State& state) {
  run(state, "user=[0-9]+", true, logLine(7));
}
BENCHMARK(BM_IgnoreCaseDigits);

void BM_CompileTypicalFilter(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(compileFilter("(?i)user=[0-9]+|ERROR", false));
  }
}
BENCHMARK(BM_CompileTypicalFilter);

}  // namespace
}  // namespace mirelight
