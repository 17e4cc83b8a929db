#include "lines/process_line.h"

#include "json/keys.h"
#include "text/levels.h"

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
                 LineCounters& counters, std::string& out) {
  bump(counters.processedCount);
  if (filter != nullptr && !filter->matches(line)) {
    bump(counters.filteredCount);
    return false;
  }
  bump(counters.matchedCount);
  if (json && appendColorizedJSON(line, out, /*colorLevels=*/true)) {
    out.push_back('\n');
    return true;
  }
  appendHighlightedLevels(line, out);
  out.push_back('\n');
  return true;
}

std::string processLine(std::string_view line, const Pattern* filter, bool json,
                        LineCounters& counters) {
  std::string out;
  processLine(line, filter, json, counters, out);
  return out;
}

}  // namespace mirelight
