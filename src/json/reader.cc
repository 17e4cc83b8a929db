// The reader makes one pass over the line and never recurses. Its loop,
// JSONParser::parse, is a machine of three states, each a label:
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
// keys kept. Keys are decoded into the tree's text storage as they are
// read. Strings go there as the writer will put them out, escaped by its
// rules, and numbers as their shortest text, so that the writer only copies
// them: a number with at most 15 significant digits is already its own
// shortest text, and only longer ones go through a double.
#include "json/reader.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/number.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

constexpr size_t kLargeScratch = size_t{1} << 20;

bool isSpace(char c) {
  constexpr uint64_t kSpaces = uint64_t{1} << ' ' | uint64_t{1} << '\t' |
                               uint64_t{1} << '\n' | uint64_t{1} << '\r';
  const auto u = static_cast<unsigned char>(c);
  return u <= ' ' && ((kSpaces >> u) & 1) != 0;
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// The value of four hex digits at `p` (which has at least four bytes), or -1.
int hex4(const char* p) {
  int value = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = hexValue(p[i]);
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
// read on its own. Returns -1 when four hex digits do not follow.
int32_t readUnicodeEscape(const char*& p, const char* end) {
  if (end - p < 4) {
    return -1;
  }
  const int unit = hex4(p);
  if (unit < 0) {
    return -1;
  }
  p += 4;
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    int low = -1;
    if (end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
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

// Copies the bytes from `p` on to `w` up to the first one that a string
// scan must stop at: below 0x20 or from 0x80 up, a double quote, a
// backslash, or one of "<", ">" and "&", which the writer escapes; or up to
// `end`. Moves both pointers past the copied bytes. Stores 16 bytes at a
// time, so `w` needs 16 bytes of room beyond the copy.
inline void copyPlainStringBytes(const char*& p, const char* end, char*& w) {
#if defined(__SSE2__)
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(w), x);
    // '"' is 0x22 and '&' 0x26: with bit 2 cleared both read 0x22; '<' is
    // 0x3C and '>' 0x3E: with bit 1 cleared both read 0x3C.
    const __m128i quoteOrAmp = _mm_cmpeq_epi8(
        _mm_andnot_si128(_mm_set1_epi8(4), x), _mm_set1_epi8('"'));
    const __m128i angle = _mm_cmpeq_epi8(_mm_andnot_si128(_mm_set1_epi8(2), x),
                                         _mm_set1_epi8('<'));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(quoteOrAmp, angle),
        _mm_or_si128(
            _mm_cmpeq_epi8(x, _mm_set1_epi8('\\')),
            _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, control), x), x)));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) {
      const int n = __builtin_ctz(mask);
      p += n;
      w += n;
      return;
    }
    p += 16;
    w += 16;
  }
#endif
  for (; p != end; ++p, ++w) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\' || c == '<' ||
        c == '>' || c == '&') {
      break;
    }
    *w = static_cast<char>(c);
  }
}

// The length of the well-formed UTF-8 sequence at `p` (whose first byte is
// from 0x80 up), or 0 when that byte starts none.
size_t utf8Length(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  const size_t left = static_cast<size_t>(end - p);
  auto cont = [&](size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    return cont(1) ? 2 : 0;
  }
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (!cont(1) || !cont(2) || (b0 == 0xE0 && p[1] < 0xA0) ||
        (b0 == 0xED && p[1] > 0x9F)) {
      return 0;
    }
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3) || (b0 == 0xF0 && p[1] < 0x90) ||
        (b0 == 0xF4 && p[1] > 0x8F)) {
      return 0;
    }
    return 4;
  }
  return 0;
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

// Copies the character of two to four bytes at `from` to `to`, as four
// bytes when the line holds them: one fixed-size copy.
inline void copyUtf8(const char* from, const char* end, char* to) {
  if (end - from >= 4) {
    std::memcpy(to, from, 4);
  } else {
    std::memcpy(to, from, static_cast<size_t>(end - from));
  }
}

// U+2028 and U+2029, which the writer escapes, as their first two bytes
// and the last byte of either.
bool isLineSeparator(const unsigned char* p) {
  return p[0] == 0xE2 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9);
}

constexpr char kReplacementBytes[] = "\xEF\xBF\xBD";

// Writes `codePoint` at `p` as UTF-8 and returns the end.
char* putUtf8(char32_t codePoint, char* p) {
  if (codePoint < 0x80) {
    *p++ = static_cast<char>(codePoint);
  } else if (codePoint < 0x800) {
    *p++ = static_cast<char>(0xC0 | codePoint >> 6);
    *p++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  } else if (codePoint < 0x10000) {
    *p++ = static_cast<char>(0xE0 | codePoint >> 12);
    *p++ = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    *p++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | codePoint >> 18);
    *p++ = static_cast<char>(0x80 | (codePoint >> 12 & 0x3F));
    *p++ = static_cast<char>(0x80 | (codePoint >> 6 & 0x3F));
    *p++ = static_cast<char>(0x80 | (codePoint & 0x3F));
  }
  return p;
}

// The letter of the two-byte escape that the writer uses for `c`, or 0.
char shortEscape(char32_t c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

// True when the writer writes `c` as an escape.
bool escapedOnWrite(char32_t c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' ||
         c == '&' || c == 0x2028 || c == 0x2029;
}

// Writes `c` at `p` as the writer puts it in a string and returns the end.
char* putWrittenChar(char32_t c, char* p) {
  static constexpr char kHex[] = "0123456789abcdef";
  if (!escapedOnWrite(c)) {
    return putUtf8(c, p);
  }
  if (const char letter = shortEscape(c); letter != 0) {
    p[0] = '\\';
    p[1] = letter;
    return p + 2;
  }
  const char escape[] = {
      '\\',        'u', kHex[c >> 12], kHex[c >> 8 & 15], kHex[c >> 4 & 15],
      kHex[c & 15]};
  std::memcpy(p, escape, sizeof escape);
  return p + sizeof escape;
}

// An open array or object, and where its members begin in
// ReaderScratch::members.
struct OpenContainer {
  uint32_t node;
  uint32_t lastChild;
  uint32_t firstMember;
  bool object;
};

// A member of an open object, with the first eight bytes of its key as a
// big-endian number for sorting.
struct SortKey {
  uint64_t prefix;
  uint32_t node;
};

// What the reader keeps between lines on one thread, so that its storage is
// reused: the open containers, and the members of the open objects.
struct ReaderScratch {
  std::vector<OpenContainer> open;
  std::vector<SortKey> members;

  // Frees what a huge line left behind.
  void trim() {
    if (open.capacity() * sizeof(OpenContainer) > kLargeScratch) {
      std::vector<OpenContainer>().swap(open);
    }
    if (members.capacity() * sizeof(SortKey) > kLargeScratch) {
      std::vector<SortKey>().swap(members);
    }
  }
};

}  // namespace

// Reads one line into a JSONValue with an explicit stack of open containers.
class JSONParser {
 public:
  JSONParser(std::string_view line, JSONValue& tree, ReaderScratch& scratch)
      : p_(line.data()),
        end_(line.data() + line.size()),
        tree_(tree),
        scratch_(scratch) {}

  bool parse() {
    const bool read = parseValue();
    // Room after the last text, for the writer's copies of 16 bytes.
    tree_.text_.reserve(16);
    return read;
  }

 private:
  bool parseValue();
  using Node = JSONValue::Node;
  using Kind = JSONValue::Kind;
  using Span = JSONValue::Span;

  void skipSpace() {
    while (p_ != end_ && isSpace(*p_)) {
      ++p_;
    }
  }
  uint32_t addNode(Kind kind);
  // The string at p_ (its opening quote) as the writer writes it, or
  // kNoString; sets kStringHasQuote in `flags`.
  Span parseWrittenString(uint8_t& flags);
  // The decoded key at p_ (its opening quote), or kNoString; sets
  // kKeyHasQuote and kKeyEscaped in key_flags_.
  Span parseKey();
  // The number at p_ as the writer writes it, or kNoString.
  Span parseNumber();
  bool parseLiteral(std::string_view word);
  void finishObject(const OpenContainer& object);

  const char* p_;
  const char* const end_;
  JSONValue& tree_;
  ReaderScratch& scratch_;
  Span key_{0, 0};
  uint8_t keyFlags_ = 0;
  uint64_t keyPrefix_ = 0;
};

constexpr JSONValue::Span kNoString{UINT32_MAX, 0};

uint32_t JSONParser::addNode(Kind kind) {
  std::vector<Node>& nodes = tree_.nodes_;
  const auto index = static_cast<uint32_t>(nodes.size());
  Node& node = nodes.emplace_back();
  node.text = {0, 0};
  node.next = JSONValue::kNoNode;
  node.key = key_;
  node.kind = kind;
  node.flags = keyFlags_;
  const size_t depth = scratch_.open.size();
  // A value at depth d takes at most ",\n", 2d spaces and ": ", and a
  // container also "\n" and 2d spaces before its closing bracket.
  tree_.layoutSize_ += 4 * depth + 8;
  if (depth != 0) {
    OpenContainer& parent = scratch_.open.back();
    if (parent.object) {
      // Linked when the object closes, in key order.
      scratch_.members.push_back({keyPrefix_, index});
    } else {
      Node& parentNode = nodes[parent.node];
      if (parentNode.items.size == 0) {
        parentNode.items.offset = index;
      } else {
        nodes[parent.lastChild].next = index;
      }
      ++parentNode.items.size;
      parent.lastChild = index;
    }
  }
  return index;
}

// Flattened: the helpers it calls for every token are inlined.
__attribute__((flatten)) bool JSONParser::parseValue() {
  tree_.nodes_.clear();
  tree_.text_.size = 0;
  scratch_.open.clear();
  scratch_.members.clear();
  tree_.layoutSize_ = 0;
  tree_.hasText_ = false;
  tree_.colonStart_ = false;
  tree_.hasQuote_ = false;
  std::vector<Node>& nodes = tree_.nodes_;
  std::vector<OpenContainer>& open = scratch_.open;

  skipSpace();
value:
  if (p_ == end_) {
    return false;
  }
  switch (*p_) {
    case '{':
    case '[': {
      if (open.size() == kMaxJSONDepth) {
        return false;
      }
      const bool object = *p_ == '{';
      const uint32_t index = addNode(object ? Kind::kObject : Kind::kArray);
      nodes[index].items = {JSONValue::kNoNode, 0};
      ++p_;
      skipSpace();
      if (p_ != end_ && *p_ == (object ? '}' : ']')) {
        ++p_;
        goto after_value;
      }
      open.push_back({index, JSONValue::kNoNode,
                      static_cast<uint32_t>(scratch_.members.size()), object});
      if (object) {
        goto member_key;
      }
      goto value;
    }
    case '"': {
      const uint32_t index = addNode(Kind::kString);
      uint8_t flags = 0;
      const Span span = parseWrittenString(flags);
      if (span.offset == kNoString.offset) {
        return false;
      }
      nodes[index].text = span;
      nodes[index].flags |= flags;
      goto after_value;
    }
    case 't':
      if (!parseLiteral("true")) {
        return false;
      }
      addNode(Kind::kTrue);
      goto after_value;
    case 'f':
      if (!parseLiteral("false")) {
        return false;
      }
      addNode(Kind::kFalse);
      goto after_value;
    case 'n':
      if (!parseLiteral("null")) {
        return false;
      }
      addNode(Kind::kNull);
      goto after_value;
    default: {
      const Span span = parseNumber();
      if (span.offset == kNoString.offset) {
        return false;
      }
      nodes[addNode(Kind::kNumber)].text = span;
      goto after_value;
    }
  }

member_key:
  if (p_ == end_ || *p_ != '"') {
    return false;
  }
  key_ = parseKey();
  if (key_.offset == kNoString.offset) {
    return false;
  }
  skipSpace();
  if (p_ == end_ || *p_ != ':') {
    return false;
  }
  ++p_;
  skipSpace();
  goto value;

after_value:
  skipSpace();
  if (open.empty()) {
    return p_ == end_;
  }
  if (p_ == end_) {
    return false;
  }
  {
    const bool object = open.back().object;
    if (*p_ == ',') {
      ++p_;
      skipSpace();
      if (object) {
        goto member_key;
      }
      goto value;
    }
    if (*p_ != (object ? '}' : ']')) {
      return false;
    }
    ++p_;
    if (object) {
      finishObject(open.back());
    }
    open.pop_back();
    goto after_value;
  }
}

bool JSONParser::parseLiteral(std::string_view word) {
  if (static_cast<size_t>(end_ - p_) < word.size() ||
      std::memcmp(p_, word.data(), word.size()) != 0) {
    return false;
  }
  p_ += word.size();
  return true;
}

JSONValue::Span JSONParser::parseWrittenString(uint8_t& flags) {
  JSONValue::TextStore& store = tree_.text_;
  // Each input byte gives at most six written ones ("<" gives \u003c).
  char* const start = store.reserve(6 * static_cast<size_t>(end_ - p_) + 16);
  char* w = start;
  ++p_;  // the opening quote
  for (;;) {
    copyPlainStringBytes(p_, end_, w);
    if (p_ == end_) {
      return kNoString;
    }
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      break;
    }
    if (c < 0x20) {
      return kNoString;
    }
    if (c >= 0x80) {
      const auto* u = reinterpret_cast<const unsigned char*>(p_);
      const size_t length =
          utf8Length(u, reinterpret_cast<const unsigned char*>(end_));
      if (length == 0) {
        std::memcpy(w, kReplacementBytes, 3);
        w += 3;
        ++p_;
      } else if (length == 3 && isLineSeparator(u)) {
        std::memcpy(w, u[2] == 0xA8 ? "\\u2028" : "\\u2029", 6);
        w += 6;
        p_ += 3;
      } else {
        copyUtf8(p_, end_, w);
        w += length;
        p_ += length;
      }
      continue;
    }
    if (c != '\\') {  // "<", ">" or "&"
      w = putWrittenChar(c, w);
      ++p_;
      continue;
    }
    if (end_ - p_ < 2) {
      return kNoString;
    }
    const char escaped = p_[1];
    p_ += 2;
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
        w += 2;
        continue;
      case '/':
        *w++ = '/';
        continue;
      case 'u':
        break;
      default:
        return kNoString;
    }
    const int32_t codePoint = readUnicodeEscape(p_, end_);
    if (codePoint < 0) {
      return kNoString;
    }
    if (codePoint == '"') {
      flags |= JSONValue::kStringHasQuote;
    }
    w = putWrittenChar(static_cast<char32_t>(codePoint), w);
  }
  const auto size = static_cast<uint32_t>(w - start);
  // Only a colon writes as a colon.
  if (size != 0 && start[0] == ':') {
    tree_.colonStart_ = true;
  }
  if (flags & JSONValue::kStringHasQuote) {
    tree_.hasQuote_ = true;
  }
  tree_.hasText_ = true;
  const auto offset = static_cast<uint32_t>(store.size);
  store.size += size;
  return {offset, size};
}

JSONValue::Span JSONParser::parseKey() {
  JSONValue::TextStore& store = tree_.text_;
  // Each input byte gives at most three decoded ones (a bad byte gives
  // U+FFFD).
  char* const start = store.reserve(3 * static_cast<size_t>(end_ - p_) + 16);
  char* w = start;
  uint8_t flags = 0;
  ++p_;  // the opening quote
  const char* const raw = p_;
  bool decodedAsRead = true;
  for (;;) {
    copyPlainStringBytes(p_, end_, w);
    if (p_ == end_) {
      return kNoString;
    }
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      break;
    }
    if (c < 0x20) {
      return kNoString;
    }
    if (c >= 0x80) {
      const auto* u = reinterpret_cast<const unsigned char*>(p_);
      const size_t length =
          utf8Length(u, reinterpret_cast<const unsigned char*>(end_));
      if (length == 0) {
        std::memcpy(w, kReplacementBytes, 3);
        w += 3;
        ++p_;
        decodedAsRead = false;
        continue;
      }
      if (length == 3 && isLineSeparator(u)) {
        flags |= JSONValue::kKeyEscaped;
      }
      copyUtf8(p_, end_, w);
      w += length;
      p_ += length;
      continue;
    }
    if (c != '\\') {  // "<", ">" or "&"
      flags |= JSONValue::kKeyEscaped;
      *w++ = static_cast<char>(c);
      ++p_;
      continue;
    }
    if (end_ - p_ < 2) {
      return kNoString;
    }
    decodedAsRead = false;
    const char escaped = p_[1];
    p_ += 2;
    char32_t codePoint;
    switch (escaped) {
      case '"':
        codePoint = '"';
        break;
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
        const int32_t read = readUnicodeEscape(p_, end_);
        if (read < 0) {
          return kNoString;
        }
        codePoint = static_cast<char32_t>(read);
        break;
      }
      default:
        return kNoString;
    }
    if (codePoint == '"') {
      flags |= JSONValue::kKeyHasQuote;
    }
    if (escapedOnWrite(codePoint)) {
      flags |= JSONValue::kKeyEscaped;
    }
    w = putUtf8(codePoint, w);
  }
  const auto size = static_cast<uint32_t>(w - start);
  if (size != 0 && start[0] == ':') {
    tree_.colonStart_ = true;
  }
  if (flags & JSONValue::kKeyHasQuote) {
    tree_.hasQuote_ = true;
  }
  tree_.hasText_ = true;
  keyFlags_ = flags;
  // The first eight bytes, big-endian, zero bytes padding a short key: a key
  // then sorts after its own prefix only once whole keys are compared. Read
  // from the line where it holds them, as the stored copy was just written.
  const auto* key = reinterpret_cast<const unsigned char*>(
      decodedAsRead && end_ - raw >= 8 ? raw : start);
  uint64_t prefix = 0;
  if (size >= 8 || key == reinterpret_cast<const unsigned char*>(raw)) {
    std::memcpy(&prefix, key, 8);
    if constexpr (std::endian::native == std::endian::little) {
      prefix = __builtin_bswap64(prefix);
    }
    if (size < 8) {
      prefix = size == 0 ? 0 : prefix & ~(~uint64_t{0} >> (8 * size));
    }
  } else {
    for (uint32_t i = 0; i < size; ++i) {
      prefix |= uint64_t{key[i]} << (56 - 8 * i);
    }
  }
  keyPrefix_ = prefix;
  const auto offset = static_cast<uint32_t>(store.size);
  store.size += size;
  return {offset, size};
}

JSONValue::Span JSONParser::parseNumber() {
  const char* const start = p_;
  const bool negative = p_ != end_ && *p_ == '-';
  if (negative) {
    ++p_;
  }
  if (p_ == end_ || !isDigit(*p_)) {
    return kNoString;
  }
  const char* const intStart = p_;
  if (*p_ == '0') {
    ++p_;
  } else {
    while (p_ != end_ && isDigit(*p_)) {
      ++p_;
    }
  }
  const char* const intEnd = p_;
  const char* fracStart = p_;
  const char* fracEnd = p_;
  if (p_ != end_ && *p_ == '.') {
    ++p_;
    fracStart = p_;
    while (p_ != end_ && isDigit(*p_)) {
      ++p_;
    }
    fracEnd = p_;
    if (fracStart == fracEnd) {
      return kNoString;
    }
  }
  int64_t exponent = 0;
  const bool hasExponent = p_ != end_ && (*p_ == 'e' || *p_ == 'E');
  if (hasExponent) {
    ++p_;
    bool negativeExponent = false;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
      negativeExponent = *p_ == '-';
      ++p_;
    }
    if (p_ == end_ || !isDigit(*p_)) {
      return kNoString;
    }
    while (p_ != end_ && isDigit(*p_)) {
      // Saturate: far beyond any double's range either way.
      if (exponent < 1000000000) {
        exponent = exponent * 10 + (*p_ - '0');
      }
      ++p_;
    }
    if (negativeExponent) {
      exponent = -exponent;
    }
  }
  JSONValue::TextStore& store = tree_.text_;
  char* const out = store.reserve(kMaxNumberText);
  const size_t digitCount = (intEnd - intStart) + (fracEnd - fracStart);
  if (!hasExponent &&
      (digitCount <= 15 ||
       (fracStart == fracEnd && exactInteger(intStart, intEnd))) &&
      (fracStart == fracEnd || fracEnd[-1] != '0') &&
      (*intStart != '0' || fracEnd - fracStart < 6 ||
       std::memcmp(fracStart, "000000", 6) != 0)) {
    // Written as read: no exponent, at most 15 digits (or an integer a
    // double holds exactly), no trailing zero after the point, and at least
    // 1e-6 unless zero.
    const auto size = static_cast<uint32_t>(p_ - start);
    std::memcpy(out, start, size);
    const auto offset = static_cast<uint32_t>(store.size);
    store.size += size;
    return {offset, size};
  }
  char* end;
  // The significant digits: from the first nonzero digit to the last one.
  // With at most 15 of them, the digits read are the shortest that read
  // back as the nearest double, since two texts of 15 significant digits
  // never share a double in the normal range; so the number is written as
  // read, with no double in between.
  char digits[16];
  size_t count = 0;
  size_t kept = 0;      // digits up to the last nonzero one
  int64_t leading = 0;  // the power of ten of the first nonzero digit
  auto take = [&](const char* from, const char* to, int64_t power) {
    for (const char* d = from; d != to; ++d, --power) {
      if (count == 0 && *d == '0') {
        continue;
      }
      if (count == 0) {
        leading = power;
      }
      if (count < sizeof digits) {
        digits[count] = *d;
      }
      ++count;
      if (*d != '0') {
        kept = count;
      }
    }
  };
  take(intStart, intEnd, intEnd - intStart - 1);
  take(fracStart, fracEnd, -1);
  leading += exponent;
  if (count == 0) {
    end = out;
    if (negative) {
      *end++ = '-';
    }
    *end++ = '0';
  } else if (kept <= 15 && leading >= -300 && leading <= 300) {
    end = writeDecimalNumber(negative, digits, kept, static_cast<int>(leading),
                             out);
  } else {
    double value;
    if (!hasExponent && fracStart == fracEnd && intEnd - intStart <= 19) {
      // Below 10^19, so exact as a 64-bit integer, and its conversion
      // rounds to the nearest double.
      uint64_t whole = 0;
      for (const char* d = intStart; d != intEnd; ++d) {
        whole = whole * 10 + static_cast<uint64_t>(*d - '0');
      }
      value = static_cast<double>(whole);
      if (negative) {
        value = -value;
      }
    } else {
      const std::from_chars_result result = std::from_chars(start, p_, value);
      if (result.ec == std::errc::result_out_of_range) {
        // The magnitude rounds to infinity or to zero, as the power of
        // ten of the first nonzero digit tells.
        if (leading > 0) {
          return kNoString;
        }
        value = negative ? -0.0 : 0.0;
      } else if (result.ec != std::errc() || result.ptr != p_) {
        return kNoString;
      }
    }
    end = writeDoubleNumber(value, out);
  }
  const auto offset = static_cast<uint32_t>(store.size);
  const auto size = static_cast<uint32_t>(end - out);
  store.size += size;
  return {offset, size};
}

void JSONParser::finishObject(const OpenContainer& object) {
  std::vector<Node>& nodes = tree_.nodes_;
  std::vector<SortKey>& all = scratch_.members;
  SortKey* const members = all.data() + object.firstMember;
  const size_t count = all.size() - object.firstMember;
  // By key bytes: the prefixes first, then whole keys when those agree.
  auto compareKeys = [&](const SortKey& a, const SortKey& b) {
    if (a.prefix != b.prefix) {
      return a.prefix < b.prefix ? -1 : 1;
    }
    return tree_.key(nodes[a.node]).compare(tree_.key(nodes[b.node]));
  };
  bool ordered = true;
  for (size_t i = 1; i < count && ordered; ++i) {
    ordered = compareKeys(members[i - 1], members[i]) < 0;
  }
  size_t kept = count;
  if (!ordered) {
    // Node numbers grow in reading order, so among equal keys the greatest
    // number is the last one read, which wins.
    auto less = [&](const SortKey& a, const SortKey& b) {
      const int order = compareKeys(a, b);
      return order < 0 || (order == 0 && a.node < b.node);
    };
    if (count <= 16) {
      for (size_t i = 1; i < count; ++i) {
        const SortKey member = members[i];
        size_t j = i;
        for (; j > 0 && less(member, members[j - 1]); --j) {
          members[j] = members[j - 1];
        }
        members[j] = member;
      }
    } else {
      std::sort(members, members + count, less);
    }
    kept = 0;
    for (size_t i = 0; i < count; ++i) {
      if (i + 1 < count && compareKeys(members[i], members[i + 1]) == 0) {
        continue;
      }
      members[kept++] = members[i];
    }
  }
  Node& parent = nodes[object.node];
  parent.items = {members[0].node, static_cast<uint32_t>(kept)};
  for (size_t i = 0; i + 1 < kept; ++i) {
    nodes[members[i].node].next = members[i + 1].node;
  }
  nodes[members[kept - 1].node].next = JSONValue::kNoNode;
  all.resize(object.firstMember);
}

bool parseJSONValue(std::string_view line, JSONValue& tree) {
  // Offsets into the tree are 32-bit; the line scanner's lines are far
  // shorter than this.
  if (line.size() > (size_t{1} << 30)) {
    return false;
  }
  thread_local ReaderScratch scratch;
  const bool read = JSONParser(line, tree, scratch).parse();
  scratch.trim();
  return read;
}

std::optional<JSONValue> parseJSONValue(std::string_view line) {
  JSONValue tree;
  if (!parseJSONValue(line, tree)) {
    return std::nullopt;
  }
  return tree;
}

}  // namespace mirelight
