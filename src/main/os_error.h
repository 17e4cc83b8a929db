// Texts of operating-system errors: "open PATH: no such file or directory".
#ifndef MIRELIGHT_MAIN_OS_ERROR_H_
#define MIRELIGHT_MAIN_OS_ERROR_H_

#include <string>
#include <string_view>

namespace mirelight {

// The standard description of error number `err` in lower case with no full
// stop, such as "no such file or directory"; "errno N" when it has none.
std::string errnoDescription(int err);

// `operation`, a space, `path`, ": " and errnoDescription(err).
std::string osErrorText(std::string_view operation, std::string_view path,
                        int err);

}  // namespace mirelight

#endif  // MIRELIGHT_MAIN_OS_ERROR_H_
