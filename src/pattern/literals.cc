#include "pattern/literals.h"

#include <algorithm>
#include <optional>

#include "text/utf8.h"

namespace mirelight {
namespace {

using Literals = std::vector<RequiredLiteral>;
using Node = SyntaxNode;
using Op = SyntaxOp;

class LiteralFinder {
 public:
  explicit LiteralFinder(const std::vector<Node>& nodes) : nodes_(nodes) {}

  // The longest piece of the literal `re` that a match of it holds as raw
  // bytes. A case-sensitive piece stops at U+FFFD, which also stands for any
  // stray byte, and at a surrogate, which no text holds as a character. A
  // case-insensitive piece keeps to ASCII and stops at k and s: U+212A and
  // U+017F fold with those, and no other character outside ASCII folds with
  // ASCII.
  static std::optional<RequiredLiteral> literalPiece(const Node& re) {
    RequiredLiteral best, piece;
    best.ignoreCase = piece.ignoreCase = re.fold;
    for (size_t i = 0; i <= re.runes.size(); ++i) {
      const char32_t c = i < re.runes.size() ? re.runes[i] : kReplacementChar;
      const bool cut =
          re.fold ? c >= 0x80 || c == 'k' || c == 'K' || c == 's' || c == 'S'
                  : c == kReplacementChar || (c >= 0xD800 && c <= 0xDFFF);
      if (!cut) {
        appendUtf8(c, piece.text);
      } else {
        if (piece.text.size() > best.text.size()) {
          best.text = piece.text;
        }
        piece.text.clear();
      }
    }
    if (best.text.empty()) {
      return std::nullopt;
    }
    return best;
  }

  // Whether `a` rules out more texts than `b`, by a rough guess: a longer
  // shortest literal (up to four bytes), then fewer literals, then fewer
  // ignore-case ones, then longer.
  static bool fewerCandidates(const Literals& a, const Literals& b) {
    auto shortest = [](const Literals& l) {
      size_t n = l[0].text.size();
      for (const RequiredLiteral& x : l) {
        n = std::min(n, x.text.size());
      }
      return n;
    };
    const size_t sa = shortest(a), sb = shortest(b);
    if (std::min<size_t>(sa, 4) != std::min<size_t>(sb, 4)) {
      return sa > sb;
    }
    if (a.size() != b.size()) {
      return a.size() < b.size();
    }
    auto folded = [](const Literals& l) {
      return std::count_if(l.begin(), l.end(), [](const RequiredLiteral& x) {
        return x.ignoreCase;
      });
    };
    if (folded(a) != folded(b)) {
      return folded(a) < folded(b);
    }
    return sa > sb;
  }

  // For each node up to `root`, a set of literals one of which every match
  // of it contains, or none when no such set was found. Made in one pass,
  // operands first; a node's set is moved to the one node it is an operand
  // of.
  std::vector<std::optional<Literals>> required(int root) const {
    constexpr size_t kMaxLiterals = 16;
    std::vector<std::optional<Literals>> found(root + 1);
    for (int id = 0; id <= root; ++id) {
      const Node& re = nodes_[id];
      switch (re.op) {
        case Op::kLiteral:
          if (std::optional<RequiredLiteral> piece = literalPiece(re)) {
            found[id] = Literals{std::move(*piece)};
          }
          break;
        case Op::kCapture:
        case Op::kPlus:
          found[id] = std::move(found[re.subs[0]]);
          break;
        case Op::kRepeat:
          if (re.min >= 1) {
            found[id] = std::move(found[re.subs[0]]);
          }
          break;
        case Op::kConcat: {
          std::optional<Literals>* best = nullptr;
          for (int s : re.subs) {
            std::optional<Literals>& r = found[s];
            if (r && (!best || fewerCandidates(*r, **best))) {
              best = &r;
            }
          }
          if (best) {
            found[id] = std::move(*best);
          }
          break;
        }
        case Op::kAlternate: {
          Literals all;
          bool complete = true;
          for (int s : re.subs) {
            if (!found[s]) {
              complete = false;
              break;
            }
            for (RequiredLiteral& x : *found[s]) {
              const bool seen =
                  std::any_of(all.begin(), all.end(), [&](const auto& y) {
                    return y.text == x.text && y.ignoreCase == x.ignoreCase;
                  });
              if (!seen) {
                all.push_back(std::move(x));
              }
            }
            if (all.size() > kMaxLiterals) {
              complete = false;
              break;
            }
          }
          if (complete) {
            found[id] = std::move(all);
          }
          break;
        }
        default:
          break;
      }
    }
    return found;
  }

 private:
  const std::vector<Node>& nodes_;
};

}  // namespace

std::vector<RequiredLiteral> requiredLiterals(const SyntaxTree& tree) {
  std::vector<std::optional<Literals>> found =
      LiteralFinder(tree.nodes).required(tree.root);
  std::optional<Literals>& whole = found[tree.root];
  return whole ? std::move(*whole) : Literals();
}

}  // namespace mirelight
