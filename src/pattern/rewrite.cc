#include "pattern/rewrite.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "pattern/unicode_classes.h"
#include "text/utf8.h"

namespace mirelight {
namespace {

using Node = SyntaxNode;
using Op = SyntaxOp;

// Appends `c` in a form RE2 reads as that one literal character, in a class
// too: an ASCII letter or digit as itself, a character outside ASCII as its
// UTF-8, and any other (ASCII punctuation and controls, and the surrogates,
// which UTF-8 cannot hold) as "\x{HEX}". A class of a Unicode group can hold
// hundreds of ranges, so the short form keeps RE2's text small.
void appendRe2Literal(char32_t c, std::string& out) {
  if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
      (c >= 'a' && c <= 'z')) {
    out.push_back(static_cast<char>(c));
    return;
  }
  if (c >= 0x80 && (c < 0xD800 || c > 0xDFFF)) {
    char buf[4];
    out.append(buf, putUtf8(c, buf));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  char buf[16];
  char* p = buf + sizeof buf;
  *--p = '}';
  do {
    *--p = kHex[c & 0xF];
    c >>= 4;
  } while (c != 0);
  *--p = '{';
  *--p = 'x';
  *--p = '\\';
  out.append(p, buf + sizeof buf);
}

// The name of the category or script whose set is `set`, if there is one
// and it has more than a few ranges (RE2 reads a few as fast as a name).
const char* unicodeGroupName(const CodePointRanges& set) {
  if (set.size() < 8) {
    return nullptr;
  }
  for (const NamedClass& c : unicodeClasses()) {
    if (c.count == set.size() && c.ranges[0].lo == set[0].lo &&
        std::equal(set.begin(), set.end(), c.ranges,
                   [](const CodePointRange& a, const CodePointRange& b) {
                     return a.lo == b.lo && a.hi == b.hi;
                   })) {
      return c.name;
    }
  }
  return nullptr;
}

// Appends a class that matches exactly the clean set `set`: its ranges, or
// "^" and the ranges of the complement when those are fewer. The set is
// case folded already, so no flag of RE2's must apply to it. A set that is a
// category or script, or the complement of one, is written by its name:
// RE2 holds the same Unicode 15.0 tables, which tests check at the ends of
// every range, and reads a name faster than hundreds of ranges.
void appendClass(const CodePointRanges& set, std::string& out) {
  if (const char* name = unicodeGroupName(set)) {
    out.append("\\p{").append(name).push_back('}');
    return;
  }
  // The complement has one range more than the set, less one for each end
  // of 0..U+10FFFF that the set reaches.
  const size_t complementSize =
      set.size() + 1 - (!set.empty() && set.front().lo == 0) -
      (!set.empty() && set.back().hi == kMaxCodePoint);
  // "[]" would open a class that holds "]", so the empty set is spelled
  // negated.
  const bool negate =
      set.empty() || (complementSize > 0 && complementSize < set.size());
  const CodePointRanges complement = negate ? negated(set) : CodePointRanges();
  if (const char* name = negate ? unicodeGroupName(complement) : nullptr) {
    out.append("\\P{").append(name).push_back('}');
    return;
  }
  out.append(negate ? "[^" : "[");
  for (const CodePointRange& r : negate ? complement : set) {
    appendRe2Literal(r.lo, out);
    if (r.hi != r.lo) {
      out.push_back('-');
      appendRe2Literal(r.hi, out);
    }
  }
  out.push_back(']');
}

// Appends the operator of the repetition `re`, "?" included when it is
// non-greedy.
void appendRepeatOperator(const Node& re, std::string& out) {
  char buf[32];
  switch (re.op) {
    case Op::kStar:
      out.push_back('*');
      break;
    case Op::kPlus:
      out.push_back('+');
      break;
    case Op::kQuest:
      out.push_back('?');
      break;
    default:
      if (re.max == -1) {
        std::snprintf(buf, sizeof buf, "{%d,}", re.min);
      } else if (re.max == re.min) {
        std::snprintf(buf, sizeof buf, "{%d}", re.min);
      } else {
        std::snprintf(buf, sizeof buf, "{%d,%d}", re.min, re.max);
      }
      out.append(buf);
      break;
  }
  if (re.nonGreedy) {
    out.push_back('?');
  }
}

// Whether `re` matches the empty text between two bytes of one character,
// where no assertion holds but \B, and \B only when `noWordBoundaryHolds`;
// `sub(s)` tells the same of the operand `s`.
template <typename Sub>
bool matchesEmptyInsideCharacter(const Node& re, bool noWordBoundaryHolds,
                                 const Sub& sub) {
  switch (re.op) {
    case Op::kNoWordBoundary:
      return noWordBoundaryHolds;
    case Op::kEmpty:
    case Op::kStar:
    case Op::kQuest:
      return true;
    case Op::kRepeat:
      return re.min == 0 || sub(re.subs[0]);
    case Op::kCapture:
    case Op::kPlus:
      return sub(re.subs[0]);
    case Op::kConcat:
      return std::all_of(re.subs.begin(), re.subs.end(), sub);
    case Op::kAlternate:
      return std::any_of(re.subs.begin(), re.subs.end(), sub);
    default:
      return false;
  }
}

}  // namespace

std::string re2Syntax(const SyntaxTree& tree) {
  // The steps left to write, the next one at the back: a node, a node as
  // one atom (the operand of a repetition or a group, or an alternation
  // within a concatenation), the operator of a repetition, a bar or a
  // closing parenthesis.
  struct Step {
    enum class Kind : uint8_t { kNode, kAtom, kOperator, kBar, kClose };
    Kind kind;
    int id;
  };
  using Kind = Step::Kind;
  std::string out;
  std::vector<Step> todo;
  // Enough for most patterns.
  todo.reserve(16);
  todo.push_back({Kind::kNode, tree.root});
  while (!todo.empty()) {
    const Step step = todo.back();
    todo.pop_back();
    const Node& re = tree.nodes[step.id];
    switch (step.kind) {
      case Kind::kNode:
        break;
      case Kind::kAtom:
        if (re.op == Op::kLiteral && re.runes.size() == 1 && !re.fold) {
          appendRe2Literal(re.runes[0], out);
        } else if (re.op == Op::kClass) {
          appendClass(re.ranges, out);
        } else {
          out.append("(?:");
          todo.push_back({Kind::kClose, step.id});
          todo.push_back({Kind::kNode, step.id});
        }
        continue;
      case Kind::kOperator:
        appendRepeatOperator(re, out);
        continue;
      case Kind::kBar:
        out.push_back('|');
        continue;
      case Kind::kClose:
        out.push_back(')');
        continue;
    }
    switch (re.op) {
      case Op::kLiteral:
        if (re.fold) {
          out.append("(?i:");
        }
        for (char32_t c : re.runes) {
          appendRe2Literal(c, out);
        }
        if (re.fold) {
          out.push_back(')');
        }
        break;
      case Op::kClass:
        appendClass(re.ranges, out);
        break;
      case Op::kAnyChar:
        out.append("(?s:.)");
        break;
      case Op::kAnyCharNotNL:
        out.append("[^\\n]");
        break;
      case Op::kBeginLine:
        out.append("(?m:^)");
        break;
      case Op::kEndLine:
        out.append("(?m:$)");
        break;
      case Op::kBeginText:
        out.append("\\A");
        break;
      case Op::kEndText:
        out.append("\\z");
        break;
      case Op::kWordBoundary:
        out.append("\\b");
        break;
      case Op::kNoWordBoundary:
        out.append("\\B");
        break;
      case Op::kEmpty:
        out.append("(?:)");
        break;
      case Op::kCapture:
        todo.push_back({Kind::kAtom, re.subs[0]});
        break;
      case Op::kRepeat:
        // x{0} matches the empty text; RE2 would still weigh x's counts.
        if (re.max == 0) {
          out.append("(?:)");
          break;
        }
        [[fallthrough]];
      case Op::kStar:
      case Op::kPlus:
      case Op::kQuest:
        todo.push_back({Kind::kOperator, step.id});
        todo.push_back({Kind::kAtom, re.subs[0]});
        break;
      case Op::kConcat:
        for (auto s = re.subs.rbegin(); s != re.subs.rend(); ++s) {
          const bool alternation = tree.nodes[*s].op == Op::kAlternate;
          todo.push_back({alternation ? Kind::kAtom : Kind::kNode, *s});
        }
        break;
      case Op::kAlternate:
        for (size_t i = re.subs.size(); i-- > 0;) {
          todo.push_back({Kind::kNode, re.subs[i]});
          if (i > 0) {
            todo.push_back({Kind::kBar, step.id});
          }
        }
        break;
    }
  }
  return out;
}

bool needsCharacterStarts(const SyntaxTree& tree) {
  // Without \B the empty text matches inside a character where it matches
  // between two: no assertion holds there.
  const auto end = tree.nodes.begin() + tree.root + 1;
  if (std::none_of(tree.nodes.begin(), end, [](const Node& re) {
        return re.op == Op::kNoWordBoundary;
      })) {
    return false;
  }
  // For each node, whether it matches the empty text inside a character
  // where \B holds, and where it does not; operands first.
  std::vector<std::array<bool, 2>> empty(tree.root + 1);
  for (int id = 0; id <= tree.root; ++id) {
    for (const bool holds : {false, true}) {
      empty[id][holds] = matchesEmptyInsideCharacter(
          tree.nodes[id], holds, [&](int s) { return empty[s][holds]; });
    }
  }
  return empty[tree.root][true] && !empty[tree.root][false];
}

}  // namespace mirelight
