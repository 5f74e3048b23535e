#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// Compact JSON text written as the library writes it, but with runs of plain string
// characters copied whole rather than one at a time (the library's escaper costs
// milliseconds per megabyte of string).
class JsonWriter {
  public:
    // Appends the compact text of a value with no byte buffer and no number that is not
    // finite. False, with `out` as it was, when a string is not valid UTF-8 or the value
    // holds anything else the library would write otherwise.
    static bool appendCompact(const Json& value, std::string& out);
    // A string's JSON text (only quotes, backslashes and control characters escaped);
    // false, with part of it appended, when it is not valid UTF-8.
    static bool appendString(std::string_view text, std::string& out);
};

}  // namespace vellora::platform
