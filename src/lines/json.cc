/*
 * Turns a line of JSON into a flat tree and writes such a tree back as indented text.
 * parseJSONValue runs a JSONParser over the line from front to back, appending a Node per value to
 * nodes_ and decoded strings to text_; nodes refer to each other by 32-bit index, so the links
 * survive when the vectors grow. Array elements are chained as they are read, while object members
 * wait in members_ until finishObject sorts them, drops repeated keys and chains the rest.
 * writeTree follows firstChild and nextSibling with its own stack and passes text through a
 * per-thread TextWriter to the sink. Writing needs a successful parse first, since root() reads
 * node 0.
 */
#include "lines/json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lines/colour.h"
#include "lines/utf8.h"

namespace mirelight {
namespace {

// Both limits are in bytes, so vector capacities are multiplied by their element size before they
// are compared with this one.
constexpr size_t kLargeCapacity = size_t{1} << 20;
// Tested only at line breaks, so a single long string can make a piece far larger than 64 KiB.
constexpr size_t kSinkChunk = size_t{64} << 10;

// Just the four JSON whitespace bytes; std::isspace would also let vertical tab and form feed
// through.
bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Returns -1 for a byte that is no hex digit, which callers can tell apart because real digits
// give 0 to 15.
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
    // Shifts the earlier digits up by four bits: "00e9" goes 0, 0, 0xe, 0xe9. Four digits give at
    // most 0xFFFF, so the result never collides with -1.
    value = value << 4 | digit;
  }
  return value;
}

// The first byte from `p` on that a string scan must stop at: below 0x20
// or from 0x80 up, a double quote or a backslash; `end` if there is none.
const char* skipPlainStringBytes(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  // Whole blocks are loaded only while 16 bytes remain, so nothing past `end` is read; the byte
  // loop below handles the tail.
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // min(x, 0x1F) == x holds for unsigned bytes up to 0x1F. OR-ing in x itself marks bytes from
    // 0x80 up, because the mask below takes just the top bit of each byte.
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, control), x), x));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) {
      // Bit i of the mask stands for byte i, so the lowest set bit is the earliest stop: mask
      // 0b101000 returns p + 3.
      return p + __builtin_ctz(mask);
    }
    p += 16;
  }
#endif
  for (; p != end; ++p) {
    const auto c = static_cast<unsigned char>(*p);
    if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') {
      break;
    }
  }
  return p;
}

// The vector loop in skipPlainWrittenBytes lists the same bytes again; both must change together,
// or the result would depend on where a byte falls in its block.
bool writerStops(unsigned char c) {
  return c < 0x20 || c == '"' || c == '\\' || c == '<' || c == '>' ||
         c == '&' || c == 0xE2;
}

// The first byte from `p` on that the writer escapes or examines: below
// 0x20, '"', '\\', '<', '>', '&', or 0xE2, the lead byte of U+2028 and
// U+2029; `end` if there is none.
const char* skipPlainWrittenBytes(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    // Unlike the reader's scan, x is not OR-ed in, so bytes from 0x80 up pass as plain text apart
    // from 0xE2. That suits the writer because its input is already well-formed UTF-8.
    __m128i stop = _mm_cmpeq_epi8(_mm_min_epu8(x, control), x);
    for (const char c : {'"', '\\', '<', '>', '&', '\xE2'}) {
      stop = _mm_or_si128(stop, _mm_cmpeq_epi8(x, _mm_set1_epi8(c)));
    }
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) {
      return p + __builtin_ctz(mask);
    }
    p += 16;
  }
#endif
  while (p != end && !writerStops(static_cast<unsigned char>(*p))) {
    ++p;
  }
  return p;
}

}  // namespace

// Reads one line into a JSONValue with an explicit stack of open containers.
class JSONParser {
 public:
  // Keeps pointers into `line` and a reference to `tree`, so both must outlive the parser.
  JSONParser(std::string_view line, JSONValue& tree)
      : p_(line.data()), end_(line.data() + line.size()), tree_(tree) {}

  bool parse();

 private:
  using Node = JSONValue::Node;
  using Kind = JSONValue::Kind;

  // May stop at end_, so callers check for the end before they read *p_.
  void skipSpace() {
    while (p_ != end_ && isSpace(*p_)) {
      ++p_;
    }
  }
  uint32_t addNode(Kind kind);
  // The decoded string at p_ (its opening quote), or kNoString.
  JSONValue::Span parseString();
  bool parseNumber(double& value);
  bool parseLiteral(std::string_view word);
  void finishObject(const JSONValue::OpenContainer& object);

  // The next unread byte. The parse functions advance it past what they accept; after a failure
  // its position means nothing, as the whole parse is given up.
  const char* p_;
  const char* const end_;
  JSONValue& tree_;
  // The key read last and its sort prefix. addNode copies them for the value that follows, before
  // a nested object can overwrite them.
  JSONValue::Span key_{0, 0};
  uint64_t keyPrefix_ = 0;
};

// Failure is marked by the offset, since a size of 0 is a valid empty string.
constexpr JSONValue::Span kNoString{UINT32_MAX, 0};

// Appends a node and attaches it to the innermost open container. The caller fills in the payload
// afterwards through the returned index, because a reference could dangle once nodes_ grows.
uint32_t JSONParser::addNode(Kind kind) {
  std::vector<Node>& nodes = tree_.nodes_;
  const auto index = static_cast<uint32_t>(nodes.size());
  Node& node = nodes.emplace_back();
  node.number = 0;
  node.next = JSONValue::kNoNode;
  // Array elements and the root also get whatever key_ holds at the moment; the key means
  // something only for a member of an object.
  node.key = key_;
  node.kind = kind;
  const size_t depth = tree_.open_.size();
  // A value at depth d takes at most ",\n", 2d spaces and ": ", and a
  // container also "\n" and 2d spaces before its closing bracket.
  tree_.layoutSize_ += 4 * depth + 8;
  if (depth != 0) {
    JSONValue::OpenContainer& parent = tree_.open_.back();
    // Looked up after emplace_back, which may have moved the nodes.
    Node& parentNode = nodes[parent.node];
    if (parentNode.kind == Kind::kObject) {
      // Linked when the object closes, in key order.
      tree_.members_.push_back({keyPrefix_, index});
    } else {
      // The first element sets the array's offset and later ones are linked from lastChild. For
      // [7,[8],9] the elements are nodes 1, 2 and 4, so indices of siblings need not be adjacent.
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

// A state machine with three labels: `value` expects a value, `member_key` a key and its colon,
// and `after_value` a comma, a closing bracket or the end. Nesting lives in open_ instead of the
// call stack, so deep input cannot exhaust the latter.
bool JSONParser::parse() {
  // clear() keeps the capacity, which is what makes reusing a tree cheap.
  tree_.nodes_.clear();
  tree_.text_.clear();
  tree_.open_.clear();
  tree_.members_.clear();
  tree_.layoutSize_ = 0;
  tree_.quoteFree_ = true;
  std::vector<Node>& nodes = tree_.nodes_;
  std::vector<JSONValue::OpenContainer>& open = tree_.open_;

  skipSpace();
// Whitespace has been skipped before each jump here. A stray closing bracket, as after the comma
// in "[1,]", falls to the default case and fails as a number.
value:
  if (p_ == end_) {
    return false;
  }
  switch (*p_) {
    case '{':
    case '[': {
      // Checked before the node is added, so an empty container one level too deep is refused as
      // well.
      if (open.size() == kMaxJSONDepth) {
        return false;
      }
      const bool object = *p_ == '{';
      const uint32_t index = addNode(object ? Kind::kObject : Kind::kArray);
      nodes[index].items = {JSONValue::kNoNode, 0};
      ++p_;
      skipSpace();
      // Empty containers end here and are never pushed, which is why finishObject can count on at
      // least one member.
      if (p_ != end_ && *p_ == (object ? '}' : ']')) {
        ++p_;
        goto after_value;
      }
      // firstMember marks where this object's entries start in members_. A nested object adds its
      // entries above that mark and removes them when it closes, so the entries of one object stay
      // contiguous.
      open.push_back({index, JSONValue::kNoNode,
                      static_cast<uint32_t>(tree_.members_.size())});
      if (object) {
        goto member_key;
      }
      goto value;
    }
    case '"': {
      const uint32_t index = addNode(Kind::kString);
      const JSONValue::Span span = parseString();
      if (span.offset == kNoString.offset) {
        return false;
      }
      // Indexed again through nodes; parseString grows text_ but adds no nodes, so the index still
      // names the string's node.
      nodes[index].text = span;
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
      double number;
      if (!parseNumber(number)) {
        return false;
      }
      nodes[addNode(Kind::kNumber)].number = number;
      goto after_value;
    }
  }

// Reached after '{' and after a comma inside an object, so a trailing comma as in {"a":1,} fails
// here for want of a quote.
member_key:
  if (p_ == end_ || *p_ != '"') {
    return false;
  }
  key_ = parseString();
  if (key_.offset == kNoString.offset) {
    return false;
  }
  {
    // Big-endian, zero bytes padding a short key: a key then sorts after
    // its own prefix only once whole keys are compared. Byte loads, since
    // the key was stored just now.
    const auto* key =
        reinterpret_cast<const unsigned char*>(tree_.text_.data()) +
        key_.offset;
    const uint32_t n = std::min<uint32_t>(key_.size, 8);
    uint64_t prefix = 0;
    for (uint32_t i = 0; i < n; ++i) {
      // The first key byte lands in the top bits, so comparing two numbers compares the bytes in
      // order: "ab" becomes 0x6162000000000000, which is below "b" at 0x6200000000000000.
      prefix |= uint64_t{key[i]} << (56 - 8 * i);
    }
    keyPrefix_ = prefix;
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
  // With no container open the root is complete, and anything but the end of the line is an error.
  // This also rejects "truex" and "012", where the value ends before the text does.
  if (open.empty()) {
    return p_ == end_;
  }
  if (p_ == end_) {
    return false;
  }
  {
    const bool object = nodes[open.back().node].kind == Kind::kObject;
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
      // Must run before pop_back, which would end the life of the entry passed by reference.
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

// Appends the decoded text to text_ and returns its place there. A failure leaves the partial text
// behind, which is harmless because the tree is then unspecified.
JSONValue::Span JSONParser::parseString() {
  std::string& text = tree_.text_;
  const size_t start = text.size();
  ++p_;  // the opening quote
  for (;;) {
    const char* run = p_;
    p_ = skipPlainStringBytes(p_, end_);
    // Plain bytes are copied as one run; the code below handles the single byte that stopped the
    // scan.
    text.append(run, p_);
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
      // Raw non-ASCII input is decoded to check it. A bad sequence becomes the replacement
      // character instead of failing the line, which keeps text_ well-formed as the writer
      // requires. The loop needs a nonzero length here to advance.
      const Utf8Char decoded = decodeUtf8({p_, static_cast<size_t>(end_ - p_)});
      if (decoded.valid) {
        text.append(p_, decoded.length);
      } else {
        appendUtf8(kReplacementChar, text);
      }
      p_ += decoded.length;
      continue;
    }
    // A backslash.
    if (end_ - p_ < 2) {
      return kNoString;
    }
    const char escaped = p_[1];
    p_ += 2;
    switch (escaped) {
      case '"':
        tree_.quoteFree_ = false;
        text.push_back(escaped);
        continue;
      case '\\':
      case '/':
        text.push_back(escaped);
        continue;
      case 'b':
        text.push_back('\b');
        continue;
      case 'f':
        text.push_back('\f');
        continue;
      case 'n':
        text.push_back('\n');
        continue;
      case 'r':
        text.push_back('\r');
        continue;
      case 't':
        text.push_back('\t');
        continue;
      case 'u':
        break;
      default:
        return kNoString;
    }
    if (end_ - p_ < 4) {
      return kNoString;
    }
    const int unit = hex4(p_);
    if (unit < 0) {
      return kNoString;
    }
    p_ += 4;
    char32_t codePoint = static_cast<char32_t>(unit);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      // Only a low surrogate escape right after makes a pair; anything else
      // is read on its own on the next round.
      int low = -1;
      if (end_ - p_ >= 6 && p_[0] == '\\' && p_[1] == 'u') {
        low = hex4(p_ + 2);
      }
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // Each half carries ten bits above a base of 0x10000: D83D and DE00 give 0x10000 + (0x3D
        // << 10) + 0x200 = 0x1F600.
        codePoint = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        p_ += 6;
      } else {
        codePoint = kReplacementChar;
      }
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      codePoint = kReplacementChar;
    } else if (unit == '"') {
      tree_.quoteFree_ = false;
    }
    appendUtf8(codePoint, text);
  }
  if (text.size() > start && text[start] == ':') {
    tree_.quoteFree_ = false;
  }
  return {static_cast<uint32_t>(start),
          static_cast<uint32_t>(text.size() - start)};
}

// Checks the JSON grammar by hand first, then converts by exact arithmetic where possible and by
// from_chars otherwise. Returns false for bad syntax and for magnitudes that overflow a double;
// those that underflow become a signed zero.
bool JSONParser::parseNumber(double& value) {
  const char* const start = p_;
  const bool negative = p_ != end_ && *p_ == '-';
  if (negative) {
    ++p_;
  }
  if (p_ == end_ || !isDigit(*p_)) {
    return false;
  }
  const char* const intStart = p_;
  // A leading zero stands alone: in "012" the scan stops after the 0 and parse() rejects the rest.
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
      return false;
    }
  }
  int64_t exponent = 0;
  if (p_ != end_ && (*p_ == 'e' || *p_ == 'E')) {
    ++p_;
    bool negativeExponent = false;
    if (p_ != end_ && (*p_ == '+' || *p_ == '-')) {
      negativeExponent = *p_ == '-';
      ++p_;
    }
    if (p_ == end_ || !isDigit(*p_)) {
      return false;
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
  // Up to 15 significant digits and a power of ten up to 22 are exact
  // doubles, and one correctly rounded multiplication or division of the
  // two is the nearest double to the number.
  const size_t intDigits = intEnd - intStart;
  const size_t fracDigits = fracEnd - fracStart;
  if (intDigits + fracDigits <= 15) {
    int64_t mantissa = 0;
    for (const char* d = intStart; d != intEnd; ++d) {
      mantissa = mantissa * 10 + (*d - '0');
    }
    for (const char* d = fracStart; d != fracEnd; ++d) {
      mantissa = mantissa * 10 + (*d - '0');
    }
    // Treating the digits as one integer moves the decimal point: "1.25e1" has mantissa 125 and
    // scale 1 - 2 = -1, so the value is 125 / 10 = 12.5.
    const int64_t scale = exponent - static_cast<int64_t>(fracDigits);
    if (scale >= -22 && scale <= 22) {
      static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                           1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                           1e18, 1e19, 1e20, 1e21, 1e22};
      value = static_cast<double>(mantissa);
      value = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
      if (negative) {
        // The sign is applied to the double, not to the integer mantissa, so that "-0" keeps its
        // negative zero.
        value = -value;
      }
      return true;
    }
  }
  const std::from_chars_result result = std::from_chars(start, p_, value);
  if (result.ec == std::errc() && result.ptr == p_) {
    return true;
  }
  if (result.ec != std::errc::result_out_of_range) {
    return false;
  }
  // Out of range: the magnitude rounds to infinity or to zero. Tell the two
  // apart by the decimal exponent of the leading nonzero digit.
  int64_t leading;
  if (*intStart != '0') {
    // For "1e400" leading is 0 + 400, so the line fails. For "0.001e-400" it is -3 - 400 = -403,
    // so the number becomes zero.
    leading = (intEnd - intStart - 1) + exponent;
  } else {
    const char* first = fracStart;
    while (first != fracEnd && *first == '0') {
      ++first;
    }
    leading = -(first - fracStart + 1) + exponent;
  }
  if (leading > 0) {
    return false;
  }
  value = negative ? -0.0 : 0.0;
  return true;
}

// Puts the members of a closing object in key order, keeps the last of equal keys and chains the
// survivors. For {"b":1,"a":2,"b":3} the members are nodes 1, 2 and 3; sorted they are 2, 1, 3,
// and node 1 is dropped, leaving the chain 2, 3.
void JSONParser::finishObject(const JSONValue::OpenContainer& object) {
  using SortKey = JSONValue::SortKey;
  std::vector<Node>& nodes = tree_.nodes_;
  std::vector<SortKey>& all = tree_.members_;
  SortKey* const members = all.data() + object.firstMember;
  const size_t count = all.size() - object.firstMember;
  // By key bytes: the prefixes first, then whole keys when those agree.
  auto compareKeys = [&](const SortKey& a, const SortKey& b) {
    if (a.prefix != b.prefix) {
      return a.prefix < b.prefix ? -1 : 1;
    }
    // Needed even for short keys: "a" and "a" followed by a zero byte have the same padded prefix.
    return tree_.key(nodes[a.node]).compare(tree_.key(nodes[b.node]));
  };
  bool ordered = true;
  for (size_t i = 1; i < count && ordered; ++i) {
    // Strictly less, so a repeated key counts as unordered and takes the path that removes
    // duplicates.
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
    // Small objects are sorted by insertion in place. The tie-break on node number gives both
    // methods the same order, although std::sort is not stable.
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
      // Equal keys are now neighbours with the latest last, so each one followed by its equal is
      // skipped. Dropped nodes stay in nodes_ but nothing links to them.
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
  // Returns members_ to its size from before this object, so the enclosing object's entries are on
  // top again.
  all.resize(object.firstMember);
}

// The kind is tested first because items shares a union with number and text. The pointer is good
// until the tree is parsed into again or trimmed.
const JSONValue::Node* JSONValue::firstChild(const Node& node) const {
  if ((node.kind != Kind::kArray && node.kind != Kind::kObject) ||
      node.items.size == 0) {
    return nullptr;
  }
  return &nodes_[node.items.offset];
}

const JSONValue::Node* JSONValue::nextSibling(const Node& node) const {
  return node.next == kNoNode ? nullptr : &nodes_[node.next];
}

// Swaps with an empty container because clear() would keep the memory. This can discard the nodes
// or text of the current tree, so call it only when the tree is no longer needed.
void JSONValue::trimStorage() {
  if (nodes_.capacity() * sizeof(Node) > kLargeCapacity) {
    std::vector<Node>().swap(nodes_);
  }
  if (text_.capacity() > kLargeCapacity) {
    std::string().swap(text_);
  }
  if (open_.capacity() * sizeof(OpenContainer) > kLargeCapacity) {
    std::vector<OpenContainer>().swap(open_);
  }
  if (members_.capacity() * sizeof(SortKey) > kLargeCapacity) {
    std::vector<SortKey>().swap(members_);
  }
}

bool parseJSONValue(std::string_view line, JSONValue& tree) {
  // Offsets into the tree are 32-bit; the line scanner's lines are far
  // shorter than this.
  if (line.size() > (size_t{1} << 30)) {
    return false;
  }
  return JSONParser(line, tree).parse();
}

std::optional<JSONValue> parseJSONValue(std::string_view line) {
  JSONValue tree;
  if (!parseJSONValue(line, tree)) {
    return std::nullopt;
  }
  // Moving the tree out keeps it intact, since its nodes hold offsets and indices instead of
  // pointers.
  return tree;
}

namespace {

// The longest number text: a sign, 17 digits, "0." and five zeros.
constexpr size_t kMaxNumberText = 32;

// Writes the number text of `value` at `p` and returns its end.
char* writeNumber(double value, char* p) {
  // -0.0 compares equal to 0 and would lose its sign in the integer conversion below, so zero is
  // handled first.
  if (value == 0) {
    if (std::signbit(value)) {
      *p++ = '-';
    }
    *p++ = '0';
    return p;
  }
  // Whole numbers below 2^53 are exact as integers and common in logs.
  if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
    return std::to_chars(p, p + kMaxNumberText, static_cast<int64_t>(value))
        .ptr;
  }
  // The shortest round-trip digits, as "-d.ddde+XX".
  char buffer[kMaxNumberText];
  const char* const end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                        std::chars_format::scientific)
                              .ptr;
  const char* q = buffer;
  if (*q == '-') {
    *p++ = '-';
    ++q;
  }
  // Gathers the digits without the point: 123.25 arrives as "1.2325e+02" and leaves the digits
  // 12325 and the exponent 2.
  char digits[24];
  size_t count = 0;
  for (; *q != 'e'; ++q) {
    if (*q != '.') {
      digits[count++] = *q;
    }
  }
  ++q;
  const bool negativeExponent = *q == '-';
  int exponent = 0;
  // Starts after the exponent's sign because from_chars does not accept a plus. Reading the number
  // and printing it again also drops the padding zero, so "1e-07" comes out as "1e-7".
  std::from_chars(q + 1, end, exponent);
  const double magnitude = std::fabs(value);
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    *p++ = digits[0];
    if (count > 1) {
      *p++ = '.';
      std::memcpy(p, digits + 1, count - 1);
      p += count - 1;
    }
    *p++ = 'e';
    *p++ = negativeExponent ? '-' : '+';
    return std::to_chars(p, p + 8, exponent).ptr;
  }
  if (negativeExponent) {
    exponent = -exponent;
  }
  if (exponent < 0) {
    *p++ = '0';
    *p++ = '.';
    // For 0.000015 the digits are 15 and the exponent is -5, so four zeros go between the point
    // and the digits. The exponent is at least -6 here, hence five zeros at most.
    std::memset(p, '0', -exponent - 1);
    p += -exponent - 1;
    std::memcpy(p, digits, count);
    return p + count;
  }
  // The number of digits before the decimal point. With 12325 and exponent 2 it is 3, giving
  // "123.25"; with 1 and exponent 20 it is 21, so twenty zeros are appended.
  const auto point = static_cast<size_t>(exponent) + 1;
  if (point >= count) {
    std::memcpy(p, digits, count);
    std::memset(p + count, '0', point - count);
    return p + point;
  }
  std::memcpy(p, digits, point);
  p[point] = '.';
  std::memcpy(p + point + 1, digits + point, count - point);
  return p + count + 1;
}

// Writes text into storage of its own, kept for the next line on the same
// thread: reserve() room, write through the pointer, then commit() the end.
class TextWriter {
 public:
  // Starts on the thread's existing buffer, which may be null at first. Two live writers on one
  // thread would overwrite each other, so a sink must not start another write.
  TextWriter()
      : begin_(storage().get()), p_(begin_), end_(begin_ + capacity()) {}
  ~TextWriter() {
    if (capacity() > kLargeCapacity) {
      storage().reset();
      capacity() = 0;
    }
  }

  // The pointer holds until the next reserve() or append(), either of which may move the buffer.
  // Bytes written through it count only once commit() is called.
  char* reserve(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) {
      grow(n);
    }
    return p_;
  }
  void commit(char* end) { p_ = end; }
  void append(std::string_view text) {
    char* p = reserve(text.size());
    std::memcpy(p, text.data(), text.size());
    p_ = p + text.size();
  }
  // A view of the shared buffer, overwritten after clear(); a sink that needs the text later has
  // to copy it.
  std::string_view text() const { return {begin_, size()}; }
  size_t size() const { return static_cast<size_t>(p_ - begin_); }
  void clear() { p_ = begin_; }

 private:
  static std::unique_ptr<char[]>& storage() {
    thread_local std::unique_ptr<char[]> storage;
    return storage;
  }
  static size_t& capacity() {
    thread_local size_t capacity = 0;
    return capacity;
  }
  void grow(size_t n) {
    const size_t used = size();
    // Doubling keeps repeated growth cheap: with 4000 bytes used of 4096 and 200 more wanted, the
    // new size is 8192.
    const size_t wanted = std::max({used + n, 2 * capacity(), size_t{4096}});
    auto larger = std::make_unique_for_overwrite<char[]>(wanted);
    // Before the first allocation begin_ is null and nothing is used, so the copy is skipped.
    if (used != 0) {
      std::memcpy(larger.get(), begin_, used);
    }
    storage() = std::move(larger);
    capacity() = wanted;
    begin_ = storage().get();
    p_ = begin_ + used;
    end_ = begin_ + wanted;
  }

  char* begin_;
  char* p_;
  char* end_;
};

void writeString(std::string_view text, TextWriter& writer) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* s = text.data();
  const char* const end = s + text.size();
  char* p = writer.reserve(6 * text.size() + 2);
  *p++ = '"';
  while (s != end) {
    const char* run = s;
    s = skipPlainWrittenBytes(s, end);
    std::memcpy(p, run, s - run);
    p += s - run;
    if (s == end) {
      break;
    }
    const auto c = static_cast<unsigned char>(*s++);
    char letter = 0;
    switch (c) {
      case '"':
        letter = '"';
        break;
      case '\\':
        letter = '\\';
        break;
      case '\b':
        letter = 'b';
        break;
      case '\f':
        letter = 'f';
        break;
      case '\n':
        letter = 'n';
        break;
      case '\r':
        letter = 'r';
        break;
      case '\t':
        letter = 't';
        break;
      case 0xE2:
        // The text is well-formed, so E2 starts a three-byte character.
        if (end - s >= 2 && static_cast<unsigned char>(s[0]) == 0x80 &&
            (static_cast<unsigned char>(s[1]) == 0xA8 ||
             static_cast<unsigned char>(s[1]) == 0xA9)) {
          std::memcpy(p, s[1] == '\xA8' ? "\\u2028" : "\\u2029", 6);
          p += 6;
          s += 2;
        } else {
          *p++ = static_cast<char>(c);
        }
        continue;
      default:
        break;
    }
    if (letter != 0) {
      *p++ = '\\';
      *p++ = letter;
    } else {
      const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      std::memcpy(p, escape, sizeof escape);
      p += sizeof escape;
    }
  }
  *p++ = '"';
  writer.commit(p);
}

// A line feed and the indentation of `depth`.
void writeNewLine(size_t depth, TextWriter& writer) {
  char* p = writer.reserve(2 * depth + 1);
  *p = '\n';
  std::memset(p + 1, ' ', 2 * depth);
  writer.commit(p + 1 + 2 * depth);
}

struct WriteFrame {
  // The child being written now; its next link tells where to go on once it is finished.
  const JSONValue::Node* current;
  bool object;
};

void writeTree(const JSONValue& tree, JSONTextSink sink, bool colourKeys) {
  using Kind = JSONValue::Kind;
  // Kept per thread to reuse its capacity. It is cleared first because a sink that threw would
  // have left frames behind.
  thread_local std::vector<WriteFrame> open;
  open.clear();
  TextWriter writer;
  // A line feed and indentation; hands a full buffer to the sink.
  auto newLine = [&](size_t depth) {
    writeNewLine(depth, writer);
    // Flushing happens right after a line break, so a piece never ends inside a string, a number
    // or a colour code.
    if (writer.size() >= kSinkChunk) {
      sink(writer.text(), /*last=*/false);
      writer.clear();
    }
  };
  auto member = [&](const JSONValue::Node& node) {
    const std::string_view key = tree.key(node);
    // An empty key stays uncoloured because the key pattern needs at least one character between
    // the quotes.
    if (colourKeys && !key.empty()) {
      writer.append(kCyan);
      writeString(key, writer);
      writer.append(kReset);
    } else {
      writeString(key, writer);
    }
    writer.append(": ");
  };
  const JSONValue::Node* node = &tree.root();
  for (;;) {
    switch (node->kind) {
      case Kind::kNull:
        writer.append("null");
        break;
      case Kind::kFalse:
        writer.append("false");
        break;
      case Kind::kTrue:
        writer.append("true");
        break;
      case Kind::kNumber:
        writer.commit(
            writeNumber(node->number, writer.reserve(kMaxNumberText)));
        break;
      case Kind::kString:
        writeString(tree.string(*node), writer);
        break;
      case Kind::kArray:
      case Kind::kObject: {
        const bool object = node->kind == Kind::kObject;
        const JSONValue::Node* child = tree.firstChild(*node);
        if (child == nullptr) {
          writer.append(object ? "{}" : "[]");
          break;
        }
        writer.append(object ? "{" : "[");
        open.push_back({child, object});
        // The depth is taken after the push, so children are indented one level further than their
        // container; closing pops first and so lines the bracket up with the line that opened it.
        newLine(open.size());
        if (object) {
          member(*child);
        }
        node = child;
        continue;
      }
    }
    // The value is written: go on with its next sibling, or close the
    // containers it ends.
    for (;;) {
      if (open.empty()) {
        if (open.capacity() * sizeof(WriteFrame) > kLargeCapacity) {
          std::vector<WriteFrame>().swap(open);
        }
        sink(writer.text(), /*last=*/true);
        return;
      }
      WriteFrame& frame = open.back();
      const JSONValue::Node* next = tree.nextSibling(*frame.current);
      if (next != nullptr) {
        frame.current = next;
        writer.append(",");
        newLine(open.size());
        if (frame.object) {
          member(*next);
        }
        node = next;
        break;
      }
      // Copied before pop_back, after which the frame reference is no longer valid.
      const bool object = frame.object;
      open.pop_back();
      newLine(open.size());
      writer.append(object ? "}" : "]");
    }
  }
}

}  // namespace

void appendJSONNumber(double value, std::string& out) {
  char text[kMaxNumberText];
  out.append(text, writeNumber(value, text));
}

void writeIndentedJSON(const JSONValue& tree, JSONTextSink sink,
                       bool colourKeys) {
  // writeTree colours keys without checking quoteFree() itself, so this is where the condition is
  // enforced.
  writeTree(tree, sink, colourKeys && tree.quoteFree());
}

std::string writeIndentedJSON(const JSONValue& tree) {
  std::string out;
  // The sink stores just the address of the lambda, which lives until the end of this full
  // expression and so covers the whole call.
  writeTree(
      tree, [&](std::string_view text, bool) { out.append(text); },
      /*colourKeys=*/false);
  return out;
}

}  // namespace mirelight
