#pragma once

#include <cstdint>

#include "platform/foundation/Json.h"

namespace vellora {

// The most bytes a response kept in memory may have once decoded, for the HTTP and
// transfer plug-ins: the preference "HttpMaxResponseSize" (bytes, a whole decimal
// number above 0), else 256 MiB.
constexpr std::uint64_t kDefaultMaxResponseSize = 256ULL * 1024 * 1024;
std::uint64_t responseSizeLimit(const Json& settings);

}  // namespace vellora
