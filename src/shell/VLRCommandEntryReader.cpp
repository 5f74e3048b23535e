#include "shell/VLRCommandEntryReader.h"

#include <cstddef>

#include "platform/foundation/HexDigit.h"
#include "platform/foundation/JsonReader.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"
#include "shell/VLRJSON.h"

namespace vellora {
namespace {

using platform::hexDigitValue;
using platform::JsonSerialization;
using platform::Log;
using platform::LogLevel;

constexpr std::size_t kMaxCallbackIdLength = 100;
constexpr std::size_t kValuesKeptAsText = 1000;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

bool isCallbackIdCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '_' || c == '-';
}

// The code unit of a "\uXXXX" escape starting at `at`, or -1.
long escapedUnit(std::string_view text, std::size_t at) {
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') {
        return -1;
    }
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        const int digit = hexDigitValue(text[i]);
        if (digit < 0) {
            return -1;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

// Where the next "\uXXXX" escape of half a surrogate pair without its other half
// starts, from `from` on; npos when there is none.
std::size_t nextUnpairedSurrogate(std::string_view text, std::size_t from) {
    for (std::size_t i = text.find('\\', from); i != std::string_view::npos;
         i = text.find('\\', i)) {
        const long unit = escapedUnit(text, i);
        if (unit < 0) {
            i += 2;  // any other escape, including "\\"
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const long next = escapedUnit(text, i + 6);
            if (next >= 0xDC00 && next <= 0xDFFF) {
                i += 12;
                continue;
            }
            return i;
        }
        if (unit >= 0xDC00 && unit <= 0xDFFF) {
            return i;
        }
        i += 6;
    }
    return std::string_view::npos;
}

// The callback id of an entry that did not decode, when its text starts as an
// entry does: '[', then a string of the characters a callback id may hold.
std::optional<std::string> leadingCallbackId(std::string_view text) {
    text = trimmed(text);
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    text = trimmed(text.substr(1));
    if (text.empty() || text.front() != '"') {
        return std::nullopt;
    }
    std::size_t end = 1;
    while (end < text.size() && end <= kMaxCallbackIdLength && isCallbackIdCharacter(text[end])) {
        ++end;
    }
    if (end >= text.size() || text[end] != '"') {
        return std::nullopt;
    }
    return std::string(text.substr(1, end - 1));
}

std::optional<std::string> firstStringOf(const Json& value) {
    if (value.is_array() && !value.empty() && value[0].is_string()) {
        return value[0].get<std::string>();
    }
    return std::nullopt;
}

// Reads the shape of an entry, [callbackId|null, service, action, [arguments]], and
// where its arguments' text starts and ends, checking the whole text but building
// nothing of the arguments. Anything of another shape stops it.
class EntryShape {
  public:
    void watchPosition(const std::size_t* at) { at_ = at; }

    bool null() { return depth_ > 1 ? inArguments() : depth_ == 1 && element_++ == 0; }
    bool string(std::string_view text) {
        if (depth_ > 1) {
            return inArguments();
        }
        if (depth_ == 0 || element_ > 2) {
            return false;
        }
        switch (element_++) {
            case 0:
                callbackId = std::string(text);
                break;
            case 1:
                service = std::string(text);
                break;
            default:
                action = std::string(text);
                break;
        }
        return true;
    }
    bool boolean(bool) { return depth_ > 1 && inArguments(); }
    bool integer(std::int64_t) { return depth_ > 1 && inArguments(); }
    bool unsignedInteger(std::uint64_t) { return depth_ > 1 && inArguments(); }
    bool number(double) { return depth_ > 1 && inArguments(); }
    bool key(std::string_view) { return true; }
    bool startArray() {
        if (depth_ == 1) {
            if (element_ != 3) {
                return false;
            }
            argumentsStart = *at_ - 1;
        } else if (depth_ > 1) {
            inArguments();
        }
        ++depth_;
        return true;
    }
    bool startObject() {
        if (depth_ <= 1) {
            return false;
        }
        ++depth_;
        return inArguments();
    }
    bool endArray() {
        if (--depth_ == 1) {
            argumentsEnd = *at_;
            ++element_;
        }
        return depth_ > 0 || element_ == 4;
    }
    bool endObject() {
        --depth_;
        return true;
    }

    std::optional<std::string> callbackId;
    std::string service;
    std::string action;
    std::size_t argumentsStart = 0;
    std::size_t argumentsEnd = 0;
    std::size_t values = 0;  // in the arguments, at every depth

  private:
    bool inArguments() {
        ++values;
        return true;
    }

    const std::size_t* at_ = nullptr;
    std::size_t depth_ = 0;
    std::size_t element_ = 0;
};

}  // namespace

VLRCommandEntryReader::Entry VLRCommandEntryReader::readEntry(std::string_view text) {
    Entry entry;
    // JSON.stringify writes a lone half of a surrogate pair (text cut inside an emoji)
    // as a "\udXXX" escape, which strict JSON readers refuse. Such halves become U+FFFD
    // here, as the page's own text decoder would show them, so the call still goes
    // through. The escape and its replacement have the same length.
    std::string repaired;
    std::size_t at = nextUnpairedSurrogate(text, 0);
    if (at != std::string_view::npos) {
        repaired.assign(text);
        while (at != std::string_view::npos) {
            repaired.replace(at + 2, 4, "FFFD");
            at = nextUnpairedSurrogate(repaired, at + 6);
        }
        text = repaired;
    }
    // Arguments of many values (a batch of thousands of SQL statements) stay text until a
    // plug-in reads them, perhaps as it goes without a tree of values at all. Others are
    // read whole, as are entries of any other shape, refused or reported as before: a few
    // values cost little as a tree, and a long string is better not kept twice.
    // Values take a byte each and a separator between them, so a shorter text, every
    // ordinary call, is not scanned for its shape first.
    EntryShape shape;
    if (text.size() > 2 * kValuesKeptAsText &&
        platform::JsonReader::read(text, shape, JsonSerialization::kMaxNestingDepth).kind ==
            platform::JsonReader::Failure::Kind::None &&
        shape.values > kValuesKeptAsText) {
        entry.command = VLRInvokedUrlCommand::withArgumentsText(
            std::string(
                text.substr(shape.argumentsStart, shape.argumentsEnd - shape.argumentsStart)),
            std::move(shape.callbackId), std::move(shape.service), std::move(shape.action));
        return entry;
    }
    auto read = JsonSerialization::read(text, JsonSerialization::ReadStyle::ContainerOnly);
    if (!read.value) {
        entry.error = Log::excerpt(read.error);
        Log::format("NSString JSONObject error: {}, Malformed Data: {}", entry.error,
                    Log::excerpt(text));
        entry.callbackId = leadingCallbackId(text);
        return entry;
    }
    entry.value = std::move(read.value);
    return entry;
}

VLRCommandEntryReader::Entry VLRCommandEntryReader::readEntry(const Json& value) {
    Entry entry;
    if (JsonSerialization::nestingDepth(value) > JsonSerialization::kMaxNestingDepth) {
        entry.error = "The command entry is nested deeper than " +
                      std::to_string(JsonSerialization::kMaxNestingDepth) + " arrays and objects";
        Log::error("ERROR: Command entry refused: {}", entry.error);
        entry.callbackId = firstStringOf(value);
        return entry;
    }
    entry.value = value;
    return entry;
}

std::deque<VLRCommandEntryReader::Entry> VLRCommandEntryReader::readBatch(std::string_view text) {
    std::deque<Entry> entries;
    const std::string_view whole = trimmed(text);
    if (whole.empty() || whole.front() != '[') {
        // Not an array at all; read it whole for the reason.
        if (vlr_JSONObject(whole)) {
            Log::write(LogLevel::Error,
                       "ERROR: Command batch is not a JSON array; its commands are dropped.");
        }
        return entries;
    }
    // Cut the array into the texts of its elements by following strings and brackets
    // only; each element is then read on its own.
    std::size_t pos = 1;
    bool closed = false;
    while (pos < whole.size() && !closed) {
        const std::size_t start = pos;
        std::size_t depth = 0;
        bool inString = false;
        bool endOfElement = false;
        for (; pos < whole.size() && !endOfElement; ++pos) {
            const char c = whole[pos];
            if (inString) {
                if (c == '\\') {
                    ++pos;
                } else if (c == '"') {
                    inString = false;
                }
                continue;
            }
            switch (c) {
                case '"':
                    inString = true;
                    break;
                case '[':
                case '{':
                    ++depth;
                    break;
                case ']':
                case '}':
                    if (depth == 0) {
                        closed = true;
                        endOfElement = true;
                    } else {
                        --depth;
                    }
                    break;
                case ',':
                    endOfElement = depth == 0;
                    break;
                default:
                    break;
            }
        }
        // pos is one past the separator, or the end of an unterminated text.
        const std::size_t end = endOfElement ? pos - 1 : pos;
        const std::string_view element = trimmed(whole.substr(start, end - start));
        if (element.empty()) {
            // "[]" has no elements; "[,1]" or "[1,]" is malformed around them.
            if (!(closed && start == 1)) {
                Log::format("NSString JSONObject error: {}, Malformed Data: {}",
                            "empty element in a command batch", Log::excerpt(whole));
            }
            continue;
        }
        entries.push_back(readEntry(element));
    }
    if (!closed) {
        Log::format("NSString JSONObject error: {}, Malformed Data: {}",
                    "unterminated command batch", Log::excerpt(whole));
    }
    return entries;
}

}  // namespace vellora
