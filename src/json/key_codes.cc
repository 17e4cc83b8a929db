#include "json/key_codes.h"

#include <cstring>
#include <string_view>

#include "text/check.h"
#include "text/color.h"

namespace mirelight {

size_t insertKeyCodes(char* data, size_t end, size_t capacity,
                      std::span<const KeyMatch> matches) {
  const size_t grow = matches.size() * (kCyan.size() + kReset.size());
  // In every build: the codes fit the room made for them (once a string
  // that holds a quote, or a piece of searched text).
  MIRELIGHT_ALWAYS_CHECK(end + grow <= capacity);
  size_t source = end;
  size_t target = end + grow;
  auto move = [&](size_t from, size_t to) {
    target -= to - from;
    std::memmove(data + target, data + from, to - from);
  };
  auto put = [&](std::string_view code) {
    target -= code.size();
    std::memcpy(data + target, code.data(), code.size());
  };
  for (size_t i = matches.size(); i-- > 0;) {
    // Each match lies before the one after it; the moves stay in the text.
    MIRELIGHT_CHECK(matches[i].open < matches[i].close &&
                    matches[i].close < source);
    move(matches[i].close + 1, source);
    put(kReset);
    move(matches[i].open, matches[i].close + 1);
    put(kCyan);
    source = matches[i].open;
  }
  return grow;
}

}  // namespace mirelight
