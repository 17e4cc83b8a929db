// Micro-benchmarks of the JSON reader, writer and key highlighting, over a
// typical structured log line and over deep nesting; and of each
// implementation of their fast paths.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "each_implementation.h"
#include "json/byte_masks.h"
#include "json/reader.h"
#include "json/reformat.h"
#include "json/writer.h"
#include "lines/workspace.h"
#include "text/levels.h"

namespace mirelight {
namespace {

const std::string kLogLine =
    "{\"ts\":\"2026-03-11T21:35:13.154088Z\",\"level\":\"ERROR\","
    "\"msg\":\"connection reset by peer \\\"db-2\\\"\\nretrying caf\\u00e9\","
    "\"http\":{\"method\":\"PUT\",\"status\":500,\"path\":\"/v1/items?a=1&b=<c>"
    "\",\"headers\":{\"user-agent\":\"curl/8.0\",\"x-request-id\":"
    "\"17c83492b091abfbabfafd5a10887772\"}},\"latency_ms\":12.345,"
    "\"bytes\":193338197317,\"ratio\":-1.5e-7,\"big\":6.2768855422917485e+29,"
    "\"zero\":-0.0,\"ok\":true,\"parent_span\":null,"
    "\"user\":{\"id\":431950,\"name\":\"\\u00c9lodie\",\"roles\":[\"dev\","
    "\"ops\"]},\"tags\":[\"warn\",\"slow\",\"query\"],\"pid\":12269}";

// The same line without the escaped quotes, so that the writer colours the
// keys itself and no search is needed.
const std::string kQuoteFreeLogLine = [] {
  std::string line = kLogLine;
  line.replace(line.find("\\\"db-2\\\""), 10, "db-2");
  return line;
}();

// A record of a service on Kubernetes: nested objects, escaped quotes and
// non-ASCII text, raw UTF-8, numbers of several forms, spaces after every
// comma and colon.
const std::string kServiceLine =
    "{\"message\": \"done miss r\\u00e9sum\\u00e9 <queue> rebalanced\", "
    "\"retry\": false, \"payload\": \"{\\\"id\\\":3402,\\\"name\\\":"
    "\\\"Olga \xd0\x9f\xd0\xb5\xd1\x82\xd1\x80\xd0\xbe\xd0\xb2\xd0\xb0\\\"}\", "
    "\"level\": \"INFO\", \"note\": \"\", \"trace\": {\"trace_id\": "
    "\"0536688bd40fad4baa9b7d6d43070955\", \"sampled\": false, \"k8s\": "
    "{\"namespace\": \"payments\", \"labels\": {\"app\": \"http.server\", "
    "\"app.kubernetes.io\\/name\": \"kafka.consumer\"}}}, \"metrics\": "
    "{\"count\": 12297829382473034410, \"sum\": 0.12345678901234568, "
    "\"histogram\": [[0.005, 17], [0.01, 4033], [1e1, 9]], \"p99\": -2.5E-7}, "
    "\"samples\": [-0, 1e21, 5e-324, 1e-400, 9007199254740993, 12.50], "
    "\"@timestamp\": \"2026-12-23T05:47:21.990035Z\"}";

std::string nestedArrays(int depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// Reading `line` into a tree kept from one run to the next.
void parseLineOf(benchmark::State& state, std::string_view line) {
  JSONWorkspace workspace;
  JSONValue tree;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parseJSONValue(line, tree, workspace));
  }
  state.SetBytesProcessed(state.iterations() * line.size());
}

void BM_ParseLogLine(benchmark::State& state) {
  parseLineOf(state, kLogLine);
}
BENCHMARK(BM_ParseLogLine);
const bool kParseEach =
    benchmarkEachImplementation("BM_ParseLogLine", BM_ParseLogLine);

void BM_ParseServiceLine(benchmark::State& state) {
  parseLineOf(state, kServiceLine);
}
const bool kParseServiceEach =
    benchmarkEachImplementation("BM_ParseServiceLine", BM_ParseServiceLine);

// The reader's byte classes alone, over 64 KiB of the two lines above.
void BM_ClassifyBytes(benchmark::State& state) {
  std::string text;
  while (text.size() < (size_t{64} << 10)) {
    text += kLogLine + kServiceLine;
  }
  const size_t blocks = text.size() / 64;
  // The classifiers read the byte after the blocks too.
  text.push_back(' ');
  std::vector<uint64_t> words(2 * blocks);
  const ByteMasks masks{words.data(), words.data() + blocks};
  for (auto _ : state) {
    classifyBytes(text.data(), blocks, masks);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * 64 * blocks);
}
const bool kClassifyEach =
    benchmarkEachImplementation("BM_ClassifyBytes", BM_ClassifyBytes);

void BM_WriteLogLine(benchmark::State& state) {
  const JSONValue tree = *parseJSONValue(kLogLine);
  JSONWorkspace workspace;
  size_t written = 0;
  for (auto _ : state) {
    writeIndentedJSON(
        tree, [&](std::string_view text, bool) { written += text.size(); },
        workspace);
  }
  state.SetBytesProcessed(written);
}
BENCHMARK(BM_WriteLogLine);

// Key highlighting over the indented text of `line`, as the writer wrote it.
void colorizeKeysOf(benchmark::State& state, std::string_view line) {
  const std::string text = writeIndentedJSON(*parseJSONValue(line));
  JSONWorkspace workspace;
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendHighlightedKeys(text, out, workspace);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * text.size());
}

void BM_ColorizeJSONKeysWrittenText(benchmark::State& state) {
  colorizeKeysOf(state, kLogLine);
}
BENCHMARK(BM_ColorizeJSONKeysWrittenText);
const bool kKeysEach = benchmarkEachImplementation(
    "BM_ColorizeJSONKeysWrittenText", BM_ColorizeJSONKeysWrittenText);

void BM_ColorizeJSONKeysWrittenServiceText(benchmark::State& state) {
  colorizeKeysOf(state, kServiceLine);
}
const bool kKeysServiceEach =
    benchmarkEachImplementation("BM_ColorizeJSONKeysWrittenServiceText",
                                BM_ColorizeJSONKeysWrittenServiceText);

// The whole json step of one line: read, write, keys and levels.
void BM_AppendColorizedJSONLogLine(benchmark::State& state) {
  const std::string& line = state.range(0) ? kQuoteFreeLogLine : kLogLine;
  JSONWorkspace workspace;
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendColorizedJSON(line, out, workspace, /*colorLevels=*/true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * line.size());
}
BENCHMARK(BM_AppendColorizedJSONLogLine)->ArgName("quoteFree")->Arg(0)->Arg(1);

void BM_AppendColorizedJSONServiceLine(benchmark::State& state) {
  JSONWorkspace workspace;
  std::string out;
  for (auto _ : state) {
    out.clear();
    appendColorizedJSON(kServiceLine, out, workspace, /*colorLevels=*/true);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * kServiceLine.size());
}
BENCHMARK(BM_AppendColorizedJSONServiceLine);
const bool kServiceEach = benchmarkEachImplementation(
    "BM_AppendColorizedJSONServiceLine", BM_AppendColorizedJSONServiceLine);

void BM_NotJSONLine(benchmark::State& state) {
  const std::string line = "2026-03-11 21:35:13 ERROR connection reset";
  JSONWorkspace workspace;
  std::string out;
  for (auto _ : state) {
    out.clear();
    benchmark::DoNotOptimize(appendColorizedJSON(line, out, workspace));
  }
}
BENCHMARK(BM_NotJSONLine);

// 10,000 nested empty arrays: a 20,000-byte line, 200,000,000 output bytes.
void BM_AppendColorizedJSONDeep(benchmark::State& state) {
  const std::string line = nestedArrays(static_cast<int>(state.range(0)));
  JSONWorkspace workspace;
  size_t written = 0;
  for (auto _ : state) {
    std::string out;
    appendColorizedJSON(line, out, workspace, /*colorLevels=*/true);
    written += out.size();
    // As after every line of the run.
    workspace.trim(LineWorkspace::kKeptSize);
  }
  state.SetBytesProcessed(written);
}
BENCHMARK(BM_AppendColorizedJSONDeep)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace mirelight
