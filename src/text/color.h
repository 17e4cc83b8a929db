// The ANSI colour codes the program writes.
#ifndef MIRELIGHT_TEXT_COLOR_H_
#define MIRELIGHT_TEXT_COLOR_H_

#include <string_view>

namespace mirelight {

// The five colours used for level words are five bytes each; levels.cc asserts this and copies
// them with a fixed size.
inline constexpr std::string_view kRed = "\x1b[31m";
inline constexpr std::string_view kGreen = "\x1b[32m";
inline constexpr std::string_view kYellow = "\x1b[33m";
inline constexpr std::string_view kBlue = "\x1b[34m";
inline constexpr std::string_view kCyan = "\x1b[36m";
inline constexpr std::string_view kBrightBlack = "\x1b[90m";
// Four bytes, which levels.cc stores as one uint32_t.
inline constexpr std::string_view kReset = "\x1b[0m";

}  // namespace mirelight

#endif  // MIRELIGHT_TEXT_COLOR_H_
