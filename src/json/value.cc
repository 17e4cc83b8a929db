#include "json/value.h"

#include <charconv>

#include "text/hex.h"
#include "text/utf8.h"

namespace mirelight {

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
          codePoint = codePoint << 4 | hexDigitValue(text[i + k]);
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

void JSONValue::trimStorage(size_t limit) {
  nodes_.trim(limit);
  text_.trim(limit);
  trimBuffer(levelWords_, limit);
}

}  // namespace mirelight
