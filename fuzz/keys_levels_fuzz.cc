// Fuzzes key and level highlighting on one line, against plain models of
// both: level words are the maximal runs of ASCII word bytes that spell one
// of the eight words in any letter case; a key is a double quote, at least
// one other byte, a double quote and a colon, found leftmost first without
// overlap. A line that is not JSON comes back byte for byte apart from the
// level codes; a JSON line comes back as its written text with the keys and
// then the level words coloured, so that without the colour codes it is the
// written text. processLine gives the same, plus "\n".
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "json/keys.h"
#include "json/reader.h"
#include "json/writer.h"
#include "lines/process_line.h"
#include "text/levels.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "keys_levels_fuzz: %s\n", what);
  abort();
}

bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

std::string_view modelColor(std::string_view run) {
  std::string upper(run);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') {
      c = static_cast<char>(c - 'a' + 'A');
    }
  }
  if (upper == "ERROR" || upper == "FATAL" || upper == "CRITICAL") {
    return "\x1b[31m";
  }
  if (upper == "WARN" || upper == "WARNING") {
    return "\x1b[33m";
  }
  if (upper == "INFO") {
    return "\x1b[34m";
  }
  if (upper == "DEBUG") {
    return "\x1b[32m";
  }
  if (upper == "TRACE") {
    return "\x1b[90m";
  }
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
    const std::string_view color = modelColor(run);
    if (!color.empty()) {
      out.append(color);
    }
    out.append(run);
    if (!color.empty()) {
      out.append("\x1b[0m");
    }
    i = end;
  }
  return out;
}

std::string modelKeys(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t open = text.find('"'); open != std::string_view::npos;) {
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos) {
      break;
    }
    if (close > open + 1 && close + 1 < text.size() && text[close + 1] == ':') {
      out.append(text.substr(copied, open - copied));
      out.append("\x1b[36m");
      out.append(text.substr(open, close + 1 - open));
      out.append("\x1b[0m:");
      copied = close + 2;
      open = text.find('"', copied);
    } else {
      open = close;  // the next match can only start at this quote
    }
  }
  out.append(text.substr(copied));
  return out;
}

// `text` without the seven colour codes the program puts in.
std::string withoutColorCodes(std::string_view text) {
  static constexpr std::string_view kCodes[] = {
      "\x1b[31m", "\x1b[32m", "\x1b[33m", "\x1b[34m",
      "\x1b[36m", "\x1b[90m", "\x1b[0m"};
  std::string out;
  for (size_t i = 0; i < text.size();) {
    size_t skip = 0;
    for (std::string_view c : kCodes) {
      if (text.substr(i, c.size()) == c) {
        skip = c.size();
        break;
      }
    }
    if (skip == 0) {
      out.push_back(text[i++]);
    }
    i += skip;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(bytes), size);

  const std::string levels = mirelight::highlightLevels(line);
  if (levels != modelLevels(line)) {
    fail("levels differ from the model");
  }
  std::string portable;
  mirelight::appendHighlightedLevelsPortable(line, portable);
  if (portable != levels) {
    fail("the portable scanner differs");
  }

  const std::string keys = mirelight::colorizeJSONKeys(line);
  std::string want = levels;
  if (const std::optional<mirelight::JSONValue> tree =
          mirelight::parseJSONValue(line)) {
    const std::string written = mirelight::writeIndentedJSON(*tree);
    if (keys != modelKeys(written)) {
      fail("keys differ from the model");
    }
    want = modelLevels(keys);
    // The written text holds no escape byte, so only inserted codes go.
    if (withoutColorCodes(want) != written) {
      fail("colour codes cover other text");
    }
  } else if (keys != line) {
    fail("a line that is not JSON changed");
  }

  mirelight::LineCounters counters;
  const std::string shown =
      mirelight::processLine(line, nullptr, /*json=*/true, counters);
  if (shown != want + "\n") {
    fail("processLine differs from the model");
  }
  if (counters.processedCount != 1 || counters.matchedCount != 1 ||
      counters.filteredCount != 0) {
    fail("counters");
  }
  return 0;
}
