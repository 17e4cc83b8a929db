#include "lines/json.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "lines/utf8.h"

namespace mirelight {
namespace {

constexpr size_t kLargeCapacity = size_t{1} << 20;
constexpr size_t kSinkChunk = size_t{64} << 10;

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
  JSONParser(std::string_view line, JSONValue& tree)
      : p_(line.data()), end_(line.data() + line.size()), tree_(tree) {}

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
  bool parseString(JSONValue::Span& span);
  bool parseNumber(double& value);
  bool parseLiteral(std::string_view word);
  void finishObject(const JSONValue::OpenContainer& object);

  const char* p_;
  const char* const end_;
  JSONValue& tree_;
  JSONValue::Span key_{0, 0};
  uint64_t keyPrefix_ = 0;
};

uint32_t JSONParser::addNode(Kind kind) {
  std::vector<Node>& nodes = tree_.nodes_;
  const auto index = static_cast<uint32_t>(nodes.size());
  Node& node = nodes.emplace_back();
  node.number = 0;
  node.next = JSONValue::kNoNode;
  node.key = key_;
  node.kind = kind;
  const size_t depth = tree_.open_.size();
  // A value at depth d takes at most ",\n", 2d spaces and ": ", and a
  // container also "\n" and 2d spaces before its closing bracket.
  tree_.layoutSize_ += 4 * depth + 8;
  if (depth != 0) {
    JSONValue::OpenContainer& parent = tree_.open_.back();
    Node& parentNode = nodes[parent.node];
    if (parentNode.kind == Kind::kObject) {
      // Linked when the object closes, in key order.
      tree_.members_.push_back({keyPrefix_, index});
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
  tree_.open_.clear();
  tree_.members_.clear();
  tree_.layoutSize_ = 0;
  std::vector<Node>& nodes = tree_.nodes_;
  std::vector<JSONValue::OpenContainer>& open = tree_.open_;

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
                      static_cast<uint32_t>(tree_.members_.size())});
      if (object) {
        goto member_key;
      }
      goto value;
    }
    case '"': {
      const uint32_t index = addNode(Kind::kString);
      JSONValue::Span span;
      if (!parseString(span)) {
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
  if (p_ == end_ || *p_ != '"' || !parseString(key_)) {
    return false;
  }
  {
    // Zero bytes pad a short key, so a key sorts after its own prefix only
    // once whole keys are compared.
    uint64_t prefix = 0;
    std::memcpy(&prefix, tree_.text_.data() + key_.offset,
                std::min<size_t>(key_.size, 8));
    if constexpr (std::endian::native == std::endian::little) {
      prefix = __builtin_bswap64(prefix);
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

bool JSONParser::parseString(JSONValue::Span& span) {
  std::string& text = tree_.text_;
  const size_t start = text.size();
  ++p_;  // the opening quote
  for (;;) {
    const char* run = p_;
    p_ = skipPlainStringBytes(p_, end_);
    text.append(run, p_);
    if (p_ == end_) {
      return false;
    }
    const auto c = static_cast<unsigned char>(*p_);
    if (c == '"') {
      ++p_;
      break;
    }
    if (c < 0x20) {
      return false;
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
      return false;
    }
    const char escaped = p_[1];
    p_ += 2;
    switch (escaped) {
      case '"':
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
        return false;
    }
    if (end_ - p_ < 4) {
      return false;
    }
    const int unit = hex4(p_);
    if (unit < 0) {
      return false;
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
    }
    appendUtf8(codePoint, text);
  }
  span = {static_cast<uint32_t>(start),
          static_cast<uint32_t>(text.size() - start)};
  return true;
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
  return tree;
}

void appendJSONNumber(double value, std::string& out) {
  if (value == 0) {
    out.append(std::signbit(value) ? "-0" : "0");
    return;
  }
  char buffer[32];
  // Whole numbers below 2^53 are exact as integers and common in logs.
  if (std::fabs(value) < 9007199254740992.0 && value == std::trunc(value)) {
    const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                      static_cast<int64_t>(value));
    out.append(buffer, result.ptr);
    return;
  }
  // The shortest round-trip digits, as "-d.ddde+XX".
  const char* const end = std::to_chars(buffer, buffer + sizeof buffer, value,
                                        std::chars_format::scientific)
                              .ptr;
  const char* p = buffer;
  if (*p == '-') {
    out.push_back('-');
    ++p;
  }
  char digits[24];
  size_t count = 0;
  for (; *p != 'e'; ++p) {
    if (*p != '.') {
      digits[count++] = *p;
    }
  }
  ++p;
  const bool negativeExponent = *p == '-';
  int exponent = 0;
  std::from_chars(p + 1, end, exponent);
  if (negativeExponent) {
    exponent = -exponent;
  }
  const double magnitude = std::fabs(value);
  if (magnitude < 1e-6 || magnitude >= 1e21) {
    out.push_back(digits[0]);
    if (count > 1) {
      out.push_back('.');
      out.append(digits + 1, count - 1);
    }
    out.push_back('e');
    out.push_back(exponent < 0 ? '-' : '+');
    const auto result = std::to_chars(buffer, buffer + sizeof buffer,
                                      exponent < 0 ? -exponent : exponent);
    out.append(buffer, result.ptr);
    return;
  }
  if (exponent < 0) {
    out.append("0.");
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out.append(digits, count);
  } else if (static_cast<size_t>(exponent) + 1 >= count) {
    out.append(digits, count);
    out.append(exponent + 1 - count, '0');
  } else {
    out.append(digits, exponent + 1);
    out.push_back('.');
    out.append(digits + exponent + 1, count - exponent - 1);
  }
}

namespace {

void appendJSONString(std::string_view text, std::string& out) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p != end) {
    const char* run = p;
    p = skipPlainWrittenBytes(p, end);
    out.append(run, p);
    if (p == end) {
      break;
    }
    const auto c = static_cast<unsigned char>(*p);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\b':
        out.append("\\b");
        break;
      case '\f':
        out.append("\\f");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      case 0xE2:
        // The text is well-formed, so E2 starts a three-byte character.
        if (end - p >= 3 && static_cast<unsigned char>(p[1]) == 0x80 &&
            (static_cast<unsigned char>(p[2]) == 0xA8 ||
             static_cast<unsigned char>(p[2]) == 0xA9)) {
          out.append(p[2] == '\xA8' ? "\\u2028" : "\\u2029");
          p += 3;
        } else {
          out.push_back(*p++);
        }
        continue;
      default: {
        const char escape[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        out.append(escape, sizeof escape);
        break;
      }
    }
    ++p;
  }
  out.push_back('"');
}

struct WriteFrame {
  const JSONValue::Node* current;
  bool object;
};

// Line feed and indentation for `depth`; hands a full buffer to the sink.
void newLine(size_t depth, std::string& out, const JSONTextSink* sink) {
  out.push_back('\n');
  out.append(2 * depth, ' ');
  if (sink != nullptr && out.size() >= kSinkChunk) {
    (*sink)(out, /*last=*/false);
  }
}

void writeTree(const JSONValue& tree, std::string& out,
               const JSONTextSink* sink) {
  using Kind = JSONValue::Kind;
  thread_local std::vector<WriteFrame> open;
  open.clear();
  const JSONValue::Node* node = &tree.root();
  for (;;) {
    switch (node->kind) {
      case Kind::kNull:
        out.append("null");
        break;
      case Kind::kFalse:
        out.append("false");
        break;
      case Kind::kTrue:
        out.append("true");
        break;
      case Kind::kNumber:
        appendJSONNumber(node->number, out);
        break;
      case Kind::kString:
        appendJSONString(tree.string(*node), out);
        break;
      case Kind::kArray:
      case Kind::kObject: {
        const bool object = node->kind == Kind::kObject;
        const JSONValue::Node* child = tree.firstChild(*node);
        if (child == nullptr) {
          out.append(object ? "{}" : "[]");
          break;
        }
        out.push_back(object ? '{' : '[');
        open.push_back({child, object});
        newLine(open.size(), out, sink);
        if (object) {
          appendJSONString(tree.key(*child), out);
          out.append(": ");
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
        return;
      }
      WriteFrame& frame = open.back();
      const JSONValue::Node* next = tree.nextSibling(*frame.current);
      if (next != nullptr) {
        frame.current = next;
        out.push_back(',');
        newLine(open.size(), out, sink);
        if (frame.object) {
          appendJSONString(tree.key(*next), out);
          out.append(": ");
        }
        node = next;
        break;
      }
      const char close = frame.object ? '}' : ']';
      open.pop_back();
      newLine(open.size(), out, sink);
      out.push_back(close);
    }
  }
}

}  // namespace

void writeIndentedJSON(const JSONValue& tree, std::string& buffer,
                       JSONTextSink sink) {
  writeTree(tree, buffer, &sink);
  sink(buffer, /*last=*/true);
}

std::string writeIndentedJSON(const JSONValue& tree) {
  std::string out;
  writeTree(tree, out, nullptr);
  return out;
}

}  // namespace mirelight
