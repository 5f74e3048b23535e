#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// JSON text read and written without the library's character-at-a-time lexer and
// escaper, which cost milliseconds per megabyte of string: runs of plain characters are
// found many bytes at a time and copied whole. Each gives up on anything it is not sure
// of, and the caller then asks the library, whose answer and error text stay the
// reference: what the fast path does read or write, the library reads to the same value
// and writes to the same text.
class JsonFastPath {
  public:
    // The value of the text; nothing when it is not plainly valid JSON that reads the
    // same in the library (any error, a byte order mark, a number out of range, arrays
    // and objects nested deeper than `maxDepth`).
    static std::optional<Json> read(std::string_view text, std::size_t maxDepth);
    // Appends the compact text of a value with no byte buffer and no number that is not
    // finite. False, with `out` as it was, when a string is not valid UTF-8 or the value
    // holds anything else the library would write otherwise.
    static bool appendCompact(const Json& value, std::string& out);
};

}  // namespace vellora::platform
