/*
 * Turns JSON values into text and text into values, handing problems back as an error string
 * rather than an exception. Writing first walks the value for content or depth it must refuse,
 * then tries JsonWriter for compact text, and uses the library's serializer for pretty text or to
 * learn why JsonWriter gave up. Reading runs JsonReader, which feeds events to a builder that
 * assembles the tree. The depth check has to come before the writers, because they recurse once
 * per level.
 */
#include "platform/foundation/JsonSerialization.h"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/foundation/JsonReader.h"
#include "platform/foundation/JsonWriter.h"

namespace vellora::platform {
namespace {

// Finds the first value that has no JSON text; the writer would otherwise turn
// byte buffers into objects and NaN into null without telling anyone. Walks with
// its own stack so that the walk itself cannot overflow the thread's.
std::optional<std::string> unrepresentable(const Json& root) {
    // An open container and the position of the child to look at next, which together stand in for
    // the frame of a recursive call.
    struct Level {
        const Json* container;
        Json::const_iterator next;
    };
    std::vector<Level> stack;
    // Judges one value and, if it is a container, opens it by pushing a level; its children are
    // left to the loop below.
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
                // The stack holds the containers around this one, so with a limit of 512 the 512th
                // level is still pushed (511 are open) and the 513th is refused.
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
        // Step past the child before visiting it: visit may push a level, which can reallocate the
        // stack and leave `top` dangling.
        ++top.next;
        if (auto problem = visit(element)) {
            return problem;
        }
    }
    return std::nullopt;
}

// Builds the value from the reader's events, keeping the containers still open on a
// stack of its own.
class TreeBuilder {
  public:
    explicit TreeBuilder(Json& root) : root_(root) {}

    bool null() { return place(nullptr); }
    bool boolean(bool value) { return place(value); }
    bool integer(std::int64_t value) { return place(value); }
    bool unsignedInteger(std::uint64_t value) { return place(value); }
    bool number(double value) { return place(value); }
    bool string(std::string_view value) { return place(Json(Json::string_t(value))); }
    bool key(std::string_view name) {
        // A name given twice keeps its last value, as the library reader does.
        auto& members = open_.back()->get_ref<Json::object_t&>();
        auto [it, inserted] = members.try_emplace(Json::string_t(name));
        // try_emplace leaves an existing member as it is, so this reset is what drops the earlier
        // value: for {"a":[1],"a":2} the array is gone before the 2 arrives.
        it->second = nullptr;
        member_ = &it->second;
        return true;
    }
    bool startArray() { return enter(Json::value_t::array); }
    bool startObject() { return enter(Json::value_t::object); }
    bool endArray() { return leave(); }
    bool endObject() { return leave(); }

  private:
    template <class Value>
    bool place(Value&& value) {
        slot() = std::forward<Value>(value);
        return true;
    }
    // Where the next value goes: the root, the array's new end, or the member named last.
    Json& slot() {
        if (open_.empty()) {
            return root_;
        }
        Json& container = *open_.back();
        if (container.is_array()) {
            // Appends a null and returns a reference to it, to be filled at once; the next append
            // may move it.
            return container.get_ref<Json::array_t&>().emplace_back();
        }
        return *member_;
    }
    bool enter(Json::value_t type) {
        Json& value = slot();
        value = Json(type);
        // The pointer stays good while the container is open, because its parent gains no element
        // or key until leave() pops this one.
        open_.push_back(&value);
        return true;
    }
    bool leave() {
        open_.pop_back();
        return true;
    }

    Json& root_;
    // Containers begun but not yet ended, outermost first; the last one receives the next value.
    std::vector<Json*> open_;
    // Set by key(). After a nested object closes it may still point into that one, so the outer
    // object needs a new key() before its next value.
    Json* member_ = nullptr;
};

}  // namespace

JsonSerialization::WriteResult JsonSerialization::write(const Json& value, WriteStyle style) {
    if (auto problem = unrepresentable(value)) {
        return {std::nullopt, *problem};
    }
    if (style == WriteStyle::Compact) {
        std::string text;
        // When this fails, as on invalid UTF-8, control goes on to dump below, whose exception
        // supplies the message.
        if (JsonWriter::appendCompact(value, text)) {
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
    if (JsonWriter::appendCompact(value, out)) {
        return true;
    }
    // The library's writer says what is wrong.
    const std::size_t before = out.size();
    // JsonWriter has cut `out` back to its old length, so this attempt starts at the same place.
    // The serializer writes straight into `out`, and text written before a throw has to be removed
    // in the handler.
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
    // The caller has checked the text is UTF-8.
    JsonWriter::appendString(utf8, out);
}

void JsonSerialization::appendNumber(double value, std::string& out) {
    // The library's own shortest round-trip form, with ".0" on whole numbers.
    std::array<char, 64> buffer{};
    const char* end =
        nlohmann::detail::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

void JsonSerialization::appendNumber(std::int64_t value, std::string& out) {
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    std::array<char, 24> buffer{};
    const auto written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), written.ptr);
}

JsonSerialization::ReadResult JsonSerialization::read(std::string_view text, ReadStyle style) {
    Json value;
    TreeBuilder builder(value);
    // The builder fills `value` while the reader is still going, so after a failure it may hold
    // half a tree; the failure branches return without it.
    const auto failure = JsonReader::read(text, builder, kMaxNestingDepth);
    switch (failure.kind) {
        case JsonReader::Failure::Kind::None:
            break;
        case JsonReader::Failure::Kind::TooDeep:
            return {std::nullopt, "JSON text is nested deeper than " +
                                      std::to_string(kMaxNestingDepth) + " arrays and objects"};
        default:
            return {std::nullopt, fmt::format("JSON text did not parse: {} at byte {}",
                                              failure.message, failure.offset)};
    }
    // ContainerOnly turns away a lone scalar even though it parsed: 5 is an error, while [5] and
    // {} are accepted.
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
    // The stack size is the depth of the innermost open container, and its peak is the answer:
    // [[],{"a":[1]}] gives 3. With a limit of 2, a value nested ten deep also gives 3, which tells
    // the caller only that the limit was passed.
    while (!stack.empty() && deepest <= limit) {
        Level& top = stack.back();
        if (top.next == top.container->cend()) {
            stack.pop_back();
            continue;
        }
        const Json& element = *top.next;
        // Advance before the push_back below, which may move the levels.
        ++top.next;
        if (element.is_structured()) {
            stack.push_back({&element, element.cbegin()});
            deepest = std::max(deepest, stack.size());
        }
    }
    return deepest;
}

}  // namespace vellora::platform
