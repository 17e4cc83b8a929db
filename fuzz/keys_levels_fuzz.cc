// Fuzzes key and level highlighting on one line, against plain models of
// both: level words are the maximal runs of ASCII word bytes that spell one
// of the eight words in any letter case; a key is a double quote, at least
// one other byte, a double quote and a colon, found leftmost first without
// overlap. A line that is not JSON must come back byte for byte apart from
// the level codes; the output of processLine is the model's, plus "\n".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "lines/json_keys.h"
#include "lines/levels.h"
#include "lines/process_line.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "keys_levels_fuzz: %s\n", what);
  abort();
}

bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

std::string_view modelColour(std::string_view run) {
  std::string upper(run);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
  }
  if (upper == "ERROR" || upper == "FATAL" || upper == "CRITICAL") {
    return "\x1b[31m";
  }
  if (upper == "WARN" || upper == "WARNING")
    return "\x1b[33m";
  if (upper == "INFO")
    return "\x1b[34m";
  if (upper == "DEBUG")
    return "\x1b[32m";
  if (upper == "TRACE")
    return "\x1b[90m";
  return {};
}

std::string modelLevels(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (!isWordByte(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && isWordByte(text[end])) ++end;
    const std::string_view run = text.substr(i, end - i);
    const std::string_view colour = modelColour(run);
    if (!colour.empty())
      out.append(colour);
    out.append(run);
    if (!colour.empty())
      out.append("\x1b[0m");
    i = end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(bytes), size);

  const std::string levels = mirelight::highlightLevels(line);
  if (levels != modelLevels(line))
    fail("levels differ from the model");

  const std::string keys = mirelight::colorizeJSONKeys(line);
  if (keys != line)
    fail("a line that is not JSON changed");

  mirelight::LineCounters counters;
  const std::string shown =
      mirelight::processLine(line, nullptr, /*json=*/true, counters);
  if (shown != levels + "\n")
    fail("processLine differs from the model");
  if (counters.processedCount != 1 || counters.matchedCount != 1 ||
      counters.filteredCount != 0) {
    fail("counters");
  }
  return 0;
}
