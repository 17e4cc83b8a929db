// The version banner.
#ifndef MIRELIGHT_MAIN_VERSION_H_
#define MIRELIGHT_MAIN_VERSION_H_

#include <string>

namespace mirelight {

// The eight lines of the banner, each ending in a line feed; the header
// names the version text fixed at build time.
std::string versionBanner();

}  // namespace mirelight

#endif  // MIRELIGHT_MAIN_VERSION_H_
