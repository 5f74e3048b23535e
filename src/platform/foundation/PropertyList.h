#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// Property lists (XML or binary) as Json values:
//   dictionary -> object        array   -> array         string -> string
//   integer    -> integer (unsigned only when it does not fit a signed 64-bit integer)
//   real       -> float         boolean -> boolean       data   -> binary
//   date       -> string, ISO 8601 in UTC: "YYYY-MM-DDTHH:MM:SSZ" (fractions dropped)
// Dates read back as text, so writing that text gives a string, not a date. Writing
// refuses null, strings that are not UTF-8 or hold a NUL, and nesting deeper than
// kMaxDepth (which reading refuses too).
class PropertyList {
  public:
    enum class Format { Xml, Binary };

    static constexpr int kMaxDepth = 512;

    // XML or binary, told apart by the first bytes.
    static std::optional<Json> parse(std::span<const std::uint8_t> bytes,
                                     std::string* error = nullptr);
    static std::optional<Json> read(const std::filesystem::path& path,
                                    std::string* error = nullptr);

    // Whether serialize would accept the value; the reason in error when not.
    static bool isValid(const Json& value, std::string* error = nullptr);
    static std::optional<std::vector<std::uint8_t>> serialize(const Json& value, Format format,
                                                              std::string* error = nullptr);

    // Atomic and durable: a temporary file in the same folder, flushed to disk, renamed
    // over the path, then the folder flushed. On failure the old file is untouched and
    // the temporary file removed. A replaced file keeps its permissions.
    static bool write(const Json& value, const std::filesystem::path& path, Format format,
                      std::string* error = nullptr);
    // The same atomic and durable write for bytes serialised elsewhere (a keyed archive).
    static bool writeBytes(const std::vector<std::uint8_t>& bytes,
                           const std::filesystem::path& path, std::string* error = nullptr);

    // Removes the temporary files that writes of the path left behind when their process
    // died mid-way; a write still in progress keeps its own.
    static void removeStaleTemporaries(const std::filesystem::path& path);
};

}  // namespace vellora::platform
