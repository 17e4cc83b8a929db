// The parser follows the shape of RE2's own: one pass from left to right
// over the pattern, with a stack of finished pieces instead of recursion, so
// that 1000 nested groups need no deep call stack. Nothing that walks the
// finished tree recurses either: the check of nested counts and the rewrite
// keep lists of the nodes still to visit, the literal finder and the search
// for empty matches inside a character make one pass over the nodes in order
// (see SyntaxTree), and RE2 walks its own trees without recursion too. So a
// pattern at the nesting limit takes no more of the thread's stack than a
// flat one; a test compiles and runs such patterns on a 64 KiB stack, where
// walking them by recursion would take some 300 bytes a level, more than
// 256 KiB in all.
//
// The stack holds operands, as indices of tree nodes, and markers between
// them. Operands are pushed as they are read; two literals in a row with the
// same case setting are merged into one. There are two kinds of marker,
// which the parser alone knows and no tree holds:
//
//   left paren    an opened group; it keeps the flags to restore when the
//                 group closes and whether the group captures.
//   vertical bar  the alternatives read so far at this level, kept right
//                 below the branch being read (swapVerticalBar).
//
// A repetition operator replaces the operand on top of the stack. At "|" the
// operands above the innermost marker are collected into one concatenation,
// which joins the vertical bar's branches. At ")" the last branch is
// collected, the branches become one alternation, and the left parenthesis
// below them is replaced by the group (a capture node, or the alternation
// itself for a non-capturing group). At the end exactly one node must be
// left: a left parenthesis still on the stack is a missing ")".
//
// Every node is measured when it is made (size, height, shortest match), so
// the limits are checked as soon as a piece that breaks them is complete,
// and the first fault from the left is the one reported.
#include "pattern/syntax.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "pattern/char_class.h"
#include "text/check.h"
#include "text/hex.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

using Flags = SyntaxFlags;
using Node = SyntaxNode;
using Op = SyntaxOp;

constexpr std::string_view kMissingParen = "missing closing )";
constexpr std::string_view kUnexpectedParen = "unexpected )";
constexpr std::string_view kMissingBracket = "missing closing ]";
constexpr std::string_view kMissingRepeatArgument =
    "missing argument to repetition operator";
constexpr std::string_view kInvalidRepeatOp =
    "invalid nested repetition operator";
constexpr std::string_view kInvalidRepeatSize = "invalid repeat count";
constexpr std::string_view kInvalidEscape = "invalid escape sequence";
constexpr std::string_view kTrailingBackslash =
    "trailing backslash at end of expression";
constexpr std::string_view kInvalidCharRange = "invalid character class range";
constexpr std::string_view kInvalidPerlOp =
    "invalid or unsupported Perl syntax";
constexpr std::string_view kInvalidNamedCapture = "invalid named capture";
constexpr std::string_view kInvalidUtf8 = "invalid UTF-8";
constexpr std::string_view kNestingDepth = "expression nests too deeply";
constexpr std::string_view kLarge = "expression too large";

using Ranges = CodePointRanges;

bool isAlnum(char32_t c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z');
}

struct Decoded {
  char32_t c = 0;
  std::string_view rest;
};

class Parser {
 public:
  explicit Parser(std::string_view whole) : whole_(whole) {
    // Most patterns nest only a few levels deep.
    stack_.reserve(16);
  }

  ParsedPattern run() {
    ParsedPattern out;
    if (!parse()) {
      out.code = code_;
      out.fragment = fragment_;
      return out;
    }
    // The walks over the tree rely on this order (SyntaxTree).
    for (size_t id = 0; id < nodes_.size(); ++id) {
      for (const int s : nodes_[id].subs) {
        MIRELIGHT_CHECK(static_cast<size_t>(s) < id);
      }
    }
    out.tree.root = stack_[0].node;
    out.tree.nodes = std::move(nodes_);
    return out;
  }

 private:
  bool fail(std::string_view code, std::string_view fragment) {
    code_ = code;
    fragment_ = fragment;
    return false;
  }

  // Decodes the character at the start of `s`; a byte outside well-formed
  // UTF-8 is an error showing the rest of `s`. The empty text reads as
  // U+FFFD with nothing consumed.
  bool nextRune(std::string_view s, Decoded& d) {
    if (s.empty()) {
      d = {kReplacementChar, s};
      return true;
    }
    const Utf8Char u = decodeUtf8(s);
    if (!u.valid) {
      return fail(kInvalidUtf8, s);
    }
    d = {u.codePoint, s.substr(u.length)};
    return true;
  }

  bool checkUtf8(std::string_view s) {
    while (!s.empty()) {
      Decoded d;
      if (!nextRune(s, d)) {
        return false;
      }
      s = d.rest;
    }
    return true;
  }

  int newNode(Op op) {
    nodes_.emplace_back();
    nodes_.back().op = op;
    return static_cast<int>(nodes_.size() - 1);
  }

  // Sets the size and height of `id` from its operands.
  void measure(int id) {
    Node& re = nodes_[id];
    int64_t sub = 0;
    int height = 0;
    for (int s : re.subs) {
      sub += nodes_[s].size;
      height = std::max(height, nodes_[s].height);
    }
    int64_t size = 0;
    switch (re.op) {
      case Op::kLiteral:
        size = static_cast<int64_t>(re.runes.size());
        break;
      case Op::kCapture:
      case Op::kStar:
        size = 2 + sub;
        break;
      case Op::kPlus:
      case Op::kQuest:
        size = 1 + sub;
        break;
      case Op::kConcat:
        size = sub;
        break;
      case Op::kAlternate:
        size = sub + static_cast<int64_t>(re.subs.size()) - 1;
        break;
      case Op::kRepeat:
        if (re.max == -1) {
          size = re.min == 0 ? 2 + sub : 1 + re.min * sub;
        } else {
          size = re.max * sub + (re.max - re.min);
        }
        break;
      default:
        break;
    }
    re.size = std::max<int64_t>(1, size);
    re.height = 1 + height;
    re.minLength = minLength(re);
  }

  int64_t minLength(const Node& re) const {
    int64_t len = 0;
    switch (re.op) {
      case Op::kLiteral:
        return static_cast<int64_t>(re.runes.size());
      case Op::kClass:
      case Op::kAnyChar:
      case Op::kAnyCharNotNL:
        return 1;
      case Op::kCapture:
      case Op::kPlus:
        return nodes_[re.subs[0]].minLength;
      case Op::kRepeat:
        return re.min * nodes_[re.subs[0]].minLength;
      case Op::kConcat:
        for (int s : re.subs) {
          len += nodes_[s].minLength;
        }
        return len;
      case Op::kAlternate:
        len = nodes_[re.subs[0]].minLength;
        for (int s : re.subs) {
          len = std::min(len, nodes_[s].minLength);
        }
        return len;
      default:
        return 0;
    }
  }

  bool checkLimits(int id) {
    if (numRunes_ > kMaxCodePoints || nodes_[id].size > kMaxInstructions) {
      return fail(kLarge, whole_);
    }
    if (nodes_[id].height > kMaxNestingDepth) {
      return fail(kNestingDepth, whole_);
    }
    return true;
  }

  // An entry of the stack: an operand or a marker.
  struct Entry {
    // The operand's node; -1 for a marker.
    int node = -1;
    // Marker: a vertical bar, else a left paren.
    bool verticalBar = false;
    // Left paren: the group captures; the flags to restore when it closes.
    bool capture = false;
    Flags saved;
  };

  static bool isMarker(const Entry& e) { return e.node < 0; }

  // Joins the two literals on top of the stack when their case settings
  // agree, so that a run of characters is one literal.
  void maybeConcat() {
    const size_t n = stack_.size();
    if (n < 2) {
      return;
    }
    if (isMarker(stack_[n - 1]) || isMarker(stack_[n - 2])) {
      return;
    }
    Node& re1 = nodes_[stack_[n - 1].node];
    Node& re2 = nodes_[stack_[n - 2].node];
    if (re1.op != Op::kLiteral || re2.op != Op::kLiteral ||
        re1.fold != re2.fold) {
      return;
    }
    re2.runes.append(re1.runes);
    re2.size = static_cast<int64_t>(re2.runes.size());
    re2.minLength = re2.size;
    leaveOver(re1);
    stack_.pop_back();
  }

  // Makes `re`, which the pattern no longer uses, a left over node.
  static void leaveOver(Node& re) {
    re.op = Op::kEmpty;
    re.runes.clear();
    re.subs.clear();
  }

  bool push(int id) {
    maybeConcat();
    Entry operand;
    operand.node = id;
    stack_.push_back(operand);
    return checkLimits(id);
  }

  bool op(Op o) { return push(newNode(o)); }

  void pushMarker(const Entry& marker) {
    maybeConcat();
    stack_.push_back(marker);
  }

  // Pushes a left paren for a group opened here.
  void leftParen(bool capture) {
    Entry paren;
    paren.capture = capture;
    paren.saved = flags_;
    pushMarker(paren);
  }

  bool literal(char32_t c) {
    const int id = newNode(Op::kLiteral);
    nodes_[id].fold = flags_.fold;
    nodes_[id].runes.push_back(c);
    nodes_[id].minLength = 1;
    ++numRunes_;
    return push(id);
  }

  // Pushes a class standing for `set`, or the literal it comes to.
  bool pushClass(Ranges& set) {
    cleanRanges(set);
    numRunes_ += 2 * static_cast<int64_t>(set.size());
    const int id = newNode(Op::kClass);
    Node& re = nodes_[id];
    const bool single = set.size() == 1 && set[0].lo == set[0].hi;
    const bool pair =
        (set.size() == 2 && set[0].lo == set[0].hi && set[1].lo == set[1].hi &&
         nextFold(set[0].lo) == set[1].lo &&
         nextFold(set[1].lo) == set[0].lo) ||
        (set.size() == 1 && set[0].lo + 1 == set[0].hi &&
         nextFold(set[0].lo) == set[0].hi && nextFold(set[0].hi) == set[0].lo);
    if (single || pair) {
      re.op = Op::kLiteral;
      re.runes.push_back(set[0].lo);
      re.fold = pair;
      re.minLength = 1;
    } else {
      re.minLength = 1;
      re.ranges = std::move(set);
    }
    return push(id);
  }

  int collapse(const std::vector<int>& subs, Op o) {
    if (subs.size() == 1) {
      return subs[0];
    }
    const int id = newNode(o);
    std::vector<int> flat;
    for (int s : subs) {
      if (nodes_[s].op == o) {
        // Its operands become the new node's.
        flat.insert(flat.end(), nodes_[s].subs.begin(), nodes_[s].subs.end());
        leaveOver(nodes_[s]);
      } else {
        flat.push_back(s);
      }
    }
    nodes_[id].subs = std::move(flat);
    measure(id);
    return id;
  }

  // Replaces the items above the innermost marker by one node of kind `o`.
  bool collect(Op o) {
    if (o == Op::kConcat) {
      maybeConcat();
    }
    size_t i = stack_.size();
    while (i > 0 && !isMarker(stack_[i - 1])) {
      --i;
    }
    std::vector<int> subs;
    subs.reserve(stack_.size() - i);
    for (size_t j = i; j < stack_.size(); ++j) {
      subs.push_back(stack_[j].node);
    }
    stack_.resize(i);
    if (subs.empty()) {
      return push(newNode(Op::kEmpty));
    }
    return push(collapse(subs, o));
  }

  bool swapVerticalBar() {
    const size_t n = stack_.size();
    if (n >= 2 && isMarker(stack_[n - 2]) && stack_[n - 2].verticalBar) {
      std::swap(stack_[n - 1], stack_[n - 2]);
      return true;
    }
    return false;
  }

  bool parseVerticalBar() {
    if (!collect(Op::kConcat)) {
      return false;
    }
    if (!swapVerticalBar()) {
      Entry bar;
      bar.verticalBar = true;
      pushMarker(bar);
    }
    return true;
  }

  bool endAlternation() {
    if (!collect(Op::kConcat)) {
      return false;
    }
    if (swapVerticalBar()) {
      stack_.pop_back();
    }
    return collect(Op::kAlternate);
  }

  bool parseRightParen() {
    if (!endAlternation()) {
      return false;
    }
    const size_t n = stack_.size();
    if (n < 2) {
      return fail(kUnexpectedParen, whole_);
    }
    const int body = stack_[n - 1].node;
    const Entry paren = stack_[n - 2];
    stack_.resize(n - 2);
    if (!isMarker(paren) || paren.verticalBar) {
      return fail(kUnexpectedParen, whole_);
    }
    flags_ = paren.saved;
    if (!paren.capture) {
      return push(body);
    }
    const int id = newNode(Op::kCapture);
    nodes_[id].subs = {body};
    measure(id);
    return push(id);
  }

  // True when no repetition inside `root` and the repetitions around it
  // make more than `most` copies.
  bool repeatIsValid(int root, int most) const {
    // Nodes still to look at, each with the copies left for it.
    std::vector<std::pair<int, int>> todo{{root, most}};
    while (!todo.empty()) {
      auto [id, n] = todo.back();
      todo.pop_back();
      const Node& re = nodes_[id];
      if (re.op == Op::kRepeat) {
        int m = re.max;
        if (m == 0) {
          continue;
        }
        if (m < 0) {
          m = re.min;
        }
        if (m > n) {
          return false;
        }
        if (m > 0) {
          n /= m;
        }
      }
      for (int s : re.subs) {
        todo.emplace_back(s, n);
      }
    }
    return true;
  }

  // Applies a repetition operator written from `before` up to `after`.
  bool repeat(Op o, int min, int max, std::string_view before,
              std::string_view& after, std::string_view lastRepeat) {
    bool nonGreedy = flags_.nonGreedy;
    if (!after.empty() && after[0] == '?') {
      after.remove_prefix(1);
      nonGreedy = !nonGreedy;
    }
    if (!lastRepeat.empty()) {
      return fail(kInvalidRepeatOp,
                  lastRepeat.substr(0, lastRepeat.size() - after.size()));
    }
    const std::string_view written =
        before.substr(0, before.size() - after.size());
    if (stack_.empty() || isMarker(stack_.back())) {
      return fail(kMissingRepeatArgument, written);
    }
    const int id = newNode(o);
    Node& re = nodes_[id];
    re.min = min;
    re.max = max;
    re.nonGreedy = nonGreedy;
    re.subs = {stack_.back().node};
    measure(id);
    stack_.back().node = id;
    if (!checkLimits(id)) {
      return false;
    }
    if (o == Op::kRepeat && (min >= 2 || max >= 2) &&
        !repeatIsValid(id, kMaxRepeatCount)) {
      return fail(kInvalidRepeatSize, written);
    }
    return true;
  }

  // Reads a decimal count without leading zeros; -1 when it is too big.
  static bool parseInt(std::string_view& s, int& n) {
    if (s.empty() || s[0] < '0' || s[0] > '9') {
      return false;
    }
    if (s.size() >= 2 && s[0] == '0' && s[1] >= '0' && s[1] <= '9') {
      return false;
    }
    n = 0;
    size_t i = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
      if (n >= 100'000'000) {
        n = -1;
      } else if (n >= 0) {
        n = n * 10 + (s[i] - '0');
      }
    }
    s.remove_prefix(i);
    return true;
  }

  // Reads {n}, {n,} or {n,m}; max is -1 for {n,}. False when `s` is not of
  // that form, so that "{" is a literal.
  static bool parseRepeat(std::string_view s, int& min, int& max,
                          std::string_view& rest) {
    if (s.empty() || s[0] != '{') {
      return false;
    }
    s.remove_prefix(1);
    if (!parseInt(s, min) || s.empty()) {
      return false;
    }
    if (s[0] != ',') {
      max = min;
    } else {
      s.remove_prefix(1);
      if (s.empty()) {
        return false;
      }
      if (s[0] == '}') {
        max = -1;
      } else if (!parseInt(s, max)) {
        return false;
      } else if (max < 0) {
        min = -1;
      }
    }
    if (s.empty() || s[0] != '}') {
      return false;
    }
    rest = s.substr(1);
    return true;
  }

  bool parsePerlFlags(std::string_view s, std::string_view& rest) {
    std::string_view t = s;
    // "(?P<" and "(?<" open a named group even at the end of the pattern.
    const bool startsWithP = t.size() >= 4 && t[2] == 'P' && t[3] == '<';
    const bool startsWithName = t.size() >= 3 && t[2] == '<';
    if (startsWithP || startsWithName) {
      const size_t begin = startsWithP ? 4 : 3;
      const size_t end = t.find('>');
      if (end == std::string_view::npos) {
        if (!checkUtf8(t)) {
          return false;
        }
        return fail(kInvalidNamedCapture, s);
      }
      const std::string_view name = t.substr(begin, end - begin);
      if (!checkUtf8(name)) {
        return false;
      }
      bool valid = !name.empty();
      for (char c : name) {
        valid = valid && (c == '_' || isAlnum(static_cast<unsigned char>(c)));
      }
      if (!valid) {
        return fail(kInvalidNamedCapture, t.substr(0, end + 1));
      }
      leftParen(/*capture=*/true);
      rest = t.substr(end + 1);
      return true;
    }

    t.remove_prefix(2);
    Flags flags = flags_;
    bool negate = false;
    bool sawFlag = false;
    while (!t.empty()) {
      Decoded d;
      if (!nextRune(t, d)) {
        return false;
      }
      t = d.rest;
      bool* flag = nullptr;
      switch (d.c) {
        case 'i':
          flag = &flags.fold;
          break;
        case 'm':
          flag = &flags.multiLine;
          break;
        case 's':
          flag = &flags.dotNL;
          break;
        case 'U':
          flag = &flags.nonGreedy;
          break;
        case '-':
          if (negate) {
            return fail(kInvalidPerlOp, s.substr(0, s.size() - t.size()));
          }
          negate = true;
          sawFlag = false;
          continue;
        case ':':
        case ')':
          if (negate && !sawFlag) {
            return fail(kInvalidPerlOp, s.substr(0, s.size() - t.size()));
          }
          rest = t;
          if (d.c == ':') {
            leftParen(/*capture=*/false);
          }
          flags_ = flags;
          return true;
        default:
          return fail(kInvalidPerlOp, s.substr(0, s.size() - t.size()));
      }
      *flag = !negate;
      sawFlag = true;
    }
    return fail(kInvalidPerlOp, s);
  }

  // Reads the escape at the start of `s` (a backslash and more) as one
  // character.
  bool parseEscape(std::string_view s, char32_t& r, std::string_view& rest) {
    std::string_view t = s.substr(1);
    if (t.empty()) {
      return fail(kTrailingBackslash, "");
    }
    Decoded d;
    if (!nextRune(t, d)) {
      return false;
    }
    char32_t c = d.c;
    t = d.rest;
    auto bad = [&] {
      return fail(kInvalidEscape, s.substr(0, s.size() - t.size()));
    };
    if (c < 0x80 && !isAlnum(c)) {
      r = c;
      rest = t;
      return true;
    }
    switch (c) {
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
        // A single non-zero digit would be a back-reference.
        if (t.empty() || t[0] < '0' || t[0] > '7') {
          return bad();
        }
        [[fallthrough]];
      case '0':
        r = c - '0';
        for (int i = 1; i < 3 && !t.empty() && t[0] >= '0' && t[0] <= '7';
             ++i) {
          r = r * 8 + char32_t(t[0] - '0');
          t.remove_prefix(1);
        }
        rest = t;
        return true;
      case 'x': {
        // Takes the next character of the escape into `c`; false when the
        // pattern ends first (an invalid escape) or a byte is no UTF-8.
        auto next = [&] {
          if (t.empty()) {
            return bad();
          }
          if (!nextRune(t, d)) {
            return false;
          }
          c = d.c;
          t = d.rest;
          return true;
        };
        if (!next()) {
          return false;
        }
        if (c == '{') {
          int nhex = 0;
          r = 0;
          for (;;) {
            if (!next()) {
              return false;
            }
            if (c == '}') {
              break;
            }
            const int v = hexDigitValue(c);
            if (v < 0) {
              return bad();
            }
            r = r * 16 + char32_t(v);
            if (r > kMaxCodePoint) {
              return bad();
            }
            ++nhex;
          }
          if (nhex == 0) {
            return bad();
          }
          rest = t;
          return true;
        }
        const int x = hexDigitValue(c);
        if (!next()) {
          return false;
        }
        const int y = hexDigitValue(c);
        if (x < 0 || y < 0) {
          return bad();
        }
        r = char32_t(x * 16 + y);
        rest = t;
        return true;
      }
      case 'a':
        r = '\a';
        break;
      case 'f':
        r = '\f';
        break;
      case 'n':
        r = '\n';
        break;
      case 'r':
        r = '\r';
        break;
      case 't':
        r = '\t';
        break;
      case 'v':
        r = '\v';
        break;
      default:
        return bad();
    }
    rest = t;
    return true;
  }

  // Reads \pX, \p{Name}, \PX, \P{Name} or \p{^Name} at the start of `s`,
  // which starts with a backslash. `found` stays false when `s` is no such
  // class.
  bool parseUnicodeClass(std::string_view s, Ranges& r, std::string_view& rest,
                         bool& found) {
    found = false;
    if (s.size() < 2 || s[0] != '\\' || (s[1] != 'p' && s[1] != 'P')) {
      return true;
    }
    bool negate = s[1] == 'P';
    Decoded d;
    if (!nextRune(s.substr(2), d)) {
      return false;
    }
    std::string_view seq, name, t;
    if (d.c != '{') {
      seq = s.substr(0, s.size() - d.rest.size());
      name = seq.substr(2);
      t = d.rest;
    } else {
      const size_t end = s.find('}');
      if (end == std::string_view::npos) {
        if (!checkUtf8(s)) {
          return false;
        }
        return fail(kInvalidCharRange, s);
      }
      seq = s.substr(0, end + 1);
      t = s.substr(end + 1);
      name = s.substr(3, end - 3);
      if (!checkUtf8(name)) {
        return false;
      }
    }
    if (!name.empty() && name[0] == '^') {
      negate = !negate;
      name.remove_prefix(1);
    }
    const std::optional<CodePointGroup> group = unicodeGroup(name);
    if (!group) {
      return fail(kInvalidCharRange, seq);
    }
    addGroup(r, *group, negate, flags_.fold);
    rest = t;
    found = true;
    return true;
  }

  // Reads \d, \s, \w or a negation at the start of `s`.
  bool parsePerlClassEscape(std::string_view s, Ranges& r,
                            std::string_view& rest) {
    if (s.size() < 2 || s[0] != '\\') {
      return false;
    }
    const std::optional<CodePointGroup> group = perlGroup(s[1]);
    if (!group) {
      return false;
    }
    addGroup(r, *group, s[1] < 'a', flags_.fold);
    rest = s.substr(2);
    return true;
  }

  bool parseClassChar(std::string_view s, std::string_view wholeClass,
                      char32_t& r, std::string_view& rest) {
    if (s.empty()) {
      return fail(kMissingBracket, wholeClass);
    }
    if (s[0] == '\\') {
      return parseEscape(s, r, rest);
    }
    Decoded d;
    if (!nextRune(s, d)) {
      return false;
    }
    r = d.c;
    rest = d.rest;
    return true;
  }

  bool parseClass(std::string_view s, std::string_view& rest) {
    std::string_view t = s.substr(1);
    Ranges set;
    bool negate = false;
    if (!t.empty() && t[0] == '^') {
      negate = true;
      t.remove_prefix(1);
    }
    bool first = true;  // "]" is a literal as the first character
    while (t.empty() || t[0] != ']' || first) {
      first = false;
      if (t.size() > 2 && t[0] == '[' && t[1] == ':') {
        const size_t end = t.find(":]", 2);
        if (end != std::string_view::npos) {
          const std::string_view written = t.substr(0, end + 2);
          std::string_view name = t.substr(2, end - 2);
          const bool negGroup = !name.empty() && name[0] == '^';
          if (negGroup) {
            name.remove_prefix(1);
          }
          const std::optional<CodePointGroup> group = posixGroup(name);
          if (!group) {
            return fail(kInvalidCharRange, written);
          }
          addGroup(set, *group, negGroup, flags_.fold);
          t.remove_prefix(written.size());
          continue;
        }
      }
      bool found;
      if (!parseUnicodeClass(t, set, t, found)) {
        return false;
      }
      if (found) {
        continue;
      }
      if (parsePerlClassEscape(t, set, t)) {
        continue;
      }
      const std::string_view range = t;
      char32_t lo, hi;
      if (!parseClassChar(t, s, lo, t)) {
        return false;
      }
      hi = lo;
      if (t.size() >= 2 && t[0] == '-' && t[1] != ']') {
        t.remove_prefix(1);
        if (!parseClassChar(t, s, hi, t)) {
          return false;
        }
        if (hi < lo) {
          return fail(kInvalidCharRange,
                      range.substr(0, range.size() - t.size()));
        }
      }
      if (flags_.fold) {
        addFolded(set, lo, hi);
      } else {
        set.push_back({lo, hi});
      }
    }
    rest = t.substr(1);
    cleanRanges(set);
    if (negate) {
      set = negated(set);
    }
    return pushClass(set);
  }

  bool parseBackslash(std::string_view& t) {
    if (t.size() >= 2) {
      switch (t[1]) {
        case 'A':
          t.remove_prefix(2);
          return op(Op::kBeginText);
        case 'b':
          t.remove_prefix(2);
          return op(Op::kWordBoundary);
        case 'B':
          t.remove_prefix(2);
          return op(Op::kNoWordBoundary);
        case 'C':
          return fail(kInvalidEscape, t.substr(0, 2));
        case 'Q': {
          // The literal text runs up to "\E" or the end of the pattern. It
          // is decoded within the rest of the pattern, so that a bad byte
          // shows all of that, "\E" included; no character of the text
          // runs into "\E", whose bytes are ASCII.
          std::string_view lit = t.substr(2);
          const size_t end = std::min(lit.find("\\E"), lit.size());
          t = end == lit.size() ? std::string_view() : lit.substr(end + 2);
          for (const size_t stop = lit.size() - end; lit.size() > stop;) {
            Decoded d;
            if (!nextRune(lit, d) || !literal(d.c)) {
              return false;
            }
            lit = d.rest;
          }
          return true;
        }
        case 'z':
          t.remove_prefix(2);
          return op(Op::kEndText);
        default:
          break;
      }
    }
    Ranges set;
    bool found;
    if (!parseUnicodeClass(t, set, t, found)) {
      return false;
    }
    if (found || parsePerlClassEscape(t, set, t)) {
      return pushClass(set);
    }
    char32_t c;
    return parseEscape(t, c, t) && literal(c);
  }

  bool parse() {
    std::string_view t = whole_;
    std::string_view lastRepeat;
    while (!t.empty()) {
      std::string_view repeatText;
      bool ok = true;
      switch (t[0]) {
        default: {
          Decoded d;
          ok = nextRune(t, d) && literal(d.c);
          t = d.rest;
          break;
        }
        case '(':
          if (t.size() >= 2 && t[1] == '?') {
            ok = parsePerlFlags(t, t);
          } else {
            leftParen(/*capture=*/true);
            t.remove_prefix(1);
          }
          break;
        case '|':
          ok = parseVerticalBar();
          t.remove_prefix(1);
          break;
        case ')':
          ok = parseRightParen();
          t.remove_prefix(1);
          break;
        case '^':
          ok = op(flags_.multiLine ? Op::kBeginLine : Op::kBeginText);
          t.remove_prefix(1);
          break;
        case '$':
          ok = op(flags_.multiLine ? Op::kEndLine : Op::kEndText);
          t.remove_prefix(1);
          break;
        case '.':
          ok = op(flags_.dotNL ? Op::kAnyChar : Op::kAnyCharNotNL);
          t.remove_prefix(1);
          break;
        case '[':
          ok = parseClass(t, t);
          break;
        case '*':
        case '+':
        case '?': {
          const Op o = t[0] == '*'   ? Op::kStar
                       : t[0] == '+' ? Op::kPlus
                                     : Op::kQuest;
          const std::string_view before = t;
          std::string_view after = t.substr(1);
          ok = repeat(o, 0, 0, before, after, lastRepeat);
          repeatText = before;
          t = after;
          break;
        }
        case '{': {
          int min = 0, max = 0;
          const std::string_view before = t;
          std::string_view after;
          if (!parseRepeat(t, min, max, after)) {
            ok = literal('{');
            t.remove_prefix(1);
            break;
          }
          if (min < 0 || min > kMaxRepeatCount || max > kMaxRepeatCount ||
              (max >= 0 && min > max)) {
            return fail(kInvalidRepeatSize,
                        before.substr(0, before.size() - after.size()));
          }
          ok = repeat(Op::kRepeat, min, max, before, after, lastRepeat);
          repeatText = before;
          t = after;
          break;
        }
        case '\\':
          ok = parseBackslash(t);
          break;
      }
      if (!ok) {
        return false;
      }
      lastRepeat = repeatText;
    }
    if (!endAlternation()) {
      return false;
    }
    if (stack_.size() != 1) {
      return fail(kMissingParen, whole_);
    }
    return true;
  }

  std::string_view whole_;
  Flags flags_;
  std::vector<Node> nodes_;
  std::vector<Entry> stack_;
  int64_t numRunes_ = 0;
  std::string code_;
  std::string fragment_;
};

}  // namespace

ParsedPattern parsePattern(std::string_view source) {
  return Parser(source).run();
}

}  // namespace mirelight
