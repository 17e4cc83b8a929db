// Bit masks of a line's bytes for the JSON reader: which bytes stop a scan
// of string characters, where level words may begin.
#ifndef MIRELIGHT_JSON_BYTE_MASKS_H_
#define MIRELIGHT_JSON_BYTE_MASKS_H_

#include <cstddef>
#include <cstdint>

namespace mirelight {

// Masks of one bit per byte, 64 bytes to a word: bit i of word k stands
// for byte 64k + i.
struct ByteMasks {
  // The bytes where a string's characters stop being copied as they are:
  // stopsReaderCopy (written_text.h), that is the double quote, the
  // backslash, bytes below 0x20 and from 0x80 up, "<", ">" and "&", which
  // the writer escapes, and DEL, which the reader notes.
  uint64_t* stop;
  // Where a level word may begin: the bytes that, with the byte after them,
  // are a level word's first two letters, in either case, and that no ASCII
  // letter of their block comes before; a superset, which the exact check of
  // the run decides (whether a run of word bytes starts there, and which
  // word it is).
  uint64_t* levels;
};

// Fills words [0, blocks) of each mask of `masks` from the 64 * blocks bytes
// at `data` and the byte after them, and reads and writes nothing else.
// Runs the form of the active implementation (text/cpu.h); every one gives
// the same result.
void classifyBytes(const char* data, size_t blocks, const ByteMasks& masks);

// Fills words [0, blocks) of `pairs` as classifyBytes fills masks.levels,
// from the same bytes, and reads and writes nothing else: for texts that
// need no stop bytes.
void findLevelPairs(const char* data, size_t blocks, uint64_t* pairs);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_BYTE_MASKS_H_
