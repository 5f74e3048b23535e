/*
 * Writes a JSON value as compact text by recursing through it and appending to one output string.
 * String values and object keys share an escaper that copies plain stretches in bulk and stops
 * only for bytes needing a closer look. A false result travels straight up through the recursion,
 * leaving partial text behind, and appendCompact cuts that off at the top. The recursion sets no
 * depth limit, so the caller has to bound the nesting first.
 */
#include "platform/foundation/JsonWriter.h"

#include <charconv>
#include <cmath>
#include <cstdint>

#include "platform/foundation/JsonPlainRun.h"
#include "platform/foundation/Utf8.h"

namespace vellora::platform {
namespace {

template <typename Integer>
void appendInteger(Integer value, std::string& out) {
    // The 64-bit extremes, -9223372036854775808 and 18446744073709551615, take 20 characters each,
    // so to_chars always has room.
    char buffer[24];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, written.ptr);
}

bool appendValue(const Json& value, std::string& out) {
    switch (value.type()) {
        case Json::value_t::null:
            out += "null";
            return true;
        case Json::value_t::boolean:
            out += value.get<bool>() ? "true" : "false";
            return true;
        case Json::value_t::number_integer:
            appendInteger(value.get<std::int64_t>(), out);
            return true;
        case Json::value_t::number_unsigned:
            appendInteger(value.get<std::uint64_t>(), out);
            return true;
        case Json::value_t::number_float: {
            const double number = value.get<double>();
            // This has to come before the library's to_chars, which accepts finite numbers only.
            if (!std::isfinite(number)) {
                return false;
            }
            // The library's own shortest round-trip form, with ".0" on whole numbers.
            char buffer[64];
            const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, number);
            out.append(buffer, static_cast<std::size_t>(end - buffer));
            return true;
        }
        case Json::value_t::string:
            return JsonWriter::appendString(value.get_ref<const std::string&>(), out);
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const Json& element : value) {
                // The comma goes before an element rather than after it, so [1,2] gets no trailing
                // comma and an empty array is just [].
                if (!first) {
                    out += ',';
                }
                first = false;
                if (!appendValue(element, out)) {
                    return false;
                }
            }
            out += ']';
            return true;
        }
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto it = value.cbegin(); it != value.cend(); ++it) {
                if (!first) {
                    out += ',';
                }
                first = false;
                // A key that is not valid UTF-8 fails the whole write, just as a string value
                // does.
                if (!JsonWriter::appendString(it.key(), out)) {
                    return false;
                }
                out += ':';
                if (!appendValue(it.value(), out)) {
                    return false;
                }
            }
            out += '}';
            return true;
        }
        case Json::value_t::binary:
        case Json::value_t::discarded:
            return false;
    }
    return false;
}

}  // namespace

bool JsonWriter::appendString(std::string_view text, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t at = 0;
    while (true) {
        const std::size_t start = at;
        // The run may be empty. Afterwards `at` is either the end of the text or a byte handled
        // below: for a"b the runs are a and b, with the quote escaped between them.
        at = json::plainRunEnd(text, at);
        out.append(text.data() + start, at - start);
        if (at == text.size()) {
            break;
        }
        const auto c = static_cast<unsigned char>(text[at]);
        if (c >= 0x80) {
            // A valid sequence is copied unescaped, and moving on by its length keeps the next run
            // from starting inside a character.
            const std::size_t length = validUtf8SequenceLength(text, at);
            if (length == 0) {
                return false;
            }
            out.append(text.data() + at, length);
            at += length;
            continue;
        }
        ++at;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
    }
    out += '"';
    return true;
}

bool JsonWriter::appendCompact(const Json& value, std::string& out) {
    // Remembered so that a failure deep inside removes only what this call added, not the text
    // `out` already held.
    const std::size_t before = out.size();
    if (!appendValue(value, out)) {
        out.resize(before);
        return false;
    }
    return true;
}

}  // namespace vellora::platform
