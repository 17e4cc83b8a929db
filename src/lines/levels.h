// Level highlighting: ERROR, WARN, INFO, ... wrapped in their colours.
#ifndef MIRELIGHT_LINES_LEVELS_H_
#define MIRELIGHT_LINES_LEVELS_H_

#include <string>
#include <string_view>

namespace mirelight {

// The pattern whose every match highlightLevels colours.
inline constexpr std::string_view kLevelPattern =
    "(?i)\\b(ERROR|FATAL|CRITICAL|WARN|WARNING|INFO|DEBUG|TRACE)\\b";

// Appends `text` to `out` with every match of kLevelPattern (leftmost first,
// without overlap) replaced by colorizedLevel(match). Bytes that are not
// valid UTF-8 are copied unchanged.
void appendHighlightedLevels(std::string_view text, std::string& out);

// `text` with every level word coloured, as appendHighlightedLevels.
std::string highlightLevels(std::string_view text);

// colorForLevel(word), the word as it is, and the reset code.
std::string colorizedLevel(std::string_view word);

// The colour code of a level word in any letter case; the reset code for any
// other text, the empty text included.
std::string_view colorForLevel(std::string_view word);

}  // namespace mirelight

#endif  // MIRELIGHT_LINES_LEVELS_H_
