#pragma once

#include <cstdint>

namespace vellora {

// File errors as script receives them: the FileError numbers of the W3C File API
// (Directories and System), sent as the integer message of a failed result.
enum class VLRFileErrorCode : std::int32_t {
    NotFound = 1,
    Security = 2,
    Abort = 3,
    NotReadable = 4,
    Encoding = 5,
    NoModificationAllowed = 6,
    InvalidState = 7,  // not produced here; keeps the numbering of the File API
    Syntax = 8,
    InvalidModification = 9,
    QuotaExceeded = 10,
    TypeMismatch = 11,
    PathExists = 12,
};

inline std::int32_t toInt(VLRFileErrorCode code) {
    return static_cast<std::int32_t>(code);
}

}  // namespace vellora
