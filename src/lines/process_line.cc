#include "lines/process_line.h"

#include <cstring>
#include <utility>

#include "json/reformat.h"
#include "text/check.h"
#include "text/levels.h"
#include "text/terminal.h"

namespace mirelight {
namespace {

// Only the reader thread writes the counters, so a plain load and store is
// enough and costs less than an atomic read-modify-write on every line.
void add(std::atomic<int64_t>& counter, int64_t count) {
  counter.store(counter.load(std::memory_order_relaxed) + count,
                std::memory_order_relaxed);
}

void bump(std::atomic<int64_t>& counter) {
  add(counter, 1);
}

}  // namespace

size_t processLines(std::string_view lines, const Pattern& filter, bool json,
                    LineCounters& counters, LineWorkspace& workspace) {
  MIRELIGHT_CHECK(filter.hasRequiredLiterals() && !lines.empty() &&
                  lines.back() == '\n');
  size_t from = 0;  // the first line not yet counted
  while (from < lines.size()) {
    const LiteralHit hit = filter.findLiteral(lines, from);
    // The lines before the one that holds the hit's first byte (a literal
    // that holds a line feed is in no line, which processLine finds out);
    // all of them when there is no hit.
    add(counters.processedCount, static_cast<int64_t>(hit.lineFeeds));
    add(counters.filteredCount, static_cast<int64_t>(hit.lineFeeds));
    if (hit.at == std::string_view::npos) {
      return lines.size();
    }
    const void* const lineFeedBefore =
        ::memrchr(lines.data() + from, '\n', hit.at - from);
    const size_t start =
        lineFeedBefore == nullptr
            ? from
            : static_cast<const char*>(lineFeedBefore) - lines.data() + 1;
    const size_t end = lines.find('\n', hit.at);
    MIRELIGHT_CHECK(end != std::string_view::npos);
    std::string_view line = lines.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    from = end + 1;
    // When the literals are the matches, one that lies in the line is its
    // match: the line goes on unfiltered, counted as matched.
    const bool matched =
        filter.literalsAreExact() && hit.at + hit.length <= start + line.size();
    if (processLine(line, matched ? nullptr : &filter, json, counters,
                    workspace)) {
      return from;
    }
  }
  return lines.size();
}

bool processLine(std::string_view line, const Pattern* filter, bool json,
                 LineCounters& counters, LineWorkspace& workspace) {
  bump(counters.processedCount);
  if (filter != nullptr && !filter->matches(line, workspace.filterScratch)) {
    bump(counters.filteredCount);
    return false;
  }
  bump(counters.matchedCount);
  std::string& out = workspace.output;
  if (!workspace.inPlace.empty()) {
    // The text of a line before, left where the writer wrote it and not yet
    // written out, goes ahead of this one before the writer is used again.
    out.append(workspace.inPlace);
    workspace.inPlace = {};
  }
  const size_t start = out.size();
  if (json && appendColorizedJSON(line, out, workspace.json,
                                  /*colorLevels=*/true,
                                  out.empty() ? &workspace.inPlace : nullptr)) {
    if (!workspace.inPlace.empty()) {
      // Written with its line feed, and nothing more to do.
      return true;
    }
    // The writer escapes every control character below U+0020, and its own
    // colour codes are closed; DEL and a C1 control inside a string or key
    // are written as they are, which the reader notes.
    if (workspace.json.tree.mayDriveTerminal()) {
      showDeleteAndC1(out, start);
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
  return std::string(workspace.shown());
}

}  // namespace mirelight
