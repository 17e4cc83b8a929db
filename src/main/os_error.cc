#include "main/os_error.h"

#include <cctype>
#include <cstring>

namespace mirelight {

std::string errnoDescription(int err) {
  // strerrordesc_np gives the English text whatever the locale, and nothing
  // for a number without a description.
  const char* text = strerrordesc_np(err);
  if (text == nullptr || *text == '\0') {
    return "errno " + std::to_string(err);
  }
  std::string description(text);
  // "No such file" becomes "no such file"; "RPC struct is bad" keeps its
  // acronym.
  if (description.size() >= 2 && std::isupper(description[0]) &&
      !std::isupper(description[1])) {
    description[0] = static_cast<char>(std::tolower(description[0]));
  }
  return description;
}

std::string osErrorText(std::string_view operation, std::string_view path,
                        int err) {
  std::string text(operation);
  text.push_back(' ');
  text.append(path);
  text.append(": ");
  text.append(errnoDescription(err));
  return text;
}

}  // namespace mirelight
