/*
 * Looks up a status's text by its number, so the table order must match the enum values; a number
 * of 10 or more gives an empty view.
 */
#include "shell/VLRCommandStatus.h"

#include <array>

namespace vellora {

std::string_view VLRCommandStatusText(VLRCommandStatus status) {
    static constexpr std::array<std::string_view, 10> kTexts = {
        "No result",     "OK",       "Class not found", "Illegal access", "Instantiation error",
        "Malformed url", "IO error", "Invalid action",  "JSON error",     "Error",
    };
    const auto index = static_cast<std::uint32_t>(status);
    return index < kTexts.size() ? kTexts[index] : std::string_view{};
}

}  // namespace vellora
