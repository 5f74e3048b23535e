#include "shell/VLRPluginResult.h"

#include <algorithm>
#include <cctype>

#include "platform/foundation/Base64.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"

namespace vellora {
namespace {

std::atomic<bool> gVerbose{false};

Json arrayBufferObject(std::span<const std::uint8_t> bytes) {
    return Json{{"VLRType", "ArrayBuffer"}, {"data", platform::Base64::encode(bytes)}};
}

}  // namespace

VLRPluginResult::VLRPluginResult() : VLRPluginResult(VLRCommandStatus::NoResult, nullptr) {
}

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

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsNSUInteger(VLRCommandStatus status,
                                                                     std::uint64_t message) {
    return VLRPluginResult(status, Json(message));
}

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
    return VLRPluginResult(status, arrayBufferObject(bytes));
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageAsMultipart(VLRCommandStatus status,
                                                                    const Json& messages) {
    Json parts = Json::array();
    for (const auto& element : messages) {
        parts.push_back(element.is_binary() ? arrayBufferObject(element.get_binary()) : element);
    }
    return VLRPluginResult(status, Json{{"VLRType", "MultiPart"}, {"messages", std::move(parts)}});
}

VLRPluginResult VLRPluginResult::resultWithStatusMessageToErrorObject(VLRCommandStatus status,
                                                                      std::int32_t errorCode) {
    return VLRPluginResult(status, Json{{"code", errorCode}});
}

namespace {

// The text of an "ArrayBuffer" message, written directly: base64 never needs escaping,
// and a large buffer would otherwise spend most of its time in the writer's escaping.
// Nothing for any other message; the output is what the general writer gives.
std::optional<std::string> arrayBufferText(const Json& message) {
    if (!message.is_object() || message.size() != 2) {
        return std::nullopt;
    }
    const auto type = message.find("VLRType");
    const auto data = message.find("data");
    if (type == message.end() || *type != "ArrayBuffer" || data == message.end() ||
        !data->is_string()) {
        return std::nullopt;
    }
    const auto& base64 = data->get_ref<const std::string&>();
    const bool plain = std::all_of(base64.begin(), base64.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=';
    });
    if (!plain) {
        return std::nullopt;
    }
    std::string text;
    text.reserve(base64.size() + 40);
    text += R"({"VLRType":"ArrayBuffer","data":")";
    text += base64;
    text += "\"}";
    return text;
}

}  // namespace

std::optional<std::string> VLRPluginResult::argumentsAsJSON() const {
    if (auto text = arrayBufferText(message_)) {
        return text;
    }
    // The text of the value alone; the same as encoding a one-element array and
    // dropping its brackets, without copying the message into an array first.
    auto written = platform::JsonSerialization::write(
        message_, platform::JsonSerialization::WriteStyle::Compact);
    if (!written.text) {
        platform::Log::format("NSArray JSONString error: {}", written.error);
    }
    return std::move(written.text);
}

void VLRPluginResult::setVerbose(bool verbose) {
    gVerbose = verbose;
}

bool VLRPluginResult::isVerbose() {
    return gVerbose;
}

}  // namespace vellora
