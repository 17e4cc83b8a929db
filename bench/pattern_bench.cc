// Filter matching speed: a pattern that backtracking engines take exponential
// time on, a pattern near the size bound, and typical filters over log lines.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "each_implementation.h"
#include "lines/process_line.h"
#include "pattern/pattern.h"
#include "support/repeated.h"

namespace mirelight {
namespace {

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

// Lines like those of a service log, one in sixteen holding a word that the
// filters below look for.
std::vector<std::string> serviceLog() {
  const char* const kinds[] = {
      "INFO  [api] query took 0.520s table=users rows=76737 plan=index",
      "<TRACE> http.server pid=8743 query took 0.446s table=orders rows=37485",
      "<Debug> auth pid=30237 GET /api/v1/items/34238 status=404 dur=419.8ms",
      "info  [kafka.consumer] query pool rollback rebalanced batch retrying",
      "DEBUG [api] shard queue miss retrying pool connection miss debugger",
      "INFO  [http.server] warnings commit errors=0 connection error_code=E42",
      "Critical [session] connection token done rollback rebalanced commit",
      "Info  [worker-3] query took 1.731s table=users rows=63029 plan=index",
  };
  std::vector<std::string> lines;
  for (int i = 0; i < 4096; ++i) {
    std::string line = "2026-12-23T05:46:40." + std::to_string(100 + i % 900) +
                       "Z " + kinds[i % 8];
    if (i % 16 == 5) {
      line.append(" ERROR upstream timeout");
    } else if (i % 16 == 11) {
      line.append(" USER=78360 quota exceeded");
    }
    line.append(" id=5a6821d3d440b5a7");
    lines.push_back(std::move(line));
  }
  return lines;
}

// Per line over the whole log, most lines failing the filter.
void runOverLog(benchmark::State& state, const std::string& filter,
                bool ignoreCase) {
  const CompiledFilter compiled = compileFilter(filter, ignoreCase);
  if (!compiled.pattern) {
    state.SkipWithError(compiled.error.c_str());
    return;
  }
  const std::vector<std::string> lines = serviceLog();
  int64_t passed = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      passed += compiled.pattern->matches(line);
    }
  }
  benchmark::DoNotOptimize(passed);
  state.SetItemsProcessed(state.iterations() * int64_t(lines.size()));
  state.counters["ns_per_line"] = benchmark::Counter(
      double(state.iterations()) * double(lines.size()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_AlternationOverLog(benchmark::State& state) {
  runOverLog(state, "ERROR|timeout", false);
}
BENCHMARK(BM_AlternationOverLog);
const bool kAlternationEach =
    benchmarkEachImplementation("BM_AlternationOverLog", BM_AlternationOverLog);

void BM_IgnoreCaseDigitsOverLog(benchmark::State& state) {
  runOverLog(state, "user=[0-9]+", true);
}
BENCHMARK(BM_IgnoreCaseDigitsOverLog);
const bool kIgnoreCaseEach = benchmarkEachImplementation(
    "BM_IgnoreCaseDigitsOverLog", BM_IgnoreCaseDigitsOverLog);

// A filter with no required literal: the cost of the literal search is nil.
void BM_ClassOnlyOverLog(benchmark::State& state) {
  runOverLog(state, "\\d{5}\\s", false);
}
BENCHMARK(BM_ClassOnlyOverLog);

// \B after a letter: a match cannot start with it, so the filter is
// searched like any other.
void BM_NoWordBoundaryAfterLetterOverLog(benchmark::State& state) {
  runOverLog(state, "ry\\B", false);
}
BENCHMARK(BM_NoWordBoundaryAfterLetterOverLog);

// A filter that can match the empty text through \B alone, over a line where
// every position between two characters is a word boundary: no match, so the
// whole line is searched.
void BM_EmptyNoWordBoundaryOverAlternatingLine(benchmark::State& state) {
  run(state, "x?\\B", false, repeated("a-", 32767) + "a");
}
BENCHMARK(BM_EmptyNoWordBoundaryOverAlternatingLine);

// The same filter over the log, where it matches early in every line.
void BM_EmptyNoWordBoundaryOverLog(benchmark::State& state) {
  runOverLog(state, "x?\\B", false);
}
BENCHMARK(BM_EmptyNoWordBoundaryOverLog);

// The search of whole reads: the service log as reads of up to 64 KiB,
// each searched at once for the filter's literals (processLines), against
// the same lines one by one (processLine); per input line. "quota" is in
// one line of sixteen, the phrases in none.
void runOverReads(benchmark::State& state, const std::string& filter,
                  bool wholeReads) {
  const CompiledFilter compiled = compileFilter(filter, false);
  if (!compiled.pattern || !compiled.pattern->hasRequiredLiterals()) {
    state.SkipWithError("no pattern with required literals");
    return;
  }
  std::vector<std::string> reads(1);
  size_t lines = 0;
  for (const std::string& line : serviceLog()) {
    if (reads.back().size() + line.size() + 1 > 65536) {
      reads.emplace_back();
    }
    reads.back().append(line).push_back('\n');
    ++lines;
  }
  LineWorkspace workspace;
  LineCounters counters;
  for (auto _ : state) {
    for (const std::string& read : reads) {
      if (wholeReads) {
        for (size_t taken = 0; taken < read.size();) {
          taken += processLines(std::string_view(read).substr(taken),
                                *compiled.pattern, false, counters, workspace);
          workspace.finishLine();
        }
        continue;
      }
      for (size_t start = 0; start < read.size();) {
        const size_t end = read.find('\n', start);
        processLine(std::string_view(read).substr(start, end - start),
                    &*compiled.pattern, false, counters, workspace);
        workspace.finishLine();
        start = end + 1;
      }
    }
  }
  benchmark::DoNotOptimize(counters.matchedCount.load());
  state.SetItemsProcessed(state.iterations() * int64_t(lines));
  state.counters["ns_per_line"] = benchmark::Counter(
      double(state.iterations()) * double(lines),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_WordOverReads(benchmark::State& state) {
  runOverReads(state, "quota", /*wholeReads=*/true);
}
const bool kWordEach =
    benchmarkEachImplementation("BM_WordOverReads", BM_WordOverReads);

void BM_WordLineByLine(benchmark::State& state) {
  runOverReads(state, "quota", /*wholeReads=*/false);
}
const bool kWordLineByLineEach =
    benchmarkEachImplementation("BM_WordLineByLine", BM_WordLineByLine);

void BM_PhrasesLineByLine(benchmark::State& state) {
  runOverReads(state,
               "connection (refused|reset)|deadline exceeded|broken pipe",
               /*wholeReads=*/false);
}
const bool kPhrasesLineByLineEach =
    benchmarkEachImplementation("BM_PhrasesLineByLine", BM_PhrasesLineByLine);

void BM_PhrasesOverReads(benchmark::State& state) {
  runOverReads(state,
               "connection (refused|reset)|deadline exceeded|broken pipe",
               /*wholeReads=*/true);
}
const bool kPhrasesEach =
    benchmarkEachImplementation("BM_PhrasesOverReads", BM_PhrasesOverReads);

void BM_CompileTypicalFilter(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(compileFilter("(?i)user=[0-9]+|ERROR", false));
  }
}
BENCHMARK(BM_CompileTypicalFilter);

}  // namespace
}  // namespace mirelight
