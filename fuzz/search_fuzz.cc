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
#include "support/line_search.h"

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
  const std::vector<mirelight::ShownLine> want =
      mirelight::processOneByOne(lines, *filter.pattern, json);
  mirelight::forEachImplementation([&](mirelight::Implementation) {
    if (mirelight::processWholeRead(lines, *filter.pattern, json) != want) {
      std::abort();
    }
  });
  return 0;
}
