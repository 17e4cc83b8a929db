// The codes that colour the key pattern's matches in written JSON text.
#ifndef MIRELIGHT_JSON_KEY_CODES_H_
#define MIRELIGHT_JSON_KEY_CODES_H_

#include <cstddef>
#include <span>

namespace mirelight {

// A stretch of written text that the key pattern "([^"]+)": matches, less
// its colon: from one double quote to the next one, which a colon follows.
struct KeyMatch {
  size_t open;   // the opening quote
  size_t close;  // the closing quote
};

// Puts the cyan code before each match's opening quote and the reset code
// right after its closing quote, in the text data[0, end), and returns the
// bytes added. `data` holds `capacity` bytes, which must leave room for
// them after `end`; `matches` lie in the text, ascend and do not overlap.
// One backward pass moves every byte from the first match on once.
size_t insertKeyCodes(char* data, size_t end, size_t capacity,
                      std::span<const KeyMatch> matches);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_KEY_CODES_H_
