#pragma once

#include <optional>
#include <string_view>

namespace vellora {

// The seconds of "--exit-after": a plain number from 0 up to a billion. "inf", "nan"
// and numbers whose milliseconds do not fit a timer are refused (nothing).
std::optional<double> parseExitAfterSeconds(std::string_view text);

}  // namespace vellora
