#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "platform/foundation/URL.h"

namespace vellora {

// Where an outline entry or a link leads: nowhere, a web address, or a 1-based page.
using ReaderTarget = std::variant<std::monostate, platform::URL, std::int64_t>;

// The target as log text: "(null)", the URL's text, or the page number.
inline std::string describeTarget(const ReaderTarget& target) {
    if (const auto* url = std::get_if<platform::URL>(&target)) {
        return url->absoluteString();
    }
    if (const auto* page = std::get_if<std::int64_t>(&target)) {
        return std::to_string(*page);
    }
    return "(null)";
}

}  // namespace vellora
