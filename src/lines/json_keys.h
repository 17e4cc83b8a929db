// JSON re-formatting with cyan keys.
#ifndef MIRELIGHT_LINES_JSON_KEYS_H_
#define MIRELIGHT_LINES_JSON_KEYS_H_

#include <string>
#include <string_view>

namespace mirelight {

// The pattern whose every match highlightKey colours: a double quote, one or
// more characters other than a double quote (line feeds included), a double
// quote and a colon.
inline constexpr std::string_view kKeyPattern = "\"([^\"]+)\":";

// Appends a piece of text to `out`, possibly transformed. The plain kind
// copies it; processLine passes level highlighting.
using AppendText = void (*)(std::string_view text, std::string& out);

// Copies `text` to `out` unchanged.
void appendPlainText(std::string_view text, std::string& out);

// Appends `text` to `out` with every match of kKeyPattern (leftmost first,
// without overlap) replaced by highlightKey(match). The text around the
// inserted colour codes goes through `appendText` in pieces that begin or
// end only next to a double quote, a colon, a line feed or a space, never
// inside a word: that leaves level highlighting of the pieces equal to level
// highlighting of the whole key-highlighted text, since the inserted codes
// sit between a quote and a quote or a colon.
void appendHighlightedKeys(std::string_view text, std::string& out,
                           AppendText appendText = appendPlainText);

// When `line` holds exactly one JSON value: appends it to `out` written as
// indented JSON with every match of kKeyPattern highlighted by highlightKey,
// the rest passing through `appendText` as appendHighlightedKeys describes,
// and returns true. Otherwise returns false and leaves `out` untouched.
// Keeps its working storage for the next line on the same thread, except
// what a huge line needed; the text is written straight into `out` in pieces,
// so a line whose output is huge needs little more memory than that output.
bool appendColorizedJSON(std::string_view line, std::string& out,
                         AppendText appendText = appendPlainText);

// The re-formatted, key-highlighted text of `line`, or `line` unchanged when
// it is not JSON.
std::string colorizeJSONKeys(std::string_view line);

// For one match of the key pattern: cyan, the match without its colon, the
// reset code and ":".
std::string highlightKey(std::string_view match);

}  // namespace mirelight

#endif  // MIRELIGHT_LINES_JSON_KEYS_H_
