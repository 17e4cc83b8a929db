// JSONValue: the tree of one JSON line, as the reader fills it and the
// writer walks it.
#ifndef MIRELIGHT_JSON_VALUE_H_
#define MIRELIGHT_JSON_VALUE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mirelight {

// Arrays and objects that may be open at the same time in one line.
inline constexpr size_t kMaxJSONDepth = 10000;

// One JSON value read from a line: the whole tree, kept in flat storage that
// the next parse into the same object reuses. Only parseJSONValue fills it.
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

  struct Node {
    union {
      double number;  // kNumber: finite
      Span text;      // kString: well-formed UTF-8, see string()
      Span items;     // kArray, kObject: first child (offset) and count
    };
    // The next element of the same array, or the member of the same object
    // with the next greater key; kNoNode after the last.
    uint32_t next;
    Span key;  // for a member of an object, see key()
    Kind kind;
  };

  const Node& root() const { return nodes_[0]; }
  // The first element or member (members ascend by their keys' unsigned
  // bytes, each key once), or nullptr for a scalar or an empty container.
  const Node* firstChild(const Node& node) const;
  // The following sibling, or nullptr.
  const Node* nextSibling(const Node& node) const;
  std::string_view string(const Node& node) const { return view(node.text); }
  std::string_view key(const Node& node) const { return view(node.key); }

  // An upper bound on the bytes of indentation, line feeds, commas and
  // colons that writeIndentedJSON adds around the tokens.
  size_t layoutSize() const { return layoutSize_; }

  // True when no string or key holds a double quote or begins with a colon.
  // The double quotes of the written text are then only the delimiters of
  // strings, so the key pattern "([^"]+)": matches exactly the non-empty
  // keys: a match must end at a quote that a colon follows, and that is
  // only the closing quote of a key, whose opening quote is the candidate.
  bool quoteFree() const { return quoteFree_; }

  // Frees storage above 1 MiB that a huge line left behind, so that a reused
  // tree stays small.
  void trimStorage();

 private:
  friend class JSONParser;

  std::string_view view(Span span) const {
    return {text_.data() + span.offset, span.size};
  }

  std::vector<Node> nodes_;
  std::string text_;  // decoded strings and keys
  size_t layoutSize_ = 0;
  bool quoteFree_ = true;
};

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_VALUE_H_
