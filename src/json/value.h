// JSONValue: the tree of one JSON line, as the reader fills it and the
// writer walks it.
#ifndef MIRELIGHT_JSON_VALUE_H_
#define MIRELIGHT_JSON_VALUE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "json/scratch.h"
#include "text/levels.h"

namespace mirelight {

// Arrays and objects that may be open at the same time in one line.
inline constexpr size_t kMaxJSONDepth = 10000;

// One JSON value read from a line: the whole tree, kept in flat storage that
// the next parse into the same object reuses. Only parseJSONValue fills it.
//
// Strings and numbers are kept as the writer puts them out, so that writing
// is copying: a string as its escaped characters without the quotes, a
// number as its shortest text. Keys are kept decoded, as they are sorted by
// their decoded bytes. The text storage begins with a copy of the line, and
// whatever the line holds as it is to be written or sorted is kept there in
// place; the rest follows the copy.
class JSONValue {
 public:
  enum class Kind : uint8_t {
    kNull,
    kFalse,
    kTrue,
    kNumber,
    kString,
    kArray,
    kObject
  };

  static constexpr uint32_t kNoNode = UINT32_MAX;

  // A stretch of the tree's text storage, or of its node list.
  struct Span {
    uint32_t offset;
    uint32_t size;
  };

  // Bits of Node::flags.
  enum Flag : uint8_t {
    // The string holds a double quote (written as \").
    kStringHasQuote = 1,
    // The key holds a character that the writer escapes.
    kKeyEscaped = 4,
    // The string or key holds U+007F to U+009F, DEL or a C1 control, from
    // an escape or as a character; the reader notes it for
    // mayDriveTerminal(), and nothing reads it from a node.
    kDeleteOrC1 = 8,
    // A level word begins in the string's written text (see levelWords()).
    kStringHasLevelWord = 16,
    // A level word begins in the key's text.
    kKeyHasLevelWord = 32,
  };

  struct Node {
    union {
      Span text;   // kString, kNumber: the written text, see written()
      Span items;  // kArray, kObject: first child (offset) and count
    };
    // The next element of the same array, or the member of the same object
    // with the next greater key; kNoNode after the last.
    uint32_t next;
    Span key;  // for a member of an object, see key()
    Kind kind;
    uint8_t flags;  // Flag bits; the key's only for a member of an object
  };

  const Node& root() const { return nodes_.data[0]; }
  // The nodes of the tree.
  size_t nodeCount() const { return nodes_.size; }
  // The first element or member (members ascend by their keys' unsigned
  // bytes, each key once), or nullptr for a scalar or an empty container.
  const Node* firstChild(const Node& node) const {
    if ((node.kind != Kind::kArray && node.kind != Kind::kObject) ||
        node.items.size == 0) {
      return nullptr;
    }
    return &nodes_.data[node.items.offset];
  }
  // The following sibling, or nullptr.
  const Node* nextSibling(const Node& node) const {
    return node.next == kNoNode ? nullptr : &nodes_.data[node.next];
  }
  // The decoded text of a string: well-formed UTF-8.
  std::string string(const Node& node) const;
  // The value of a number: finite, the double nearest to the number read.
  double number(const Node& node) const;
  // A string's characters as written, escaped, without the quotes; or a
  // number's text as written: its shortest digits. Like key(), the view is
  // followed by at least kReadableAfter more readable bytes.
  std::string_view written(const Node& node) const { return view(node.text); }
  // The decoded key of a member: well-formed UTF-8.
  std::string_view key(const Node& node) const { return view(node.key); }

  // Bytes that may be read after the end of written() and key(): as many
  // as the writer's block copies read past a text (output_size.h checks
  // it), which the reader keeps after every text it leaves in the storage.
  static constexpr size_t kReadableAfter = 32;

  // An upper bound on the bytes of indentation, line feeds and commas that
  // writeIndentedJSON adds around the tokens (output_size.h).
  size_t layoutSize() const { return layoutSize_; }

  // An upper bound on the bytes of the tokens that writeIndentedJSON writes:
  // strings and keys with their quotes and escapes, ": " after keys,
  // numbers, literals and brackets, with the key colours of highlighting
  // the key pattern, but without level colours except those of keys that
  // hold a character the writer escapes (output_size.h).
  size_t tokenSize() const { return tokenSize_; }

  // The text storage: every view that written() and key() give lies in it,
  // and where it holds nothing of theirs, it holds no byte of an ASCII word
  // ("0"-"9", "A"-"Z", "a"-"z", "_") next to one of theirs. So every run of
  // word bytes that lies inside such a view is a whole run in the storage.
  std::string_view storage() const { return {text_.data.get(), text_.size}; }

  // The level words of the text storage, ascending by where they begin
  // (LevelWord::start, an offset in storage()): every level word of every
  // text that written() and key() give, and perhaps words of the storage
  // that lie in no such text. A node whose text holds one has
  // kStringHasLevelWord or kKeyHasLevelWord.
  std::span<const LevelWord> levelWords() const { return levelWords_; }

  // False when the written text holds no DEL (0x7F) and no C1 control (C2
  // 80 to C2 9F): the writer escapes every other control character, so the
  // text needs no terminal rule. True when a string or key holds one of
  // them as a character or an escape (a DEL anywhere else is no JSON).
  bool mayDriveTerminal() const { return mayDriveTerminal_; }

  // True when some string or key begins with a colon. Otherwise the key
  // pattern "([^"]+)": never matches across two strings: a match must end
  // at a quote that a colon follows, and the opening quote of a string is
  // then never one, so each match lies inside one string, or runs from a
  // key's opening quote (or a quote inside the key) to its closing quote.
  bool colonStart() const { return colonStart_; }

  // Frees each part of its storage that holds more than `limit` bytes, as
  // after a huge line, so that a reused tree stays small (JSONWorkspace).
  void trimStorage(size_t limit);
  // The bytes of each part of its storage, or'ed: no less than the largest.
  size_t storageSizesOred() const {
    return nodes_.bytes() | text_.bytes() | bufferBytes(levelWords_);
  }

 private:
  friend class JSONParser;

  std::string_view view(Span span) const {
    return {text_.data.get() + span.offset, span.size};
  }

  Scratch<Node> nodes_;
  // The copy of the line, decoded keys, written strings and number texts.
  Scratch<char> text_;
  std::vector<LevelWord> levelWords_;
  size_t layoutSize_ = 0;
  size_t tokenSize_ = 0;
  bool colonStart_ = false;
  bool mayDriveTerminal_ = false;
};

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_VALUE_H_
