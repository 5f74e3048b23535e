#pragma once

#include <cstdint>

namespace vellora {

// The "code" of every transfer error object the page receives.
enum class VLRFileTransferErrorCode : std::int32_t {
    FileNotFound = 1,
    InvalidUrl = 2,
    Connection = 3,
    Abort = 4,
    NotModified = 5,
};

}  // namespace vellora
