#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellora::platform {

// Base64 of RFC 4648 section 4: standard alphabet, "=" padding, no line breaks.
class Base64 {
  public:
    static std::string encode(std::span<const std::uint8_t> bytes);
    // The same text appended to `out` (no copy of a large text afterwards).
    static void appendEncoded(std::span<const std::uint8_t> bytes, std::string& out);

    // Strict: the length is a multiple of four, every character is from the
    // alphabet, and "=" stands only as one or two final characters. Anything
    // else, line breaks and spaces included, is refused.
    static std::optional<std::vector<std::uint8_t>> decode(std::string_view text);
};

}  // namespace vellora::platform
