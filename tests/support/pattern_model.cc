/*
 * Decides whether a regular-expression pattern matches anywhere in a text by computing sets of
 * positions, without backtracking. PatternModel::parse runs ModelParser, which appends nodes to
 * the model's vector, children before parents, and links them by index. matches decodes the text
 * into characters, and eval turns the node tree, from the leaves up, into relations between start
 * and end positions. Both sides use decodeAt, but the parser refuses malformed bytes where a text
 * keeps them as U+FFFD. The two generators at the end build random patterns and texts from tables
 * of pieces.
 */
#include "support/pattern_model.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <span>
#include <string>

namespace mirelight {
namespace {

using Node = PatternModel::Node;

constexpr char32_t kReplacement = 0xFFFD;

// The largest product of counts along one path of nested counts: far below
// the language's limit, so that every pattern the model reads is valid.
constexpr int64_t kMaxCountProduct = 100;

bool isDigit(char32_t c) {
  return c >= '0' && c <= '9';
}
bool isUpper(char32_t c) {
  return c >= 'A' && c <= 'Z';
}
bool isLower(char32_t c) {
  return c >= 'a' && c <= 'z';
}
bool isAlpha(char32_t c) {
  return isUpper(c) || isLower(c);
}
bool isAlnum(char32_t c) {
  return isAlpha(c) || isDigit(c);
}
bool isWord(char32_t c) {
  return isAlnum(c) || c == '_';
}
// Not vertical tab.
bool isPerlSpace(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}
bool isPunct(char32_t c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') ||
         (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

// Looks up a bare POSIX name, from which the caller has stripped any leading "^". An unknown name
// gives nullptr, and charClass then refuses the pattern. Unlike isPerlSpace, the space entry takes
// in vertical tab.
bool (*posixClass(std::string_view name))(char32_t) {
  struct Entry {
    std::string_view name;
    bool (*test)(char32_t);
  };
  static constexpr Entry kEntries[] = {
      {"alnum", isAlnum},
      {"alpha", isAlpha},
      {"ascii", [](char32_t c) { return c < 0x80; }},
      {"blank", [](char32_t c) { return c == ' ' || c == '\t'; }},
      {"cntrl", [](char32_t c) { return c < 0x20 || c == 0x7F; }},
      {"digit", isDigit},
      {"graph", [](char32_t c) { return c >= '!' && c <= '~'; }},
      {"lower", isLower},
      {"print", [](char32_t c) { return c >= ' ' && c <= '~'; }},
      {"punct", isPunct},
      {"space",
       [](char32_t c) { return (c >= '\t' && c <= '\r') || c == ' '; }},
      {"upper", isUpper},
      {"word", isWord},
      {"xdigit",
       [](char32_t c) {
         return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
       }},
  };
  for (const Entry& e : kEntries) {
    if (e.name == name) {
      return e.test;
    }
  }
  return nullptr;
}

// Both cases of a letter give the same test; the caller marks the item negated for the upper-case
// one. nullptr sends the caller on to other readings of the escape.
bool (*perlClass(char c))(char32_t) {
  switch (c) {
    case 'd':
    case 'D':
      return isDigit;
    case 's':
    case 'S':
      return isPerlSpace;
    case 'w':
    case 'W':
      return isWord;
    default:
      return nullptr;
  }
}

// The simple case folding orbit of `c`: exact for ASCII, for KELVIN SIGN,
// LONG S and e and E acute; every other character is taken to fold with
// nothing. Under folding the parser admits only characters whose orbit is
// known here, so for every text the answer is exact where it matters: no
// other character folds with one a folding pattern can name.
std::u32string foldOrbit(char32_t c) {
  // K and S have a third member outside ASCII, so they must come before the plain case shift
  // below, which would return two members and lose it.
  if (c == 'k' || c == 'K' || c == 0x212A) {
    return U"kK\u212A";
  }
  if (c == 's' || c == 'S' || c == 0x17F) {
    return U"sS\u017F";
  }
  if (isLower(c)) {
    return {c, c - 0x20};
  }
  if (isUpper(c)) {
    return {c, c + 0x20};
  }
  if (c == 0xC9 || c == 0xE9) {
    return U"\u00C9\u00E9";
  }
  return {c};
}

// Whether foldOrbit knows the orbit of `c`: ASCII, the characters it names,
// dotless i and capital I with dot above (which fold with nothing), and a
// few characters without case.
bool knownOrbit(char32_t c) {
  switch (c) {
    case 0xC9:
    case 0xE9:
    case 0x130:
    case 0x131:
    case 0x17F:
    case 0x20AC:
    case 0x212A:
    case 0x4E2D:
    case 0xFFFD:
    case 0x1F600:
      return true;
    default:
      return c < 0x80;
  }
}

// `valid` tells a malformed byte from a genuine U+FFFD: both decode to the same `c`, but the
// genuine one is valid and has length 3.
struct Decoded {
  char32_t c;
  size_t length;
  bool valid;
};

// The character at `i`, which is inside `s`. A byte that starts no
// well-formed sequence is U+FFFD of length one, not valid. The lead byte
// fixes the length and the range of the second byte; every further byte is
// 80..BF.
Decoded decodeAt(std::string_view s, size_t i) {
  // Reading past the end yields 0x100, above any byte, so a sequence cut short by the end fails
  // the range checks below like one with a wrong byte.
  auto byte = [&](size_t k) -> unsigned {
    return k < s.size() ? static_cast<unsigned char>(s[k]) : 0x100;
  };
  const unsigned b0 = byte(i);
  size_t length = 0;
  // Four lead bytes narrow the second byte: E0 and F0 raise the lower bound to bar overlong forms,
  // ED lowers the upper one to bar surrogates, and F4 to bar values above U+10FFFF. ED must be
  // tested before the range E1..EF, which contains it.
  unsigned lo = 0x80, hi = 0xBF;
  if (b0 < 0x80) {
    return {b0, 1, true};
  } else if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 == 0xE0) {
    length = 3;
    lo = 0xA0;
  } else if (b0 == 0xED) {
    length = 3;
    hi = 0x9F;
  } else if (b0 >= 0xE1 && b0 <= 0xEF) {
    length = 3;
  } else if (b0 == 0xF0) {
    length = 4;
    lo = 0x90;
  } else if (b0 >= 0xF1 && b0 <= 0xF3) {
    length = 4;
  } else if (b0 == 0xF4) {
    length = 4;
    hi = 0x8F;
  } else {
    return {kReplacement, 1, false};
  }
  // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4.
  // For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29 gives 0xE9.
  char32_t c = b0 & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    const unsigned b = byte(i + k);
    if (k == 1 ? b < lo || b > hi : b < 0x80 || b > 0xBF) {
      // Gives up one byte, not the whole prefix, so the caller tries the next byte afresh: E2 82
      // at the end of a text becomes two U+FFFD.
      return {kReplacement, 1, false};
    }
    c = c << 6 | (b & 0x3F);
  }
  return {c, length, true};
}

// Recursive-descent parser: alternation calls concatenation, which calls atom and repetition, and
// a group inside atom calls alternation again. `pos_` counts bytes, and `flags_` holds the flags
// in force there. An empty optional ends the whole parse, so failing paths need not restore
// either. Nodes refer to each other by index because growth of the vector can move them.
class ModelParser {
 public:
  ModelParser(std::string_view s, std::vector<Node>& nodes)
      : s_(s), nodes_(nodes) {}

  // alternation stops at a ")" that no group opened, so the check against the end refuses "a)".
  // The count limit comes last because it needs the finished tree.
  std::optional<int> run() {
    const std::optional<int> root = alternation();
    if (!root || pos_ != s_.size() || countProduct(*root) > kMaxCountProduct) {
      return std::nullopt;
    }
    return root;
  }

 private:
  struct Flags {
    bool fold = false;
    bool multiLine = false;
    bool dotNL = false;
  };

  bool at(char c) const { return pos_ < s_.size() && s_[pos_] == c; }
  bool atEnd() const { return pos_ == s_.size(); }

  int add(Node node) {
    nodes_.push_back(std::move(node));
    return static_cast<int>(nodes_.size() - 1);
  }

  int charNode(std::vector<Node::Item> items, bool negate, bool fold) {
    Node node;
    node.kind = Node::Kind::kChar;
    node.items = std::move(items);
    node.negate = negate;
    node.fold = fold;
    return add(std::move(node));
  }

  // The fold flag is fixed in the node as the character is read, so in "(a(?i)b)c" b folds while a
  // and c do not.
  int literal(char32_t c) { return charNode({{c, c}}, false, flags_.fold); }

  int assertion(Node::Where where) {
    Node node;
    node.kind = Node::Kind::kAssert;
    node.where = where;
    return add(std::move(node));
  }

  // The largest product of counts on a path from `id` down to a leaf. An open count contributes
  // its minimum, and no factor is below 1, so {0} counts as 1. "((a{5}){5}){5}" gives 125 and is
  // refused.
  int64_t countProduct(int id) const {
    const Node& node = nodes_[id];
    int64_t most = 1;
    for (int s : node.subs) {
      most = std::max(most, countProduct(s));
    }
    if (node.kind == Node::Kind::kRepeat) {
      most *= std::max({1, node.min, node.max});
    }
    return most;
  }

  // `flags_` is not reset between branches, so in "(?i)a|B" the flag reaches B as well. An empty
  // branch becomes a concatenation without parts, which matches the empty run.
  std::optional<int> alternation() {
    Node node;
    node.kind = Node::Kind::kAlternate;
    for (;;) {
      const std::optional<int> branch = concatenation();
      if (!branch) {
        return std::nullopt;
      }
      node.subs.push_back(*branch);
      if (!at('|')) {
        break;
      }
      ++pos_;
    }
    return add(std::move(node));
  }

  std::optional<int> concatenation() {
    Node node;
    node.kind = Node::Kind::kConcat;
    while (!atEnd() && !at('|') && !at(')')) {
      if (flagGroup()) {
        // A repetition right after a flag group is outside the subset.
        if (at('*') || at('+') || at('?') || at('{')) {
          return std::nullopt;
        }
        continue;
      }
      // flagGroup returns false both for no flag group and for a broken one; `failed_` tells the
      // two apart.
      if (failed_) {
        return std::nullopt;
      }
      std::optional<int> piece = atom();
      if (!piece || !repetition(*piece)) {
        return std::nullopt;
      }
      node.subs.push_back(*piece);
    }
    return add(std::move(node));
  }

  // Reads flag letters from `pos_` up to ':' or ')', which stays unread.
  bool flags(Flags& f) {
    // `clear` makes the letters after "-" turn flags off: "i-s" sets fold and clears dotNL. `any`
    // and `afterMinus` refuse "(?)" and "(?i-)", where a letter is lacking. `seen` spans both
    // sides of the minus, so "i-i" is refused too.
    bool clear = false, any = false, afterMinus = false;
    std::string seen;
    while (!atEnd() && !at(':') && !at(')')) {
      const char c = s_[pos_++];
      if (c == '-') {
        if (clear) {
          return false;
        }
        clear = true;
        afterMinus = false;
        continue;
      }
      if (seen.find(c) != std::string::npos) {
        return false;
      }
      seen.push_back(c);
      switch (c) {
        case 'i':
          f.fold = !clear;
          break;
        case 'm':
          f.multiLine = !clear;
          break;
        case 's':
          f.dotNL = !clear;
          break;
        case 'U':
          break;  // greediness decides no match
        default:
          return false;
      }
      any = true;
      afterMinus = clear;
    }
    return !atEnd() && any && (!clear || afterMinus);
  }

  // Reads a flag group "(?flags)" at `pos_` and applies it. False when there
  // is none; `failed_` is then set if the text there is no valid group.
  bool flagGroup() {
    if (!s_.substr(pos_).starts_with("(?") ||
        s_.substr(pos_).starts_with("(?:") ||
        s_.substr(pos_).starts_with("(?<") ||
        s_.substr(pos_).starts_with("(?P")) {
      return false;
    }
    const size_t start = pos_;
    pos_ += 2;
    // A copy, because the letters of "(?i:" must take effect inside the group alone; group reads
    // them again from `start`.
    Flags f = flags_;
    if (!flags(f)) {
      failed_ = true;
      return false;
    }
    if (at(')')) {
      ++pos_;
      flags_ = f;
      return true;
    }
    pos_ = start;  // "(?flags:" is a group
    return false;
  }

  // Returns the node of the body; the group leaves none of its own, since captures do not affect
  // whether a text matches. `flags_` is saved before scoped flags are read, so the closing ")"
  // ends both those and any flag group inside.
  std::optional<int> group() {
    const Flags saved = flags_;
    const std::string_view rest = s_.substr(pos_);
    if (rest.starts_with("(?:")) {
      pos_ += 3;
    } else if (rest.starts_with("(?P<") || rest.starts_with("(?<")) {
      pos_ += rest[2] == 'P' ? 4 : 3;
      const size_t name = pos_;
      while (!atEnd() && (isWord(static_cast<unsigned char>(s_[pos_])))) {
        ++pos_;
      }
      if (pos_ == name || !at('>')) {
        return std::nullopt;
      }
      ++pos_;
    } else if (rest.starts_with("(?")) {
      pos_ += 2;
      if (!flags(flags_) || !at(':')) {
        return std::nullopt;
      }
      ++pos_;
    } else {
      ++pos_;
    }
    const std::optional<int> body = alternation();
    if (!body || !at(')')) {
      return std::nullopt;
    }
    ++pos_;
    flags_ = saved;
    return body;
  }

  // Reads one character of the pattern, which must be valid UTF-8 and, under
  // folding, one whose orbit the model knows.
  std::optional<char32_t> patternChar() {
    const Decoded d = decodeAt(s_, pos_);
    if (!d.valid || (flags_.fold && !knownOrbit(d.c))) {
      return std::nullopt;
    }
    pos_ += d.length;
    return d.c;
  }

  // Reads the escape at `pos_` that stands for one character.
  std::optional<char32_t> escapedChar() {
    if (pos_ + 1 >= s_.size()) {
      return std::nullopt;
    }
    const char c = s_[pos_ + 1];
    if (c == 'n' || c == 't' || isPunct(static_cast<unsigned char>(c))) {
      pos_ += 2;
      return c == 'n' ? U'\n' : c == 't' ? U'\t' : char32_t(c);
    }
    return std::nullopt;
  }

  std::optional<int> atom() {
    switch (s_[pos_]) {
      case '(':
        return group();
      case '.':
        ++pos_;
        if (flags_.dotNL) {
          // No items and `negate` set: nothing is held, and the inversion admits each character,
          // line feed included.
          return charNode({}, true, false);
        }
        return charNode({{'\n', '\n'}}, true, false);
      case '^':
        ++pos_;
        return assertion(flags_.multiLine ? Node::Where::kBeginLine
                                          : Node::Where::kBeginText);
      case '$':
        ++pos_;
        return assertion(flags_.multiLine ? Node::Where::kEndLine
                                          : Node::Where::kEndText);
      case '[':
        return charClass();
      case '*':
      case '+':
      case '?':
        return std::nullopt;
      case '{':
        // A "{" that starts no count is a literal; one that does has
        // nothing to repeat here.
        if (pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1])) {
          return std::nullopt;
        }
        ++pos_;
        return literal('{');
      case '\\':
        return escape();
      default: {
        const std::optional<char32_t> c = patternChar();
        if (!c) {
          return std::nullopt;
        }
        return literal(*c);
      }
    }
  }

  std::optional<int> escape() {
    if (pos_ + 1 >= s_.size()) {
      return std::nullopt;
    }
    const char c = s_[pos_ + 1];
    // "\W" becomes the isWord set in a negated item. `fold` is passed on because "(?i)\w" must
    // match KELVIN SIGN through k, a member of its orbit.
    if (const auto set = perlClass(c)) {
      pos_ += 2;
      return charNode({{0, 0, set, isUpper(static_cast<unsigned char>(c))}},
                      false, flags_.fold);
    }
    const struct {
      char letter;
      Node::Where where;
    } kAssertions[] = {
        {'A', Node::Where::kBeginText},
        {'z', Node::Where::kEndText},
        {'b', Node::Where::kWordBoundary},
        {'B', Node::Where::kNoWordBoundary},
    };
    for (const auto& a : kAssertions) {
      if (c == a.letter) {
        pos_ += 2;
        return assertion(a.where);
      }
    }
    const std::optional<char32_t> lit = escapedChar();
    if (!lit) {
      return std::nullopt;
    }
    return literal(*lit);
  }

  // One character inside a class: escaped or plain, not "]", "[" or "-".
  std::optional<char32_t> classChar() {
    // An unescaped "-" is refused wherever a class character is due, so "[a-]" lies outside the
    // subset while "[a\-]" is read.
    if (atEnd() || at(']') || at('[') || at('-')) {
      return std::nullopt;
    }
    if (at('\\')) {
      return escapedChar();
    }
    return patternChar();
  }

  std::optional<int> charClass() {
    ++pos_;
    const bool negate = at('^');
    pos_ += negate;
    if (at(']')) {
      return std::nullopt;
    }
    std::vector<Node::Item> items;
    while (!at(']')) {
      if (atEnd()) {
        return std::nullopt;
      }
      const std::string_view rest = s_.substr(pos_);
      if (rest.starts_with("[:")) {
        const size_t end = rest.find(":]");
        if (end == std::string_view::npos) {
          return std::nullopt;
        }
        // For "[:alpha:]" `end` is 7: the name is the 5 characters from index 2, and 9 are
        // consumed below.
        std::string_view name = rest.substr(2, end - 2);
        const bool negated = name.starts_with('^');
        name.remove_prefix(negated);
        const auto set = posixClass(name);
        if (set == nullptr) {
          return std::nullopt;
        }
        items.push_back({0, 0, set, negated});
        pos_ += end + 2;
        continue;
      }
      if (rest.size() >= 2 && rest[0] == '\\') {
        if (const auto set = perlClass(rest[1])) {
          items.push_back(
              {0, 0, set, isUpper(static_cast<unsigned char>(rest[1]))});
          pos_ += 2;
          continue;
        }
      }
      const std::optional<char32_t> lo = classChar();
      if (!lo) {
        return std::nullopt;
      }
      char32_t hi = *lo;
      if (at('-')) {
        ++pos_;
        const std::optional<char32_t> end = classChar();
        // Under folding, an end above ASCII would bring in characters whose orbits are not known.
        // `*lo` is no larger than `*end`, so one check covers both. A range of one character
        // passes, since patternChar has already vetted it.
        if (!end || *end < *lo ||
            (flags_.fold && *end != *lo && *end >= 0x80)) {
          return std::nullopt;
        }
        hi = *end;
      }
      items.push_back({*lo, hi});
    }
    ++pos_;
    return charNode(std::move(items), negate, flags_.fold);
  }

  // Reads a repetition after the atom `id`, if there is one, and makes `id`
  // the repetition. False when what follows is outside the subset.
  bool repetition(int& id) {
    // With no repetition, `id` stays as it is and the result is true. A "{" without a digit after
    // it is left for atom, which reads it as a literal by the same test.
    int min = 0, max = 0;
    if (at('*') || at('+') || at('?')) {
      const char c = s_[pos_++];
      min = c == '+' ? 1 : 0;
      max = c == '?' ? 1 : -1;
    } else if (at('{') && pos_ + 1 < s_.size() && isDigit(s_[pos_ + 1])) {
      // {d}, {d,} or {d,d}, one digit each.
      const std::string_view rest = s_.substr(pos_);
      auto digit = [&](size_t i) {
        return i < rest.size() && isDigit(rest[i]) ? rest[i] - '0' : -1;
      };
      min = digit(1);
      if (rest.size() > 2 && rest[2] == '}') {
        max = min;
        pos_ += 3;
      } else if (rest.size() > 3 && rest[2] == ',' && rest[3] == '}') {
        max = -1;
        pos_ += 4;
      } else if (rest.size() > 4 && rest[2] == ',' && digit(3) >= 0 &&
                 rest[4] == '}') {
        max = digit(3);
        pos_ += 5;
      } else {
        return false;
      }
      if (max != -1 && max < min) {
        return false;
      }
    } else {
      return true;
    }
    pos_ += at('?');  // non-greedy: decides no match
    // Refuses a second repetition directly after the first, as in "a**" and "a{2}{3}"; a "{" that
    // would otherwise be a literal is refused here too.
    if (at('*') || at('+') || at('?') || at('{')) {
      return false;
    }
    Node node;
    node.kind = Node::Kind::kRepeat;
    node.subs = {id};
    node.min = min;
    node.max = max;
    id = add(std::move(node));
    return true;
  }

  std::string_view s_;
  size_t pos_ = 0;
  Flags flags_;
  bool failed_ = false;
  std::vector<Node>& nodes_;
};

// Pieces of random patterns. Outside ASCII: e and E acute, dotless i, the
// euro sign, KELVIN SIGN, LONG S, U+FFFD and a character of four bytes.
constexpr const char* kPatternAscii[] = {
    "a", "b", "k", "K", "s", "S", "_", "1", " ", "-", ":", "{",
};
constexpr const char* kPatternNonAscii[] = {
    "\xc3\xa9",     "\xc3\x89", "\xc4\xb1",     "\xe2\x82\xac",
    "\xe2\x84\xaa", "\xc5\xbf", "\xef\xbf\xbd", "\xf0\x9f\x98\x80",
};
constexpr const char* kPatternEscapes[] = {
    ".",   "^",   "$",   "\\b", "\\B", "\\A", "\\z", "\\w",
    "\\W", "\\d", "\\D", "\\s", "\\S", "\\n", "\\.",
};
// Some admit very little: "[^\D1-9]" excludes the non-digits and 1 to 9, which leaves 0.
constexpr const char* kPatternClasses[] = {
    "[a-c]",         "[^a]",
    "[^\\w]",        "[\\W_]",
    "[[:alpha:]]",   "[[:^space:]]",
    "[[:word:]\\-]", "[k\\d]",
    "[^\xc3\xa9]",   "[\xe2\x82\xac-\xf0\x9f\x98\x80]",
    "[^\\n]",        "[\\s\xe2\x84\xaa]",
    "[^\\D1-9]",     "[^\\W\\d_b-z]",
};
constexpr const char* kPatternOpenings[] = {
    "(", "(?:", "(?i:", "(?-i:", "(?s:", "(?m:", "(?P<n>", "(?<n>", "(?U:",
};
constexpr const char* kPatternFlagGroups[] = {
    "(?i)", "(?-i)", "(?m)", "(?s)", "(?im)", "(?i-s)",
};
constexpr const char* kPatternRepetitions[] = {
    "*",  "+",   "?",   "{2}",   "{0,2}",  "{1,}", "*?",     "+?",
    "??", "{0}", "{1}", "{0,1}", "{1,1}?", "{2,}", "{1,3}?",
};

// Pieces of random texts: the characters above, I with dot above, line feed,
// vertical tab and tab;
constexpr const char* kTextAscii[] = {
    "a", "b", "k", "K", "s",  "S",  "_",  "1",
    " ", "-", ":", "{", "\n", "\v", "\t",
};
constexpr const char* kTextNonAscii[] = {
    "\xc3\xa9", "\xc3\x89", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xe2\x84\xaa",
    "\xc5\xbf", "\xc4\xb1", "\xc4\xb0",     "\xef\xbf\xbd",
};
// stray bytes; a lone continuation byte, which after "\xc3" completes a
// character; sequences cut short; a surrogate, an overlong form and a value
// above U+10FFFF, each encoded.
constexpr const char* kTextBadBytes[] = {
    "\xff",         "\xfe",     "\x80",
    "\xc3",         "\xe2\x82", "\xf0\x9f\x98",
    "\xed\xa0\x80", "\xc0\xaf", "\xf4\x90\x80\x80",
};
}  // namespace

bool PatternModel::Node::test(char32_t c) const {
  const std::u32string members = fold ? foldOrbit(c) : std::u32string(1, c);
  bool held = false;
  for (const Item& item : items) {
    bool in = false;
    for (char32_t m : members) {
      in = in ||
           (item.set != nullptr ? item.set(m) : m >= item.lo && m <= item.hi);
    }
    // The negation must follow the scan of the orbit. For "(?i)\W" and KELVIN SIGN, the member k
    // makes `in` true, so the item does not hold; negating per member would let the sign itself
    // count as a non-word character.
    held = held || in != item.negated;
  }
  return held != negate;
}

std::optional<PatternModel> PatternModel::parse(std::string_view pattern) {
  PatternModel model;
  const std::optional<int> root = ModelParser(pattern, model.nodes_).run();
  if (!root) {
    return std::nullopt;
  }
  model.root_ = *root;
  return model;
}

std::u32string PatternModel::decode(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const Decoded d = decodeAt(text, i);
    out.push_back(d.c);
    i += d.length;
  }
  return out;
}

// Computes a node's relation from those of its children, for each starting position at once. Needs
// at most 63 characters: they have 64 positions, and the last uses bit 63, the highest there is.
// For "(a|ab)(c|bcd)$" on "abcd", row 0 holds ends 1 and 2 after the first group, 3 and 4 after
// the second, and "$" keeps 4.
PatternModel::Relation PatternModel::eval(int id,
                                          const std::u32string& text) const {
  const Node& node = nodes_[id];
  const size_t n = text.size();
  auto bit = [](size_t i) { return uint64_t{1} << i; };
  // Each position reaches itself: the relation of the empty run, and the neutral start for
  // concatenation and repetition.
  Relation identity{};
  for (size_t i = 0; i <= n; ++i) {
    identity[i] = bit(i);
  }
  auto then = [&](const Relation& a, const Relation& b) {
    Relation out{};
    for (size_t i = 0; i <= n; ++i) {
      for (size_t j = 0; j <= n; ++j) {
        if (a[i] & bit(j)) {
          out[i] |= b[j];
        }
      }
    }
    return out;
  };
  // A position past the last character counts as non-word, so "\b" can hold at the end of the
  // text.
  auto isWordAt = [&](size_t i) { return i < n && isWord(text[i]); };
  Relation r{};
  switch (node.kind) {
    case Node::Kind::kChar:
      for (size_t i = 0; i < n; ++i) {
        if (node.test(text[i])) {
          r[i] = bit(i + 1);
        }
      }
      break;
    case Node::Kind::kAssert:
      for (size_t i = 0; i <= n; ++i) {
        const bool boundary = isWordAt(i) != (i > 0 && isWordAt(i - 1));
        bool holds = false;
        switch (node.where) {
          case Node::Where::kBeginText:
            holds = i == 0;
            break;
          case Node::Where::kEndText:
            holds = i == n;
            break;
          case Node::Where::kBeginLine:
            holds = i == 0 || text[i - 1] == '\n';
            break;
          case Node::Where::kEndLine:
            holds = i == n || text[i] == '\n';
            break;
          case Node::Where::kWordBoundary:
            holds = boundary;
            break;
          case Node::Where::kNoWordBoundary:
            holds = !boundary;
            break;
        }
        r[i] = holds ? bit(i) : 0;
      }
      break;
    case Node::Kind::kConcat:
      r = identity;
      for (int s : node.subs) {
        r = then(r, eval(s, text));
      }
      break;
    case Node::Kind::kAlternate:
      for (int s : node.subs) {
        const Relation b = eval(s, text);
        for (size_t i = 0; i <= n; ++i) {
          r[i] |= b[i];
        }
      }
      break;
    case Node::Kind::kRepeat: {
      // One pass reaches the same ends however many came before it, so its relation is computed
      // once and composed as often as needed.
      const Relation once = eval(node.subs[0], text);
      Relation done = identity;
      for (int k = 0; k < node.min; ++k) {
        done = then(done, once);
      }
      r = done;
      if (node.max < 0) {
        // Then any number more: the closure under one more step.
        for (;;) {
          Relation next = then(r, once);
          bool grew = false;
          for (size_t i = 0; i <= n; ++i) {
            // Growth is tested before the bits are merged; afterwards the difference would be
            // empty.
            grew = grew || (next[i] & ~r[i]) != 0;
            r[i] |= next[i];
          }
          if (!grew) {
            break;
          }
        }
      } else {
        // `done` is exactly k passes, and `r` gathers each count from min to max: for "a{1,3}" on
        // "aaaa", row 0 collects ends 1, 2 and 3.
        for (int k = node.min; k < node.max; ++k) {
          done = then(done, once);
          for (size_t i = 0; i <= n; ++i) {
            r[i] |= done[i];
          }
        }
      }
      break;
    }
  }
  return r;
}

bool PatternModel::matches(std::string_view text) const {
  const std::u32string chars = decode(text);
  // Counted in decoded characters, not bytes. A longer text would need more bits and rows than a
  // relation has.
  if (chars.size() > kMaxCharacters) {
    std::abort();
  }
  const Relation r = eval(root_, chars);
  // A nonzero row means a match starting at that position, and where it ends does not matter;
  // anchoring is left to the pattern's own assertions.
  for (uint64_t row : r) {
    if (row != 0) {
      return true;
    }
  }
  return false;
}

// Joins pieces without checking the result, so parse may refuse it: "{" followed by "1" reads as a
// count with nothing to repeat.
std::string randomModelPattern(std::mt19937& rng) {
  auto pick = [&](std::span<const char* const> list) {
    return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(rng)];
  };
  auto chance = [&](int percent) {
    return std::uniform_int_distribution<int>(0, 99)(rng) < percent;
  };
  // A lambda cannot name itself, so it is passed in as `self`. `depth` falls by one per group,
  // which bounds nesting at two levels.
  auto alternation = [&](auto& self, int depth) -> std::string {
    std::string out;
    const int branches = chance(70) ? 1 : chance(65) ? 2 : 3;
    for (int b = 0; b < branches; ++b) {
      if (b > 0) {
        out.push_back('|');
      }
      const int pieces =
          std::uniform_int_distribution<int>(0, 3)(rng) + (chance(80) ? 1 : 0);
      for (int p = 0; p < pieces; ++p) {
        if (chance(8)) {
          out.append(pick(kPatternFlagGroups));
          continue;
        }
        if (depth > 0 && chance(20)) {
          out.append(pick(kPatternOpenings));
          out.append(self(self, depth - 1));
          out.push_back(')');
        } else {
          // Each percentage applies to what the earlier ones left: 30% ASCII, 17.5% non-ASCII,
          // about 34% escapes and 18% classes.
          out.append(chance(30)   ? pick(kPatternAscii)
                     : chance(25) ? pick(kPatternNonAscii)
                     : chance(65) ? pick(kPatternEscapes)
                                  : pick(kPatternClasses));
        }
        if (chance(30)) {
          out.append(pick(kPatternRepetitions));
        }
      }
    }
    return out;
  };
  return alternation(alternation, 2);
}

// Eight pieces of at most four bytes make 32 bytes, hence at most 32 characters, which stays
// within kMaxCharacters.
std::string randomModelText(std::mt19937& rng) {
  auto pick = [&](std::span<const char* const> list) {
    return list[std::uniform_int_distribution<size_t>(0, list.size() - 1)(rng)];
  };
  std::string out;
  for (int i = std::uniform_int_distribution<int>(0, 8)(rng); i > 0; --i) {
    const int kind = std::uniform_int_distribution<int>(0, 3)(rng);
    out.append(kind == 0   ? pick(kTextBadBytes)
               : kind == 1 ? pick(kTextNonAscii)
                           : pick(kTextAscii));
  }
  return out;
}

}  // namespace mirelight
