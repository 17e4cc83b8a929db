// What the two scanner fuzz targets share: the line limits an input picks,
// the chunk sizes it asks for, and the plain model of the line rules that
// the scanner's lines must equal: split at LF, one CR before the LF (or at
// the end of input) removed, and reading ended for good by the first line of
// maxLineSize bytes or more.
#ifndef MIRELIGHT_FUZZ_SCANNER_MODEL_H_
#define MIRELIGHT_FUZZ_SCANNER_MODEL_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "main/line_scanner.h"

namespace scanner_model {

inline constexpr size_t kLimits[16] = {
    1,   2,    3,    4,    5,    8,    16,    64,
    100, 4095, 4096, 4097, 5000, 8192, 10000, mirelight::kMaxLineSize};

struct Expected {
  std::vector<std::string> lines;
  bool tooLong = false;
};

inline Expected modelLines(std::string_view data, size_t maxLineSize) {
  Expected e;
  size_t pos = 0;
  while (pos < data.size()) {
    const size_t lf = data.find('\n', pos);
    const size_t end = lf == std::string_view::npos ? data.size() : lf;
    if (end - pos >= maxLineSize) {
      e.tooLong = true;
      break;
    }
    std::string_view line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    e.lines.emplace_back(line);
    if (lf == std::string_view::npos) {
      break;
    }
    pos = lf + 1;
  }
  return e;
}

inline size_t chunkSize(uint8_t b) {
  return b < 128 ? size_t{b} + 1 : size_t{b - 127u} * 32;  // up to 4096
}

}  // namespace scanner_model

#endif  // MIRELIGHT_FUZZ_SCANNER_MODEL_H_
