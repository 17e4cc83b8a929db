// The JSON reader: one line into a JSONValue, by the rules of RFC 8259 with
// the limits of the json option.
#ifndef MIRELIGHT_JSON_READER_H_
#define MIRELIGHT_JSON_READER_H_

#include <optional>
#include <string_view>

#include "json/value.h"
#include "json/workspace.h"

namespace mirelight {

// Reads `line` as exactly one JSON value (RFC 8259, with whitespace only
// around it, at most kMaxJSONDepth levels deep and every number within the
// double range) into `tree`, replacing what it held, with the reader's
// storage in `workspace`. Returns false when the line is not JSON; `tree` is
// then unspecified. Never recurses. `tree` may be the workspace's own tree
// or any other.
bool parseJSONValue(std::string_view line, JSONValue& tree,
                    JSONWorkspace& workspace);

// The tree of `line`, or nullopt when the line is not JSON, read with a
// workspace of its own; for tests and tools, as the line path reuses one
// workspace.
std::optional<JSONValue> parseJSONValue(std::string_view line);

}  // namespace mirelight

#endif  // MIRELIGHT_JSON_READER_H_
