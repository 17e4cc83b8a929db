#include "lines/levels.h"

#include "lines/colour.h"

namespace mirelight {

// Pass-through until level highlighting lands.
void appendHighlightedLevels(std::string_view text, std::string& out) {
  out.append(text);
}

std::string highlightLevels(std::string_view text) {
  std::string out;
  appendHighlightedLevels(text, out);
  return out;
}

std::string colorizedLevel(std::string_view word) {
  std::string out(colorForLevel(word));
  out.append(word);
  out.append(kReset);
  return out;
}

std::string_view colorForLevel(std::string_view) { return kReset; }

}  // namespace mirelight
