#include "platform/foundation/JsonSerialization.h"

#include <cmath>

namespace vellora::platform {
namespace {

// Finds the first value that has no JSON text; the writer would otherwise turn
// byte buffers into objects and NaN into null without telling anyone.
std::optional<std::string> unrepresentable(const Json& value) {
    switch (value.type()) {
        case Json::value_t::binary:
            return std::string("Invalid type in JSON write (byte buffer)");
        case Json::value_t::number_float:
            if (!std::isfinite(value.get<double>())) {
                return std::string("Invalid number value (not finite) in JSON write");
            }
            return std::nullopt;
        case Json::value_t::array:
        case Json::value_t::object:
            for (const auto& element : value) {
                if (auto problem = unrepresentable(element)) {
                    return problem;
                }
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

JsonSerialization::WriteResult JsonSerialization::write(const Json& value, WriteStyle style) {
    if (auto problem = unrepresentable(value)) {
        return {std::nullopt, *problem};
    }
    try {
        // Invalid UTF-8 in a string throws here (strict error handler).
        return {value.dump(style == WriteStyle::Pretty ? 2 : -1), {}};
    } catch (const Json::exception& e) {
        return {std::nullopt, e.what()};
    }
}

JsonSerialization::ReadResult JsonSerialization::read(std::string_view text, ReadStyle style) {
    Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        // Parse again for the message only; the fast path above avoids exceptions.
        try {
            const Json ignored = Json::parse(text);
            (void)ignored;
        } catch (const Json::exception& e) {
            return {std::nullopt, e.what()};
        }
        return {std::nullopt, "JSON text did not parse"};
    }
    if (style == ReadStyle::ContainerOnly && !value.is_array() && !value.is_object()) {
        return {std::nullopt, "JSON text did not start with array or object"};
    }
    return {std::move(value), {}};
}

}  // namespace vellora::platform
