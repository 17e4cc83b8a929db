// Differential check of the pattern checker against RE2 and the error
// model: where RE2's rules are ours, both give the same verdict; where the
// error model can tell, the checker gives its verdict, error and fragment;
// whatever the checker accepts, RE2 compiles, and both forms match the same
// sample lines. Where the pattern lies in the subset that the independent
// model reads, the compiled filter matches texts of non-ASCII characters and
// stray bytes as the model does, and the same lines under every
// implementation of the fast paths.
#include <re2/re2.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pattern/pattern.h"
#include "support/implementations.h"
#include "support/pattern_error_model.h"
#include "support/pattern_model.h"
#include "support/pattern_samples.h"
#include "text/cpu.h"

namespace {

// The compiled filter, whose literal prefilter has a form for each
// implementation, matches the same lines under every one: sample lines, and
// lines that hold the pattern's own text, which often holds its literals,
// at several places of a 16-byte block and at the end.
void checkImplementationsAgree(const std::string& pattern) {
  const mirelight::CompiledFilter compiled =
      mirelight::compileFilter(pattern, /*ignoreCase=*/pattern.size() % 2 == 1);
  if (!compiled.pattern) {
    return;
  }
  std::vector<std::string> lines = {"", "a", "ab\n", "K_1 x\v", pattern};
  for (size_t shift = 0; shift < 16; shift += 3) {
    lines.push_back(std::string(shift, '.') + pattern);
    lines.push_back(std::string(16 + shift, '-') + pattern + "\n" + pattern);
  }
  std::vector<bool> first;
  mirelight::forEachImplementation([&](mirelight::Implementation) {
    std::vector<bool> matched;
    for (const std::string& line : lines) {
      matched.push_back(compiled.pattern->matches(line));
    }
    if (first.empty()) {
      first = matched;
    } else if (matched != first) {
      std::abort();
    }
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 256) {
    return 0;
  }
  const std::string pattern(reinterpret_cast<const char*>(data), size);
  const mirelight::PatternCheck check = mirelight::checkPattern(pattern);
  // The verdict, error and fragment are the error model's where it can tell.
  if (const auto verdict = mirelight::modelPatternVerdict(pattern)) {
    if (verdict->code != check.code || verdict->fragment != check.fragment) {
      std::abort();
    }
  }
  RE2::Options options;
  options.set_log_errors(false);
  // RE2's memory budget is no rule of the language: a program too large
  // for it gives no verdict (the filter then retries with a larger budget).
  const RE2 direct(pattern, options);
  if (direct.error_code() == RE2::ErrorPatternTooLarge) {
    return 0;
  }
  if (!mirelight::re2ReadsDifferently(pattern) &&
      check.code.empty() != direct.ok()) {
    std::abort();
  }
  if (!check.code.empty()) {
    return 0;
  }
  checkImplementationsAgree(pattern);
  const RE2 rewritten(check.re2Source, options);
  if (!rewritten.ok() && rewritten.error_code() != RE2::ErrorPatternTooLarge) {
    std::abort();
  }
  if (direct.ok() && rewritten.ok()) {
    for (const char* line : {"", "a", "ab\n", "aab", "K_1 x", "{2}"}) {
      if (RE2::PartialMatch(line, rewritten) !=
          RE2::PartialMatch(line, direct)) {
        std::abort();
      }
    }
  }
  if (const auto model = mirelight::PatternModel::parse(pattern)) {
    const mirelight::CompiledFilter compiled =
        mirelight::compileFilter(pattern, /*ignoreCase=*/false);
    if (!compiled.pattern) {
      std::abort();
    }
    for (const char* line : {"", "a", "ab\n-", "K_1 x\v", "x\xc3\xa9y",
                             "x\xff"
                             "y\xfe"
                             "z",
                             "\xe2\x84\xaa\xc5\xbf\xc4\xb1",
                             "a\xe2\x82"
                             "c\n\xf0\x9f\x98\x80",
                             "\xed\xa0\x80 \xef\xbf\xbd\xc3\x89"}) {
      if (compiled.pattern->matches(line) != model->matches(line)) {
        std::abort();
      }
    }
  }
  return 0;
}
