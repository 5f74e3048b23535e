#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <span>
#include <vector>

namespace vellora::platform {

// JSON values of the whole program. A byte buffer is the value's binary kind.
using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

inline Json jsonBytes(Bytes bytes) {
    return Json::binary(std::move(bytes));
}

inline Json jsonBytes(std::span<const std::uint8_t> bytes) {
    return Json::binary(Bytes(bytes.begin(), bytes.end()));
}

}  // namespace vellora::platform

namespace vellora {
using platform::Bytes;
using platform::Json;
}  // namespace vellora
