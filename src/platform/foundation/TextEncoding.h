#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vellora::platform {

// Character sets by name (ICU's converters) and script transforms.
class TextEncoding {
  public:
    // The converter's own name for an IANA or other known charset name (so "latin1" and
    // "ISO-8859-1" give the same); nothing for a name no converter knows.
    static std::optional<std::string> canonicalName(std::string_view charsetName);

    // The bytes read in that charset as UTF-8 text; nothing when a byte sequence is not
    // valid in it or has no character there, or the charset is unknown.
    static std::optional<std::string> decode(std::span<const std::uint8_t> bytes,
                                             std::string_view charsetName);

    // The text through an ICU transform such as "Any-Latin; Latin-ASCII"; nothing when
    // the transform does not exist or the text is not UTF-8.
    static std::optional<std::string> transliterate(std::string_view text,
                                                    std::string_view transform);
};

}  // namespace vellora::platform
