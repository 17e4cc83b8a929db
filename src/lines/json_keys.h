// JSON re-formatting with cyan keys.
#ifndef MIRELIGHT_LINES_JSON_KEYS_H_
#define MIRELIGHT_LINES_JSON_KEYS_H_

#include <string>
#include <string_view>

namespace mirelight {

// When `line` holds exactly one JSON value: appends it to `out` written as
// indented JSON with every match of the key pattern "([^"]+)": highlighted
// by highlightKey, and returns true. Otherwise returns false and leaves
// `out` untouched.
bool appendColorizedJSON(std::string_view line, std::string& out);

// The re-formatted, key-highlighted text of `line`, or `line` unchanged when
// it is not JSON.
std::string colorizeJSONKeys(std::string_view line);

// For one match of the key pattern: cyan, the match without its colon, the
// reset code and ":".
std::string highlightKey(std::string_view match);

}  // namespace mirelight

#endif  // MIRELIGHT_LINES_JSON_KEYS_H_
