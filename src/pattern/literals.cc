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
  // `whole` tells whether the piece is the whole literal.
  static std::optional<RequiredLiteral> literalPiece(const Node& re,
                                                     bool& whole) {
    whole = true;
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
        whole = whole && i == re.runes.size();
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

  // Every spelling of a case-insensitive literal of ASCII characters with a
  // k or an s: k also folds with U+212A KELVIN SIGN, s with U+017F LONG S,
  // so "(?i)user" is "user" or "u\u017Fer", each with ASCII letters in
  // either case. None when the literal folds anything else outside ASCII,
  // holds neither letter, or has more than kMostRequiredLiterals spellings.
  static std::optional<Literals> foldedSpellings(const Node& re) {
    if (!re.fold) {
      return std::nullopt;
    }
    Literals out = {{"", /*ignoreCase=*/true}};
    bool folded = false;
    for (const char32_t c : re.runes) {
      if (c >= 0x80) {
        return std::nullopt;
      }
      const char32_t other = c == 'k' || c == 'K'   ? 0x212A
                             : c == 's' || c == 'S' ? 0x17F
                                                    : 0;
      if (other != 0) {
        if (out.size() * 2 > kMostRequiredLiterals) {
          return std::nullopt;
        }
        folded = true;
        const size_t n = out.size();
        for (size_t i = 0; i < n; ++i) {
          out.push_back(out[i]);
          appendUtf8(other, out.back().text);
        }
        for (size_t i = 0; i < n; ++i) {
          appendUtf8(c, out[i].text);
        }
      } else {
        for (RequiredLiteral& x : out) {
          appendUtf8(c, x.text);
        }
      }
    }
    if (!folded) {
      return std::nullopt;
    }
    return out;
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
  // of. `exact[id]` tells whether the set is exact: a text holds a match of
  // the node if and only if it holds one of the literals (raw bytes hold a
  // literal, which is valid UTF-8 without U+FFFD, exactly where the text
  // read with stray bytes as U+FFFD does).
  //
  // `spelled[id]` is stricter: the node matches exactly the texts of its
  // set and no other, so that the sets of nodes in a row spell, together,
  // all that the row matches (the row "connection (refused|reset)" spells
  // "connection refused" and "connection reset"), which rules out far more
  // texts than either part alone.
  std::vector<std::optional<Literals>> required(
      int root, std::vector<bool>& exact) const {
    std::vector<std::optional<Literals>> found(root + 1);
    exact.assign(root + 1, false);
    std::vector<bool> spelled(root + 1, false);
    for (int id = 0; id <= root; ++id) {
      const Node& re = nodes_[id];
      switch (re.op) {
        case Op::kLiteral: {
          if (std::optional<Literals> spellings = foldedSpellings(re)) {
            found[id] = std::move(spellings);
            exact[id] = spelled[id] = true;
            break;
          }
          bool whole = false;
          if (std::optional<RequiredLiteral> piece = literalPiece(re, whole)) {
            found[id] = Literals{std::move(*piece)};
            exact[id] = spelled[id] = whole;
          }
          break;
        }
        case Op::kCapture:
          found[id] = std::move(found[re.subs[0]]);
          exact[id] = exact[re.subs[0]];
          spelled[id] = spelled[re.subs[0]];
          break;
        case Op::kPlus:
          // Somewhere in a text, x+ matches where x does.
          found[id] = std::move(found[re.subs[0]]);
          exact[id] = exact[re.subs[0]];
          break;
        case Op::kRepeat:
          if (re.min >= 1) {
            found[id] = std::move(found[re.subs[0]]);
            exact[id] = exact[re.subs[0]] && re.min == 1;
            spelled[id] = spelled[re.subs[0]] && re.min == 1 && re.max == 1;
          }
          break;
        case Op::kConcat:
          concat(re, found, exact, spelled, id);
          break;
        case Op::kAlternate: {
          Literals all;
          bool complete = true;
          bool allExact = true;
          bool allSpelled = true;
          for (int s : re.subs) {
            if (!found[s]) {
              complete = false;
              break;
            }
            allExact = allExact && exact[s];
            allSpelled = allSpelled && spelled[s];
            for (RequiredLiteral& x : *found[s]) {
              const bool seen =
                  std::any_of(all.begin(), all.end(), [&](const auto& y) {
                    return y.text == x.text && y.ignoreCase == x.ignoreCase;
                  });
              if (!seen) {
                all.push_back(std::move(x));
              }
            }
            if (all.size() > kMostRequiredLiterals) {
              complete = false;
              break;
            }
          }
          if (complete) {
            found[id] = std::move(all);
            exact[id] = allExact;
            spelled[id] = allSpelled;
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
  // Whether every literal of `set` has the same letter case rule: only such
  // sets join into one literal.
  static std::optional<bool> caseRule(const Literals& set) {
    for (const RequiredLiteral& x : set) {
      if (x.ignoreCase != set.front().ignoreCase) {
        return std::nullopt;
      }
    }
    return set.front().ignoreCase;
  }

  // Every literal of `a` followed by every one of `b`, or none when there
  // would be more than kMostRequiredLiterals.
  static std::optional<Literals> joined(const Literals& a, const Literals& b) {
    if (a.size() * b.size() > kMostRequiredLiterals) {
      return std::nullopt;
    }
    Literals out;
    for (const RequiredLiteral& x : a) {
      for (const RequiredLiteral& y : b) {
        out.push_back({x.text + y.text, x.ignoreCase});
      }
    }
    return out;
  }

  // The set of a concatenation: the best of its operands' sets and of the
  // sets that runs of spelled operands spell together. Exact, and spelled,
  // when one run spells the whole concatenation.
  void concat(const Node& re, std::vector<std::optional<Literals>>& found,
              std::vector<bool>& exact, std::vector<bool>& spelled,
              int id) const {
    std::optional<Literals> best;
    bool bestWhole = false;
    auto consider = [&](Literals&& set, bool whole) {
      if (!best || fewerCandidates(set, *best)) {
        best = std::move(set);
        bestWhole = whole;
      }
    };
    const size_t n = re.subs.size();
    for (size_t i = 0; i < n;) {
      std::optional<Literals>& first = found[re.subs[i]];
      if (!first) {
        ++i;
        continue;
      }
      if (!spelled[re.subs[i]] || !caseRule(*first)) {
        consider(std::move(*first), n == 1 && exact[re.subs[i]]);
        ++i;
        continue;
      }
      Literals run = std::move(*first);
      size_t j = i + 1;
      for (; j < n; ++j) {
        const std::optional<Literals>& next = found[re.subs[j]];
        if (!next || !spelled[re.subs[j]] || caseRule(*next) != caseRule(run)) {
          break;
        }
        std::optional<Literals> longer = joined(run, *next);
        if (!longer) {
          break;
        }
        run = std::move(*longer);
      }
      consider(std::move(run), i == 0 && j == n);
      i = j;
    }
    if (best) {
      found[id] = std::move(best);
      exact[id] = spelled[id] = bestWhole;
    }
  }

  const std::vector<Node>& nodes_;
};

}  // namespace

std::vector<RequiredLiteral> requiredLiterals(const SyntaxTree& tree,
                                              bool* exact) {
  std::vector<bool> exactSets;
  std::vector<std::optional<Literals>> found =
      LiteralFinder(tree.nodes).required(tree.root, exactSets);
  std::optional<Literals>& whole = found[tree.root];
  if (exact != nullptr) {
    *exact = whole && exactSets[tree.root];
  }
  return whole ? std::move(*whole) : Literals();
}

}  // namespace mirelight
