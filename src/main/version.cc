#include "main/version.h"

#include <string_view>

#include "build_config.h"

namespace mirelight {
namespace {

// The version text of the banner's header.
constexpr std::string_view versionString = MIRELIGHT_VERSION_STRING;

}  // namespace

std::string versionBanner() {
  std::string banner = "==> Oakfen Works / mirelight ";
  banner.append(versionString);
  banner.append(" <==\n\n");
  // Every label is padded to 16 columns so that the values line up.
  banner.append(
      "  Description:  Colorized log viewer with regex filtering, JSON "
      "pretty-print, and real-time follow mode.\n");
  banner.append("  Repo:         " MIRELIGHT_REPO_URL "\n");
  banner.append("  License:      " MIRELIGHT_LICENSE_NAME "\n");
  banner.append("  Copyright:    " MIRELIGHT_COPYRIGHT "\n");
  banner.append("\n");
  banner.append("  Part of Oakfen Works \xE2\x80\x94 " MIRELIGHT_FAMILY_URL
                "\n");
  return banner;
}

}  // namespace mirelight
