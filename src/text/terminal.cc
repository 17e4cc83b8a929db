#include "text/terminal.h"

#include <cstring>

#include "text/check.h"

namespace mirelight {
namespace {

// The length of the SGR sequence at text[at], which is an escape byte, or 0
// when none begins there.
size_t sgrLength(std::string_view text, size_t at) {
  size_t i = at + 1;
  if (i >= text.size() || text[i] != '[') {
    return 0;
  }
  for (++i; i < text.size(); ++i) {
    const char c = text[i];
    if (c == 'm') {
      return i + 1 - at;
    }
    if (!((c >= '0' && c <= '9') || c == ';' || c == ':')) {
      return 0;
    }
  }
  return 0;
}

// The first escape or C1 lead byte in text[from, end), or end.
size_t nextSpecial(std::string_view text, size_t from) {
  const char* const p = text.data();
  const size_t end = text.size();
  for (size_t i = from; i < end; ++i) {
    if (p[i] == kEscapeByte || p[i] == kC1LeadByte) {
      return i;
    }
  }
  return end;
}

}  // namespace

bool mayDriveTerminal(std::string_view text) {
  // memchr runs with SIMD on every architecture the C library knows. The
  // line path asks only about lines that hold a byte below 0x20 or from 0x80
  // up, which appendHighlightedLevels finds.
  return std::memchr(text.data(), kEscapeByte, text.size()) != nullptr ||
         std::memchr(text.data(), kC1LeadByte, text.size()) != nullptr;
}

void appendTerminalSafe(std::string_view text, std::string& out) {
  size_t copied = 0;
  for (size_t at = nextSpecial(text, 0); at < text.size();
       at = nextSpecial(text, at)) {
    if (text[at] == kEscapeByte) {
      if (const size_t sgr = sgrLength(text, at); sgr != 0) {
        at += sgr;
        continue;
      }
      out.append(text.substr(copied, at - copied));
      out.append("^[");
      copied = ++at;
      continue;
    }
    const auto second =
        at + 1 < text.size() ? static_cast<unsigned char>(text[at + 1]) : 0;
    if (second < 0x80 || second > 0x9F) {
      ++at;
      continue;
    }
    out.append(text.substr(copied, at - copied));
    out.append("^[");
    out.push_back(static_cast<char>(second - 0x40));
    at += 2;
    copied = at;
  }
  out.append(text.substr(copied));
}

void makeTerminalSafe(std::string& text, size_t from) {
  const size_t end = text.size();
  // The safe form is appended after the text and then moved down over it.
  // No byte becomes more than two ("^[" for an escape byte, three for the
  // two of a C1 control), so with this room the text never moves while
  // appendTerminalSafe reads it and appends to the same string.
  text.reserve(end + 2 * (end - from));
  [[maybe_unused]] const char* const room = text.data();
  appendTerminalSafe(std::string_view(text.data() + from, end - from), text);
  MIRELIGHT_CHECK(text.data() == room);
  text.erase(from, end - from);
}

}  // namespace mirelight
