// How many bytes the JSON writer may put out, in one place for the reader,
// which counts them as it reads a line (JSONValue::tokenSize, layoutSize),
// and for the writer, which makes room by them. Each bound follows from the
// codes and texts the writer puts out, so a longer colour code or escape
// changes every bound that it enters, and the checked build checks every
// write against them.
#ifndef MIRELIGHT_JSON_OUTPUT_SIZE_H_
#define MIRELIGHT_JSON_OUTPUT_SIZE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "json/value.h"
#include "json/written_text.h"
#include "text/color.h"
#include "text/levels.h"

namespace mirelight {

// The texts of the literals, as the reader reads them and the writer writes
// them.
inline constexpr std::string_view kNullText = "null";
inline constexpr std::string_view kTrueText = "true";
inline constexpr std::string_view kFalseText = "false";

// The double quotes around a string or key, and the brackets of a container.
inline constexpr size_t kQuotes = 2;
inline constexpr size_t kBrackets = 2;

// What the writer puts between a key and its value.
inline constexpr std::string_view kKeySeparator = ": ";

// The codes around one match of the key pattern: cyan and reset.
inline constexpr size_t kKeyCodes = kCyan.size() + kReset.size();

// What the writer may add around one key: the cyan code, the reset, ": ".
inline constexpr size_t kKeyExtra = kKeyCodes + kKeySeparator.size();

// The codes around one level word: the longest of the level colours and the
// reset. Two words have a byte between them, which is no word byte, so a
// text of `n` bytes holds at most maxLevelWords(n) words.
inline constexpr size_t kLevelCodes = kLongestLevelColor + kReset.size();
constexpr size_t maxLevelWords(size_t n) {
  return (n + 1) / (kShortestLevelWord + 1);
}

// A bound on their codes that costs no division: kLevelCodes for every
// kShortestLevelWord + 1 bytes is at most kLevelCodesPerByte for each byte,
// counting one byte more.
inline constexpr size_t kLevelCodesPerByte =
    (kLevelCodes + kShortestLevelWord) / (kShortestLevelWord + 1);
static_assert([] {
  for (size_t n = 0; n < 16 * (kShortestLevelWord + 1); ++n) {
    if (kLevelCodes * maxLevelWords(n) > kLevelCodesPerByte * (n + 1)) {
      return false;
    }
  }
  return true;
}());

// The most bytes that the writer writes past the end of what it has written,
// and so the room it keeps after the bound of a whole output: the overrun of
// the block copies of texts and indentation.
inline constexpr size_t kWriteOverrun =
    std::max(kCopyTextOverrun, kCopyBlocksOverrun);

// The writer copies the text of a string, key or number with copyText, which
// reads up to kCopyTextOverrun bytes past it; the reader keeps that many
// readable bytes after every such text.
static_assert(JSONValue::kReadableAfter >= kCopyTextOverrun);

// The bounds that the reader adds up into tokenSize, for what the writer
// writes of one token, without level colours. Each string, number, literal
// and bracket is written as at most the bytes it was read from, or the text
// that the reader wrote for it after the line's copy, and each key with at
// most kKeyExtra bytes more (the colon stays); the reader bounds those by
// the line, the texts written and kKeyExtra for each node, and adds these:

// What the key codes of the key pattern's matches inside a string of `size`
// written bytes that holds a double quote add: at most one match for each
// byte, as each match ends at a quote of its own.
constexpr size_t stringKeyCodesSize(size_t size) {
  return kKeyCodes * size;
}

// A key of `size` decoded bytes that holds a character the writer escapes,
// with its quotes, key codes and ": ": written with up to kMaxWrittenChar
// bytes for each byte, with at most one match of the key pattern for each
// byte (each ends at a quote of its own) and at most one level word for
// each (a word takes more than one); its level colours are in this bound,
// as the writer finds them in the escaped text.
constexpr size_t escapedKeyTokenSize(size_t size) {
  return kQuotes + kKeyExtra +
         (kMaxWrittenChar + kKeyCodes + kLevelCodes) * size;
}

// The bounds that the reader adds up into layoutSize: for a value at
// `depth` (the number of containers around it) a comma, a line feed and two
// spaces a level before it; for a container also a line feed and its
// indentation before its closing bracket, less the comma that its first
// value does not take (an empty container takes neither).
constexpr size_t valueLayoutSize(size_t depth) {
  return 2 + 2 * depth;
}
constexpr size_t closingLayoutSize(size_t depth) {
  return 1 + 2 * depth - 1;
}

// The room that the writer makes, when it writes piece by piece, for a
// string or key of `size` written bytes with its level colours (at most
// kLevelCodesPerByte a byte): before the text the cyan code and the opening
// quote; after it the closing quote, the reset and ": ", or the overrun of
// the text's copy if that is longer, as they overwrite it.
constexpr size_t textRoom(size_t size) {
  return kCyan.size() + 1 + size + kLevelCodesPerByte * (size + 1) +
         std::max(kCopyTextOverrun, 1 + kReset.size() + kKeySeparator.size());
}

// The room for a line feed and the indentation of `depth` levels, with the
// comma before them: copied in blocks, which may run past them by
// kCopyBlocksOverrun (and do where 1 + 2 * depth is one more than whole
// blocks).
constexpr size_t newLineRoom(size_t depth) {
  return 1 + (1 + 2 * depth) + kCopyBlocksOverrun;
}

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_OUTPUT_SIZE_H_
