// LineWorkspace: the storage that processing lines keeps from one line to
// the next.
#ifndef MIRELIGHT_LINES_WORKSPACE_H_
#define MIRELIGHT_LINES_WORKSPACE_H_

#include <bit>
#include <cstddef>
#include <string>

#include "json/workspace.h"

namespace mirelight {

// Everything processLine keeps between lines: the output text, which the
// reader task writes from, the working storage of the json option's path,
// and the filter's copy of a line that is not UTF-8; terminal safety needs
// none but the room of the output text. The reader task owns one, a local
// of its own, and hands it to processLine with every line; so processLine
// is a function of its input and this workspace, and a test may hold
// several.
//
// What is kept: every buffer keeps its room from one line to the next, so
// that a run of lines allocates nothing once the largest has been seen. No
// line's content is read while processing a later line.
//
// When it is trimmed: finishLine(), which the owner calls after each line
// once its output is written, is the one place that trims. Every buffer,
// here and in the JSON part, that holds more than kKeptSize bytes is freed
// then, so a huge line does not keep its storage for the rest of the run.
//
// One user at a time: processLine uses a workspace for one line at a time,
// on one thread at a time.
struct LineWorkspace {
  // The most bytes that any one buffer keeps after a line. The longest line
  // the line scanner gives (64 KiB) needs less in each: its JSON tree's
  // nodes take the most, 24 bytes for each byte of the line, 1.5 MiB.
  static constexpr size_t kKeptSize = size_t{2} << 20;
  // A power of two, so that the JSON workspace's one test of its buffers
  // against it rarely calls for a look at each (JSONWorkspace::trim).
  static_assert(std::has_single_bit(kKeptSize));

  // The output text of the lines since the last finishLine(): processLine
  // appends to it, or leaves a JSON line's text where the writer wrote it,
  // `inPlace`; the owner writes out shown().
  std::string output;
  // Set only while `output` is empty.
  std::string_view inPlace;
  std::string_view shown() const {
    return inPlace.empty() ? std::string_view(output) : inPlace;
  }
  // What the json option's path keeps: the tree and the reader's and
  // writer's storage.
  JSONWorkspace json;
  // The filter's copy of a line that is not well-formed UTF-8
  // (Pattern::matches).
  std::string filterScratch;

  // Empties `output` for the next line and frees every buffer above
  // kKeptSize; the others keep their room.
  void finishLine() {
    output.clear();
    inPlace = {};
    if (output.capacity() > kKeptSize) {
      freeOutput();
    }
    if (filterScratch.capacity() > kKeptSize) {
      freeFilterScratch();
    }
    json.trim(kKeptSize);
  }

 private:
  // Rare, so out of the reader task's loop.
  void freeOutput();
  void freeFilterScratch();
};

}  // namespace mirelight

#endif  // MIRELIGHT_LINES_WORKSPACE_H_
