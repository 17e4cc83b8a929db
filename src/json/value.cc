#include "json/value.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "text/utf8.h"

namespace mirelight {
namespace {

constexpr size_t kLargeStorage = size_t{1} << 20;

int hexDigit(char c) {
  return c <= '9' ? c - '0' : c - 'a' + 10;
}

}  // namespace

std::string JSONValue::string(const Node& node) const {
  // The written text holds only the writer's escapes: \" \\ \b \f \n \r \t
  // and \u with four lower-case hex digits of one character below U+FFFF.
  const std::string_view text = written(node);
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out.push_back(text[i]);
      continue;
    }
    const char c = text[++i];
    switch (c) {
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        char32_t codePoint = 0;
        for (int k = 1; k <= 4; ++k) {
          codePoint = codePoint << 4 | hexDigit(text[i + k]);
        }
        appendUtf8(codePoint, out);
        i += 4;
        break;
      }
      default:
        out.push_back(c);
    }
  }
  return out;
}

double JSONValue::number(const Node& node) const {
  // The shortest text reads back as the same double.
  const std::string_view text = written(node);
  double value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

void JSONValue::trimStorage() {
  if (nodes_.capacity() * sizeof(Node) > kLargeStorage) {
    std::vector<Node>().swap(nodes_);
  }
  if (text_.capacity > kLargeStorage) {
    text_ = TextStore();
  }
}

void JSONValue::TextStore::grow(size_t n) {
  const size_t wanted = std::max({size + n, 2 * capacity, size_t{4096}});
  auto larger = std::make_unique_for_overwrite<char[]>(wanted);
  if (size != 0) {
    std::memcpy(larger.get(), data.get(), size);
  }
  data = std::move(larger);
  capacity = wanted;
}

}  // namespace mirelight
