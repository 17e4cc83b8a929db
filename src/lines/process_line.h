// processLine: the road of one line from input to output text.
#ifndef MIRELIGHT_LINES_PROCESS_LINE_H_
#define MIRELIGHT_LINES_PROCESS_LINE_H_

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "lines/workspace.h"
#include "pattern/pattern.h"

namespace mirelight {

// Run-wide counts, written by the reader thread and read by the main flow
// one counter at a time; they are never reset.
struct LineCounters {
  std::atomic<int64_t> processedCount{0};  // lines read
  std::atomic<int64_t> matchedCount{0};    // lines that passed the filter
  std::atomic<int64_t> filteredCount{0};   // lines dropped by the filter
};

// Counts `line` and, unless `filter` is present and matches nowhere in the
// raw line, makes its output text, which workspace.shown() then gives:
// appended to `workspace.output`, or, for a JSON line that needs nothing
// more when the output text is empty, left where the JSON writer wrote it
// (`workspace.inPlace`). The text is the line
// (re-formatted as indented JSON with cyan keys when `json` is set and the
// line is JSON) with every level word coloured, made safe for a terminal
// (appendTerminalSafe: control characters but tab, DEL and C1 controls
// become visible caret text, colour codes pass, and a colour left open is
// closed), and one "\n". Returns whether the line is
// shown; a dropped line appends nothing. Each call adds one to
// processedCount and then one to matchedCount or filteredCount. Uses the
// rest of `workspace` as working storage, and trims nothing: its owner calls
// finishLine() after the line.
bool processLine(std::string_view line, const Pattern* filter, bool json,
                 LineCounters& counters, LineWorkspace& workspace);

// Processes the complete lines at the start of `lines`, each ended by a line
// feed that is not part of it (nor is a carriage return right before it),
// as processLine would one after another with the same arguments, until
// one is shown or all are done. The lines that may match are found by one
// search for the filter's literals over all of `lines` (Pattern::
// findLiteral), each of them is then processed by processLine, and the
// lines between are counted at once as read and dropped, before the next
// one shown. Returns how many bytes of `lines` it took: up to and including
// the line feed of the line shown, whose output text workspace.shown() then
// gives, or all of `lines` when none is shown. Needs
// filter.hasRequiredLiterals(); `lines` must end with a line feed.
size_t processLines(std::string_view lines, const Pattern& filter, bool json,
                    LineCounters& counters, LineWorkspace& workspace);

// The output text of `line` as processLine makes it, made with a workspace
// of its own; empty when dropped. For tests and tools: the reader task
// reuses one workspace.
std::string processLine(std::string_view line, const Pattern* filter, bool json,
                        LineCounters& counters);

}  // namespace mirelight

#endif  // MIRELIGHT_LINES_PROCESS_LINE_H_
