// Code point tables of Unicode 15.0 for the pattern parser: the ranges of
// every general category and script, and the simple case folding orbits.
#ifndef MIRELIGHT_PATTERN_UNICODE_CLASSES_H_
#define MIRELIGHT_PATTERN_UNICODE_CLASSES_H_

#include <cstddef>
#include <span>

namespace mirelight {

// An inclusive range of code points.
struct CodePointRange {
  char32_t lo;
  char32_t hi;
};

// A general category ("L", "Lu", ...) or script ("Greek", ...) and its
// ranges: ascending, disjoint and never adjacent.
struct NamedClass {
  const char* name;
  const CodePointRange* ranges;
  size_t count;
};

// A code point whose simple case folding orbit holds others, and the next
// member of that orbit (members in ascending order, the last leading back to
// the first).
struct FoldStep {
  char32_t from;
  char32_t next;
};

// Every category and script, sorted by name in byte order.
std::span<const NamedClass> unicodeClasses();

// Every code point of a non-trivial folding orbit, ascending.
std::span<const FoldStep> foldSteps();

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_UNICODE_CLASSES_H_
