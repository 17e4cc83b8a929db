// Level highlighting on typical log lines: the word-run scanner against RE2
// running the level pattern itself, and each implementation of the scanner.
#include <benchmark/benchmark.h>
#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "each_implementation.h"
#include "pattern/pattern.h"
#include "text/levels.h"
#include "varied_lines.h"

namespace mirelight {
namespace {

// About 120 bytes each; a quarter hold no level word.
const std::vector<std::string>& logLines() {
  static const std::vector<std::string> lines = {
      "2024-06-11T14:03:22.481Z INFO  [http.server] GET /api/v1/orders/81723 "
      "200 12.4ms client=10.0.4.17 user=alice",
      "2024-06-11T14:03:22.502Z DEBUG [db.pool] acquired connection id=42 "
      "wait=0.3ms active=17 idle=3 max=20 pool=primary",
      "2024-06-11 14:03:23,117 WARN  com.example.cache.Evictor - cache "
      "nearly full: 98% used, evicting 512 oldest entries",
      "Jun 11 14:03:23 web-04 nginx[2211]: upstream response buffered to a "
      "temporary file /var/cache/nginx/proxy_temp/3/01",
      "2024-06-11T14:03:24.009Z error [payments] charge failed: card_declined "
      "(code=51) order=81724 retry_in=30s attempt=2",
      "time=\"2024-06-11T14:03:24Z\" level=info msg=\"reconciled 17 objects\" "
      "controller=deployment namespace=prod duration=88ms",
      "2024-06-11T14:03:24.330Z Warning [scheduler] job nightly-report missed "
      "its window by 4m12s; running now on worker-7",
      "[2024-06-11 14:03:25.001] [trace] [rpc.client] -> Inventory.Reserve "
      "sku=AB-1182 qty=3 deadline=250ms trace_id=9f2c1e",
      "I0611 14:03:25.412331   2811 controller.go:214] Successfully synced "
      "key default/frontend-6d4cf56db6-x2k9p after 3 tries",
      "2024-06-11T14:03:25.877Z FATAL [main] could not bind 0.0.0.0:8443: "
      "address already in use; shutting down after 1 attempt",
      "2024-06-11T14:03:26.020Z info  [auth] token refreshed for "
      "service-account ci-runner, expires 2024-06-11T15:03:26Z (scope=read)",
      "Jun 11 14:03:26 db-01 postgres[811]: checkpoint complete: wrote 3419 "
      "buffers (2.6%); 0 WAL file(s) added, 1 removed",
      "2024-06-11T14:03:26.511Z CRITICAL [storage] volume /data/shard-3 "
      "reports I/O errors on 4 sectors; marking read-only",
      "2024-06-11T14:03:27.090Z Debug [feature.flags] evaluated "
      "checkout_v2=true for tenant=acme region=eu-west-1 in 0.08ms",
      "2024-06-11T14:03:27.300Z [worker-3] processed batch 1182 of 2000: "
      "512 records, 0 rejected, throughput 4.1k rec/s",
      "2024-06-11T14:03:27.644Z WARNING [tls] certificate for api.example.com "
      "expires in 6 days (serial 04:A1:9C:33:E0)",
  };
  return lines;
}

// Thousands of lines in an order the branch predictor cannot learn, made
// from the words of logLines() with level words in changing letter case: the
// same lines on every run.
const std::vector<std::string>& shuffledLines() {
  static const std::vector<std::string> lines = [] {
    BenchRandom random(20261215);
    return variedLogLines(logLines(), 8192, random);
  }();
  return lines;
}

// Runs `highlight` over every line of `lines` in each iteration.
template <typename Highlight>
void runOverLines(benchmark::State& state, Highlight highlight,
                  const std::vector<std::string>& lines = logLines()) {
  int64_t bytes = 0;
  for (const std::string& line : lines) {
    bytes += static_cast<int64_t>(line.size());
  }
  for (auto _ : state) {
    for (const std::string& line : lines) {
      highlight(line);
    }
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.SetItemsProcessed(state.iterations() *
                          static_cast<int64_t>(lines.size()));
}

void BM_HighlightLevels(benchmark::State& state) {
  runOverLines(state, [](const std::string& line) {
    benchmark::DoNotOptimize(highlightLevels(line));
  });
}
BENCHMARK(BM_HighlightLevels);

// As processLine uses it: one output buffer reused for every line.
void BM_AppendHighlightedLevels(benchmark::State& state) {
  std::string out;
  out.reserve(1024);
  runOverLines(state, [&out](const std::string& line) {
    out.clear();
    appendHighlightedLevels(line, out);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_AppendHighlightedLevels);

void BM_AppendHighlightedLevelsShuffled(benchmark::State& state) {
  std::string out;
  out.reserve(1024);
  runOverLines(
      state,
      [&out](const std::string& line) {
        out.clear();
        appendHighlightedLevels(line, out);
        benchmark::DoNotOptimize(out.data());
      },
      shuffledLines());
}
BENCHMARK(BM_AppendHighlightedLevelsShuffled);
const bool kShuffledEach = benchmarkEachImplementation(
    "BM_AppendHighlightedLevelsShuffled", BM_AppendHighlightedLevelsShuffled);

// The words alone, as the JSON writer asks for them in its strings.
void BM_FindLevelWordsShuffled(benchmark::State& state) {
  std::vector<LevelWord> words;
  words.reserve(64);
  runOverLines(
      state,
      [&words](const std::string& line) {
        words.clear();
        findLevelWords(line, words);
        benchmark::DoNotOptimize(words.data());
      },
      shuffledLines());
}
const bool kFindEach = benchmarkEachImplementation("BM_FindLevelWordsShuffled",
                                                   BM_FindLevelWordsShuffled);

// One line of 64,000 bytes made of log lines joined by " | ", about one
// level word every 120 bytes, as a long line of the benchmark corpus.
const std::string& longLine() {
  static const std::string line = [] {
    BenchRandom random(20261216);
    std::string text;
    for (const std::string& part : variedLogLines(logLines(), 1000, random)) {
      if (text.size() >= 64000) {
        break;
      }
      text.append(text.empty() ? "" : " | ").append(part);
    }
    text.resize(64000);
    return text;
  }();
  return line;
}

void BM_AppendHighlightedLevelsLongLine(benchmark::State& state) {
  std::string out;
  runOverLines(state,
               [&out](const std::string& line) {
                 out.clear();
                 appendHighlightedLevels(line, out);
                 benchmark::DoNotOptimize(out.data());
               },
               {longLine()});
}
BENCHMARK(BM_AppendHighlightedLevelsLongLine);
const bool kLongLineEach = benchmarkEachImplementation(
    "BM_AppendHighlightedLevelsLongLine", BM_AppendHighlightedLevelsLongLine);

// The least that any highlighting of the long line costs: copying it.
void BM_CopyLongLine(benchmark::State& state) {
  std::string out;
  runOverLines(state,
               [&out](const std::string& line) {
                 out.assign(line);
                 benchmark::DoNotOptimize(out.data());
               },
               {longLine()});
}
BENCHMARK(BM_CopyLongLine);

// RE2 with one fixed rewrite for every word: a floor for any RE2 approach.
void BM_Re2GlobalReplace(benchmark::State& state) {
  const RE2 re(kLevelPattern, patternOptions());
  std::string text;
  text.reserve(1024);
  runOverLines(state, [&](const std::string& line) {
    text.assign(line);
    RE2::GlobalReplace(&text, re, "\x1b[33m\\1\x1b[0m");
    benchmark::DoNotOptimize(text.data());
  });
}
BENCHMARK(BM_Re2GlobalReplace);

// RE2 match loop that gives the same output as highlightLevels.
void BM_Re2MatchLoop(benchmark::State& state) {
  const RE2 re(kLevelPattern, patternOptions());
  std::string out;
  out.reserve(1024);
  runOverLines(state, [&](const std::string& line) {
    out.clear();
    size_t copied = 0;
    re2::StringPiece match;
    for (size_t pos = 0;
         re.Match(line, pos, line.size(), RE2::UNANCHORED, &match, 1);) {
      const size_t start = match.data() - line.data();
      out.append(line, copied, start - copied);
      const std::string_view word(match.data(), match.size());
      out.append(colorForLevel(word));
      out.append(word);
      out.append("\x1b[0m");
      copied = pos = start + match.size();
    }
    out.append(line, copied);
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_Re2MatchLoop);

}  // namespace
}  // namespace mirelight
