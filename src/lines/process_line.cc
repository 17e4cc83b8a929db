#include "lines/process_line.h"

#include <utility>

#include "json/keys.h"
#include "text/levels.h"
#include "text/terminal.h"

namespace mirelight {
namespace {

// Only the reader thread writes the counters, so a plain load and store is
// enough and costs less than an atomic read-modify-write on every line.
void bump(std::atomic<int64_t>& counter) {
  counter.store(counter.load(std::memory_order_relaxed) + 1,
                std::memory_order_relaxed);
}

}  // namespace

bool processLine(std::string_view line, const Pattern* filter, bool json,
                 LineCounters& counters, LineWorkspace& workspace) {
  bump(counters.processedCount);
  if (filter != nullptr && !filter->matches(line)) {
    bump(counters.filteredCount);
    return false;
  }
  bump(counters.matchedCount);
  std::string& out = workspace.output;
  const size_t start = out.size();
  if (json &&
      appendColorizedJSON(line, out, workspace.json, /*colorLevels=*/true)) {
    // The writer escapes every control character below U+0020, and its own
    // colour codes are closed; DEL and a C1 control inside a string or key
    // are written as they are.
    if (mayHoldDeleteOrC1(std::string_view(out).substr(start))) {
      makeTerminalSafe(out, start);
    }
    out.push_back('\n');
    return true;
  }
  // The level colours are closed colour codes, which pass; only the line
  // itself can hold what must not reach the terminal, and a line of
  // printable ASCII holds nothing of it.
  if (appendHighlightedLevels(line, out) && mayDriveTerminal(line)) {
    makeTerminalSafe(out, start);
  }
  out.push_back('\n');
  return true;
}

std::string processLine(std::string_view line, const Pattern* filter, bool json,
                        LineCounters& counters) {
  LineWorkspace workspace;
  processLine(line, filter, json, counters, workspace);
  return std::move(workspace.output);
}

}  // namespace mirelight
