// The two ways of processing the lines of a read, for the tests and the fuzz
// target that hold the search of whole reads (processLines) to processLine
// on each line.
#ifndef MIRELIGHT_TESTS_SUPPORT_LINE_SEARCH_H_
#define MIRELIGHT_TESTS_SUPPORT_LINE_SEARCH_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "lines/process_line.h"

namespace mirelight {

// What one shown line leaves: its output text and the counters right after
// it, as the reader task sees them when it writes; after the last line, the
// final counts with an empty output.
struct ShownLine {
  std::string output;
  int64_t processed, matched, filtered;

  bool operator==(const ShownLine&) const = default;
};

inline ShownLine shownNow(std::string_view output,
                          const LineCounters& counters) {
  return {std::string(output), counters.processedCount.load(),
          counters.matchedCount.load(), counters.filteredCount.load()};
}

// Every line of `lines` (each ended by a line feed, a carriage return before
// it not part of the line) by processLine alone: the reference.
inline std::vector<ShownLine> processOneByOne(std::string_view lines,
                                              const Pattern& filter,
                                              bool json) {
  std::vector<ShownLine> shown;
  LineCounters counters;
  LineWorkspace workspace;
  for (size_t start = 0; start < lines.size();) {
    const size_t end = lines.find('\n', start);
    std::string_view line = lines.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (processLine(line, &filter, json, counters, workspace)) {
      shown.push_back(shownNow(workspace.shown(), counters));
    }
    workspace.finishLine();
    start = end + 1;
  }
  shown.push_back(shownNow("", counters));
  return shown;
}

// The same lines by processLines, as the reader task hands them over.
inline std::vector<ShownLine> processWholeRead(std::string_view lines,
                                               const Pattern& filter,
                                               bool json) {
  std::vector<ShownLine> shown;
  LineCounters counters;
  LineWorkspace workspace;
  for (size_t taken = 0; taken < lines.size();) {
    taken +=
        processLines(lines.substr(taken), filter, json, counters, workspace);
    if (!workspace.shown().empty()) {
      shown.push_back(shownNow(workspace.shown(), counters));
    }
    workspace.finishLine();
  }
  shown.push_back(shownNow("", counters));
  return shown;
}

}  // namespace mirelight

#endif  // MIRELIGHT_TESTS_SUPPORT_LINE_SEARCH_H_
