#include "json/writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "json/key_codes.h"
#include "json/number.h"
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

constexpr size_t kCopyBlock = 16;

// Copies `n` bytes from `from` to `to` in blocks of kCopyBlock, so up to
// kCopyBlock - 1 bytes beyond both are read or written.
inline void copyBlocks(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; i += kCopyBlock) {
    std::memcpy(to + i, from + i, kCopyBlock);
  }
}

// A line feed and the indentation of levels up to 40, to copy from.
constexpr size_t kIndentLevels = 40;
constexpr auto kIndent = [] {
  std::array<char, 2 * kIndentLevels + 1 + kCopyBlock> indent{};
  indent[0] = '\n';
  for (size_t i = 1; i < indent.size(); ++i) {
    indent[i] = ' ';
  }
  return indent;
}();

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
  // Appends `text`, which 15 readable bytes must follow, in copies of 16
  // bytes: short texts cost less so than with a copy of their own size.
  void appendPadded(std::string_view text) {
    char* p = reserve(text.size() + kCopyBlock);
    copyBlocks(p, text.data(), text.size());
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
inline __attribute__((always_inline)) void writeNewLine(size_t depth,
                                                        TextWriter& writer,
                                                        bool comma = false) {
  char* p = writer.reserve(2 * depth + 2 + kCopyBlock);
  if (comma) {
    *p++ = ',';
  }
  if (depth <= kIndentLevels) {
    copyBlocks(p, kIndent.data(), 2 * depth + 1);
  } else {
    *p = '\n';
    std::memset(p + 1, ' ', 2 * depth);
  }
  writer.commit(p + 1 + 2 * depth);
}

// Writes a string already escaped, which 15 readable bytes follow: its
// quotes and `text`.
void writeWritten(std::string_view text, TextWriter& writer) {
  char* p = writer.reserve(text.size() + 2 + kCopyBlock);
  *p = '"';
  copyBlocks(p + 1, text.data(), text.size());
  p[text.size() + 1] = '"';
  writer.commit(p + text.size() + 2);
}

// Puts the key codes into the string written at [start, writer.size()),
// from its opening quote to its closing one, whose quotes inside are \"
// escapes; `key` tells that ": " follows. The key pattern's matches in the
// whole text are found by walking its quotes: a quote opens a candidate, and
// the next quote closes a match when it is not the very next byte and a
// colon follows it; otherwise it is the next candidate. Where no string
// begins with a colon, a string's opening quote never closes a match, so
// each string can be walked alone.
void colorQuotedString(size_t start, bool key, TextWriter& writer) {
  thread_local std::vector<KeyMatch> matches;
  matches.clear();
  const std::string_view text = writer.text();
  const size_t end = text.size();
  size_t candidate = std::string::npos;
  for (size_t q = start; q < end; ++q) {
    if (text[q] != '"') {
      continue;
    }
    const bool colonAfter = q + 1 < end ? text[q + 1] == ':' : key;
    if (candidate != std::string::npos && q > candidate + 1 && colonAfter) {
      matches.push_back({candidate, q});
      candidate = std::string::npos;
    } else {
      candidate = q;
    }
  }
  if (matches.empty()) {
    return;
  }
  const size_t grow = matches.size() * (kCyan.size() + kReset.size());
  writer.reserve(grow);
  char* const data = const_cast<char*>(writer.text().data());
  insertKeyCodes(data, end, matches);
  writer.commit(data + end + grow);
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
  // A comma if asked, a line feed and indentation; hands a full buffer to
  // the sink.
  auto newLine = [&](size_t depth, bool comma = false) {
    writeNewLine(depth, writer, comma);
    if (writer.size() >= kSinkChunk) {
      sink(writer.text(), /*last=*/false);
      writer.clear();
    }
  };
  auto member = [&](const JSONValue::Node& node) {
    const std::string_view key = tree.key(node);
    if (node.flags & JSONValue::kKeyEscaped) {
      // Rare: the key is escaped here, and walked for its quotes.
      const size_t start = writer.size();
      writeString(key, writer);
      if (colorKeys) {
        colorQuotedString(start, /*key=*/true, writer);
      }
      writer.append(": ");
      return;
    }
    char* p = writer.reserve(key.size() + kCyan.size() + kReset.size() + 4 +
                             kCopyBlock);
    const bool color = colorKeys && !key.empty();
    if (color) {
      std::memcpy(p, kCyan.data(), kCyan.size());
      p += kCyan.size();
    }
    *p++ = '"';
    copyBlocks(p, key.data(), key.size());
    p += key.size();
    *p++ = '"';
    if (color) {
      std::memcpy(p, kReset.data(), kReset.size());
      p += kReset.size();
    }
    p[0] = ':';
    p[1] = ' ';
    writer.commit(p + 2);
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
        writer.appendPadded(tree.written(*node));
        break;
      case Kind::kString: {
        const size_t start = writer.size();
        writeWritten(tree.written(*node), writer);
        if (colorKeys && (node->flags & JSONValue::kStringHasQuote) != 0) {
          colorQuotedString(start, /*key=*/false, writer);
        }
        break;
      }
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
        newLine(open.size(), /*comma=*/true);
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

void writeIndentedJSON(const JSONValue& tree, JSONTextSink sink,
                       bool colorKeys) {
  writeTree(tree, sink, colorKeys && !tree.colonStart());
}

std::string writeIndentedJSON(const JSONValue& tree) {
  std::string out;
  writeTree(
      tree, [&](std::string_view text, bool) { out.append(text); },
      /*colorKeys=*/false);
  return out;
}

}  // namespace mirelight
