#pragma once

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "platform/foundation/HexDigit.h"
#include "platform/ui/Geometry.h"

namespace vellora::platform {

// An opaque colour from hexadecimal text such as "1d3557" (the part after a "#"), read
// the way a scanner of hexadecimal numbers reads it: an optional "0x", digits up to the
// first other character, the largest 32-bit value when there are too many; the low 24
// bits are red, green and blue.
inline Color colorFromHexScan(std::string_view digits) {
    std::size_t at = 0;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X') &&
        hexDigitValue(digits[2]) >= 0) {
        at = 2;
    }
    std::uint64_t value = 0;
    for (; at < digits.size() && hexDigitValue(digits[at]) >= 0; ++at) {
        value = std::min<std::uint64_t>(
            value * 16 + static_cast<unsigned>(hexDigitValue(digits[at])), 0xFFFFFFFFULL);
    }
    const auto component = [&](int shift) {
        return static_cast<double>((value >> shift) & 0xFF) / 255.0;
    };
    return Color{component(16), component(8), component(0), 1};
}

}  // namespace vellora::platform
