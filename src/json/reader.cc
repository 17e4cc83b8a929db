// The reader makes one pass over the line and never recurses. It first copies
// the line into the tree's text storage, followed by zero bytes, and
// classifies the copy 64 bytes at a time into bit masks (byte_masks.h): which
// bytes stop a string's plain characters and where a level word may begin. The
// plain run of a string is then passed with one look at a mask, whitespace a
// byte at a time (most tokens are followed by none or one space) and the digits
// of a number eight bytes at a time, and the zero byte after the line stops
// every scan (no JSON holds a zero byte), so nothing checks for the end of the
// line but the last step. LineText holds the copy, its masks and the scans.
//
// Three parts, as in a parser that is a lexer calling a builder for each
// token:
//
//   the grammar   JSONParser::parse, a machine of three states, each a label:
//                 value (a value must begin here: after the leading
//                 whitespace, a "[", a ",", or a member's ":"), member_key (an
//                 object's key must begin here: after "{" or a ","), and
//                 after_value (a value has ended: with no container open only
//                 trailing whitespace may follow; otherwise a "," leads to
//                 member_key or value, and the innermost container's closing
//                 bracket closes it). It reads each token with the readers
//                 below and hands it to the builder.
//   the readers   readText for strings and keys alike (ValueText and KeyText
//                 say where they differ), readNumber, and the literals.
//   the builder   TreeBuilder owns the node list, the stack of open
//                 containers (at most kMaxJSONDepth), the members of open
//                 objects and the bound on the written size (output_size.h).
//
// Every node goes into the tree's flat node list in reading order. An
// array's elements are linked as they come. An object's members are
// collected, each with the first eight bytes of its key, and linked only when
// the object closes (finishObject): sorted by key bytes, the last of equal
// keys kept.
//
// Strings are kept as the writer will put them out, escaped by its rules,
// keys decoded, and numbers as their shortest text, so that the writer only
// copies them. Most of them read as they are written: a string or key of
// plain characters and well-formed UTF-8 (a key may also hold what the
// writer escapes), a number that is writtenAsRead (number.h). Those stay
// where they are in the copy of the line; the others are written after it,
// each followed by a zero byte.
#include "json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <optional>

#include "json/byte_masks.h"
#include "json/member_order.h"
#include "json/number.h"
#include "json/output_size.h"
#include "json/scratch.h"
#include "json/written_text.h"
#include "text/check.h"
#include "text/hex.h"
#include "text/level_masks.h"
#include "text/levels.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

using Kind = JSONValue::Kind;
using Node = JSONValue::Node;
using Span = JSONValue::Span;
using OpenContainer = JSONWorkspace::Reader::OpenContainer;
using SortKey = JSONWorkspace::Reader::SortKey;

bool isSpace(char c) {
  constexpr uint64_t kSpaces = uint64_t{1} << ' ' | uint64_t{1} << '\t' |
                               uint64_t{1} << '\n' | uint64_t{1} << '\r';
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kSpaces >> u) & 1) != 0;
}

// DEL, which the writer writes as it is and the terminal rule rewrites.
constexpr unsigned char kDelete = 0x7f;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// The value of the four hex digits at `p`, or -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexDigitValue(p[i]);
    if (digit < 0) {
      return -1;
    }
    value = value << 4 | digit;
  }
  return value;
}

// Reads the four hex digits of a \u escape at `p`, just after its "u", and
// for a high surrogate a low surrogate escape right after it, and moves `p`
// past what it read. Returns the code point that the escape stands for:
// U+FFFD for a surrogate without its partner, whose following escape is then
// read on its own. Returns -1 when four hex digits do not follow. Reads
// ahead at most ten bytes, up to the first that cannot belong.
int32_t readUnicodeEscape(const char*& p) {
  const int unit = hex4(p);
  if (unit < 0) {
    return -1;
  }
  p += 4;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    int low = -1;
    if (p[0] == '\\' && p[1] == 'u') {
      low = hex4(p + 2);
    }
    if (low >= 0xDC00 && low <= 0xDFFF) {
      p += 6;
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    return kReplacementChar;
  }
  if (unit >= 0xDC00 && unit <= 0xDFFF) {
    return kReplacementChar;
  }
  return unit;
}

constexpr char kReplacementBytes[] = "\xEF\xBF\xBD";

// A character of two to four bytes is copied as four, so up to two bytes
// past it are read and written.
constexpr size_t kCharCopy = 4;

// The bytes of a key that keyPrefix reads from its start.
constexpr size_t kKeyPrefixBytes = sizeof(uint64_t);

// The line's copy in the tree's text storage and its masks, with the scans
// that they serve. The texts that the line does not hold as they are
// written go after the copy, from n + kGap on.
struct LineText {
  const char* base;
  // The end of the line in the copy, where its zero bytes begin.
  const char* end;
  // The end of the text storage, for the checks of what is written after
  // the copy.
  const char* limit;
  ByteMasks masks;

  // Most tokens are followed by no whitespace or by one space; the zero
  // byte at the end of the line stops the scan.
  static const char* skipSpace(const char* p) {
    // No byte above the space is whitespace: one compare for most tokens.
    while (static_cast<unsigned char>(*p) <= ' ' && isSpace(*p)) {
      ++p;
    }
    return p;
  }
  // The first byte from `p` on that stops a string's plain run: the rest
  // of p's mask word first, then whole words. Most runs end in the word
  // they begin in; for them one word read and shifted, not the window of 64
  // bits from `p` made of two, took 158 instructions a line less on the json
  // corpus (-3.2 %; json_heavy -2.6 %; callgrind, AMD EPYC, side by side).
  const char* nextStop(const char* p) const {
    const auto pos = static_cast<size_t>(p - base);
    size_t word = pos >> 6;
    uint64_t found = masks.stop[word] >> (pos & 63);
    if (found != 0) {
      return p + std::countr_zero(found);
    }
    for (;;) {
      ++word;
      // The zero byte at the end of the line stops every scan, so the mask
      // is read no further than its own word.
      MIRELIGHT_CHECK(base + 64 * word <= end);
      found = masks.stop[word];
      if (found != 0) {
        return base + 64 * word + std::countr_zero(found);
      }
    }
  }
  // Eight bytes at a time: in each, the first that is no digit has its top
  // bit set in (v - 0x30...) | (v + 0x46...), whichever carries or borrows
  // it makes above it. The zero bytes after the line end every number, and
  // the eight bytes from the last one still lie in the copy's blocks. With
  // no digit mask in the classifier, json -j took 128 instructions a line
  // less than with that mask and its scan (-2.3 %; json_heavy -1.7 %;
  // callgrind, AMD EPYC, side by side, the whitespace mask gone as well).
  const char* skipDigits(const char* p) const {
    constexpr uint64_t kOnes = 0x0101010101010101;
    for (;; p += 8) {
      MIRELIGHT_CHECK(p <= end);
      uint64_t v;
      std::memcpy(&v, p, sizeof v);
      if constexpr (std::endian::native == std::endian::big) {
        v = __builtin_bswap64(v);
      }
      const uint64_t stops =
          ((v - 0x30 * kOnes) | (v + 0x46 * kOnes)) & (0x80 * kOnes);
      if (stops != 0) {
        return p + std::countr_zero(stops) / 8;
      }
    }
  }
  // The offset of `p` in the storage.
  uint32_t at(const char* p) const { return static_cast<uint32_t>(p - base); }
};

// The texts that the line does not hold as they are go after the copy and
// kGap zero bytes, which the reads just past the line's end see; the masks,
// taken before, still see zero bytes there. The reads that go farthest past
// the end: the block copy of a run that ends there, the key prefix of a key
// that begins there, "false" compared there, and the four bytes copied for
// a character of two.
constexpr size_t kGap = 64;

// The zero bytes after a text written after the copy, which addWrittenWords
// reads: the last of its blocks of 64 and the byte after it.
constexpr size_t kWrittenZeros = 64 + 1;
static_assert(kGap >= kCopyBlocksOverrun && kGap >= kKeyPrefixBytes &&
              kGap >= kFalseText.size() && kGap >= kCharCopy - 2);

// Copies `line` into `text` with the zero bytes after it and classifies the
// copy into masks kept in `maskWords`.
LineText copyLine(std::string_view line, Scratch<char>& text,
                  Scratch<uint64_t>& maskWords) {
  const size_t n = line.size();
  // The line and its zero bytes fill whole blocks of 64 and one more, so
  // that every mask can be read a word past the one of the last byte; so
  // at least 65 zero bytes follow the line, kGap of them before the texts
  // written after it.
  const size_t blocks = (n >> 6) + 2;
  const size_t copied = 64 * blocks;
  static_assert(kGap <= 64 + 1);
  // Room for those texts, at most kStoredPerByte bytes for each byte of the
  // line: a string's character is written as at most kMaxWrittenChar bytes
  // ("<" as \u003c) and a key's as at most three (a bad byte as U+FFFD), a
  // number as at most 5.5 bytes for each of its own ("1e20"), and after
  // each its zero byte. Then kStoreTail bytes for what the writes of the
  // last text put past it (a block copy, a number's text, a key's zero bytes)
  // and for the readable bytes after every text.
  constexpr size_t kStoredPerByte = 8;
  static_assert(kStoredPerByte >= kMaxWrittenChar + 1);
  constexpr size_t kStoreTail = 128;
  static_assert(kStoreTail >= kCopyBlocksOverrun && kStoreTail >= kNumberRoom &&
                kStoreTail >= kKeyPrefixBytes &&
                kStoreTail >= JSONValue::kReadableAfter &&
                kStoreTail >= kWrittenZeros);
  const size_t capacity =
      std::max(copied, n + kGap + kStoredPerByte * n + kStoreTail);
  char* const base = text.reserve(capacity);
  if (n != 0) {
    std::memcpy(base, line.data(), n);
  }
  std::memset(base + n, 0, copied - n);
  uint64_t* const words = maskWords.reserve(2 * blocks);
  LineText copy{base, base + n, base + capacity, {words, words + blocks}};
  // The classifiers read every byte of the blocks they classify and the
  // byte after them, the first of the last block, and write every word of
  // their masks: in every build, once a line.
  MIRELIGHT_ALWAYS_CHECK(copied == 64 * blocks && copied <= capacity);
  // The last block lies wholly after the line and holds only zero bytes,
  // whose masks are known: stops, and nothing else (the texts written after
  // the copy come later). Only the scans that reach the line's end read
  // them, a word past the zero byte there. Set rather than classified, it
  // saves 118 instructions a line on the json corpus (2.1 %; callgrind, AMD
  // EPYC, AVX2) and 116 on json_heavy.
  classifyBytes(base, blocks - 1, copy.masks);
  const size_t last = blocks - 1;
  copy.masks.stop[last] = ~uint64_t{0};
  copy.masks.levels[last] = 0;
  return copy;
}

// Adds to `words`, at `offset` + `start`, the level word that begins at
// text[start], a candidate of the classifier, when a run of word bytes
// starts there and is one; nine bytes can be read from there.
inline void addWordAt(const char* text, size_t start, size_t offset,
                      std::vector<LevelWord>& words) {
  if (start != 0 &&
      level_masks::kWordBytes[static_cast<unsigned char>(text[start - 1])]) {
    return;
  }
  size_t length = 0;
  const std::string_view color =
      level_masks::runStartColor(text + start, length);
  if (!color.empty()) {
    words.push_back({offset + start, length, color});
  }
}

// The level words of the line's copy, in `words`: at each of the
// classifier's candidates that starts a run of word bytes, the run checked
// against the words of its first letter, each followed by a byte that ends
// the run. The zero bytes after the line end every run and let nine bytes be
// read at any of them. Checked so, not by the run's length worked out from
// the masks first, the candidates took 79 instructions a line less on the
// json corpus (-1.7 %; json_heavy -1.0 %; callgrind, AMD EPYC, side by
// side): most are not level words ("true", "trace_id"). Whether a run
// starts there is tested here, not by a mask of word bytes in the
// classifier, which drops only the pairs after a letter of their block
// (levelStarts in byte_masks.cc): json -j took 96 instructions a line less
// (-2.2 %; json_heavy -1.6 %, mixed -1.5 %; callgrind, AMD EPYC, side by
// side) than with the mask.
void findCopyWords(const LineText& copy, std::vector<LevelWord>& words) {
  words.clear();
  const auto n = static_cast<size_t>(copy.end - copy.base);
  for (size_t k = 0; 64 * k < n; ++k) {
    for (uint64_t bits = copy.masks.levels[k]; bits != 0; bits &= bits - 1) {
      const size_t start = 64 * k + static_cast<size_t>(std::countr_zero(bits));
      // The nine bytes that runStartColor reads lie in the line and the zero
      // bytes after it.
      static_assert(kGap >= sizeof(uint64_t) + 1);
      MIRELIGHT_CHECK(start < n);
      addWordAt(copy.base, start, 0, words);
    }
  }
}

// What reading a string or key gives.
struct TextRead {
  const char* end;  // after the closing quote; nullptr when not JSON
  Span text;
  uint8_t flags;
  // Bytes written after the copy, the zero bytes after them included; 0
  // when the text stays in place.
  size_t written;
};

// True for U+007F to U+009F, which the writer writes as they are and the
// terminal rule rewrites.
constexpr bool isDeleteOrC1(char32_t c) {
  return c >= 0x7f && c <= 0x9f;
}

// True when the well-formed character of `length` bytes at `q` is a C1
// control, C2 80 to C2 9F.
inline bool isC1(const char* q, size_t length) {
  return length == 2 && q[0] == '\xC2' &&
         static_cast<unsigned char>(q[1]) < 0xA0;
}

// How a string value is kept: as the writer writes it, escaped by its rules,
// so that the writer copies it.
struct ValueText {
  // The most bytes that one character or escape is written as.
  static constexpr size_t kMostPerChar = kMaxWrittenChar;
  static constexpr uint8_t kHasLevelWord = JSONValue::kStringHasLevelWord;
  // The zero bytes written after a text written after the copy.
  static constexpr size_t kZerosAfter = 1;

  // Whether an ASCII byte that stops the plain run, not a quote, may stay
  // in place: none may, as each is escaped or written otherwise.
  static bool keepsAscii(unsigned char, uint8_t&) { return false; }
  // Whether the well-formed character at `q` may stay in place: all but
  // U+2028 and U+2029, which the writer escapes.
  static bool keepsChar(const char* q, size_t length, uint8_t& flags) {
    if (isC1(q, length)) {
      flags |= JSONValue::kDeleteOrC1;
    }
    return !(length == 3 && isLineSeparator(q));
  }
  static char* putLineSeparator(const char* q, char* w, uint8_t&) {
    std::memcpy(w, q[2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
    return w + 6;
  }
  // "<", ">" or "&", escaped.
  static char* putAscii(unsigned char c, char* w, uint8_t&) {
    return putWrittenChar(c, w);
  }
  // The escape at `q`, just after its backslash, as the writer writes what
  // it stands for; moves `q` past it. nullptr when it is no JSON escape.
  static char* putEscape(const char*& q, char* w, uint8_t& flags) {
    const char escaped = *q++;
    switch (escaped) {
      case '"':
        flags |= JSONValue::kStringHasQuote;
        [[fallthrough]];
      case '\\':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't':
        // Written again as it was read.
        w[0] = '\\';
        w[1] = escaped;
        return w + 2;
      case '/':
        *w = '/';
        return w + 1;
      case 'u': {
        const int32_t codePoint = readUnicodeEscape(q);
        if (codePoint < 0) {
          return nullptr;
        }
        if (codePoint == '"') {
          flags |= JSONValue::kStringHasQuote;
        }
        if (isDeleteOrC1(static_cast<char32_t>(codePoint))) {
          flags |= JSONValue::kDeleteOrC1;
        }
        return putWrittenChar(static_cast<char32_t>(codePoint), w);
      }
      default:
        return nullptr;
    }
  }
};

// How a key is kept: decoded, as keys are sorted by their decoded bytes,
// and followed by kKeyPrefixBytes zero bytes for keyPrefix. A key that holds
// a character the writer escapes, a double quote among them, is flagged
// kKeyEscaped.
struct KeyText {
  static constexpr size_t kMostPerChar = kCharCopy;
  static constexpr uint8_t kHasLevelWord = JSONValue::kKeyHasLevelWord;
  static constexpr size_t kZerosAfter = kKeyPrefixBytes;

  // "<", ">" and "&" are their own decoded text.
  static bool keepsAscii(unsigned char c, uint8_t& flags) {
    if (!escapedForHTML(c)) {
      return false;
    }
    flags |= JSONValue::kKeyEscaped;
    return true;
  }
  static bool keepsChar(const char* q, size_t length, uint8_t& flags) {
    if (length == 3 && isLineSeparator(q)) {
      flags |= JSONValue::kKeyEscaped;
    }
    if (isC1(q, length)) {
      flags |= JSONValue::kDeleteOrC1;
    }
    return true;
  }
  static char* putLineSeparator(const char* q, char* w, uint8_t& flags) {
    flags |= JSONValue::kKeyEscaped;
    std::memcpy(w, q, kCharCopy);
    return w + 3;
  }
  static char* putAscii(unsigned char c, char* w, uint8_t& flags) {
    flags |= JSONValue::kKeyEscaped;
    *w = static_cast<char>(c);
    return w + 1;
  }
  // The escape at `q`, just after its backslash, decoded.
  static char* putEscape(const char*& q, char* w, uint8_t& flags) {
    const char escaped = *q++;
    char32_t codePoint;
    switch (escaped) {
      case '"':
      case '\\':
      case '/':
        codePoint = static_cast<char32_t>(escaped);
        break;
      case 'b':
        codePoint = '\b';
        break;
      case 'f':
        codePoint = '\f';
        break;
      case 'n':
        codePoint = '\n';
        break;
      case 'r':
        codePoint = '\r';
        break;
      case 't':
        codePoint = '\t';
        break;
      case 'u': {
        const int32_t unicode = readUnicodeEscape(q);
        if (unicode < 0) {
          return nullptr;
        }
        codePoint = static_cast<char32_t>(unicode);
        break;
      }
      default:
        return nullptr;
    }
    if (escapedOnWrite(codePoint)) {
      flags |= JSONValue::kKeyEscaped;
    }
    if (isDeleteOrC1(codePoint)) {
      flags |= JSONValue::kDeleteOrC1;
    }
    return putUtf8(codePoint, w);
  }
};

// Adds the level words of `text`, written at offset `store` of the storage
// and followed by kWrittenZeros zero bytes, to `words`, where they lie in
// the storage, and returns whether there are any. They begin after every
// word of the copy and of the texts written before, which keeps the words
// in storage order.
// Found as the copy's are, from the bytes that begin a level word's first
// two letters (findLevelPairs): json_heavy -j took 165 instructions a line
// less than with the scan for plain text (findLevelWords in place), whose
// classes and runs serve texts of any length (-1.7 %; mixed -1.1 %, json
// -0.5 %; callgrind, AMD EPYC, side by side).
bool addWrittenWords(std::string_view text, size_t store,
                     std::vector<LevelWord>& words) {
  const size_t before = words.size();
  const char* const p = text.data();
  const size_t n = text.size();
  // Up to eight blocks at a time, each read with the byte after it: the
  // last block and that byte lie in the text and the zero bytes after it.
  constexpr size_t kChunk = 8;
  static_assert(kWrittenZeros >= 64 + 1 &&
                kWrittenZeros >= sizeof(uint64_t) + 1);
  // Most written texts fill a block at most: one read of it, with no loop
  // over pieces of eight, took 62 instructions a line less on the json_heavy
  // corpus (-0.66 %; mixed -j -0.40 %, json -j -0.07 %; callgrind, AMD EPYC,
  // side by side).
  if (n <= 64) {
    uint64_t pair;
    findLevelPairs(p, 1, &pair);
    for (uint64_t bits = pair; bits != 0; bits &= bits - 1) {
      const auto start = static_cast<size_t>(std::countr_zero(bits));
      MIRELIGHT_CHECK(start < n);
      addWordAt(p, start, store, words);
    }
    return words.size() != before;
  }
  uint64_t pairs[kChunk];
  for (size_t from = 0; from < n; from += 64 * kChunk) {
    const size_t blocks = std::min(kChunk, (n - from + 63) / 64);
    findLevelPairs(p + from, blocks, pairs);
    for (size_t k = 0; k < blocks; ++k) {
      for (uint64_t bits = pairs[k]; bits != 0; bits &= bits - 1) {
        const size_t start =
            from + 64 * k + static_cast<size_t>(std::countr_zero(bits));
        // No zero byte after the text begins a pair; the nine bytes that
        // runStartColor reads lie in the text and those zero bytes.
        MIRELIGHT_CHECK(start < n);
        addWordAt(p, start, store, words);
      }
    }
  }
  return words.size() != before;
}

// Reads the rest of a string or key (`Text` says which) whose characters
// begin at `s`, from `q`, the first byte that stops the plain run and is not
// the closing quote. The text stays in place while its characters are kept
// as they are read; from the first that is not, it is written at offset
// `store` of the storage, and its level words are added to `words` (the
// caller looks up the words of a text kept in place, which `written` 0
// tells). One function of about 90 lines, its two loops together: with the
// second one, which writes the text, as a function of its own, inline or
// called, a line took 0.6 to 1.1 % more instructions (json_heavy +0.6 %,
// json +1.1 % inline, +0.04 % called; callgrind, AMD EPYC, side by side).
template <typename Text>
TextRead readText(const LineText& copy, const char* s, const char* q,
                  size_t store, std::vector<LevelWord>& words) {
  TextRead read{nullptr, {0, 0}, 0, 0};
  for (;;) {
    const auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      read.end = q + 1;
      read.text = {copy.at(s), static_cast<uint32_t>(q - s)};
      return read;
    }
    size_t length = 1;
    if (c == kDelete) {
      read.flags |= JSONValue::kDeleteOrC1;
    } else if (c < 0x80) {
      if (!Text::keepsAscii(c, read.flags)) {
        break;
      }
    } else {
      length = utf8SequenceLength(q);
      if (length == 0 || !Text::keepsChar(q, length, read.flags)) {
        break;
      }
    }
    q = copy.nextStop(q + length);
  }
  char* const out = const_cast<char*>(copy.base) + store;
  char* w = out;
  MIRELIGHT_CHECK(w + copyBlocksSize(q - s) <= copy.limit);
  copyBlocks(w, s, static_cast<size_t>(q - s));
  w += q - s;
  for (;;) {
    const auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      ++q;
      break;
    }
    if (c < 0x20) {
      return read;
    }
    // No character or escape below is written as more.
    MIRELIGHT_CHECK(w + Text::kMostPerChar <= copy.limit);
    if (c >= 0x80) {
      const size_t length = utf8SequenceLength(q);
      if (length == 0) {
        std::memcpy(w, kReplacementBytes, 3);
        w += 3;
        ++q;
      } else if (length == 3 && isLineSeparator(q)) {
        w = Text::putLineSeparator(q, w, read.flags);
        q += 3;
      } else {
        if (isC1(q, length)) {
          read.flags |= JSONValue::kDeleteOrC1;
        }
        std::memcpy(w, q, kCharCopy);
        w += length;
        q += length;
      }
    } else if (c == kDelete) {
      read.flags |= JSONValue::kDeleteOrC1;
      *w++ = *q++;
    } else if (c != '\\') {  // escapedForHTML(c)
      w = Text::putAscii(c, w, read.flags);
      ++q;
    } else {
      ++q;
      w = Text::putEscape(q, w, read.flags);
      if (w == nullptr) {
        return read;
      }
    }
    const char* const plain = copy.nextStop(q);
    MIRELIGHT_CHECK(w + copyBlocksSize(plain - q) <= copy.limit);
    copyBlocks(w, q, static_cast<size_t>(plain - q));
    w += plain - q;
    q = plain;
  }
  // The zero bytes after it end its words and its key prefix, and let its
  // words be found in place; the next text written overwrites them.
  static_assert(kWrittenZeros >= Text::kZerosAfter);
  MIRELIGHT_CHECK(w + kWrittenZeros <= copy.limit);
  std::memset(w, 0, kWrittenZeros);
  read.end = q;
  read.text = {static_cast<uint32_t>(store), static_cast<uint32_t>(w - out)};
  read.written = static_cast<size_t>(w - out) + 1;
  if (addWrittenWords({out, static_cast<size_t>(w - out)}, store, words)) {
    read.flags |= Text::kHasLevelWord;
  }
  return read;
}

// Reads the number that begins at `p` into `number`, and returns its end;
// nullptr when no number begins there.
const char* readNumberParts(const LineText& copy, const char* p,
                            NumberParts& number) {
  number.start = p;
  number.intStart = p + (*p == '-');
  if (!isDigit(*number.intStart)) {
    return nullptr;
  }
  number.intEnd = *number.intStart == '0' ? number.intStart + 1
                                          : copy.skipDigits(number.intStart);
  number.fracStart = number.intEnd;
  number.fracEnd = number.intEnd;
  if (*number.intEnd == '.') {
    number.fracStart = number.intEnd + 1;
    number.fracEnd = copy.skipDigits(number.fracStart);
    if (number.fracEnd == number.fracStart) {
      return nullptr;
    }
  }
  p = number.fracEnd;
  number.exponent = 0;
  number.hasExponent = (*p | 0x20) == 'e';
  if (number.hasExponent) {
    ++p;
    bool negativeExponent = false;
    if (*p == '+' || *p == '-') {
      negativeExponent = *p == '-';
      ++p;
    }
    if (!isDigit(*p)) {
      return nullptr;
    }
    for (; isDigit(*p); ++p) {
      // Saturate: far beyond any double's range either way.
      if (number.exponent < 1000000000) {
        number.exponent = number.exponent * 10 + (*p - '0');
      }
    }
    if (negativeExponent) {
      number.exponent = -number.exponent;
    }
  }
  number.end = p;
  return p;
}

// The text of the number at `number`: where it lies in the copy when it is
// writtenAsRead, else its shortest text written at offset `store`, followed
// by a zero byte, and `store` moved past them; nullopt when its magnitude is
// beyond the double range.
std::optional<Span> numberText(const LineText& copy, const NumberParts& number,
                               size_t& store) {
  if (writtenAsRead(number)) {
    return Span{copy.at(number.start),
                static_cast<uint32_t>(number.end - number.start)};
  }
  char* const out = const_cast<char*>(copy.base) + store;
  // The number lies in the copy, which kGap bytes follow.
  static_assert(kGap >= kNumberReadAfter && kNumberRoom >= kMaxNumberText + 1);
  MIRELIGHT_CHECK(out + kNumberRoom <= copy.limit &&
                  number.end + kNumberReadAfter <= copy.end + kGap);
  const char* const written = writeNumber(number, out);
  if (written == nullptr) {
    return std::nullopt;
  }
  const auto size = static_cast<uint32_t>(written - out);
  out[size] = '\0';
  const Span text{static_cast<uint32_t>(store), size};
  store += size + 1;
  return text;
}

// Keeps the first `n` bytes (0 to 8) of a big-endian number, for n < 8;
// kPrefixMasks[8] keeps all.
constexpr auto kPrefixMasks = [] {
  std::array<uint64_t, 9> masks{};
  for (size_t n = 0; n < 8; ++n) {
    masks[n] = n == 0 ? 0 : ~(~uint64_t{0} >> (8 * n));
  }
  masks[8] = ~uint64_t{0};
  return masks;
}();

// The first eight bytes of the `size` bytes at `p`, which eight bytes may be
// read from, as a big-endian number with zero bytes after a shorter key: a
// key then sorts after its own prefix only once whole keys are compared.
uint64_t keyPrefix(const char* p, size_t size) {
  uint64_t prefix;
  static_assert(sizeof prefix == kKeyPrefixBytes);
  std::memcpy(&prefix, p, sizeof prefix);
  if constexpr (std::endian::native == std::endian::little) {
    prefix = __builtin_bswap64(prefix);
  }
  return prefix & kPrefixMasks[std::min(size, size_t{8})];
}

// Links the members of `object`, which has just closed, in key order: the
// sort keys from object.firstMember to `memberCount` in `all`, whose nodes
// are in `nodes`. Of equal keys the last one read is kept. Called, not
// taken into the grammar's function, which then keeps more of its state in
// registers: 48 instructions a line less on the json corpus than inline
// (-1.0 %; json_heavy -0.5 %; callgrind, AMD EPYC, side by side).
__attribute__((noinline)) void finishObject(const JSONValue& tree, Node* nodes,
                                            const OpenContainer& object,
                                            SortKey* all, size_t memberCount);

// Builds the tree from the tokens that the grammar reads: owns the node
// list, the stack of open containers, the members of open objects, the key
// of the member being read, and the bounds on the written size that the
// writer makes room by (output_size.h). Its storage is made room for before
// the line is read: every value takes a byte of the line and every member
// four, so `nodes` has room for n + 2 nodes (the last one, `unlinked`, takes
// the links of first array elements), `members` for n / 4 + 1 and `open` for
// the depth. It also keeps the tree's level words, which hold those of the
// copy when it starts (findCopyWords).
class TreeBuilder {
 public:
  TreeBuilder(const JSONValue& tree, Node* nodes, uint32_t unlinked,
              SortKey* members, OpenContainer* open,
              std::vector<LevelWord>& words, const char* base)
      : tree_(tree),
        nodes_(nodes),
        unlinked_(unlinked),
        members_(members),
        open_(open),
        words_(words),
        base_(base),
        copyWords_(words.size()),
        nextStart_(copyWords_ != 0 ? wordAt(0) : kNoWord) {}

  // The tree's level words, which the texts written after the copy add to.
  std::vector<LevelWord>& words() { return words_; }

  // kHasLevelWord (of ValueText or KeyText) when a level word of the copy
  // begins in [from, to), a text kept in place; else 0. Texts are read in
  // order, so the words before `from` are passed for good.
  template <typename Text>
  uint8_t copyWordIn(const char* from, const char* to) {
    // Most texts hold none, and end before the next word begins: one
    // compare of addresses, with the walk over the words called, took 50
    // instructions a line less on the json corpus than a compare of offsets
    // in the copy with the walk inline (-1.1 %; json_heavy -1.3 %;
    // callgrind, AMD EPYC, side by side).
    const auto end = reinterpret_cast<uintptr_t>(to);
    if (nextStart_ >= end) [[likely]] {
      return 0;
    }
    return copyWordFrom(reinterpret_cast<uintptr_t>(from), end)
               ? Text::kHasLevelWord
               : 0;
  }

  // The containers open.
  size_t depth() const { return depth_; }

  // An array or an object, which stays open unless it is `empty`; false
  // when kMaxJSONDepth containers are open already.
  bool container(bool object, bool empty) {
    if (depth_ == kMaxJSONDepth) {
      return false;
    }
    const uint32_t index = addNode(object ? Kind::kObject : Kind::kArray,
                                   {JSONValue::kNoNode, 0}, 0);
    layout_ += closingLayoutSize(depth_);
    if (!empty) {
      // Its first element or member is the next node read.
      nodes_[index].items.offset = index + 1;
      open_[depth_++] = {index, unlinked_,
                         static_cast<uint32_t>(memberEnd_ - members_), object};
      inObject_ = object;
    }
    return true;
  }
  // Closes the innermost container, whose closing bracket was read.
  void close() {
    const OpenContainer& top = open_[depth_ - 1];
    // The layout of its elements or members, at one depth, added at once:
    // a multiply a container, not an add a value, took 27 instructions a
    // line less on the json corpus (-0.7 %; json_heavy -0.4 %; callgrind,
    // AMD EPYC, side by side).
    if (top.object) {
      SortKey* const first = members_ + top.firstMember;
      const auto count = static_cast<size_t>(memberEnd_ - first);
      layout_ += count * valueLayoutSize(depth_);
      finishObject(tree_, nodes_, top, members_,
                   static_cast<size_t>(memberEnd_ - members_));
      memberEnd_ = first;
    } else {
      layout_ += nodes_[top.node].items.size * valueLayoutSize(depth_);
    }
    --depth_;
    inObject_ = depth_ != 0 && open_[depth_ - 1].object;
  }
  // Whether the innermost open container is an object.
  bool inObject() const { return inObject_; }
  // A string whose kept text `text` begins at `first`.
  void string(Span text, uint8_t flags, const char* first) {
    // Only a colon writes as a colon; an empty string finds its quote.
    // Tested with a branch, which stores nothing for the texts of most
    // lines, here and for keys: 17 instructions a line less on the json
    // corpus than an or of the test (-0.4 %; json_heavy -0.3 %; callgrind,
    // AMD EPYC, side by side).
    if (*first == ':') [[unlikely]] {
      colonStart_ = true;
    }
    if (flags & JSONValue::kStringHasQuote) {
      tokens_ += stringKeyCodesSize(text.size);
    }
    deleteOrC1_ |= (flags & JSONValue::kDeleteOrC1) != 0;
    addNode(Kind::kString, text, flags);
  }
  void number(Span text) { addNode(Kind::kNumber, text, 0); }
  // true, false or null.
  void literal(Kind kind) { addNode(kind, {0, 0}, 0); }
  // The key of the member whose value comes next, decoded at `text`.
  void key(Span key, uint8_t flags, const char* text) {
    key_ = key;
    keyFlags_ = flags;
    deleteOrC1_ |= (flags & JSONValue::kDeleteOrC1) != 0;
    if (*text == ':') [[unlikely]] {
      colonStart_ = true;
    }
    prefix_ = keyPrefix(text, key.size);
    if (flags & JSONValue::kKeyEscaped) {
      tokens_ += escapedKeyTokenSize(key.size);
    }
  }

  uint32_t nodeCount() const { return nodeCount_; }
  size_t layoutSize() const { return layout_; }
  // What the tokens add to the bound on their written size that the line
  // and the texts written after its copy give (JSONParser::finish): the key
  // pattern's codes inside strings that hold a quote, and escaped keys.
  size_t tokenExtra() const { return tokens_; }
  bool colonStart() const { return colonStart_; }
  bool deleteOrC1() const { return deleteOrC1_; }

 private:
  uint32_t addNode(Kind kind, Span text, uint8_t flags) {
    const uint32_t index = nodeCount_++;
    Node& node = nodes_[index];
    node.text = text;
    node.key = key_;
    node.kind = kind;
    node.flags = keyFlags_ | flags;
    if (inObject_) {
      // Linked when the object closes, in key order.
      *memberEnd_++ = {prefix_, index};
      return index;
    }
    node.next = JSONValue::kNoNode;
    if (depth_ != 0) {
      OpenContainer& parent = open_[depth_ - 1];
      nodes_[parent.lastChild].next = index;
      parent.lastChild = index;
      ++nodes_[parent.node].items.size;
    }
    return index;
  }

  const JSONValue& tree_;
  Node* const nodes_;
  const uint32_t unlinked_;
  SortKey* const members_;
  OpenContainer* const open_;
  std::vector<LevelWord>& words_;
  // The words of the copy, the first of them not yet passed and where it
  // begins, as an address (kNoWord after the last).
  static constexpr uintptr_t kNoWord = UINTPTR_MAX;
  uintptr_t wordAt(size_t k) const {
    return reinterpret_cast<uintptr_t>(base_ + words_[k].start);
  }
  // Whether a word begins in [from, to), the words before `from` passed.
  __attribute__((noinline)) bool copyWordFrom(uintptr_t from, uintptr_t to) {
    while (nextStart_ < from) {
      nextStart_ = ++nextWord_ != copyWords_ ? wordAt(nextWord_) : kNoWord;
    }
    return nextStart_ < to;
  }
  const char* const base_;
  const size_t copyWords_;
  size_t nextWord_ = 0;
  uintptr_t nextStart_;
  uint32_t nodeCount_ = 0;
  // The end of the members of open objects.
  SortKey* memberEnd_ = members_;
  size_t depth_ = 0;
  // The layout of the values read (output_size.h): the root's, and that of
  // the elements and members of each container closed.
  size_t layout_ = valueLayoutSize(0);
  size_t tokens_ = 0;
  bool colonStart_ = false;
  bool deleteOrC1_ = false;
  // Whether the innermost open container is an object, kept as a flag of
  // its own rather than read from the stack at each value: 79 instructions
  // a line less on the json corpus (-1.6 %; json_heavy -1.1 %), 19 more
  // where the grammar reads it after a value (-0.4 %; -0.2 %; callgrind,
  // AMD EPYC, side by side).
  bool inObject_ = false;
  // The key of the member being read, its flags and its sort prefix.
  Span key_{0, 0};
  uint8_t keyFlags_ = 0;
  uint64_t prefix_ = 0;
};

// The tokens as the grammar reads them: each reads the token at `p`, hands
// it to `build`, with the texts it writes at offset `store` and `store`
// moved past them, and returns the token's end; nullptr when it is not
// JSON. Inline, as each has one caller in the grammar's loop (and a
// literal's compare then has a constant size).

// true, false or null: `text`, of `kind`. Reads only the zero bytes after
// the line past its end.
__attribute__((always_inline)) inline const char* readLiteral(
    const char* p, std::string_view text, Kind kind, TreeBuilder& build) {
  if (std::memcmp(p, text.data(), text.size()) != 0) {
    return nullptr;
  }
  build.literal(kind);
  return p + text.size();
}

// A string value.
__attribute__((always_inline)) inline const char* readString(
    const LineText& copy, const char* p, size_t& store, TreeBuilder& build) {
  const char* const s = p + 1;
  const char* const q = copy.nextStop(s);
  // Most strings are plain: the closing quote stops their run.
  if (*q == '"') {
    build.string({copy.at(s), static_cast<uint32_t>(q - s)},
                 build.copyWordIn<ValueText>(s, q), s);
    return q + 1;
  }
  TextRead read = readText<ValueText>(copy, s, q, store, build.words());
  if (read.end == nullptr) {
    return nullptr;
  }
  if (read.written == 0) {
    read.flags |= build.copyWordIn<ValueText>(s, read.end);
  }
  store += read.written;
  build.string(read.text, read.flags, copy.base + read.text.offset);
  return read.end;
}

// A member's key, its ":" and the whitespace before it.
__attribute__((always_inline)) inline const char* readMemberKey(
    const LineText& copy, const char* p, size_t& store, TreeBuilder& build) {
  if (*p != '"') {
    return nullptr;
  }
  const char* const s = p + 1;
  const char* const q = copy.nextStop(s);
  if (*q == '"') {
    build.key({copy.at(s), static_cast<uint32_t>(q - s)},
              build.copyWordIn<KeyText>(s, q), s);
    p = q + 1;
  } else {
    TextRead read = readText<KeyText>(copy, s, q, store, build.words());
    if (read.end == nullptr) {
      return nullptr;
    }
    if (read.written == 0) {
      read.flags |= build.copyWordIn<KeyText>(s, read.end);
    }
    store += read.written;
    build.key(read.text, read.flags, copy.base + read.text.offset);
    p = read.end;
  }
  if (*p != ':') {
    p = copy.skipSpace(p);
    if (*p != ':') {
      return nullptr;
    }
  }
  return p + 1;
}

// A number.
__attribute__((always_inline)) inline const char* readNumber(
    const LineText& copy, const char* p, size_t& store, TreeBuilder& build) {
  NumberParts number;
  p = readNumberParts(copy, p, number);
  if (p == nullptr) {
    return nullptr;
  }
  const std::optional<Span> text = numberText(copy, number, store);
  if (!text) {
    return nullptr;
  }
  build.number(*text);
  return p;
}

}  // namespace

// Reads one line into a JSONValue with an explicit stack of open containers.
class JSONParser {
 public:
  static bool parse(std::string_view line, JSONValue& tree,
                    JSONWorkspace::Reader& scratch);

 private:
  // Hands the text storage and the builder's totals to the tree.
  static void finish(JSONValue& tree, const LineText& copy, size_t store,
                     const TreeBuilder& build);
};

// The grammar: each state is a label, and each token is read and handed to
// the builder. One function of about 100 lines, as the states jump to each
// other.
bool JSONParser::parse(std::string_view line, JSONValue& tree,
                       JSONWorkspace::Reader& scratch) {
  const size_t n = line.size();
  const LineText copy = copyLine(line, tree.text_, scratch.masks);
  findCopyWords(copy, tree.levelWords_);
  size_t store = n + kGap;  // where the next text is written
  TreeBuilder build(tree, tree.nodes_.reserve(n + 2),
                    static_cast<uint32_t>(n + 1),
                    scratch.members.reserve(n / 4 + 1),
                    scratch.open.reserve(std::min(n, kMaxJSONDepth) + 1),
                    tree.levelWords_, copy.base);
  const char* p = copy.skipSpace(copy.base);

// Whitespace is skipped where a token is expected and another byte is not
// found, as most tokens are followed by none, and by at most one space:
// 114 instructions a line less on the json corpus than skipping it after
// every token (-2.0 %; json_heavy, spaced, -1.2 %; callgrind, AMD EPYC).
value:
  // Most values are strings: one compare before the table of the others,
  // here and in the writer, took 56 instructions a line less on the json
  // corpus (-1.1 %; json_heavy -0.7 %; callgrind, AMD EPYC, side by side).
  if (*p == '"') {
    p = readString(copy, p, store, build);
    goto after_token;
  }
  switch (*p) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      p = copy.skipSpace(p);
      goto value;
    case '{':
    case '[': {
      const bool object = *p == '{';
      const char closer = static_cast<char>(*p + 2);  // "}" or "]"
      p = copy.skipSpace(p + 1);
      const bool empty = *p == closer;
      if (!build.container(object, empty)) {
        return false;
      }
      if (empty) {
        ++p;
        goto after_value;
      }
      if (object) {
        goto member_key;
      }
      goto value;
    }
    case 't':
      p = readLiteral(p, kTrueText, Kind::kTrue, build);
      goto after_token;
    case 'f':
      p = readLiteral(p, kFalseText, Kind::kFalse, build);
      goto after_token;
    case 'n':
      p = readLiteral(p, kNullText, Kind::kNull, build);
      goto after_token;
    default:
      p = readNumber(copy, p, store, build);
      goto after_token;
  }

member_key:
  if (*p != '"') {
    p = copy.skipSpace(p);
  }
  p = readMemberKey(copy, p, store, build);
  if (p == nullptr) {
    return false;
  }
  goto value;

after_token:
  if (p == nullptr) {
    return false;
  }
after_value:
  // Most values are members followed by a comma: tested first, as an
  // object is open then, took 43 instructions a line less on the json
  // corpus (-1.0 %; json_heavy -0.5 %; callgrind, AMD EPYC, side by side).
  if (build.inObject() && *p == ',') {
    ++p;
    goto member_key;
  }
  if (build.depth() == 0) {
    p = copy.skipSpace(p);
    if (p != copy.end) {
      return false;
    }
    finish(tree, copy, store, build);
    return true;
  }
  {
    const bool object = build.inObject();
    if (*p == ',') {
      ++p;
      if (object) {
        goto member_key;
      }
      goto value;
    }
    if (*p != (object ? '}' : ']')) {
      if (!isSpace(*p)) {
        return false;
      }
      p = copy.skipSpace(p);
      goto after_value;
    }
  }
  ++p;
  build.close();
  goto after_value;
}

void JSONParser::finish(JSONValue& tree, const LineText& copy, size_t store,
                        const TreeBuilder& build) {
  // Every text that written() and key() give ends by `store`, which stays
  // within the storage: checked in every build, once a line.
  MIRELIGHT_ALWAYS_CHECK(copy.base + store + JSONValue::kReadableAfter <=
                         copy.limit);
  tree.text_.size = store;
  tree.nodes_.size = build.nodeCount();
  tree.layoutSize_ = build.layoutSize();
  // The line, the texts written after its copy and kKeyExtra for each node
  // bound what the writer writes of the tokens, but what the builder adds
  // (output_size.h). Added up once here, the bound took 46 instructions a
  // line less on the json corpus than adding each token's (-0.9 %;
  // json_heavy -0.8 %; callgrind, AMD EPYC, side by side).
  const size_t n = static_cast<size_t>(copy.end - copy.base);
  tree.tokenSize_ = n + (store - (n + kGap)) +
                    size_t{build.nodeCount()} * kKeyExtra + build.tokenExtra();
  tree.colonStart_ = build.colonStart();
  tree.mayDriveTerminal_ = build.deleteOrC1();
}

namespace {

// sortByPrefix for more than a few members.
__attribute__((noinline)) bool sortManyByPrefix(SortKey* members,
                                                size_t count) {
  std::sort(members, members + count, [](const SortKey& a, const SortKey& b) {
    return a.prefix < b.prefix || (a.prefix == b.prefix && a.node < b.node);
  });
  bool samePrefix = false;
  for (size_t i = 1; i < count; ++i) {
    samePrefix |= members[i - 1].prefix == members[i].prefix;
  }
  return samePrefix;
}

// Sorts `count` members by the prefixes of their keys, and returns whether
// two prefixes are equal.
bool sortByPrefix(SortKey* members, size_t count) {
  if (count > 16) {
    return sortManyByPrefix(members, count);
  }
  // Two or three members, as in many objects of logs, by compare and swap:
  // 16 instructions a line less on the json corpus than the loops below
  // (-0.4 %; json_heavy -0.6 %; callgrind, AMD EPYC, side by side). Since
  // then finishObject ranks those whose prefixes differ, and only the
  // others come here.
  auto order = [](SortKey& a, SortKey& b) {
    if (b.prefix < a.prefix) {
      std::swap(a, b);
    }
  };
  if (count == 2) {
    order(members[0], members[1]);
    return members[0].prefix == members[1].prefix;
  }
  if (count == 3) {
    order(members[0], members[1]);
    order(members[1], members[2]);
    order(members[0], members[1]);
    return members[0].prefix == members[1].prefix ||
           members[1].prefix == members[2].prefix;
  }
  bool samePrefix = false;
  // Insertion sort for the few members of most objects. The order of equal
  // prefixes does not matter, as the whole keys and the reading order decide
  // among them then (finishObject); so a least prefix goes first, and no
  // member moves past it, which the inner loop then need not test: 19
  // instructions a line less on the json corpus than a stable sort that
  // tests (-0.4 %; json_heavy -0.7 %; callgrind, AMD EPYC, side by side).
  size_t least = 0;
  for (size_t i = 1; i < count; ++i) {
    if (members[i].prefix < members[least].prefix) {
      least = i;
    }
  }
  std::swap(members[0], members[least]);
  for (size_t i = 2; i < count; ++i) {
    const SortKey member = members[i];
    size_t j = i;
    for (; member.prefix < members[j - 1].prefix; --j) {
      members[j] = members[j - 1];
    }
    members[j] = member;
  }
  for (size_t i = 1; i < count; ++i) {
    samePrefix |= members[i - 1].prefix == members[i].prefix;
  }
  return samePrefix;
}

// Sorts [first, last) with `less`: by insertion for few, as most are.
template <typename Less>
void sortFew(SortKey* first, SortKey* last, Less less) {
  if (last - first > 16) {
    std::sort(first, last, less);
    return;
  }
  for (SortKey* i = first + 1; i < last; ++i) {
    const SortKey member = *i;
    SortKey* j = i;
    for (; j > first && less(member, j[-1]); --j) {
      *j = j[-1];
    }
    *j = member;
  }
}

// Among `count` members sorted by prefix, some with equal prefixes: sorts
// those by their whole keys and keeps the last one read of equal keys, in
// place; returns how many are kept. Called only then, and the sort of many
// members as well (sortManyByPrefix), the common path of finishObject saves
// registers for fewer: 17 instructions a line less on the json corpus
// (-0.35 %; json_heavy -0.4 %; callgrind, AMD EPYC, side by side).
__attribute__((noinline)) size_t orderByWholeKeys(const JSONValue& tree,
                                                  const Node* nodes,
                                                  SortKey* members,
                                                  size_t count) {
  // Keys of eight bytes or more that begin alike, or equal keys: the whole
  // keys decide, and among equal keys the last one read, whose node number
  // is the greatest, comes last and is kept.
  auto byKey = [&](const SortKey& a, const SortKey& b) {
    const int order = tree.key(nodes[a.node]).compare(tree.key(nodes[b.node]));
    return order < 0 || (order == 0 && a.node < b.node);
  };
  for (size_t i = 0; i + 1 < count;) {
    size_t j = i + 1;
    while (j < count && members[j].prefix == members[i].prefix) {
      ++j;
    }
    if (j - i > 1) {
      sortFew(members + i, members + j, byKey);
    }
    i = j;
  }
  size_t kept = 0;
  for (size_t i = 0; i < count; ++i) {
    if (i + 1 < count && members[i].prefix == members[i + 1].prefix &&
        tree.key(nodes[members[i].node]) ==
            tree.key(nodes[members[i + 1].node])) {
      continue;
    }
    members[kept++] = members[i];
  }
  return kept;
}

// Links the kCount members of `object` in key order when their keys differ
// in their first eight bytes, as most small objects of logs do, each one's
// rank the count of smaller prefixes, with no branch on the keys; false,
// having done nothing, when two prefixes are equal.
template <size_t kCount>
bool linkRanked(Node* nodes, Node& object, const SortKey* members) {
  unsigned rank[kCount];
  unsigned seen = 0;
  for (size_t i = 0; i < kCount; ++i) {
    rank[i] = 0;
    for (size_t j = 0; j < kCount; ++j) {
      rank[i] += members[j].prefix < members[i].prefix;
    }
    seen |= 1u << rank[i];
  }
  if (seen != (1u << kCount) - 1) {
    return false;
  }
  uint32_t order[kCount];
  for (size_t i = 0; i < kCount; ++i) {
    order[rank[i]] = members[i].node;
  }
  object.items = {order[0], static_cast<uint32_t>(kCount)};
  for (size_t i = 0; i + 1 < kCount; ++i) {
    nodes[order[i]].next = order[i + 1];
  }
  nodes[order[kCount - 1]].next = JSONValue::kNoNode;
  return true;
}

__attribute__((noinline)) void finishObject(const JSONValue& tree, Node* nodes,
                                            const OpenContainer& object,
                                            SortKey* all, size_t memberCount) {
  SortKey* const members = all + object.firstMember;
  const size_t count = memberCount - object.firstMember;
  JSONValue::Node& parent = nodes[object.node];
  // Objects of two to four members ranked before the sorts below, whose
  // compares the keys decide: 82 instructions a line less on the json_heavy
  // corpus (-0.86 %; mixed -0.47 %, json -0.05 %; callgrind, AMD EPYC, side
  // by side), and CPU within 1 % of the sorts' on json_heavy, json and mixed
  // (-j, output to /dev/null, pinned to one processor, medians of 21 runs
  // in turn in either order). The same done in the builder as the object
  // closes, with no call, took 2 % fewer instructions on json_heavy but 1
  // to 2 % more CPU.
  switch (count) {
    case 2:
      if (linkRanked<2>(nodes, parent, members)) {
        return;
      }
      break;
    case 3:
      if (linkRanked<3>(nodes, parent, members)) {
        return;
      }
      break;
    case 4:
      if (linkRanked<4>(nodes, parent, members)) {
        return;
      }
      break;
    default:
      break;
  }
  // Most objects of log lines have a few members with keys that differ in
  // their first eight bytes: their order by ranks counted at once
  // (rankByPrefix, on AVX2) took 94 instructions a line less on the json
  // corpus than the insertion sort (-2.1 %; json_heavy -1.0 %, mixed -1.0 %;
  // callgrind, AMD EPYC, side by side). For fewer than four members the
  // sorts below cost less; four whose prefixes differ are ranked above.
  constexpr size_t kFewestRanked = 4;
  uint32_t order[kMostRanked];
  if (count >= kFewestRanked && count <= kMostRanked &&
      rankByPrefix(members, count, order)) {
    parent.items = {order[0], static_cast<uint32_t>(count)};
    for (size_t i = 0; i + 1 < count; ++i) {
      nodes[order[i]].next = order[i + 1];
    }
    nodes[order[count - 1]].next = JSONValue::kNoNode;
    return;
  }
  size_t kept = count;
  if (sortByPrefix(members, count)) {
    kept = orderByWholeKeys(tree, nodes, members, count);
  }
  parent.items = {members[0].node, static_cast<uint32_t>(kept)};
  for (size_t i = 0; i + 1 < kept; ++i) {
    nodes[members[i].node].next = members[i + 1].node;
  }
  nodes[members[kept - 1].node].next = JSONValue::kNoNode;
}

}  // namespace

namespace {

// False when `text`, which begins with no whitespace, holds a byte that no
// number, true, false, null or whitespace holds: then it is no JSON scalar.
bool mayBeScalar(std::string_view text) {
  static constexpr auto kScalarBytes = [] {
    std::array<bool, 256> bytes{};
    for (const char c : std::string_view("0123456789+-.eE truefalsn\t\r\n")) {
      bytes[static_cast<unsigned char>(c)] = true;
    }
    return bytes;
  }();
  const auto first = static_cast<unsigned char>(text[0]);
  if (!isDigit(text[0]) && first != '-' && first != 't' && first != 'f' &&
      first != 'n') {
    return false;
  }
  return std::all_of(text.begin(), text.end(), [](char c) {
    return kScalarBytes[static_cast<unsigned char>(c)];
  });
}

}  // namespace

bool parseJSONValue(std::string_view line, JSONValue& tree,
                    JSONWorkspace& workspace) {
  MIRELIGHT_CHECK(!workspace.writing);
  // Offsets into the tree are 32-bit; the line scanner's lines are far
  // shorter than this.
  if (line.size() > (size_t{1} << 28)) {
    return false;
  }
  // A line whose first byte after the whitespace begins no value is not
  // JSON, and needs no copy.
  size_t first = 0;
  while (first < line.size() && isSpace(line[first])) {
    ++first;
  }
  if (first == line.size()) {
    return false;
  }
  switch (line[first]) {
    case '{':
    case '[':
    case '"':
      break;
    default:
      // A line that begins with a scalar is that scalar alone: a log line
      // that begins with a date or a word ("2026-12-23T05:46:40Z INFO ...",
      // "true story") is no JSON by one of its first bytes.
      if (!mayBeScalar(line.substr(first))) {
        return false;
      }
  }
  workspace.usedSinceTrim = true;
  return JSONParser::parse(line, tree, workspace.reader);
}

std::optional<JSONValue> parseJSONValue(std::string_view line) {
  JSONWorkspace workspace;
  JSONValue tree;
  if (!parseJSONValue(line, tree, workspace)) {
    return std::nullopt;
  }
  return tree;
}

}  // namespace mirelight
