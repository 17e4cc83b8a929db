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
// keys kept. Strings and keys are decoded into the tree's text storage as
// they are read; numbers become doubles at once.
#include "json/reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <system_error>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/utf8.h"

namespace mirelight {
namespace {

constexpr size_t kLargeScratch = size_t{1} << 20;

bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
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

// The first byte from `p` on that a string scan must stop at: below 0x20
// or from 0x80 up, a double quote or a backslash; `end` if there is none.
const char* skipPlainStringBytes(const char* p, const char* end) {
#if defined(__SSE2__)
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i control = _mm_set1_epi8(0x1F);
  while (end - p >= 16) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i stop = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(x, quote), _mm_cmpeq_epi8(x, backslash)),
        _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(x, control), x), x));
    const int mask = _mm_movemask_epi8(stop);
    if (mask != 0) {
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

// An open array or object, and where its members begin in
// ReaderScratch::members.
struct OpenContainer {
  uint32_t node;
  uint32_t lastChild;
  uint32_t firstMember;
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

  bool parse();

 private:
  using Node = JSONValue::Node;
  using Kind = JSONValue::Kind;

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
  void finishObject(const OpenContainer& object);

  const char* p_;
  const char* const end_;
  JSONValue& tree_;
  ReaderScratch& scratch_;
  JSONValue::Span key_{0, 0};
  uint64_t keyPrefix_ = 0;
};

constexpr JSONValue::Span kNoString{UINT32_MAX, 0};

uint32_t JSONParser::addNode(Kind kind) {
  std::vector<Node>& nodes = tree_.nodes_;
  const auto index = static_cast<uint32_t>(nodes.size());
  Node& node = nodes.emplace_back();
  node.number = 0;
  node.next = JSONValue::kNoNode;
  node.key = key_;
  node.kind = kind;
  const size_t depth = scratch_.open.size();
  // A value at depth d takes at most ",\n", 2d spaces and ": ", and a
  // container also "\n" and 2d spaces before its closing bracket.
  tree_.layoutSize_ += 4 * depth + 8;
  if (depth != 0) {
    OpenContainer& parent = scratch_.open.back();
    Node& parentNode = nodes[parent.node];
    if (parentNode.kind == Kind::kObject) {
      // Linked when the object closes, in key order.
      scratch_.members.push_back({keyPrefix_, index});
    } else {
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

bool JSONParser::parse() {
  tree_.nodes_.clear();
  tree_.text_.clear();
  scratch_.open.clear();
  scratch_.members.clear();
  tree_.layoutSize_ = 0;
  tree_.quoteFree_ = true;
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
                      static_cast<uint32_t>(scratch_.members.size())});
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

JSONValue::Span JSONParser::parseString() {
  std::string& text = tree_.text_;
  const size_t start = text.size();
  ++p_;  // the opening quote
  for (;;) {
    const char* run = p_;
    p_ = skipPlainStringBytes(p_, end_);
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
    const int64_t scale = exponent - static_cast<int64_t>(fracDigits);
    if (scale >= -22 && scale <= 22) {
      static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,
                                           1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                           1e12, 1e13, 1e14, 1e15, 1e16, 1e17,
                                           1e18, 1e19, 1e20, 1e21, 1e22};
      value = static_cast<double>(mantissa);
      value = scale < 0 ? value / kPowers[-scale] : value * kPowers[scale];
      if (negative) {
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
