// JSON reader and writer for the json option.
#ifndef MIRELIGHT_LINES_JSON_H_
#define MIRELIGHT_LINES_JSON_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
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
  // Scratch of the reader: the open containers, and the members of the
  // open objects, each with the first eight bytes of its key as a
  // big-endian number for sorting.
  struct OpenContainer {
    uint32_t node;
    uint32_t lastChild;
    uint32_t firstMember;  // where its members begin in members_
  };
  struct SortKey {
    uint64_t prefix;
    uint32_t node;
  };
  std::vector<OpenContainer> open_;
  std::vector<SortKey> members_;
};

// Reads `line` as exactly one JSON value (RFC 8259, with whitespace only
// around it, at most kMaxJSONDepth levels deep and every number within the
// double range) into `tree`, replacing what it held. Returns false when the
// line is not JSON; `tree` is then unspecified. Never recurses.
bool parseJSONValue(std::string_view line, JSONValue& tree);

// The tree of `line`, or nullopt when the line is not JSON.
std::optional<JSONValue> parseJSONValue(std::string_view line);

// Receives the written text piece by piece, in order; `last` is set on the
// final piece. Every other piece ends at a line feed or indentation and
// holds more than 64 KiB. Refers to a callable that must outlive it.
class JSONTextSink {
 public:
  template <typename F>
  requires(!std::is_same_v<std::remove_cvref_t<F>, JSONTextSink>)
      JSONTextSink(F&& sink)  // NOLINT: implicit, like a function reference
      : object_(&sink),
        call_([](void* object, std::string_view text, bool last) {
          (*static_cast<std::remove_reference_t<F>*>(object))(text, last);
        }) {}

  void operator()(std::string_view text, bool last) const {
    call_(object_, text, last);
  }

 private:
  void* object_;
  void (*call_)(void* object, std::string_view text, bool last);
};

// Writes `tree` as indented JSON (two spaces per level, members in key order,
// no line feed at the end) and hands the text to `sink`. With `colourKeys`
// on a quoteFree() tree, every non-empty key is written between the cyan
// and the reset codes, which is what highlighting the key pattern in the
// written text gives; otherwise `colourKeys` changes nothing. Writing cannot
// fail: every tree comes from parseJSONValue, so its numbers are finite and
// its depth is bounded. Never recurses; keeps its buffer for the next call
// on the same thread unless it grew beyond 1 MiB.
void writeIndentedJSON(const JSONValue& tree, JSONTextSink sink,
                       bool colourKeys = false);

// The whole indented text of `tree`.
std::string writeIndentedJSON(const JSONValue& tree);

// Appends the shortest text that reads back as `value`, which must be
// finite: fixed notation for 1e-6 <= |value| < 1e21, exponent notation
// ("1e+21", "5e-324") otherwise, "-0" for negative zero.
void appendJSONNumber(double value, std::string& out);

}  // namespace mirelight

#endif  // MIRELIGHT_LINES_JSON_H_
