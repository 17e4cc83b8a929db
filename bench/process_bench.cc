// processLine on the paths the reader thread takes: no options, a filter
// that drops most lines, a case-insensitive filter, JSON lines, and the
// 10,000-level line. Every allocation in the binary is counted, so each
// benchmark also reports the allocations per line once its buffers are warm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "lines/process_line.h"
#include "pattern/pattern.h"
#include "varied_lines.h"

namespace {

std::atomic<long> allocations{0};

}  // namespace

void* operator new(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) {
    return p;
  }
  throw std::bad_alloc();
}

// The pointers come from the operator new above, which takes them from malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, size_t) noexcept {
  std::free(p);
}
#pragma GCC diagnostic pop

namespace mirelight {
namespace {

// Plain lines as the corpus generator writes them: timestamps, components,
// level words in every letter case, key=value fields, about 120 bytes.
const std::vector<std::string>& plainLines() {
  static const std::vector<std::string> lines = {
      "2026-12-23T05:46:40.761Z INFO  [api] query took 0.520s table=users "
      "rows=76737 plan=index",
      "2026-12-23T05:46:40.555Z <TRACE> http.server pid=8743 query took 0.446s "
      "table=orders rows=37485 plan=hash",
      "2026-12-23T05:46:40.954Z INFO  [session] GET /login/43356 status=500 "
      "dur=380.3ms bytes=21441",
      "2026-12-23T05:46:40.955Z <Debug> auth pid=30237 GET /api/v1/items/34238 "
      "status=404 dur=419.8ms bytes=1396",
      "2026-12-23T05:46:40.335Z [DEBUG] auth: warnings slow request miss cache "
      "flushed warnings queue debugger rollback id=d1c5d8d5f4251b32",
      "2026-12-23T05:46:40.113Z ERROR [session] flushed token queue miss "
      "errors=0 error_code=E42 connection traces shard id=e0c2de5e91b9c038",
      "2026-12-23T05:46:40.108Z [Info] http.server: warnings request queue "
      "rebalanced done query information request token id=d89c761df875052e",
      "2026-12-23T05:46:41.020Z level=warn component=db.pool msg=\"upstream "
      "timeout after 3000ms host=10.0.3.7 attempt=2/5\"",
      "2026-12-23T05:46:41.377Z warning [cache] login ok user=48211 "
      "session=9f2c01ab ip=192.168.4.17",
      "2026-12-23T05:46:41.402Z FATAL [worker-3] USER=7781 quota exceeded: "
      "used=4100MiB limit=4096MiB",
      "2026-12-23T05:46:41.733Z Critical [billing] POST /api/v1/orders/7712 "
      "status=500 dur=812.4ms bytes=311",
      "2026-12-23T05:46:41.900Z trace [scheduler] batch commit rows=512 "
      "shard=7 rebalanced id=77aa01c3e2d4f5b6",
  };
  return lines;
}

// Thousands of lines built from the table above with their words shuffled
// and level words in changing letter case, so that the branch predictor
// cannot learn the sequence as it would a dozen lines.
const std::vector<std::string>& variedPlainLines() {
  static const std::vector<std::string> lines = [] {
    BenchRandom random(42);
    return variedLogLines(plainLines(), 4096, random);
  }();
  return lines;
}

const std::vector<std::string>& jsonLines() {
  static const std::vector<std::string> lines = {
      R"({"msg":"GET /health/29862 status=201 dur=39.2ms bytes=58933","latency_ms":664.46,"ts":"2026-12-23T05:46:40.226Z","logger":"svc.kafka.consumer","ok":true,"trace_id":"701560ad31bb9977","span_id":"61b10361","level":"info","user":{"id":324114,"name":"Zo\u00eb","tier":"gold"}})",
      R"({"latency_ms":815.3,"msg":"done token flushed traces query queue id=021aa27732571887","logger":"svc.auth","ok":true,"level":"trace","trace_id":"ad98bc04e64e33b7","span_id":"ce1a0e50","ts":"2026-12-23T05:46:40.053Z"})",
      R"({"level":"error","ok":false,"logger":"svc.metrics","ts":"2026-12-23T05:46:40.385Z","span_id":"348dc67d","latency_ms":399.75,"msg":"request shard slow miss","tags":["retrying","cache","miss"],"error":{"code":503,"retry":false},"trace_id":"12e3e4c1c1539950"})",
      R"({"ts":"2026-12-23T05:46:40.629Z","level":"warn","msg":"Bjørn: quota 91%","user":{"id":7,"name":"Bjørn","tier":"free"},"error":null,"latency_ms":1.5e3})",
  };
  return lines;
}

// Runs processLine over `lines` the way the reader thread does: one
// workspace, finished after each line. The first pass warms the buffers; after
// the timed passes, ten more passes count the allocations per line (outside
// the timed loop, so that the framework's own allocations do not count).
void runLines(benchmark::State& state, const std::vector<std::string>& lines,
              const Pattern* filter, bool json) {
  LineCounters counters;
  LineWorkspace workspace;
  for (const std::string& line : lines) {
    processLine(line, filter, json, counters, workspace);
    workspace.finishLine();
  }
  int64_t bytes = 0;
  int64_t shown = 0;
  for (auto _ : state) {
    for (const std::string& line : lines) {
      shown += processLine(line, filter, json, counters, workspace);
      benchmark::DoNotOptimize(workspace.shown().data());
      workspace.finishLine();
      bytes += static_cast<int64_t>(line.size());
    }
  }
  const int64_t count = state.iterations() * static_cast<int64_t>(lines.size());
  state.SetItemsProcessed(count);
  state.SetBytesProcessed(bytes);
  const long before = allocations.load(std::memory_order_relaxed);
  constexpr int kCountedPasses = 10;
  for (int pass = 0; pass < kCountedPasses; ++pass) {
    for (const std::string& line : lines) {
      processLine(line, filter, json, counters, workspace);
      workspace.finishLine();
    }
  }
  const long counted = allocations.load(std::memory_order_relaxed) - before;
  state.counters["allocs_per_line"] =
      static_cast<double>(counted) /
      static_cast<double>(kCountedPasses * lines.size());
  state.counters["shown_fraction"] =
      static_cast<double>(shown) / static_cast<double>(count);
  // Time per line rather than per pass over the table.
  state.counters["ns_per_line"] = benchmark::Counter(
      static_cast<double>(count),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

Pattern filterOf(std::string_view text, bool ignoreCase) {
  CompiledFilter compiled = compileFilter(text, ignoreCase);
  if (!compiled.pattern) {
    std::abort();
  }
  return std::move(*compiled.pattern);
}

void BM_ProcessLinePlain(benchmark::State& state) {
  runLines(state, plainLines(), nullptr, /*json=*/false);
}
BENCHMARK(BM_ProcessLinePlain);

void BM_ProcessLinePlainVaried(benchmark::State& state) {
  runLines(state, variedPlainLines(), nullptr, /*json=*/false);
}
BENCHMARK(BM_ProcessLinePlainVaried);

void BM_ProcessLineFilterErrorOrTimeout(benchmark::State& state) {
  const Pattern filter = filterOf("ERROR|timeout", /*ignoreCase=*/false);
  runLines(state, plainLines(), &filter, /*json=*/false);
}
BENCHMARK(BM_ProcessLineFilterErrorOrTimeout);

void BM_ProcessLineFilterUserIgnoreCase(benchmark::State& state) {
  const Pattern filter = filterOf("user=[0-9]+", /*ignoreCase=*/true);
  runLines(state, plainLines(), &filter, /*json=*/false);
}
BENCHMARK(BM_ProcessLineFilterUserIgnoreCase);

// A filter that matches nothing: the cost of the search alone.
void BM_ProcessLineFilterNoMatch(benchmark::State& state) {
  const Pattern filter = filterOf("panic: .*goroutine", /*ignoreCase=*/false);
  runLines(state, plainLines(), &filter, /*json=*/false);
}
BENCHMARK(BM_ProcessLineFilterNoMatch);

void BM_ProcessLinePlainWithJsonOption(benchmark::State& state) {
  runLines(state, plainLines(), nullptr, /*json=*/true);
}
BENCHMARK(BM_ProcessLinePlainWithJsonOption);

void BM_ProcessLineJson(benchmark::State& state) {
  runLines(state, jsonLines(), nullptr, /*json=*/true);
}
BENCHMARK(BM_ProcessLineJson);

void BM_ProcessLineNestedArrays(benchmark::State& state) {
  const std::vector<std::string> line = {std::string(10000, '[') +
                                         std::string(10000, ']')};
  runLines(state, line, nullptr, /*json=*/true);
}
BENCHMARK(BM_ProcessLineNestedArrays)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirelight
