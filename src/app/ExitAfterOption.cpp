#include "app/ExitAfterOption.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace vellora {

std::optional<double> parseExitAfterSeconds(std::string_view text) {
    // About 31 years; the timer counts milliseconds in a 64-bit integer, and
    // converting infinity, NaN or anything past its range is undefined.
    constexpr double kMaxSeconds = 1e9;
    const std::string copy(text);
    char* end = nullptr;
    const double seconds = std::strtod(copy.c_str(), &end);
    if (copy.empty() || end == nullptr || *end != '\0' || !std::isfinite(seconds) || seconds < 0 ||
        seconds > kMaxSeconds) {
        return std::nullopt;
    }
    return seconds;
}

}  // namespace vellora
