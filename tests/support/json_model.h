// A plain model of the json option's rules, for differential tests and fuzz
// targets: which lines are JSON, the tree they give, the indented text, and
// the key and level colours over that text. Written for clarity, not speed:
// a byte at a time, std::map for objects, strtod and std::to_chars for
// numbers; loops with explicit stacks, as lines may nest 10,000 levels.
#ifndef MIRELIGHT_TESTS_SUPPORT_JSON_MODEL_H_
#define MIRELIGHT_TESTS_SUPPORT_JSON_MODEL_H_

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/levels.h"

namespace mirelight::model {

struct Value {
  enum class Kind { kNull, kFalse, kTrue, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  double number = 0;
  std::string text;                       // kString, decoded
  std::vector<size_t> items;              // kArray
  std::map<std::string, size_t> members;  // kObject: the last key wins
};

// A tree as a list of values; the root is the first.
using Tree = std::vector<Value>;

inline constexpr size_t kMaxDepth = 10000;

inline void appendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The length of the well-formed UTF-8 sequence at s[i], or 0.
inline size_t utf8Length(std::string_view s, size_t i) {
  const auto b = [&](size_t k) {
    return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : 0;
  };
  const auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
  if (b(0) >= 0xC2 && b(0) <= 0xDF)
    return cont(1) ? 2 : 0;
  if (b(0) >= 0xE0 && b(0) <= 0xEF) {
    if (!cont(1) || !cont(2))
      return 0;
    if (b(0) == 0xE0 && b(1) < 0xA0)
      return 0;  // overlong
    if (b(0) == 0xED && b(1) >= 0xA0)
      return 0;  // surrogate
    return 3;
  }
  if (b(0) >= 0xF0 && b(0) <= 0xF4) {
    if (!cont(1) || !cont(2) || !cont(3))
      return 0;
    if (b(0) == 0xF0 && b(1) < 0x90)
      return 0;  // overlong
    if (b(0) == 0xF4 && b(1) >= 0x90)
      return 0;  // above U+10FFFF
    return 4;
  }
  return 0;
}

inline Value literal(Value::Kind kind) {
  Value v;
  v.kind = kind;
  return v;
}

class Reader {
 public:
  explicit Reader(std::string_view line) : s_(line) {}

  std::optional<Tree> read() {
    Tree tree;
    // Open containers, and for an object the key of the member being read.
    std::vector<std::pair<size_t, std::string>> open;
    auto place = [&](Value v) {
      tree.push_back(std::move(v));
      const size_t index = tree.size() - 1;
      if (!open.empty()) {
        Value& parent = tree[open.back().first];
        if (parent.kind == Value::Kind::kArray) {
          parent.items.push_back(index);
        } else {
          parent.members[open.back().second] = index;
        }
      }
      return index;
    };
    space();
    for (;;) {
      // A value begins here.
      if (at('{') || at('[')) {
        if (open.size() == kMaxDepth)
          return std::nullopt;
        Value v;
        v.kind = at('{') ? Value::Kind::kObject : Value::Kind::kArray;
        ++i_;
        open.emplace_back(place(std::move(v)), "");
        space();
        const bool object =
            tree[open.back().first].kind == Value::Kind::kObject;
        if (at(object ? '}' : ']')) {
          ++i_;
          open.pop_back();
        } else {
          if (object && !key(open.back().second))
            return std::nullopt;
          continue;
        }
      } else if (at('"')) {
        Value v;
        v.kind = Value::Kind::kString;
        if (!string(v.text))
          return std::nullopt;
        place(std::move(v));
      } else if (word("true")) {
        place(literal(Value::Kind::kTrue));
      } else if (word("false")) {
        place(literal(Value::Kind::kFalse));
      } else if (word("null")) {
        place(literal(Value::Kind::kNull));
      } else {
        Value v;
        v.kind = Value::Kind::kNumber;
        if (!number(v.number))
          return std::nullopt;
        place(std::move(v));
      }
      // The value has ended: close containers or go on after a comma.
      for (;;) {
        space();
        if (open.empty()) {
          if (i_ != s_.size())
            return std::nullopt;
          return tree;
        }
        const bool object =
            tree[open.back().first].kind == Value::Kind::kObject;
        if (at(',')) {
          ++i_;
          space();
          if (object && !key(open.back().second))
            return std::nullopt;
          break;
        }
        if (!at(object ? '}' : ']'))
          return std::nullopt;
        ++i_;
        open.pop_back();
      }
    }
  }

 private:
  bool at(char c) const { return i_ < s_.size() && s_[i_] == c; }
  void space() {
    while (at(' ') || at('\t') || at('\n') || at('\r')) ++i_;
  }
  bool word(std::string_view w) {
    if (s_.substr(i_, w.size()) != w)
      return false;
    i_ += w.size();
    return true;
  }
  // A key, the colon and the whitespace after it.
  bool key(std::string& out) {
    out.clear();
    if (!at('"') || !string(out))
      return false;
    space();
    if (!at(':'))
      return false;
    ++i_;
    space();
    return true;
  }
  int hex4() {
    if (i_ + 4 > s_.size())
      return -1;
    int v = 0;
    for (size_t k = 0; k < 4; ++k) {
      const char c = s_[i_ + k];
      const int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
      if (d < 0)
        return -1;
      v = v * 16 + d;
    }
    return v;
  }
  bool string(std::string& out) {
    ++i_;  // the opening quote
    for (;;) {
      if (i_ >= s_.size())
        return false;
      const auto c = static_cast<uint8_t>(s_[i_]);
      if (c == '"') {
        ++i_;
        return true;
      }
      if (c < 0x20)
        return false;
      if (c >= 0x80) {
        const size_t n = utf8Length(s_, i_);
        if (n == 0) {
          appendUtf8(0xFFFD, out);
          ++i_;
        } else {
          out.append(s_.substr(i_, n));
          i_ += n;
        }
        continue;
      }
      if (c != '\\') {
        out += static_cast<char>(c);
        ++i_;
        continue;
      }
      if (i_ + 1 >= s_.size())
        return false;
      const char e = s_[i_ + 1];
      i_ += 2;
      static constexpr std::string_view kFrom = "\"\\/bfnrt";
      static constexpr std::string_view kTo = "\"\\/\b\f\n\r\t";
      if (const size_t k = kFrom.find(e); k != std::string_view::npos) {
        out += kTo[k];
        continue;
      }
      if (e != 'u')
        return false;
      const int u = hex4();
      if (u < 0)
        return false;
      i_ += 4;
      if (u >= 0xD800 && u <= 0xDBFF && s_.substr(i_, 2) == "\\u") {
        i_ += 2;
        const int low = hex4();
        i_ -= 2;
        if (low >= 0xDC00 && low <= 0xDFFF) {
          appendUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
          i_ += 6;
          continue;
        }
      }
      appendUtf8(u >= 0xD800 && u <= 0xDFFF ? 0xFFFD : u, out);
    }
  }
  bool digits() {
    const size_t from = i_;
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
    return i_ > from;
  }
  bool number(double& value) {
    const size_t from = i_;
    if (at('-'))
      ++i_;
    if (at('0')) {
      ++i_;
    } else if (!digits()) {
      return false;
    }
    if (at('.')) {
      ++i_;
      if (!digits())
        return false;
    }
    if (at('e') || at('E')) {
      ++i_;
      if (at('+') || at('-'))
        ++i_;
      if (!digits())
        return false;
    }
    // strtod rounds to nearest, gives infinity exactly where the rules
    // reject a number, and zero with its sign below the smallest double.
    const std::string text(s_.substr(from, i_ - from));
    errno = 0;
    value = std::strtod(text.c_str(), nullptr);
    return !std::isinf(value);
  }

  std::string_view s_;
  size_t i_ = 0;
};

inline std::optional<Tree> read(std::string_view line) {
  return Reader(line).read();
}

inline std::string numberText(double v) {
  if (v == 0)
    return std::signbit(v) ? "-0" : "0";
  char buf[64];
  // Shortest round-trip digits, nearest of those, in scientific form.
  const char* end =
      std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific)
          .ptr;
  std::string s(static_cast<const char*>(buf), end);
  std::string sign;
  if (s[0] == '-') {
    sign = "-";
    s.erase(0, 1);
  }
  const size_t e = s.find('e');
  const int exponent = std::atoi(s.c_str() + e + 1);
  std::string digits = s.substr(0, e);
  if (digits.size() > 1)
    digits.erase(1, 1);  // the point
  const double a = std::fabs(v);
  if (a < 1e-6 || a >= 1e21) {
    std::string out = sign + digits.substr(0, 1);
    if (digits.size() > 1)
      out += "." + digits.substr(1);
    return out + "e" + (exponent < 0 ? "-" : "+") +
           std::to_string(std::abs(exponent));
  }
  if (exponent < 0) {
    return sign + "0." + std::string(-exponent - 1, '0') + digits;
  }
  const size_t point = exponent + 1;
  if (point >= digits.size()) {
    return sign + digits + std::string(point - digits.size(), '0');
  }
  return sign + digits.substr(0, point) + "." + digits.substr(point);
}

inline std::string stringText(std::string_view s) {
  std::string out = "\"";
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<uint8_t>(s[i]);
    static constexpr std::string_view kFrom = "\"\\\b\f\n\r\t";
    static constexpr std::string_view kTo = "\"\\bfnrt";
    char hex[8];
    if (const size_t k = kFrom.find(static_cast<char>(c));
        k != std::string_view::npos) {
      out += '\\';
      out += kTo[k];
    } else if (c < 0x20 || c == '<' || c == '>' || c == '&') {
      snprintf(hex, sizeof hex, "\\u%04x", c);
      out += hex;
    } else if (s.substr(i, 3) == "\xE2\x80\xA8" ||
               s.substr(i, 3) == "\xE2\x80\xA9") {
      out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// The indented text of a tree: two spaces a level, members in key order.
inline std::string write(const Tree& tree) {
  std::string out;
  // Each open container: the value, its depth, and the next child to write.
  struct Frame {
    size_t value;
    size_t depth;
    size_t next;
    std::map<std::string, size_t>::const_iterator member;
  };
  std::vector<Frame> open;
  auto newLine = [&](size_t depth) {
    out += '\n';
    out.append(2 * depth, ' ');
  };
  auto scalarOrOpen = [&](size_t index, size_t depth) {
    const Value& v = tree[index];
    switch (v.kind) {
      case Value::Kind::kNull:
        out += "null";
        break;
      case Value::Kind::kFalse:
        out += "false";
        break;
      case Value::Kind::kTrue:
        out += "true";
        break;
      case Value::Kind::kNumber:
        out += numberText(v.number);
        break;
      case Value::Kind::kString:
        out += stringText(v.text);
        break;
      case Value::Kind::kArray:
        if (v.items.empty()) {
          out += "[]";
        } else {
          out += "[";
          open.push_back({index, depth, 0, {}});
        }
        break;
      case Value::Kind::kObject:
        if (v.members.empty()) {
          out += "{}";
        } else {
          out += "{";
          open.push_back({index, depth, 0, v.members.begin()});
        }
        break;
    }
  };
  scalarOrOpen(0, 0);
  while (!open.empty()) {
    Frame& f = open.back();
    const Value& v = tree[f.value];
    const size_t count =
        v.kind == Value::Kind::kArray ? v.items.size() : v.members.size();
    if (f.next == count) {
      const size_t depth = f.depth;
      open.pop_back();
      newLine(depth);
      out += v.kind == Value::Kind::kArray ? "]" : "}";
      continue;
    }
    if (f.next > 0)
      out += ",";
    newLine(f.depth + 1);
    size_t child;
    if (v.kind == Value::Kind::kArray) {
      child = v.items[f.next];
    } else {
      out += stringText(f.member->first) + ": ";
      child = f.member->second;
      ++f.member;
    }
    ++f.next;
    scalarOrOpen(child, f.depth + 1);  // may grow `open`: `f` is done
  }
  return out;
}

inline bool isWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

// Level words: maximal runs of ASCII word bytes that spell one of the words
// of kLevels in any letter case, each in its colour and the reset code.
inline std::string levels(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    if (!isWordByte(text[i])) {
      out.push_back(text[i++]);
      continue;
    }
    size_t end = i;
    while (end < text.size() && isWordByte(text[end])) ++end;
    const std::string_view run = text.substr(i, end - i);
    std::string upper(run);
    for (char& c : upper) {
      if (c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    }
    // The words and colours are the program's list; the rule that finds
    // them is this model's own.
    std::string_view color;
    for (const Level& level : kLevels) {
      std::string word(level.word);
      for (char& c : word) c = static_cast<char>(c - 'a' + 'A');
      if (upper == word)
        color = level.color;
    }
    if (!color.empty())
      out.append(color);
    out.append(run);
    if (!color.empty())
      out.append("\x1b[0m");
    i = end;
  }
  return out;
}

// Every match of "([^"]+)": (leftmost first, without overlap) in cyan up to
// its colon.
inline std::string keys(std::string_view text) {
  std::string out;
  size_t copied = 0;
  for (size_t open = text.find('"'); open != std::string_view::npos;) {
    const size_t close = text.find('"', open + 1);
    if (close == std::string_view::npos)
      break;
    if (close > open + 1 && close + 1 < text.size() && text[close + 1] == ':') {
      out.append(text.substr(copied, open - copied));
      out.append("\x1b[36m");
      out.append(text.substr(open, close + 1 - open));
      out.append("\x1b[0m:");
      copied = close + 2;
      open = text.find('"', copied);
    } else {
      open = close;  // the next match can only start at this quote
    }
  }
  out.append(text.substr(copied));
  return out;
}

// The text as it is safe to show on a terminal: an escape byte stays only
// where it begins a colour code (ESC "[", digits, ";" or ":", then "m"),
// which is kept whole. A C1 control, U+0080 to U+009F, becomes "^[" and the
// character 0x40 below it. Every other byte below 0x20 but tab and line
// feed, and DEL, becomes "^" and the character 0x40 above it (DEL: 0x40
// below), the lone escape byte "^[" among them. When the last colour code
// kept sets anything (a parameter other than "0" and ";"), a reset ends the
// text.
inline std::string terminalSafe(std::string_view text) {
  std::string out;
  bool open = false;
  for (size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    const auto next =
        i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
    if (c == 0x1b && next == '[') {
      size_t end = i + 2;
      while (end < text.size() &&
             std::string_view("0123456789;:").find(text[end]) !=
                 std::string_view::npos)
        ++end;
      if (end < text.size() && text[end] == 'm') {
        const std::string_view params = text.substr(i + 2, end - i - 2);
        open = params.find_first_not_of("0;") != std::string_view::npos;
        out.append(text.substr(i, end + 1 - i));
        i = end + 1;
        continue;
      }
    }
    if (c == 0xc2 && next >= 0x80 && next <= 0x9f) {
      out.append("^[");
      out.push_back(static_cast<char>(next - 0x40));
      i += 2;
    } else if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7f) {
      out.push_back('^');
      out.push_back(static_cast<char>(c == 0x7f ? '?' : c + 0x40));
      i += 1;
    } else {
      out.push_back(text[i]);
      i += 1;
    }
  }
  if (open)
    out.append("\x1b[0m");
  return out;
}

// What the json option shows for one line, without the final line feed:
// the written text with keys and then level words coloured, or the line
// with its level words coloured when it is not JSON; made safe for a
// terminal.
inline std::string shown(std::string_view line) {
  const std::optional<Tree> tree = read(line);
  return terminalSafe(levels(tree ? keys(write(*tree)) : line));
}

}  // namespace mirelight::model

#endif  // MIRELIGHT_TESTS_SUPPORT_JSON_MODEL_H_
