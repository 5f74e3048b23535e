#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace vellora {

// The metadata of a file or directory as script receives it.
struct VLRFileMetadata {
    std::uint64_t size = 0;
    std::string fullPath;
    std::string name;
    std::optional<std::string> type;         // MIME type; key left out when unknown
    std::optional<double> lastModifiedDate;  // ms since 1970 UTC; left out when unknown

    // "size", "fullPath", "name", "type", "lastModifiedDate".
    Json dictionary() const;
};

}  // namespace vellora
