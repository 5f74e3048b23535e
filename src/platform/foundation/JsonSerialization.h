#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Json.h"

namespace vellora::platform {

// Reads and writes JSON text, reporting failures as values instead of exceptions.
// The writer refuses what JSON cannot carry: byte buffers, non-finite numbers and
// strings that are not valid UTF-8.
class JsonSerialization {
  public:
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
    static ReadResult read(std::string_view text, ReadStyle style);
};

}  // namespace vellora::platform
