#include "json/writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text/color.h"

namespace mirelight {
namespace {

constexpr size_t kLargeCapacity = size_t{1} << 20;
constexpr size_t kSinkChunk = size_t{64} << 10;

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

// The longest number text: a sign, 17 digits, "0." and five zeros.
constexpr size_t kMaxNumberText = 32;

// Writes the number text of `value` at `p` and returns its end.
char* writeNumber(double value, char* p) {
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
    std::memset(p, '0', -exponent - 1);
    p += -exponent - 1;
    std::memcpy(p, digits, count);
    return p + count;
  }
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
  TextWriter()
      : begin_(storage().get()), p_(begin_), end_(begin_ + capacity()) {}
  ~TextWriter() {
    if (capacity() > kLargeCapacity) {
      storage().reset();
      capacity() = 0;
    }
  }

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
    const size_t wanted = std::max({used + n, 2 * capacity(), size_t{4096}});
    auto larger = std::make_unique_for_overwrite<char[]>(wanted);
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
  const JSONValue::Node* current;
  bool object;
};

void writeTree(const JSONValue& tree, JSONTextSink sink, bool colorKeys) {
  using Kind = JSONValue::Kind;
  thread_local std::vector<WriteFrame> open;
  open.clear();
  TextWriter writer;
  // A line feed and indentation; hands a full buffer to the sink.
  auto newLine = [&](size_t depth) {
    writeNewLine(depth, writer);
    if (writer.size() >= kSinkChunk) {
      sink(writer.text(), /*last=*/false);
      writer.clear();
    }
  };
  auto member = [&](const JSONValue::Node& node) {
    const std::string_view key = tree.key(node);
    if (colorKeys && !key.empty()) {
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
                       bool colorKeys) {
  writeTree(tree, sink, colorKeys && tree.quoteFree());
}

std::string writeIndentedJSON(const JSONValue& tree) {
  std::string out;
  writeTree(
      tree, [&](std::string_view text, bool) { out.append(text); },
      /*colorKeys=*/false);
  return out;
}

}  // namespace mirelight
