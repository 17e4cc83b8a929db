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

class Rewriter {
 public:
  explicit Rewriter(const std::vector<Node>& nodes) : nodes_(nodes) {}

  // Whether `id` matches the empty text between two bytes of one character,
  // where no assertion holds but \B, and \B only when `noWordBoundaryHolds`.
  bool matchesEmptyInsideCharacter(int id, bool noWordBoundaryHolds) const {
    const Node& re = nodes_[id];
    switch (re.op) {
      case Op::kNoWordBoundary:
        return noWordBoundaryHolds;
      case Op::kEmpty:
      case Op::kStar:
      case Op::kQuest:
        return true;
      case Op::kRepeat:
        return re.min == 0 ||
               matchesEmptyInsideCharacter(re.subs[0], noWordBoundaryHolds);
      case Op::kCapture:
      case Op::kPlus:
        return matchesEmptyInsideCharacter(re.subs[0], noWordBoundaryHolds);
      case Op::kConcat:
        return std::all_of(re.subs.begin(), re.subs.end(), [&](int s) {
          return matchesEmptyInsideCharacter(s, noWordBoundaryHolds);
        });
      case Op::kAlternate:
        return std::any_of(re.subs.begin(), re.subs.end(), [&](int s) {
          return matchesEmptyInsideCharacter(s, noWordBoundaryHolds);
        });
      default:
        return false;
    }
  }

  void emitAtom(int id, std::string& out) const {
    const Node& re = nodes_[id];
    if (re.op == Op::kLiteral && re.runes.size() == 1 && !re.fold) {
      appendRe2Literal(re.runes[0], out);
      return;
    }
    if (re.op == Op::kClass) {
      appendClass(re.ranges, out);
      return;
    }
    out.append("(?:");
    emit(id, out);
    out.push_back(')');
  }

  void emit(int id, std::string& out) const {
    const Node& re = nodes_[id];
    const char* lazy = re.nonGreedy ? "?" : "";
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
        emitAtom(re.subs[0], out);
        break;
      case Op::kStar:
      case Op::kPlus:
      case Op::kQuest:
        emitAtom(re.subs[0], out);
        out.push_back(re.op == Op::kStar   ? '*'
                      : re.op == Op::kPlus ? '+'
                                           : '?');
        out.append(lazy);
        break;
      case Op::kRepeat: {
        // x{0} matches the empty text; RE2 would still weigh x's counts.
        if (re.max == 0) {
          out.append("(?:)");
          break;
        }
        emitAtom(re.subs[0], out);
        char buf[32];
        if (re.max == -1) {
          std::snprintf(buf, sizeof buf, "{%d,}", re.min);
        } else if (re.max == re.min) {
          std::snprintf(buf, sizeof buf, "{%d}", re.min);
        } else {
          std::snprintf(buf, sizeof buf, "{%d,%d}", re.min, re.max);
        }
        out.append(buf);
        out.append(lazy);
        break;
      }
      case Op::kConcat:
        for (int s : re.subs) {
          if (nodes_[s].op == Op::kAlternate) {
            emitAtom(s, out);
          } else {
            emit(s, out);
          }
        }
        break;
      case Op::kAlternate:
        for (size_t i = 0; i < re.subs.size(); ++i) {
          if (i > 0) {
            out.push_back('|');
          }
          emit(re.subs[i], out);
        }
        break;
    }
  }

 private:
  const std::vector<Node>& nodes_;
};

}  // namespace

std::string re2Syntax(const SyntaxTree& tree) {
  std::string out;
  Rewriter(tree.nodes).emit(tree.root, out);
  return out;
}

bool needsCharacterStarts(const SyntaxTree& tree) {
  const Rewriter rewriter(tree.nodes);
  return rewriter.matchesEmptyInsideCharacter(tree.root,
                                              /*noWordBoundaryHolds=*/true) &&
         !rewriter.matchesEmptyInsideCharacter(tree.root,
                                               /*noWordBoundaryHolds=*/false);
}

}  // namespace mirelight
