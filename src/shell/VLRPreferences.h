#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace vellora {

// Case-insensitive, typed lookups on the settings dictionary (an object whose keys
// are stored in lower case).

// The value under the lower-cased key, or null.
Json velloraSettingForKey(const Json& settings, std::string_view key);

// "true"/"1" and "false"/"0" in any letter case, or the numbers 1 and 0; any other
// value gives the default. A missing key is logged with the default it takes.
bool velloraBoolSettingForKey(const Json& settings, std::string_view key, bool defaultValue);

// The value's leading decimal number in single precision; text without one reads 0.
double velloraFloatSettingForKey(const Json& settings, std::string_view key, double defaultValue);

// Stores the value under the lower-cased key.
void setVelloraSettingForKey(Json& settings, Json value, std::string_view key);

// The plain boolean reading a few components use on the raw text: true when it
// begins, after optional blanks, with Y, y, T, t or a digit 1 to 9.
bool velloraDirectBoolSettingForKey(const Json& settings, std::string_view key);

// Lower-cases ASCII letters only, whatever the process locale.
std::string vlr_lowercase(std::string_view text);

}  // namespace vellora
