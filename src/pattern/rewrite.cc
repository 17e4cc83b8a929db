#include "pattern/rewrite.h"

#include <algorithm>
#include <cstdio>
#include <vector>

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
  char buf[16];
  std::snprintf(buf, sizeof buf, "\\x{%X}", static_cast<unsigned>(c));
  out.append(buf);
}

// Appends a class that matches exactly the clean set `set`: its ranges, or
// "^" and the ranges of the complement when those are fewer. The set is
// case folded already, so no flag of RE2's must apply to it.
void appendClass(const CodePointRanges& set, std::string& out) {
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

// Whether each node matches the empty text between two bytes of one
// character, where no assertion holds but \B, and \B only when
// `noWordBoundaryHolds`; by node index, for the nodes in `order`.
std::vector<bool> emptyInsideCharacter(const SyntaxTree& tree,
                                       const std::vector<int>& order,
                                       bool noWordBoundaryHolds) {
  std::vector<bool> empty(tree.nodes.size());
  auto sub = [&](int s) -> bool { return empty[s]; };
  for (const int id : order) {
    const Node& re = tree.nodes[id];
    switch (re.op) {
      case Op::kNoWordBoundary:
        empty[id] = noWordBoundaryHolds;
        break;
      case Op::kEmpty:
      case Op::kStar:
      case Op::kQuest:
        empty[id] = true;
        break;
      case Op::kRepeat:
        empty[id] = re.min == 0 || empty[re.subs[0]];
        break;
      case Op::kCapture:
      case Op::kPlus:
        empty[id] = empty[re.subs[0]];
        break;
      case Op::kConcat:
        empty[id] = std::all_of(re.subs.begin(), re.subs.end(), sub);
        break;
      case Op::kAlternate:
        empty[id] = std::any_of(re.subs.begin(), re.subs.end(), sub);
        break;
      default:
        break;
    }
  }
  return empty;
}

}  // namespace

std::string re2Syntax(const SyntaxTree& tree) {
  // What is left to write, last first: a node, a node as one atom (that a
  // repetition applies to or that stands between "|" and text), the
  // operator of a repetition, or a bar or parenthesis.
  struct Step {
    enum class Kind : uint8_t { kNode, kAtom, kOperator, kBar, kClose };
    Kind kind;
    int id;
  };
  using Kind = Step::Kind;
  std::string out;
  std::vector<Step> todo{{Kind::kNode, tree.root}};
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
  const std::vector<int> order = operandsFirst(tree);
  return emptyInsideCharacter(tree, order,
                              /*noWordBoundaryHolds=*/true)[tree.root] &&
         !emptyInsideCharacter(tree, order,
                               /*noWordBoundaryHolds=*/false)[tree.root];
}

}  // namespace mirelight
