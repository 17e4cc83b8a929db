// JSON re-formatting: a whole line written again as indented JSON with
// cyan keys and level colours, and the key search that it uses.
#ifndef MIRELIGHT_JSON_REFORMAT_H_
#define MIRELIGHT_JSON_REFORMAT_H_

#include <string>
#include <string_view>

#include "json/workspace.h"

namespace mirelight {

// The pattern whose every match highlightKey colours: a double quote, one or
// more characters other than a double quote (line feeds included), a double
// quote and a colon.
inline constexpr std::string_view kKeyPattern = "\"([^\"]+)\":";

// Appends `text` to `out` with every match of kKeyPattern (leftmost first,
// without overlap) replaced by highlightKey(match): the key search on any
// text, which tests hold the writer's own key colours to. Keeps its working
// storage in `workspace`.
void appendHighlightedKeys(std::string_view text, std::string& out,
                           JSONWorkspace& workspace);

// When `line` holds exactly one JSON value: appends it to `out` written as
// indented JSON with every match of kKeyPattern highlighted by highlightKey,
// and with `colorLevels` also every level word coloured as
// appendHighlightedLevels colours them, and returns true. Otherwise returns
// false and leaves `out` untouched. The text goes into `out` in pieces of
// about 64 KiB cut after indentation, so a line whose output is huge needs
// little more memory than that output. The keys and level words are
// coloured as the text is written, except the keys on a line where a string
// or key begins with a colon, whose written text is searched. Reads the line
// into the tree of `workspace`, and keeps all its working storage there.
//
// With `inPlace`, the text of a line that the writer writes in one piece and
// that needs no more work (no key search, and no DEL or C1 control for the
// terminal rule: tree.mayDriveTerminal()) is not appended: *inPlace is set
// to it and a line feed after it, where the writer wrote them in the
// workspace's storage, valid until the workspace is used again. Otherwise
// *inPlace is left empty.
bool appendColorizedJSON(std::string_view line, std::string& out,
                         JSONWorkspace& workspace, bool colorLevels = false,
                         std::string_view* inPlace = nullptr);

// The re-formatted, key-highlighted text of `line`, or `line` unchanged when
// it is not JSON, made with a workspace of its own; for tests, the line path
// appends with the workspace it keeps.
std::string colorizeJSONKeys(std::string_view line);

// For one match of the key pattern: cyan, the match without its colon, the
// reset code and ":". The reference for tests; the writer and the key search
// put the same codes in place.
std::string highlightKey(std::string_view match);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_REFORMAT_H_
