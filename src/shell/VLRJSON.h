#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace vellora {

// JSON write and read over nlohmann/json; a failure is a log line ("NSArray JSONString
// error:", "NSDictionary JSONString error:", "NSString JSONObject error:") and no value.

// JSON text of an array (compact) or a dictionary (indented); nothing, with a
// log line, when the value holds something JSON cannot carry.
std::optional<std::string> vlr_JSONString(const Json& arrayOrDictionary);

// Parses text whose top level is an array or an object.
std::optional<Json> vlr_JSONObject(std::string_view text);

// Parses text that may also be a bare string, number, boolean or null.
std::optional<Json> vlr_JSONFragment(std::string_view text);

}  // namespace vellora
