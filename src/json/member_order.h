// The order of a few members of an object by the first eight bytes of their
// keys, worked out at once where the processor can: the reader's fast path
// for the objects of most log lines, which have few members.
#ifndef MIRELIGHT_JSON_MEMBER_ORDER_H_
#define MIRELIGHT_JSON_MEMBER_ORDER_H_

#include <cstddef>
#include <cstdint>

#include "json/workspace.h"

namespace mirelight {

// The most members that rankByPrefix orders.
inline constexpr size_t kMostRanked = 16;

// For `count` members, from 2 to kMostRanked, whose prefixes all differ:
// writes at order[r] the node of the member whose prefix is greater than
// exactly r of the others, for each r below `count`, and returns true.
// Returns false, with `order` of no use, when two prefixes are equal, when
// `count` is out of that range, or when the active implementation (text/
// cpu.h) has no such form; the caller then sorts the members itself. Reads
// the `count` members at `members` and nothing past them.
bool rankByPrefix(const JSONWorkspace::Reader::SortKey* members, size_t count,
                  uint32_t* order);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_MEMBER_ORDER_H_
