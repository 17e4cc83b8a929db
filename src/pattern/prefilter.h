// A quick test that rules out most texts a pattern cannot match, by the
// literal texts that every match contains.
#ifndef MIRELIGHT_PATTERN_PREFILTER_H_
#define MIRELIGHT_PATTERN_PREFILTER_H_

#include <string>
#include <string_view>
#include <vector>

#include "pattern/literals.h"

namespace mirelight {

class LiteralPrefilter {
 public:
  // Admits every text.
  LiteralPrefilter() = default;

  // Admits the texts that contain one of `literals` (none admits every
  // text). The ASCII letters of an ignore-case literal match either case;
  // every other byte matches only itself.
  explicit LiteralPrefilter(const std::vector<RequiredLiteral>& literals);

  // False when `text` contains none of the literals.
  bool admits(std::string_view text) const;

 private:
  struct Needle {
    // Lower-cased when `ignoreCase`.
    std::string text;
    bool ignoreCase;
    // The first and last bytes compare after OR-ing these masks in: 0x20
    // for a letter of an ignore-case needle, else 0.
    unsigned char firstMask, lastMask;
  };

  static bool contains(const Needle& n, std::string_view text);

  std::vector<Needle> needles_;
};

}  // namespace mirelight

#endif  // MIRELIGHT_PATTERN_PREFILTER_H_
