// JSON re-formatting with cyan keys.
#ifndef MIRELIGHT_JSON_KEYS_H_
#define MIRELIGHT_JSON_KEYS_H_

#include <string>
#include <string_view>

namespace mirelight {

// The pattern whose every match highlightKey colours: a double quote, one or
// more characters other than a double quote (line feeds included), a double
// quote and a colon.
inline constexpr std::string_view kKeyPattern = "\"([^\"]+)\":";

// Appends text to `out`, possibly transformed: the plain kind copies it;
// processLine passes level highlighting. It must not insert a double quote
// or a colon, nor put anything between a double quote and a colon that
// follows it, and cutting its input right after a space or a line feed must
// not change its output. Text without strings (made of numbers, true, false,
// null, brackets, commas, colons and whitespace) must pass unchanged. Level
// highlighting holds to all of this, so key and level highlighting may run
// in either order with the same result.
using AppendText = void (*)(std::string_view text, std::string& out);

// Copies `text` to `out` unchanged.
void appendPlainText(std::string_view text, std::string& out);

// Appends appendText(`text`) to `out` with every match of kKeyPattern
// (leftmost first, without overlap) replaced by highlightKey(match): the key
// search on any text, which tests hold the writer's own key colours to.
void appendHighlightedKeys(std::string_view text, std::string& out,
                           AppendText appendText = appendPlainText);

// When `line` holds exactly one JSON value: appends it to `out` written as
// indented JSON, passed through `appendText`, with every match of
// kKeyPattern highlighted by highlightKey, and returns true. Otherwise
// returns false and leaves `out` untouched. The text goes through
// `appendText` in pieces of about 64 KiB cut after indentation, straight
// into `out`, so a line whose output is huge needs little more memory than
// that output; a text without strings is copied without it. The keys are
// coloured as the text is written, except on a line where a string or key
// begins with a colon, whose written text is searched. Keeps its working
// storage for the next line on the same thread, except what a huge line
// needed.
bool appendColorizedJSON(std::string_view line, std::string& out,
                         AppendText appendText = appendPlainText);

// The re-formatted, key-highlighted text of `line`, or `line` unchanged when
// it is not JSON; for tests, the line path appends.
std::string colorizeJSONKeys(std::string_view line);

// For one match of the key pattern: cyan, the match without its colon, the
// reset code and ":". The reference for tests; the writer and the key search
// put the same codes in place.
std::string highlightKey(std::string_view match);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_KEYS_H_
