// Differential check of the search of whole reads against processLine on
// each line: the input's first line is the filter (its first byte also
// picks the ignore-case and json options), the rest the lines, each ended
// by a line feed. Every line shown must leave the same output text and the
// same counters as line by line, and the counts at the end must agree,
// under every implementation of the fast paths.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "lines/process_line.h"
#include "support/implementations.h"

namespace {

using mirelight::LineCounters;
using mirelight::LineWorkspace;

struct Shown {
  std::string output;
  int64_t processed, matched, filtered;

  bool operator==(const Shown&) const = default;
};

Shown shownNow(const std::string& output, const LineCounters& counters) {
  return {output, counters.processedCount.load(), counters.matchedCount.load(),
          counters.filteredCount.load()};
}

std::vector<Shown> oneByOne(std::string_view lines,
                            const mirelight::Pattern& filter, bool json) {
  std::vector<Shown> shown;
  LineCounters counters;
  LineWorkspace workspace;
  for (size_t start = 0; start < lines.size();) {
    const size_t end = lines.find('\n', start);
    std::string_view line = lines.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (mirelight::processLine(line, &filter, json, counters, workspace)) {
      shown.push_back(shownNow(workspace.output, counters));
    }
    workspace.finishLine();
    start = end + 1;
  }
  shown.push_back(shownNow("", counters));
  return shown;
}

std::vector<Shown> wholeReads(std::string_view lines,
                              const mirelight::Pattern& filter, bool json) {
  std::vector<Shown> shown;
  LineCounters counters;
  LineWorkspace workspace;
  for (size_t taken = 0; taken < lines.size();) {
    taken += mirelight::processLines(lines.substr(taken), filter, json,
                                     counters, workspace);
    if (!workspace.output.empty()) {
      shown.push_back(shownNow(workspace.output, counters));
    }
    workspace.finishLine();
  }
  shown.push_back(shownNow("", counters));
  return shown;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t cut = input.find('\n');
  if (size == 0 || cut == std::string_view::npos || cut > 200) {
    return 0;
  }
  const bool ignoreCase = (data[0] & 1) != 0;
  const bool json = (data[0] & 2) != 0;
  const mirelight::CompiledFilter filter =
      mirelight::compileFilter(input.substr(0, cut), ignoreCase);
  if (!filter.pattern || !filter.pattern->hasRequiredLiterals()) {
    return 0;
  }
  std::string lines(input.substr(cut + 1));
  if (lines.empty() || lines.back() != '\n') {
    lines.push_back('\n');
  }
  const std::vector<Shown> want = oneByOne(lines, *filter.pattern, json);
  mirelight::forEachImplementation([&](mirelight::Implementation) {
    if (wholeReads(lines, *filter.pattern, json) != want) {
      std::abort();
    }
  });
  return 0;
}
