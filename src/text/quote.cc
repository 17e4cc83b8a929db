/*
 * Walks text one decoded character at a time, moving on by the length decodeUtf8 reports.
 * quoteText builds an escaped copy, while canBackquote stops at the first character that rules
 * backquotes out; neither keeps state between calls. A bad byte has length 1, so both loops move
 * forward on any input.
 */
#include "text/quote.h"

#include "text/printable.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// Writes the highest hex digit first and keeps leading zeros: 0x7 with two digits is shifted by 4,
// then by 0, and gives 07.
void appendHex(char32_t value, int digits, std::string& out) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

}  // namespace

std::string quoteText(std::string_view text) {
  std::string out = "\"";
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decodeUtf8(text.substr(i));
    const char32_t cp = c.codePoint;
    // Must come before the tests on cp: a bad byte decodes to U+FFFD, which is printable and would
    // be copied raw.
    if (!c.valid) {
      out += "\\x";
      appendHex(static_cast<unsigned char>(text[i]), 2, out);
    } else if (cp == '"' || cp == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(cp));
    } else if (isPrintable(cp)) {
      out.append(text.substr(i, c.length));
    } else {
      switch (cp) {
        case '\a':
          out += "\\a";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\v':
          out += "\\v";
          break;
        default:
          if (cp < 0x20 || cp == 0x7F) {
            out += "\\x";
            appendHex(cp, 2, out);
          } else if (cp < 0x10000) {
            out += "\\u";
            appendHex(cp, 4, out);
          } else {
            out += "\\U";
            appendHex(cp, 8, out);
          }
      }
    }
    i += c.length;
  }
  out.push_back('"');
  return out;
}

bool canBackquote(std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    const Utf8Char c = decodeUtf8(text.substr(i));
    const char32_t cp = c.codePoint;
    if (!c.valid || cp == '`' || cp == 0x7F || cp == 0xFEFF ||
        (cp < 0x20 && cp != '\t')) {
      return false;
    }
    i += c.length;
  }
  return true;
}

}  // namespace mirelight
