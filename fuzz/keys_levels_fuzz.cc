// Fuzzes key and level highlighting on one line, against the plain models of
// both in support/json_model.h. A line that is not JSON comes back byte for
// byte apart from the level codes; a JSON line comes back as its written text
// with the keys and then the level words coloured, so that without the colour
// codes it is the written text. processLine gives the same, plus "\n", and the
// same as the model of reading, writing and colouring. Every implementation
// of the fast paths gives the same results. processLine runs first with one
// workspace kept for every input, as the reader task keeps one for every
// line, and then with fresh ones, so what an input leaves in the kept one
// would show as a difference.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "json/reader.h"
#include "json/reformat.h"
#include "json/writer.h"
#include "lines/process_line.h"
#include "support/implementations.h"
#include "support/json_model.h"
#include "text/cpu.h"
#include "text/levels.h"

namespace {

[[noreturn]] void fail(const char* what) {
  fprintf(stderr, "keys_levels_fuzz: %s\n", what);
  abort();
}

mirelight::LineWorkspace& keptWorkspace() {
  static mirelight::LineWorkspace workspace;
  return workspace;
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
  if (levels != mirelight::model::levels(line)) {
    fail("levels differ from the model");
  }

  const std::string keys = mirelight::colorizeJSONKeys(line);
  std::string want = levels;
  if (const std::optional<mirelight::JSONValue> tree =
          mirelight::parseJSONValue(line)) {
    const std::string written = mirelight::writeIndentedJSON(*tree);
    if (keys != mirelight::model::keys(written)) {
      fail("keys differ from the model");
    }
    want = mirelight::model::levels(keys);
    // The written text holds no escape byte, so only inserted codes go.
    if (withoutColorCodes(want) != written) {
      fail("colour codes cover other text");
    }
  } else if (keys != line) {
    fail("a line that is not JSON changed");
  }

  mirelight::LineCounters counters;
  mirelight::LineWorkspace& workspace = keptWorkspace();
  mirelight::processLine(line, nullptr, /*json=*/true, counters, workspace);
  const std::string shown(workspace.shown());
  workspace.finishLine();
  if (shown != mirelight::model::terminalSafe(want) + "\n") {
    fail("processLine differs from the model");
  }
  // And the whole road, reading and writing included, against the model of
  // every rule.
  if (shown != mirelight::model::shown(line) + "\n") {
    fail("processLine differs from the model of the json option");
  }
  if (counters.processedCount != 1 || counters.matchedCount != 1 ||
      counters.filteredCount != 0) {
    fail("counters");
  }

  // Every other implementation gives the same as the one checked above.
  const mirelight::Implementation checked = mirelight::activeImplementation();
  mirelight::forEachImplementation([&](mirelight::Implementation impl) {
    if (impl == checked) {
      return;
    }
    if (mirelight::highlightLevels(line) != levels) {
      fail("the implementations' level words differ");
    }
    if (mirelight::colorizeJSONKeys(line) != keys) {
      fail("the implementations' keys differ");
    }
    mirelight::LineCounters again;
    if (mirelight::processLine(line, nullptr, /*json=*/true, again) != shown) {
      fail("the implementations' processLine differ");
    }
  });
  return 0;
}
