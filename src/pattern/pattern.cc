#include "pattern/pattern.h"

#include "pattern/rewrite.h"
#include "pattern/syntax.h"
#include "text/check.h"
#include "text/quote.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

constexpr std::string_view kCompilePrefix = "regexp: Compile(";

// RE2's memory budget for a pattern that the default one cannot hold: room
// for the largest program RE2 builds (about 16 million instructions).
constexpr int64_t kLargePatternMemory = int64_t{1} << 30;

std::string compileMessage(std::string_view source, std::string_view code,
                           std::string_view fragment) {
  std::string message(kCompilePrefix);
  if (canBackquote(source)) {
    message.push_back('`');
    message.append(source);
    message.push_back('`');
  } else {
    message.append(quoteText(source));
  }
  message.append("): error parsing regexp: ");
  message.append(code);
  message.append(": `");
  message.append(fragment);
  message.push_back('`');
  return message;
}

// The text of the error code of the refused `re`, as RE2 words it, without
// the part of the pattern that RE2's message names after it.
std::string re2Code(const RE2& re) {
  std::string_view text = re.error();
  const std::string suffix = ": " + re.error_arg();
  if (!re.error_arg().empty() && text.ends_with(suffix)) {
    text.remove_suffix(suffix.size());
  }
  return std::string(text);
}

}  // namespace

PatternCheck checkPattern(std::string_view source) {
  ParsedPattern parsed = parsePattern(source);
  PatternCheck check;
  if (!parsed.code.empty()) {
    check.code = std::move(parsed.code);
    check.fragment = std::move(parsed.fragment);
    return check;
  }
  const SyntaxTree& tree = parsed.tree;
  const SyntaxNode& root = tree.nodes[tree.root];
  check.re2Source = re2Syntax(tree);
  check.instructions = root.size;
  check.depth = root.height;
  check.minLength = root.minLength;
  check.needsCharacterStarts = needsCharacterStarts(tree);
  check.required = requiredLiterals(tree, &check.requiredAreExact);
  return check;
}

RE2::Options patternOptions() {
  RE2::Options options;
  options.set_log_errors(false);
  options.set_encoding(RE2::Options::EncodingUTF8);
  options.set_longest_match(false);
  options.set_dot_nl(false);
  options.set_never_nl(false);
  return options;
}

bool Pattern::matches(std::string_view text, std::string& scratch) const {
  // Every character takes at least one byte.
  if (static_cast<int64_t>(text.size()) < minLength_) {
    return false;
  }
  // The literals hold no U+FFFD, so they are found in the raw bytes when
  // they are in the text as matching reads it.
  if (!prefilter_.admits(text)) {
    return false;
  }
  if (isValidUtf8(text)) {
    return RE2::PartialMatch(text, *re_);
  }
  scratch.clear();
  appendUtf8Sanitized(text, scratch);
  return RE2::PartialMatch(scratch, *re_);
}

CompiledFilter compileFilter(std::string_view filterText, bool ignoreCase) {
  std::string source = ignoreCase ? "(?i)" : "";
  source.append(filterText);
  PatternCheck check = checkPattern(source);
  if (!check.code.empty()) {
    return {std::nullopt, compileMessage(source, check.code, check.fragment)};
  }
  std::string re2Source = std::move(check.re2Source);
  if (check.needsCharacterStarts) {
    // RE2 starts an unanchored search at every byte; anchored, a lazy loop
    // of whole characters in front starts every attempt between two
    // characters. Matching sees valid UTF-8 only, so the loop keeps step.
    re2Source.insert(0, "\\A(?s:.)*?(?:");
    re2Source.push_back(')');
  }
  // Most filters fit RE2's default memory budget, which also bounds the
  // cache of its automaton; only a pattern that does not gets the large one.
  RE2::Options options = patternOptions();
  auto re = std::make_unique<RE2>(re2Source, options);
  if (re->error_code() == RE2::ErrorPatternTooLarge) {
    options.set_max_mem(kLargePatternMemory);
    re = std::make_unique<RE2>(re2Source, options);
  }
  if (!re->ok()) {
    // The checker has accepted the pattern, so RE2 may refuse it only for a
    // program beyond its own size cap. Any other refusal means the rewrite
    // is wrong: a fault of the program, reported with RE2's own words.
    const bool tooLarge = re->error_code() == RE2::ErrorPatternTooLarge;
    return {std::nullopt,
            compileMessage(source,
                           MIRELIGHT_EXPECT(tooLarge) ? "expression too large"
                                                      : re2Code(*re),
                           source)};
  }
  return {Pattern(std::move(re), check.minLength,
                  LiteralPrefilter(check.required), check.requiredAreExact),
          ""};
}

}  // namespace mirelight
