/*
 * Builds sets of code points as range lists and looks up the named groups that go into them.
 * addGroup ties the parts together: it gathers a group in a list of its own, folded on request,
 * cleans it, complements it on request and appends the outcome. The order matters, since negated
 * takes clean input while addFolded and addGroup append without sorting; a list they have added to
 * needs cleanRanges before it is negated.
 */
#include "pattern/char_class.h"

#include <algorithm>
#include <map>

namespace mirelight {
namespace {

// The first fold step at or after `c`.
std::span<const FoldStep>::iterator foldStepAt(char32_t c) {
  const auto steps = foldSteps();
  return std::lower_bound(
      steps.begin(), steps.end(), c,
      [](const FoldStep& s, char32_t v) { return s.from < v; });
}

}  // namespace

void cleanRanges(CodePointRanges& r) {
  std::sort(r.begin(), r.end(),
            [](const CodePointRange& a, const CodePointRange& b) {
              return a.lo < b.lo || (a.lo == b.lo && a.hi > b.hi);
            });
  // Compacts in place: `w` counts the ranges kept and never passes the one being read. The `+ 1`
  // joins neighbours too, so a-a and b-c become a-c.
  size_t w = 0;
  for (const CodePointRange& x : r) {
    if (w > 0 && x.lo <= r[w - 1].hi + 1) {
      r[w - 1].hi = std::max(r[w - 1].hi, x.hi);
    } else {
      r[w++] = x;
    }
  }
  r.resize(w);
}

CodePointRanges negated(const CodePointRanges& r) {
  CodePointRanges out;
  char32_t next = 0;
  for (const CodePointRange& x : r) {
    // Skipping an empty gap also keeps `x.lo - 1` from wrapping when a range starts at 0.
    if (x.lo > next) {
      out.push_back({next, x.lo - 1});
    }
    next = x.hi + 1;
  }
  // After a range that ends at kMaxCodePoint, `next` is one past it and no tail is left.
  if (next <= kMaxCodePoint) {
    out.push_back({next, kMaxCodePoint});
  }
  return out;
}

char32_t nextFold(char32_t c) {
  const auto it = foldStepAt(c);
  return it != foldSteps().end() && it->from == c ? it->next : c;
}

void addFolded(CodePointRanges& r, char32_t lo, char32_t hi) {
  r.push_back({lo, hi});
  for (auto it = foldStepAt(lo); it != foldSteps().end() && it->from <= hi;
       ++it) {
    // Walks the orbit from the step's successor back to its start, so the table's steps must form
    // closed cycles; for k it adds U+212A and then K.
    for (char32_t f = it->next; f != it->from; f = nextFold(f)) {
      r.push_back({f, f});
    }
  }
}

void addGroup(CodePointRanges& r, CodePointGroup group, bool negate,
              bool fold) {
  // Collected apart from `r`, so that the complement covers the group and not what `r` already
  // holds.
  CodePointRanges tmp;
  for (const CodePointRange& x : group) {
    if (fold) {
      addFolded(tmp, x.lo, x.hi);
    } else {
      tmp.push_back(x);
    }
  }
  cleanRanges(tmp);
  if (negate) {
    tmp = negated(tmp);
  }
  r.insert(r.end(), tmp.begin(), tmp.end());
}

std::optional<CodePointGroup> perlGroup(char letter) {
  static constexpr CodePointRange kDigit[] = {{'0', '9'}};
  static constexpr CodePointRange kSpace[] = {
      {'\t', '\n'}, {'\f', '\r'}, {' ', ' '}};
  static constexpr CodePointRange kWord[] = {
      {'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}};
  switch (letter) {
    case 'd':
    case 'D':
      return kDigit;
    case 's':
    case 'S':
      return kSpace;
    case 'w':
    case 'W':
      return kWord;
    default:
      return std::nullopt;
  }
}

std::optional<CodePointGroup> posixGroup(std::string_view name) {
  // Static, because the returned span points into the map's vectors.
  static const std::map<std::string_view, CodePointRanges> kGroups{
      {"alnum", {{'0', '9'}, {'A', 'Z'}, {'a', 'z'}}},
      {"alpha", {{'A', 'Z'}, {'a', 'z'}}},
      {"ascii", {{0, 0x7F}}},
      {"blank", {{'\t', '\t'}, {' ', ' '}}},
      {"cntrl", {{0, 0x1F}, {0x7F, 0x7F}}},
      {"digit", {{'0', '9'}}},
      {"graph", {{'!', '~'}}},
      {"lower", {{'a', 'z'}}},
      {"print", {{' ', '~'}}},
      {"punct", {{'!', '/'}, {':', '@'}, {'[', '`'}, {'{', '~'}}},
      {"space", {{'\t', '\r'}, {' ', ' '}}},
      {"upper", {{'A', 'Z'}}},
      {"word", {{'0', '9'}, {'A', 'Z'}, {'_', '_'}, {'a', 'z'}}},
      {"xdigit", {{'0', '9'}, {'A', 'F'}, {'a', 'f'}}},
  };
  const auto it = kGroups.find(name);
  if (it == kGroups.end()) {
    return std::nullopt;
  }
  return it->second;
}

std::optional<CodePointGroup> unicodeGroup(std::string_view name) {
  static constexpr CodePointRange kAny[] = {{0, kMaxCodePoint}};
  if (name == "Any") {
    return kAny;
  }
  const auto classes = unicodeClasses();
  // The binary search needs the table sorted by name.
  const auto it = std::lower_bound(
      classes.begin(), classes.end(), name,
      [](const NamedClass& c, std::string_view v) { return c.name < v; });
  if (it == classes.end() || it->name != name) {
    return std::nullopt;
  }
  return CodePointGroup(it->ranges, it->count);
}

}  // namespace mirelight
