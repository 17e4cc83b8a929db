// JSONWorkspace: the storage that reading, writing and colouring JSON lines
// use, kept from one line to the next.
#ifndef MIRELIGHT_JSON_WORKSPACE_H_
#define MIRELIGHT_JSON_WORKSPACE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "json/key_codes.h"
#include "json/scratch.h"
#include "json/value.h"

namespace mirelight {

// Everything that the JSON reader, the writer and the key search keep
// between calls. Every function of src/json that reads, writes or colours
// JSON is handed a workspace and keeps nothing of its own, so each is a
// function of its input and the workspace it is handed: two workspaces
// never share a byte, and a test or fuzz target may hold several at once.
//
// What is kept: each buffer keeps its room from one line to the next, so
// that a run of lines allocates nothing once the largest of them has been
// seen. No line's content is read by a later call; what a call leaves in a
// buffer is overwritten before it is read again.
//
// When it is trimmed: only when its owner calls trim(), which frees every
// buffer that holds more than the limit it is given. The owner calls it
// after each line (LineWorkspace::finishLine does, with the one threshold
// of the program), so a huge line does not keep its storage for the rest
// of the run. Nothing in src/json trims on its own.
//
// One user at a time: a workspace serves one call at a time, on one thread
// at a time. In particular the sink that writeIndentedJSON hands its text to
// must not use the workspace that the writer writes with, whose text buffer
// the piece it sees lies in: the checked build ends the process when any
// function of src/json is handed a workspace while a write with it is under
// way.
//
// The parts are plain storage: their layout belongs to the unit named with
// each, and nothing else reads or writes them.
struct JSONWorkspace {
  // The reader's (reader.cc): a line's byte masks, and its stacks of open
  // containers and of the members of open objects.
  struct Reader {
    // An open array or object, and where its members begin in the list of
    // the open objects' members.
    struct OpenContainer {
      uint32_t node;
      uint32_t lastChild;  // for an array
      uint32_t firstMember;
      bool object;
    };
    // A member of an open object, with the first eight bytes of its key as a
    // big-endian number for sorting.
    struct SortKey {
      uint64_t prefix;
      uint32_t node;
    };

    Scratch<uint64_t> masks;
    Scratch<OpenContainer> open;
    Scratch<SortKey> members;
  };

  // The writer's (writer.cc).
  struct Writer {
    // A container whose elements or members are being written.
    struct Frame {
      const JSONValue::Node* current;
      bool object;
    };

    // The written text, or the piece of it not yet handed to the sink.
    Scratch<char> text;
    // The containers open at the point being written.
    Scratch<Frame> open;
    // The key pattern's matches in one string that holds a quote.
    std::vector<KeyMatch> keyMatches;
    // A key that holds a character the writer escapes, written and then
    // coloured.
    std::string escapedKey;
    std::string coloredKey;
  };

  // The tree of the line that appendColorizedJSON re-formats.
  JSONValue tree;
  Reader reader;
  Writer writer;
  // The key pattern's matches in one piece of written text, for the search
  // of reformat.cc.
  std::vector<KeyMatch> searchedKeys;
  // Set by every call that uses a buffer; trim() looks at the buffers only
  // when it is set, so that a run of lines that are not JSON pays one test.
  bool usedSinceTrim = false;
  // Set while a write with this workspace is under way, in the checked
  // build only.
  bool writing = false;

  // Frees every buffer that holds more than `limit` bytes; the others keep
  // their room.
  void trim(size_t limit) {
    if (usedSinceTrim) {
      usedSinceTrim = false;
      // One test for all, as most lines leave every buffer below the
      // limit: 24 instructions a line less than a test for each on the
      // json corpus (-0.5 %; callgrind, AMD EPYC, side by side). The sizes
      // or'ed, not their largest: no less than any of them, so no buffer
      // above the limit goes unseen (trimBuffers looks at each), and below
      // a limit that is a power of two, as kKeptSize is, while all of them
      // are: 10 instructions a line less (-0.25 %; json_heavy -0.1 %;
      // callgrind, AMD EPYC, side by side).
      if (bufferSizesOred() > limit) {
        trimBuffers(limit);
      }
    }
  }

 private:
  size_t bufferSizesOred() const {
    return tree.storageSizesOred() | reader.masks.bytes() |
           reader.open.bytes() | reader.members.bytes() | writer.text.bytes() |
           writer.open.bytes() | bufferBytes(writer.keyMatches) |
           bufferBytes(writer.escapedKey) | bufferBytes(writer.coloredKey) |
           bufferBytes(searchedKeys);
  }
  void trimBuffers(size_t limit);
};

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_WORKSPACE_H_
