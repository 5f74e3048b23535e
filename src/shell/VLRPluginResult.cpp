#include "shell/VLRPluginResult.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"

namespace vellora {
namespace {

// Atomic, so one thread may switch the flag while others read it.
std::atomic<bool> gVerbose{false};

// The value form of the text that kArrayBufferHead and kArrayBufferTail enclose. Change them
// together, or message() and the delivery script will disagree.
Json arrayBufferObject(std::span<const std::uint8_t> bytes) {
    return Json{{"VLRType", "ArrayBuffer"}, {"data", platform::Base64::encode(bytes)}};
}

}  // namespace

VLRPluginResult::VLRPluginResult() : VLRPluginResult(VLRCommandStatus::NoResult, nullptr) {
}

// keepCallback_ starts false, so a plug-in that will send further results must call
// setKeepCallback(true) on this one.
VLRPluginResult::VLRPluginResult(VLRCommandStatus status, Json message)
    : status_(status), message_(std::move(message)) {
}

VLRPluginResult VLRPluginResult::resultWithStatus(VLRCommandStatus status) {
    return VLRPluginResult(status, nullptr);
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus status,
                                                                 std::string message) {
    return VLRPluginResult(status, Json(std::move(message)));
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsArray(VLRCommandStatus status,
                                                                Json array) {
    return VLRPluginResult(status, std::move(array));
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsDictionary(VLRCommandStatus status,
                                                                     Json dictionary) {
    return VLRPluginResult(status, std::move(dictionary));
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsInt(VLRCommandStatus status,
                                                              std::int32_t message) {
    return VLRPluginResult(status, Json(message));
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsNSInteger(VLRCommandStatus status,
                                                                    std::int64_t message) {
    return VLRPluginResult(status, Json(message));
}

// Json stores unsigned values as such, so one above 9223372036854775807 does not turn negative.
VLRPluginResult VLRPluginResult::resultWithStatusMessageAsNSUInteger(VLRCommandStatus status,
                                                                     std::uint64_t message) {
    return VLRPluginResult(status, Json(message));
}

// NaN and infinity have no JSON form; they are stored unchecked here and matter only once the
// message is written.
VLRPluginResult VLRPluginResult::resultWithStatusMessageAsDouble(VLRCommandStatus status,
                                                                 double message) {
    return VLRPluginResult(status, Json(message));
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsBool(VLRCommandStatus status,
                                                               bool message) {
    return VLRPluginResult(status, Json(message));
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsArrayBuffer(
    VLRCommandStatus status, std::span<const std::uint8_t> bytes) {
    // The span does not own its bytes, so they are copied and the caller may free them after the
    // call. The temporary vector then selects the overload that moves.
    return resultWithStatusMessageAsArrayBuffer(
        status, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsArrayBuffer(
    VLRCommandStatus status, std::vector<std::uint8_t>&& bytes) {
    VLRPluginResult result(status, nullptr);
    result.buffer_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    return result;
}

// The text is stored unparsed, so the plug-in must supply exactly one complete JSON value.
VLRPluginResult VLRPluginResult::resultWithStatusMessageAsJSONText(VLRCommandStatus status,
                                                                   std::string json) {
    VLRPluginResult result(status, nullptr);
    result.json_ = std::make_shared<const std::string>(std::move(json));
    return result;
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsMultipart(VLRCommandStatus status,
                                                                    const Json& messages) {
    Json parts = Json::array();
    // Only direct elements are converted; a byte buffer nested deeper stays as it is. An empty
    // array gives {"VLRType":"MultiPart","messages":[]}.
    for (const auto& element : messages) {
        parts.push_back(element.is_binary() ? arrayBufferObject(element.get_binary()) : element);
    }
    return VLRPluginResult(status, Json{{"VLRType", "MultiPart"}, {"messages", std::move(parts)}});
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageToErrorObject(VLRCommandStatus status,
                                                                      std::int32_t errorCode) {
    // A pair that starts with a string makes an object: errorCode 3 gives {"code":3}.
    return VLRPluginResult(status, Json{{"code", errorCode}});
}

namespace {

// Base64 characters need no escaping in a JSON string, so the encoded bytes can go between these
// two pieces directly.
constexpr std::string_view kArrayBufferHead = R"({"VLRType":"ArrayBuffer","data":")";
constexpr std::string_view kArrayBufferTail = "\"}";

}  // namespace

std::optional<std::string> VLRPluginResult::argumentsAsJSON() const {
    std::string text;
    if (!appendArgumentsAsJSON(text)) {
        return std::nullopt;
    }
    return text;
}

std::optional<VLRPluginResult::Payload> VLRPluginResult::largePayload(
    std::size_t minimumTextLength) const {
    if (buffer_ && (buffer_->size() + 2) / 3 * 4 >= minimumTextLength) {
        return Payload{buffer_, {buffer_->data(), buffer_->size()}, false};
    }
    if (json_ && json_->size() >= minimumTextLength) {
        return Payload{
            json_, {reinterpret_cast<const std::uint8_t*>(json_->data()), json_->size()}, true};
    }
    return std::nullopt;
}

Json VLRPluginResult::message() const {
    // With exceptions turned off, malformed text gives a discarded value instead of a throw. Each
    // call parses or encodes again, so callers should keep the result.
    if (json_) {
        // Written by the plug-in from values it checked; only read back when asked for.
        return Json::parse(*json_, nullptr, false);
    }
    return buffer_ ? arrayBufferObject(*buffer_) : message_;
}

bool VLRPluginResult::appendArgumentsAsJSON(std::string& out) const {
    // With room for the few characters a delivery script closes with.
    constexpr std::size_t kClosingRoom = 32;
    if (buffer_) {
        // Base64 writes 4 characters for every 3 bytes begun: 4 bytes give (4 + 2) / 3 * 4 = 8.
        // Reserving the whole length first avoids reallocating and copying a large string as it
        // grows.
        out.reserve(out.size() + kArrayBufferHead.size() + (buffer_->size() + 2) / 3 * 4 +
                    kArrayBufferTail.size() + kClosingRoom);
        out += kArrayBufferHead;
        platform::Base64::appendEncoded(*buffer_, out);
        out += kArrayBufferTail;
        return true;
    }
    if (json_) {
        out += *json_;
        return true;
    }
    // The text of the value alone; the same as encoding a one-element array and
    // dropping its brackets, without copying the message into an array first, and
    // written where it ends up: a message may be tens of megabytes.
    std::string error;
    // The buffer and text branches above cannot report failure; only this one can. Leaving `out`
    // unchanged then depends on appendCompact, as nothing is restored here.
    if (!platform::JsonSerialization::appendCompact(message_, out, error)) {
        platform::Log::format("NSArray JSONString error: {}", error);
        return false;
    }
    return true;
}

void VLRPluginResult::setVerbose(bool verbose) {
    gVerbose = verbose;
}

bool VLRPluginResult::isVerbose() {
    return gVerbose;
}

}  // namespace vellora
