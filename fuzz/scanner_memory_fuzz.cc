// Fuzzes LineScanner from memory: the same inputs and model as scanner_fuzz
// (scanner_model.h), with the reads handed out by a function instead of a
// pipe and a writer thread, so that a run goes deep. It also takes lines in
// bulk through heldLines() and skipHeld(), as the whole-read search does, and
// ends the input with a read error instead of its end.
//
// Input layout: [limit selector] [n] [n chunk-size bytes] [mode] [stream].
// Mode bit 0: after the stream a read fails with EIO; bit 1: lines are
// also taken through heldLines(), a number of them given by the next bits.
#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "main/line_scanner.h"
#include "scanner_model.h"

namespace {

using mirelight::LineScanner;

// The stream, read in the input's chunk sizes.
struct Source {
  std::string_view data;
  std::string_view sizes;
  size_t next = 0;
  bool failAtEnd = false;
};

ssize_t readFromSource(void* context, char* buffer, size_t size) {
  Source& source = *static_cast<Source*>(context);
  if (source.data.empty()) {
    return source.failAtEnd ? -EIO : 0;
  }
  size_t n = source.sizes.empty()
                 ? source.data.size()
                 : scanner_model::chunkSize(static_cast<uint8_t>(
                       source.sizes[source.next++ % source.sizes.size()]));
  n = std::min({n, size, source.data.size()});
  std::memcpy(buffer, source.data.data(), n);
  source.data.remove_prefix(n);
  return static_cast<ssize_t>(n);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "scanner_memory_fuzz: %s\n", what);
  std::abort();
}

// The lines of `held`, each ending at a line feed, as next() gives them.
void takeHeld(std::string_view held, std::vector<std::string>& got) {
  while (!held.empty()) {
    const size_t lf = held.find('\n');
    if (lf == std::string_view::npos) {
      fail("held lines end in no line feed");
    }
    std::string_view line = held.substr(0, lf);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    got.emplace_back(line);
    held.remove_prefix(lf + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(bytes), size);
  if (in.size() < 3) {
    return 0;
  }
  const size_t maxLineSize = scanner_model::kLimits[in[0] & 15];
  const size_t nSizes = std::min<size_t>(in[1] & 15, in.size() - 3);
  Source source{in.substr(3 + nSizes), in.substr(2, nSizes)};
  const auto mode = static_cast<uint8_t>(in[2 + nSizes]);
  source.failAtEnd = (mode & 1) != 0;
  const bool bulk = (mode & 2) != 0;
  const std::string_view data = source.data;

  std::vector<std::string> got;
  LineScanner scanner(readFromSource, &source, maxLineSize);
  size_t round = 0;
  while (scanner.next()) {
    got.emplace_back(scanner.line());
    if (bulk && ((mode >> 2) & (1u << (round++ % 6))) != 0) {
      // All of them, or the first one or two, as a search takes the lines
      // before its hit.
      std::string_view held = scanner.heldLines();
      for (size_t keep = round % 3, lf = 0; keep != 0 && !held.empty();
           --keep) {
        lf = held.find('\n', lf) + 1;
        if (keep == 1 || lf == held.size()) {
          held = held.substr(0, lf);
          break;
        }
      }
      if (!held.empty()) {
        takeHeld(held, got);
        scanner.skipHeld(held.size());
      }
    }
  }
  if (scanner.next()) {
    fail("a line after the end");
  }

  const scanner_model::Expected want =
      scanner_model::modelLines(data, maxLineSize);
  if (got != want.lines) {
    fail("lines differ from the model");
  }
  const int wantError = source.failAtEnd && !want.tooLong ? EIO : 0;
  if (scanner.tooLong() != want.tooLong || scanner.readError() != wantError) {
    fail("wrong ending");
  }
  const std::string error = scanner.errorText("/dev/stdin");
  const std::string wantText = want.tooLong ? "line scanner: token too long"
                               : wantError != 0
                                   ? "read /dev/stdin: input/output error"
                                   : "";
  if (error != wantText) {
    fail("wrong error text");
  }
  return 0;
}
