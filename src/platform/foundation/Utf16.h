#pragma once

#include <cstddef>
#include <string_view>

namespace vellora::platform {

// Length of UTF-8 text in UTF-16 code units, the unit in which page text is
// measured: one per code point, two for code points beyond the basic plane.
inline std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

}  // namespace vellora::platform
