// The version banner.
#ifndef MIRELIGHT_MAIN_VERSION_H_
#define MIRELIGHT_MAIN_VERSION_H_

#include <string>
#include <string_view>

namespace mirelight {

// The version text of the banner's header, fixed at build time.
extern const std::string_view versionString;

// The eight lines of the banner, each ending in a line feed.
std::string versionBanner();

}  // namespace mirelight

#endif  // MIRELIGHT_MAIN_VERSION_H_
