// The JSON writer: a JSONValue as indented text, members in key order.
#ifndef MIRELIGHT_JSON_WRITER_H_
#define MIRELIGHT_JSON_WRITER_H_

#include <string>
#include <string_view>
#include <type_traits>

#include "json/value.h"
#include "json/workspace.h"

namespace mirelight {

// Receives the written text piece by piece, in order; `last` is set on the
// final piece. Every other piece ends at a line feed or indentation and
// holds at least 64 KiB. Refers to a callable that must outlive it.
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
// no line feed at the end) and hands the text to `sink`. With `colorKeys` on
// a tree where no string or key begins with a colon (!tree.colonStart()),
// the writer puts the cyan and reset codes where highlighting every match of
// the key pattern "([^"]+)": in the written text would put them: around each
// non-empty key, and from a quote inside a string or key to a later quote
// of the same one that a colon follows. Otherwise `colorKeys` changes
// nothing. With `colorLevels`, the text is what appendHighlightedLevels
// makes of it: every level word coloured (the key codes are no word bytes
// and never stand next to one, so the two kinds of colour do not meet).
// Writing cannot fail: every tree comes from parseJSONValue, so its numbers
// are finite and its depth is bounded. Never recurses. The text is written
// in the writer's storage of `workspace`, which the pieces handed to `sink`
// lie in: the sink must not use `workspace` (the checked build ends the
// process when it does), and a piece is valid only until the sink returns;
// but a text handed over in one piece (the sink's one call, with `last`)
// begins at the start of that storage (workspace.writer.text), which has
// room for at least one byte after it, and stays there until the workspace
// is used again.
void writeIndentedJSON(const JSONValue& tree, JSONTextSink sink,
                       JSONWorkspace& workspace, bool colorKeys = false,
                       bool colorLevels = false);

// writeIndentedJSON for a text that is written in one piece, which it
// returns, with no sink: where a text handed over in one piece lies, and as
// long. Returns an empty text, having written nothing, for a tree whose
// text is written in pieces.
std::string_view writeWholeIndentedJSON(const JSONValue& tree,
                                        JSONWorkspace& workspace,
                                        bool colorKeys = false,
                                        bool colorLevels = false);

// The whole indented text of `tree`, written with a workspace of its own;
// for tests and tools.
std::string writeIndentedJSON(const JSONValue& tree);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_WRITER_H_
