#include "lines/json_keys.h"

#include "lines/colour.h"

namespace mirelight {

// Not JSON until the reader and writer land.
bool appendColorizedJSON(std::string_view, std::string&) { return false; }

std::string colorizeJSONKeys(std::string_view line) {
  std::string out;
  if (!appendColorizedJSON(line, out)) {
    return std::string(line);
  }
  return out;
}

std::string highlightKey(std::string_view match) {
  std::string out(kCyan);
  out.append(match.substr(0, match.size() - 1));
  out.append(kReset);
  out.push_back(':');
  return out;
}

}  // namespace mirelight
