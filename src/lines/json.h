// JSON reader and writer for the json option.
#ifndef MIRELIGHT_LINES_JSON_H_
#define MIRELIGHT_LINES_JSON_H_

#include <optional>
#include <string>
#include <string_view>

namespace mirelight {

// One JSON value read from a line.
class JSONValue;

}  // namespace mirelight

#endif  // MIRELIGHT_LINES_JSON_H_
