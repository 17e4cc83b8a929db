// Bit masks of a line's bytes for the JSON reader: which bytes stop a scan
// of string characters, which are word bytes, where level words may begin.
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
  // The bytes of ASCII words: "0" to "9", "A" to "Z", "a" to "z", "_".
  uint64_t* word;
  // Where a level word may begin: at the start of a run of word bytes
  // whose first two bytes a level word begins with, in either case; a
  // superset, which the exact check of the run decides.
  uint64_t* levels;
};

// Fills words [0, blocks) of each mask of `masks` from the 64 * blocks bytes
// at `data`, and reads and writes nothing else. Runs the form of the active
// implementation (text/cpu.h); every one gives the same result.
void classifyBytes(const char* data, size_t blocks, const ByteMasks& masks);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_BYTE_MASKS_H_
