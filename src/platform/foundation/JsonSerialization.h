#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// Reads and writes JSON text, reporting failures as values instead of exceptions.
// The writer refuses what JSON cannot carry: byte buffers, non-finite numbers and
// strings that are not valid UTF-8. Both refuse arrays and objects nested deeper
// than kMaxNestingDepth: copying, comparing and writing a value recurse once per
// level, and a page can send a value nested a hundred thousand deep.
class JsonSerialization {
  public:
    static constexpr std::size_t kMaxNestingDepth = 512;

    struct WriteResult {
        std::optional<std::string> text;
        std::string error;  // set when text is absent
    };
    struct ReadResult {
        std::optional<Json> value;
        std::string error;  // set when value is absent
    };

    enum class WriteStyle { Compact, Pretty };
    enum class ReadStyle { ContainerOnly, AllowFragments };

    static WriteResult write(const Json& value, WriteStyle style);
    // Writes compact text straight onto the end of `out`, so a large value is not
    // written once and then copied; on failure `out` is left as it was.
    static bool appendCompact(const Json& value, std::string& out, std::string& error);
    static ReadResult read(std::string_view text, ReadStyle style);

    // Pieces of compact JSON text written by hand, exactly as appendCompact writes the
    // same values, for writers that build a large reply without a tree of values.
    // The text must be valid UTF-8 (see isValidUtf8); the number must be finite.
    static void appendString(std::string_view utf8, std::string& out);
    static void appendNumber(double value, std::string& out);
    static void appendNumber(std::int64_t value, std::string& out);

    // The deepest nesting of arrays and objects in the value (0 for a scalar), counted
    // without recursion and stopping once it passes `limit`.
    static std::size_t nestingDepth(const Json& value, std::size_t limit = kMaxNestingDepth);
};

}  // namespace vellora::platform
