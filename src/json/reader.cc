// The reader makes one pass over the line and never recurses. It first copies
// the line into the tree's text storage, followed by zero bytes, and
// classifies the copy 64 bytes at a time into bit masks (byte_masks.h): which
// bytes are whitespace, which stop a string's plain characters, which are
// digits. Whitespace, the plain run of a string and the digits of a number
// are then each passed with one look at a mask, and the zero byte after the
// line stops every scan (no JSON holds a zero byte), so nothing checks for
// the end of the line but the last step.
//
// Its loop, JSONParser::parse, is a machine of three states, each a label:
//
//   value        a value must begin here: after the leading whitespace, a
//                "[", a ",", or a member's ":". A scalar is read whole and
//                leads to after_value; "{" or "[" pushes an open container
//                (at most kMaxJSONDepth) and leads to member_key or value,
//                or, when the container is empty, straight to after_value.
//   member_key   an object's key must begin here: after "{" or a ",".
//                The key and its ":" are read, then value.
//   after_value  a value has ended. With no container open only trailing
//                whitespace may follow. Otherwise a "," leads to member_key
//                or value, and the innermost container's closing bracket
//                pops it and stays in after_value.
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
// writer escapes), a number with at most 15 significant digits, which is
// already its own shortest text. Those stay where they are in the copy of
// the line; the others are written after it, each followed by a zero byte.
#include "json/reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

#include "json/byte_masks.h"
#include "json/number.h"
#include "json/output_size.h"
#include "json/scratch.h"
#include "json/written_text.h"
#include "text/check.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

bool isSpace(char c) {
  constexpr uint64_t kSpaces = uint64_t{1} << ' ' | uint64_t{1} << '\t' |
                               uint64_t{1} << '\n' | uint64_t{1} << '\r';
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kSpaces >> u) & 1) != 0;
}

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

// True when the digits [from, to) are 16 and make an integer below 2^53,
// which a double holds exactly, so that its shortest text is itself.
bool exactInteger(const char* from, const char* to) {
  if (to - from != 16) {
    return false;
  }
  uint64_t value = 0;
  for (const char* d = from; d != to; ++d) {
    value = value * 10 + static_cast<uint64_t>(*d - '0');
  }
  return value < (uint64_t{1} << 53);
}

constexpr char kReplacementBytes[] = "\xEF\xBF\xBD";

// A character of two to four bytes is copied as four, so up to two bytes
// past it are read and written.
constexpr size_t kCharCopy = 4;

// The line's copy and its masks, with the scans that they serve.
struct Scan {
  const char* base;
  // The end of the line in the copy, where its zero bytes begin.
  const char* end;
  // The end of the text storage, for the checks of what is written after
  // the copy.
  const char* limit;
  ByteMasks masks;

  // The first byte from `p` on whose bit in `mask` is `want`.
  template <bool want>
  const char* next(const uint64_t* mask, const char* p) const {
    size_t pos = static_cast<size_t>(p - base);
    for (;;) {
      // The zero byte at the end of the line stops every scan, so the masks
      // are read no further than a word past its own.
      MIRELIGHT_CHECK(base + pos <= end);
      const uint64_t bits = maskBitsFrom(mask, pos);
      const uint64_t found = want ? bits : ~bits;
      if (found != 0) {
        return base + pos + std::countr_zero(found);
      }
      pos += 64;
    }
  }
  // Most tokens are followed by no whitespace or by one space.
  const char* skipSpace(const char* p) const {
    if (!isSpace(p[0])) {
      return p;
    }
    if (!isSpace(p[1])) {
      return p + 1;
    }
    return next<false>(masks.space, p + 2);
  }
  const char* nextStop(const char* p) const {
    return next<true>(masks.stop, p);
  }
  const char* skipDigits(const char* p) const {
    return next<false>(masks.digit, p);
  }
};

// What reading the rest of a string or key gives.
struct StringRead {
  const char* end;  // after the closing quote; nullptr when not JSON
  JSONValue::Span text;
  uint8_t flags;
  // Bytes written at `out`, the zero byte after them included; 0 when the
  // text stays in place.
  size_t written;
};

// Reads the rest of a string whose characters begin at `s`, from `q`, the
// first byte that stops the plain run and is not the closing quote. The
// text stays in place while its characters are written as they are read;
// from the first that is not, it is written at `out`.
StringRead readString(const Scan& scan, const char* s, const char* q,
                      char* out) {
  StringRead read{nullptr, {0, 0}, 0, 0};
  for (;;) {
    const auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      read.end = q + 1;
      read.text = {static_cast<uint32_t>(s - scan.base),
                   static_cast<uint32_t>(q - s)};
      return read;
    }
    if (c < 0x80) {
      break;
    }
    const size_t length = utf8SequenceLength(q);
    if (length == 0 || (length == 3 && isLineSeparator(q))) {
      break;
    }
    q = scan.nextStop(q + length);
  }
  char* w = out;
  MIRELIGHT_CHECK(w + copyBlocksSize(q - s) <= scan.limit);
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
    MIRELIGHT_CHECK(w + kMaxWrittenChar <= scan.limit);
    if (c >= 0x80) {
      const size_t length = utf8SequenceLength(q);
      if (length == 0) {
        std::memcpy(w, kReplacementBytes, 3);
        w += 3;
        ++q;
      } else if (length == 3 && isLineSeparator(q)) {
        std::memcpy(w, q[2] == '\xA8' ? "\\u2028" : "\\u2029", 6);
        w += 6;
        q += 3;
      } else {
        std::memcpy(w, q, kCharCopy);
        w += length;
        q += length;
      }
    } else if (c != '\\') {  // escapedForHTML(c)
      w = putWrittenChar(c, w);
      ++q;
    } else {
      const char escaped = q[1];
      q += 2;
      switch (escaped) {
        case '"':
          read.flags |= JSONValue::kStringHasQuote;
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
          w += 2;
          break;
        case '/':
          *w++ = '/';
          break;
        case 'u': {
          const int32_t codePoint = readUnicodeEscape(q);
          if (codePoint < 0) {
            return read;
          }
          if (codePoint == '"') {
            read.flags |= JSONValue::kStringHasQuote;
          }
          w = putWrittenChar(static_cast<char32_t>(codePoint), w);
          break;
        }
        default:
          return read;
      }
    }
    const char* const plain = scan.nextStop(q);
    MIRELIGHT_CHECK(w + copyBlocksSize(plain - q) <= scan.limit);
    copyBlocks(w, q, static_cast<size_t>(plain - q));
    w += plain - q;
    q = plain;
  }
  MIRELIGHT_CHECK(w + 1 <= scan.limit);
  *w = '\0';
  read.end = q;
  read.text = {static_cast<uint32_t>(out - scan.base),
               static_cast<uint32_t>(w - out)};
  read.written = static_cast<size_t>(w - out) + 1;
  return read;
}

// The bytes of a key that keyPrefix reads from its start.
constexpr size_t kKeyPrefixBytes = sizeof(uint64_t);

// As readString for a key, which is kept decoded: in place while its
// characters decode as they are read, from the first that does not written
// at `out`, followed by kKeyPrefixBytes zero bytes.
StringRead readKey(const Scan& scan, const char* s, const char* q, char* out) {
  StringRead read{nullptr, {0, 0}, 0, 0};
  for (;;) {
    const auto c = static_cast<unsigned char>(*q);
    if (c == '"') {
      read.end = q + 1;
      read.text = {static_cast<uint32_t>(s - scan.base),
                   static_cast<uint32_t>(q - s)};
      return read;
    }
    if (escapedForHTML(c)) {
      read.flags |= JSONValue::kKeyEscaped;
      q = scan.nextStop(q + 1);
      continue;
    }
    if (c < 0x80) {
      break;
    }
    const size_t length = utf8SequenceLength(q);
    if (length == 0) {
      break;
    }
    if (length == 3 && isLineSeparator(q)) {
      read.flags |= JSONValue::kKeyEscaped;
    }
    q = scan.nextStop(q + length);
  }
  char* w = out;
  MIRELIGHT_CHECK(w + copyBlocksSize(q - s) <= scan.limit);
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
    // No character below is written as more.
    MIRELIGHT_CHECK(w + kCharCopy <= scan.limit);
    if (c >= 0x80) {
      const size_t length = utf8SequenceLength(q);
      if (length == 0) {
        std::memcpy(w, kReplacementBytes, 3);
        w += 3;
        ++q;
      } else {
        if (length == 3 && isLineSeparator(q)) {
          read.flags |= JSONValue::kKeyEscaped;
        }
        std::memcpy(w, q, kCharCopy);
        w += length;
        q += length;
      }
    } else if (c != '\\') {  // escapedForHTML(c)
      read.flags |= JSONValue::kKeyEscaped;
      *w++ = static_cast<char>(c);
      ++q;
    } else {
      const char escaped = q[1];
      q += 2;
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
            return read;
          }
          codePoint = static_cast<char32_t>(unicode);
          break;
        }
        default:
          return read;
      }
      if (codePoint == '"') {
        read.flags |= JSONValue::kKeyHasQuote;
      }
      if (escapedOnWrite(codePoint)) {
        read.flags |= JSONValue::kKeyEscaped;
      }
      w = putUtf8(codePoint, w);
    }
    const char* const plain = scan.nextStop(q);
    MIRELIGHT_CHECK(w + copyBlocksSize(plain - q) <= scan.limit);
    copyBlocks(w, q, static_cast<size_t>(plain - q));
    w += plain - q;
    q = plain;
  }
  // keyPrefix reads eight bytes.
  MIRELIGHT_CHECK(w + kKeyPrefixBytes <= scan.limit);
  std::memset(w, 0, kKeyPrefixBytes);
  read.end = q;
  read.text = {static_cast<uint32_t>(out - scan.base),
               static_cast<uint32_t>(w - out)};
  read.written = static_cast<size_t>(w - out) + 1;
  return read;
}

// The parts of a number that the grammar has accepted.
struct NumberParts {
  const char* start;  // the sign or the first digit
  const char* end;
  const char* intStart;
  const char* intEnd;
  const char* fracStart;  // equal to fracEnd without a fraction
  const char* fracEnd;
  bool hasExponent;
  int64_t exponent;  // saturated far beyond the double range
};

// Writes at `out` the shortest text of a number whose text is not already
// that, and returns its end; nullptr when its magnitude is beyond the
// double range.
char* writeNumber(const NumberParts& n, char* out) {
  const bool negative = *n.start == '-';
  // The significant digits: from the first nonzero digit to the last one,
  // and the power of ten of the first.
  const char* first = n.intStart;
  while (first != n.intEnd && *first == '0') {
    ++first;
  }
  int64_t leading = n.intEnd - first - 1;
  if (first == n.intEnd) {
    first = n.fracStart;
    while (first != n.fracEnd && *first == '0') {
      ++first;
    }
    if (first == n.fracEnd) {
      char* end = out;
      if (negative) {
        *end++ = '-';
      }
      *end++ = '0';
      return end;
    }
    leading = n.fracStart - first - 1;
  }
  leading += n.exponent;
  // A nonzero digit stops this: the one at `first` if no other.
  const char* last = n.fracEnd;
  while (last[-1] == '0' || last[-1] == '.') {
    --last;
  }
  const bool pointInside = first < n.intEnd && last > n.intEnd;
  const size_t kept = static_cast<size_t>(last - first) - pointInside;
  // With at most 15 of them, the digits read are the shortest that read
  // back as the nearest double, since two texts of 15 significant digits
  // never share a double in the normal range; so the number is written as
  // read, with no double in between.
  if (kept <= 15 && leading >= -300 && leading <= 300) {
    char digits[16];
    if (pointInside) {
      const size_t before = static_cast<size_t>(n.intEnd - first);
      std::memcpy(digits, first, before);
      std::memcpy(digits + before, n.intEnd + 1, kept - before);
    } else {
      std::memcpy(digits, first, kept);
    }
    return writeDecimalNumber(negative, digits, kept, static_cast<int>(leading),
                              out);
  }
  double value;
  if (!n.hasExponent && n.fracStart == n.fracEnd &&
      n.intEnd - n.intStart <= 19) {
    // Below 10^19, so exact as a 64-bit integer, and its conversion
    // rounds to the nearest double.
    uint64_t whole = 0;
    for (const char* d = n.intStart; d != n.intEnd; ++d) {
      whole = whole * 10 + static_cast<uint64_t>(*d - '0');
    }
    value = static_cast<double>(whole);
    if (negative) {
      value = -value;
    }
  } else {
    const std::from_chars_result result =
        std::from_chars(n.start, n.end, value);
    if (result.ec == std::errc::result_out_of_range) {
      // The magnitude rounds to infinity or to zero, as the power of ten of
      // the first nonzero digit tells.
      if (leading > 0) {
        return nullptr;
      }
      value = negative ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || result.ptr != n.end) {
      return nullptr;
    }
  }
  return writeDoubleNumber(value, out);
}

using OpenContainer = JSONWorkspace::Reader::OpenContainer;
using SortKey = JSONWorkspace::Reader::SortKey;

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
// are in `nodes`. Of equal keys the last one read is kept. A function of
// this file alone, so that its one caller takes it in: as a member of the
// parser, which the rest of the library may see, it was called apart, at
// 0.2% more instructions on the json corpus (callgrind).
void finishObject(const JSONValue& tree, JSONValue::Node* nodes,
                  const OpenContainer& object, SortKey* all,
                  size_t memberCount);

}  // namespace

// Reads one line into a JSONValue with an explicit stack of open containers.
class JSONParser {
 public:
  static bool parse(std::string_view line, JSONValue& tree,
                    JSONWorkspace::Reader& scratch);

 private:
  using Node = JSONValue::Node;
  using Kind = JSONValue::Kind;
  using Span = JSONValue::Span;
};

bool JSONParser::parse(std::string_view line, JSONValue& tree,
                       JSONWorkspace::Reader& scratch) {
  const size_t n = line.size();
  // The line and its zero bytes fill whole blocks of 64 and one more, so
  // that every mask can be read a word past the one of the last byte; so
  // at least 65 zero bytes follow the line.
  const size_t blocks = (n >> 6) + 2;
  const size_t copied = 64 * blocks;
  constexpr size_t kZerosAfterLine = 64 + 1;
  // The texts that the line does not hold as they are go after the copy and
  // kGap zero bytes, which the reads just past the line's end see; the
  // masks, taken before, still see zero bytes there. The reads that go
  // farthest past the end: the block copy of a run that ends there, the key
  // prefix of a key that begins there, "false" compared there, and the four
  // bytes copied for a character of two.
  constexpr size_t kGap = 64;
  static_assert(kGap <= kZerosAfterLine);
  static_assert(kGap >= kCopyBlocksOverrun && kGap >= kKeyPrefixBytes &&
                kGap >= kFalseText.size() && kGap >= kCharCopy - 2);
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
  static_assert(kStoreTail >= kCopyBlocksOverrun &&
                kStoreTail >= kMaxNumberText && kStoreTail >= kKeyPrefixBytes &&
                kStoreTail >= JSONValue::kReadableAfter);
  const size_t capacity =
      std::max(copied, n + kGap + kStoredPerByte * n + kStoreTail);
  char* const base = tree.text_.reserve(capacity);
  if (n != 0) {
    std::memcpy(base, line.data(), n);
  }
  std::memset(base + n, 0, copied - n);
  uint64_t* const maskWords = scratch.masks.reserve(3 * blocks);
  const Scan scan{base,
                  base + n,
                  base + capacity,
                  {maskWords, maskWords + blocks, maskWords + 2 * blocks}};
  // The classifiers read every byte of the blocks and write every word of
  // the three masks.
  MIRELIGHT_CHECK(copied == 64 * blocks && copied <= capacity);
  classifyBytes(base, blocks, scan.masks);
  // Every value takes a byte of the line, and every member four; the node
  // after them takes the links of first array elements.
  Node* const nodes = tree.nodes_.reserve(n + 2);
  const auto unlinked = static_cast<uint32_t>(n + 1);
  SortKey* const members = scratch.members.reserve(n / 4 + 1);
  OpenContainer* const open =
      scratch.open.reserve(std::min(n, kMaxJSONDepth) + 1);

  const char* const end = base + n;
  const char* p = scan.skipSpace(base);
  size_t store = n + kGap;  // where the next text is written
  uint32_t nodeCount = 0;
  size_t memberCount = 0;
  size_t depth = 0;
  size_t layout = 0;
  size_t tokens = 0;
  bool hasText = false;
  bool colonStart = false;
  bool hasQuote = false;
  // The key of the member being read, and its flags.
  Span key{0, 0};
  uint8_t keyFlags = 0;
  uint64_t prefix = 0;

  auto addNode = [&](Kind kind, Span text, uint8_t flags) {
    const uint32_t index = nodeCount++;
    Node& node = nodes[index];
    node.text = text;
    node.next = JSONValue::kNoNode;
    node.key = key;
    node.kind = kind;
    node.flags = keyFlags | flags;
    layout += valueLayoutSize(depth);
    if (depth != 0) {
      OpenContainer& parent = open[depth - 1];
      if (parent.object) {
        // Linked when the object closes, in key order.
        members[memberCount++] = {prefix, index};
      } else {
        nodes[parent.lastChild].next = index;
        parent.lastChild = index;
        ++nodes[parent.node].items.size;
      }
    }
    return index;
  };

value:
  switch (*p) {
    case '{':
    case '[': {
      if (depth == kMaxJSONDepth) {
        return false;
      }
      const bool object = *p == '{';
      const char closer = static_cast<char>(*p + 2);  // "}" or "]"
      const uint32_t index = addNode(object ? Kind::kObject : Kind::kArray,
                                     {JSONValue::kNoNode, 0}, 0);
      tokens += kBrackets;
      layout += closingLayoutSize(depth);
      p = scan.skipSpace(p + 1);
      if (*p == closer) {
        ++p;
        goto after_value;
      }
      // Its first element or member is the next node read.
      nodes[index].items.offset = index + 1;
      open[depth++] = {index, unlinked, static_cast<uint32_t>(memberCount),
                       object, closer};
      if (object) {
        goto member_key;
      }
      goto value;
    }
    case '"': {
      const char* const s = p + 1;
      const char* const q = scan.nextStop(s);
      Span text{static_cast<uint32_t>(s - base), static_cast<uint32_t>(q - s)};
      uint8_t flags = 0;
      if (*q == '"') {
        p = q + 1;
      } else {
        const StringRead read = readString(scan, s, q, base + store);
        if (read.end == nullptr) {
          return false;
        }
        p = read.end;
        text = read.text;
        flags = read.flags;
        store += read.written;
        hasQuote |= (flags & JSONValue::kStringHasQuote) != 0;
      }
      // Only a colon writes as a colon; an empty string finds its quote.
      colonStart |= base[text.offset] == ':';
      hasText = true;
      tokens += stringTokenSize(text.size);
      if (flags & JSONValue::kStringHasQuote) {
        tokens += stringKeyCodesSize(text.size);
      }
      addNode(Kind::kString, text, flags);
      goto after_value;
    }
    case 't':
      if (std::memcmp(p, kTrueText.data(), kTrueText.size()) != 0) {
        return false;
      }
      p += kTrueText.size();
      tokens += kTrueText.size();
      addNode(Kind::kTrue, {0, 0}, 0);
      goto after_value;
    case 'f':
      if (std::memcmp(p, kFalseText.data(), kFalseText.size()) != 0) {
        return false;
      }
      p += kFalseText.size();
      tokens += kFalseText.size();
      addNode(Kind::kFalse, {0, 0}, 0);
      goto after_value;
    case 'n':
      if (std::memcmp(p, kNullText.data(), kNullText.size()) != 0) {
        return false;
      }
      p += kNullText.size();
      tokens += kNullText.size();
      addNode(Kind::kNull, {0, 0}, 0);
      goto after_value;
    default: {
      NumberParts number;
      number.start = p;
      number.intStart = p + (*p == '-');
      if (!isDigit(*number.intStart)) {
        return false;
      }
      number.intEnd = *number.intStart == '0'
                          ? number.intStart + 1
                          : scan.skipDigits(number.intStart);
      number.fracStart = number.intEnd;
      number.fracEnd = number.intEnd;
      if (*number.intEnd == '.') {
        number.fracStart = number.intEnd + 1;
        number.fracEnd = scan.skipDigits(number.fracStart);
        if (number.fracEnd == number.fracStart) {
          return false;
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
          return false;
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
      Span text{static_cast<uint32_t>(number.start - base),
                static_cast<uint32_t>(p - number.start)};
      const size_t fracSize = number.fracEnd - number.fracStart;
      if (number.hasExponent ||
          (fracSize + (number.intEnd - number.intStart) > 15 &&
           (fracSize != 0 || !exactInteger(number.intStart, number.intEnd))) ||
          (fracSize != 0 && number.fracEnd[-1] == '0') ||
          (*number.intStart == '0' && fracSize >= 6 &&
           std::memcmp(number.fracStart, "000000", 6) == 0)) {
        // Not written as read, which takes no exponent, at most 15 digits
        // (or an integer a double holds exactly), no trailing zero after
        // the point, and at least 1e-6 unless zero.
        char* const out = base + store;
        MIRELIGHT_CHECK(out + kMaxNumberText <= scan.limit);
        const char* const written = writeNumber(number, out);
        if (written == nullptr) {
          return false;
        }
        text = {static_cast<uint32_t>(store),
                static_cast<uint32_t>(written - out)};
        out[text.size] = '\0';
        store += text.size + 1;
      }
      tokens += text.size;
      addNode(Kind::kNumber, text, 0);
      goto after_value;
    }
  }

member_key:
  if (*p != '"') {
    return false;
  }
  {
    const char* const s = p + 1;
    const char* const q = scan.nextStop(s);
    key = {static_cast<uint32_t>(s - base), static_cast<uint32_t>(q - s)};
    keyFlags = 0;
    if (*q == '"') {
      p = q + 1;
    } else {
      const StringRead read = readKey(scan, s, q, base + store);
      if (read.end == nullptr) {
        return false;
      }
      p = read.end;
      key = read.text;
      keyFlags = read.flags;
      store += read.written;
      hasQuote |= (keyFlags & JSONValue::kKeyHasQuote) != 0;
    }
    const char* const k = base + key.offset;
    colonStart |= *k == ':';
    hasText = true;
    prefix = keyPrefix(k, key.size);
    tokens += keyTokenSize(key.size, (keyFlags & JSONValue::kKeyEscaped) != 0);
  }
  p = scan.skipSpace(p);
  if (*p != ':') {
    return false;
  }
  p = scan.skipSpace(p + 1);
  goto value;

after_value:
  p = scan.skipSpace(p);
  if (depth == 0) {
    if (p != end) {
      return false;
    }
    // Every text that written() and key() give ends by `store`.
    MIRELIGHT_CHECK(store + JSONValue::kReadableAfter <= capacity);
    tree.text_.size = store;
    tree.nodes_.size = nodeCount;
    tree.layoutSize_ = layout;
    tree.tokenSize_ = tokens;
    tree.hasText_ = hasText;
    tree.colonStart_ = colonStart;
    tree.hasQuote_ = hasQuote;
    return true;
  }
  {
    const OpenContainer& top = open[depth - 1];
    if (*p == ',') {
      p = scan.skipSpace(p + 1);
      if (top.object) {
        goto member_key;
      }
      goto value;
    }
    if (*p != top.closer) {
      return false;
    }
    ++p;
    if (top.object) {
      finishObject(tree, nodes, top, members, memberCount);
      memberCount = top.firstMember;
    }
    --depth;
    goto after_value;
  }
}

namespace {

void finishObject(const JSONValue& tree, JSONValue::Node* nodes,
                  const OpenContainer& object, SortKey* all,
                  size_t memberCount) {
  SortKey* const members = all + object.firstMember;
  const size_t count = memberCount - object.firstMember;
  // Insertion sort for the few members of most objects.
  auto sort = [](SortKey* first, SortKey* last, auto less) {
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
  };
  // By the prefixes of the keys, and among equal prefixes in reading order.
  sort(members, members + count, [](const SortKey& a, const SortKey& b) {
    return a.prefix < b.prefix || (a.prefix == b.prefix && a.node < b.node);
  });
  bool samePrefix = false;
  for (size_t i = 1; i < count; ++i) {
    samePrefix |= members[i - 1].prefix == members[i].prefix;
  }
  size_t kept = count;
  if (samePrefix) {
    // Keys of eight bytes or more that begin alike, or equal keys: the whole
    // keys decide, and among equal keys the last one read, whose node
    // number is the greatest, comes last and is kept.
    auto byKey = [&](const SortKey& a, const SortKey& b) {
      const int order =
          tree.key(nodes[a.node]).compare(tree.key(nodes[b.node]));
      return order < 0 || (order == 0 && a.node < b.node);
    };
    for (size_t i = 0; i + 1 < count;) {
      size_t j = i + 1;
      while (j < count && members[j].prefix == members[i].prefix) {
        ++j;
      }
      if (j - i > 1) {
        sort(members + i, members + j, byKey);
      }
      i = j;
    }
    kept = 0;
    for (size_t i = 0; i < count; ++i) {
      if (i + 1 < count && members[i].prefix == members[i + 1].prefix &&
          tree.key(nodes[members[i].node]) ==
              tree.key(nodes[members[i + 1].node])) {
        continue;
      }
      members[kept++] = members[i];
    }
  }
  JSONValue::Node& parent = nodes[object.node];
  parent.items = {members[0].node, static_cast<uint32_t>(kept)};
  for (size_t i = 0; i + 1 < kept; ++i) {
    nodes[members[i].node].next = members[i + 1].node;
  }
  nodes[members[kept - 1].node].next = JSONValue::kNoNode;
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
    case '-':
    case 't':
    case 'f':
    case 'n':
      break;
    default:
      if (!isDigit(line[first])) {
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
