#pragma once

#include <cstdint>
#include <string_view>

namespace vellora {

// Status of a plug-in result. The numbers are part of the bridge's wire format.
enum class VLRCommandStatus : std::uint32_t {
    NoResult = 0,
    OK = 1,
    ClassNotFound = 2,
    IllegalAccess = 3,
    InstantiationError = 4,
    MalformedUrl = 5,
    IOError = 6,
    InvalidAction = 7,
    JSONError = 8,
    Error = 9,
};

// The fixed descriptive text of a status; never sent to script.
std::string_view VLRCommandStatusText(VLRCommandStatus status);

}  // namespace vellora
