#include "platform/foundation/JsonSerialization.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/foundation/JsonFastPath.h"

namespace vellora::platform {
namespace {

// Finds the first value that has no JSON text; the writer would otherwise turn
// byte buffers into objects and NaN into null without telling anyone. Walks with
// its own stack so that the walk itself cannot overflow the thread's.
std::optional<std::string> unrepresentable(const Json& root) {
    struct Level {
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Level> stack;
    const auto visit = [&](const Json& value) -> std::optional<std::string> {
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
                if (stack.size() >= JsonSerialization::kMaxNestingDepth) {
                    return std::string("Nesting too deep in JSON write");
                }
                stack.push_back({&value, value.cbegin()});
                return std::nullopt;
            default:
                return std::nullopt;
        }
    };
    if (auto problem = visit(root)) {
        return problem;
    }
    while (!stack.empty()) {
        Level& top = stack.back();
        if (top.next == top.container->cend()) {
            stack.pop_back();
            continue;
        }
        const Json& element = *top.next;
        ++top.next;
        if (auto problem = visit(element)) {
            return problem;
        }
    }
    return std::nullopt;
}

// Builds the value as the library's own reader does, but gives up as soon as the
// text opens one array or object too many.
class DepthLimitedReader : public nlohmann::detail::json_sax_dom_parser<Json> {
  public:
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;
    explicit DepthLimitedReader(Json& result) : Base(result, /*allow_exceptions=*/false) {}

    bool start_object(std::size_t elements) { return enter() && Base::start_object(elements); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool start_array(std::size_t elements) { return enter() && Base::start_array(elements); }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e) {
        error_ = e.what();
        return Base::parse_error(position, token, e);
    }

    bool tooDeep() const { return tooDeep_; }
    const std::string& error() const { return error_; }

  private:
    bool enter() {
        if (++depth_ > JsonSerialization::kMaxNestingDepth) {
            tooDeep_ = true;
            return false;
        }
        return true;
    }

    std::size_t depth_ = 0;
    bool tooDeep_ = false;
    std::string error_;
};

}  // namespace

JsonSerialization::WriteResult JsonSerialization::write(const Json& value, WriteStyle style) {
    if (auto problem = unrepresentable(value)) {
        return {std::nullopt, *problem};
    }
    if (style == WriteStyle::Compact) {
        std::string text;
        if (JsonFastPath::appendCompact(value, text)) {
            return {std::move(text), {}};
        }
    }
    try {
        // Invalid UTF-8 in a string throws here (strict error handler).
        return {value.dump(style == WriteStyle::Pretty ? 2 : -1), {}};
    } catch (const Json::exception& e) {
        return {std::nullopt, e.what()};
    }
}

bool JsonSerialization::appendCompact(const Json& value, std::string& out, std::string& error) {
    if (auto problem = unrepresentable(value)) {
        error = *problem;
        return false;
    }
    if (JsonFastPath::appendCompact(value, out)) {
        return true;
    }
    // The library's writer says what is wrong.
    const std::size_t before = out.size();
    try {
        nlohmann::detail::serializer<Json> writer(
            nlohmann::detail::output_adapter<char, std::string>(out), ' ',
            Json::error_handler_t::strict);
        writer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, 0);
        return true;
    } catch (const Json::exception& e) {
        out.resize(before);
        error = e.what();
        return false;
    }
}

void JsonSerialization::appendString(std::string_view utf8, std::string& out) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run of characters copied as they are
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(utf8.data() + plain, i - plain);
        plain = i + 1;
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
    out.append(utf8.data() + plain, utf8.size() - plain);
    out += '"';
}

void JsonSerialization::appendNumber(double value, std::string& out) {
    // The library's own shortest round-trip form, with ".0" on whole numbers.
    std::array<char, 64> buffer{};
    const char* end =
        nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void JsonSerialization::appendNumber(std::int64_t value, std::string& out) {
    std::array<char, 24> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), written.ptr);
}

JsonSerialization::ReadResult JsonSerialization::read(std::string_view text, ReadStyle style) {
    if (auto value = JsonFastPath::read(text, kMaxNestingDepth)) {
        if (style == ReadStyle::ContainerOnly && !value->is_array() && !value->is_object()) {
            return {std::nullopt, "JSON text did not start with array or object"};
        }
        return {std::move(*value), {}};
    }
    // Text the fast reader is not sure of, errors included: the library decides.
    Json value;
    DepthLimitedReader reader(value);
    bool parsed = false;
    try {
        parsed = Json::sax_parse(text, &reader, nlohmann::detail::input_format_t::json,
                                 /*strict=*/true, /*ignore_comments=*/false);
    } catch (const Json::exception& e) {
        return {std::nullopt, e.what()};
    }
    if (reader.tooDeep()) {
        return {std::nullopt, "JSON text is nested deeper than " +
                                  std::to_string(kMaxNestingDepth) + " arrays and objects"};
    }
    if (!parsed || reader.is_errored() || value.is_discarded()) {
        return {std::nullopt,
                reader.error().empty() ? std::string("JSON text did not parse") : reader.error()};
    }
    if (style == ReadStyle::ContainerOnly && !value.is_array() && !value.is_object()) {
        return {std::nullopt, "JSON text did not start with array or object"};
    }
    return {std::move(value), {}};
}

std::size_t JsonSerialization::nestingDepth(const Json& value, std::size_t limit) {
    if (!value.is_structured()) {
        return 0;
    }
    struct Level {
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Level> stack{{&value, value.cbegin()}};
    std::size_t deepest = 1;
    while (!stack.empty() && deepest <= limit) {
        Level& top = stack.back();
        if (top.next == top.container->cend()) {
            stack.pop_back();
            continue;
        }
        const Json& element = *top.next;
        ++top.next;
        if (element.is_structured()) {
            stack.push_back({&element, element.cbegin()});
            deepest = std::max(deepest, stack.size());
        }
    }
    return deepest;
}

}  // namespace vellora::platform
