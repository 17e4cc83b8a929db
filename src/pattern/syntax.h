// The syntax of the pattern language: the parser, its error codes and
// fragments, and its limits. The parser builds a tree of the pattern and
// measures it by this model:
//
// - Leaves are literal text (a run of characters in a row with the same case
//   setting is one leaf), a class, ".", and the assertions "^", "$", \A, \z,
//   \b and \B; an empty branch or group is an empty leaf. A capturing or named
//   group, each repetition, a concatenation of two or more parts and an
//   alternation of two or more branches are inner nodes. Groups opened by
//   "(?:" or "(?flags:" and flag groups add no node.
// - Nesting depth: the height of the tree, a leaf being one level. So "a" is
//   one level, "(a)" two, 999 groups around "a" make 1000 levels.
// - Instructions: literal text counts one per character; a class, ".", an
//   assertion and the empty leaf count one; a capturing group adds two (its
//   start and end), "*" adds two, "+" and "?" add one; an alternation of n
//   branches adds n-1 splits; x{n,m} counts m copies of x plus m-n splits,
//   x{n,} n copies plus one, x{0,} like x*, and x{0} and x{0,0} count one.
// - Code points: each literal character counts one and each class two per
//   range of the set it stands for (after case folding and negation, with
//   touching ranges merged), counted once where it is written.
//
// Limits: a count above kMaxRepeatCount, nested counts that multiply to more
// than it, a depth above kMaxNestingDepth, more than kMaxInstructions
// instructions in any part of the tree, or more than kMaxCodePoints code
// points in the whole pattern.
#ifndef MIRELIGHT_PATTERN_SYNTAX_H_
#define MIRELIGHT_PATTERN_SYNTAX_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "pattern/char_class.h"

namespace mirelight {

inline constexpr int kMaxRepeatCount = 1000;
inline constexpr int kMaxNestingDepth = 1000;
inline constexpr int64_t kMaxInstructions = 3'355'443;
inline constexpr int64_t kMaxCodePoints = 33'554'432;

enum class SyntaxOp : uint8_t {
  kLiteral,
  kClass,
  kAnyChar,
  kAnyCharNotNL,
  kBeginLine,
  kEndLine,
  kBeginText,
  kEndText,
  kWordBoundary,
  kNoWordBoundary,
  kEmpty,
  kCapture,
  kStar,
  kPlus,
  kQuest,
  kRepeat,
  kConcat,
  kAlternate,
};

// The flags of a flag group, as they stand at some point of the pattern.
struct SyntaxFlags {
  bool fold = false;       // i
  bool multiLine = false;  // m
  bool dotNL = false;      // s
  bool nonGreedy = false;  // U
};

// One node of the tree; its operands are indices into SyntaxTree::nodes.
struct SyntaxNode {
  SyntaxOp op = SyntaxOp::kEmpty;
  // Literal: matched without regard to case.
  bool fold = false;
  // Repetitions: non-greedy.
  bool nonGreedy = false;
  // kRepeat: at least `min`, at most `max` times, -1 for no bound.
  int min = 0;
  int max = 0;
  // Literal: its characters.
  std::u32string runes;
  // Class: the code points it matches, a clean set; case folding and
  // negation are applied already, so it matches exactly these. The code
  // point limit bounds them: a tree's classes hold at most kMaxCodePoints / 2
  // ranges, 128 MiB.
  CodePointRanges ranges;
  std::vector<int> subs;
  // Instructions and nesting depth, by the model above.
  int64_t size = 1;
  int height = 1;
  // The fewest characters a match takes.
  int64_t minLength = 0;
};

// A parsed pattern: `root` is the index of the whole pattern's node. Each
// node comes after its operands and is an operand of one node at most, so
// one pass over nodes[0..root] in order sees every node of the pattern after
// its operands: a walk that needs no recursion, however deep the pattern
// nests. Nodes that the root does not reach are left over from parsing: empty
// leaves that no node has as an operand.
struct SyntaxTree {
  std::vector<SyntaxNode> nodes;
  int root = 0;
};

struct ParsedPattern {
  // Empty when the pattern is accepted; else the error code's text, such as
  // "missing closing )".
  std::string code;
  // The part of the pattern at fault, shown between backquotes.
  std::string fragment;
  // For an accepted pattern, its tree.
  SyntaxTree tree;
};

// Parses `source` under the pattern language; the first fault that a left
// to right parse meets is reported.
ParsedPattern parsePattern(std::string_view source);

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_SYNTAX_H_
