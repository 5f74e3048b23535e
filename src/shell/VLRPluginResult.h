#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "shell/VLRCommandStatus.h"

namespace vellora {

// A plug-in's answer to one call: status, message and whether the script-side
// callback stays registered for further results.
class VLRPluginResult {
  public:
    // init: status NoResult, no message.
    VLRPluginResult();
    // initWithStatus:message: stores both as given; a null message is an absent one.
    VLRPluginResult(VLRCommandStatus status, Json message);

    static VLRPluginResult resultWithStatus(VLRCommandStatus status);
    static VLRPluginResult resultWithStatusMessageAsString(VLRCommandStatus status,
                                                           std::string message);
    static VLRPluginResult resultWithStatusMessageAsArray(VLRCommandStatus status, Json array);
    static VLRPluginResult resultWithStatusMessageAsDictionary(VLRCommandStatus status,
                                                               Json dictionary);
    static VLRPluginResult resultWithStatusMessageAsInt(VLRCommandStatus status,
                                                        std::int32_t message);
    static VLRPluginResult resultWithStatusMessageAsNSInteger(VLRCommandStatus status,
                                                              std::int64_t message);
    static VLRPluginResult resultWithStatusMessageAsNSUInteger(VLRCommandStatus status,
                                                               std::uint64_t message);
    static VLRPluginResult resultWithStatusMessageAsDouble(VLRCommandStatus status, double message);
    static VLRPluginResult resultWithStatusMessageAsBool(VLRCommandStatus status, bool message);
    static VLRPluginResult resultWithStatusMessageAsArrayBuffer(
        VLRCommandStatus status, std::span<const std::uint8_t> bytes);
    // Takes the bytes over instead of copying them.
    static VLRPluginResult resultWithStatusMessageAsArrayBuffer(VLRCommandStatus status,
                                                                std::vector<std::uint8_t>&& bytes);
    // A message the plug-in has written itself as compact JSON text of one value: it goes
    // into the delivery script as it stands, so a large reply needs no tree of values.
    static VLRPluginResult resultWithStatusMessageAsJSONText(VLRCommandStatus status,
                                                             std::string json);
    // Byte-buffer elements of the array become "ArrayBuffer" objects; others stay.
    static VLRPluginResult resultWithStatusMessageAsMultipart(VLRCommandStatus status,
                                                              const Json& messages);
    static VLRPluginResult resultWithStatusMessageToErrorObject(VLRCommandStatus status,
                                                                std::int32_t errorCode);

    VLRCommandStatus status() const { return status_; }
    // By value: a byte-buffer result keeps its bytes and writes its message object
    // ({"VLRType":"ArrayBuffer","data": base64}) only when asked.
    Json message() const;
    bool keepCallback() const { return keepCallback_; }
    const std::any& associatedObject() const { return associatedObject_; }

    void setKeepCallback(bool keepCallback) { keepCallback_ = keepCallback; }
    void setKeepCallbackAsBool(bool keepCallback) { keepCallback_ = keepCallback; }
    void setAssociatedObject(std::any object) { associatedObject_ = std::move(object); }

    // The message as script source (JSON text of the value alone, null when absent);
    // nothing when the message holds a value JSON cannot carry.
    std::optional<std::string> argumentsAsJSON() const;
    // The same text appended to `out`, so a delivery script can be built around a large
    // message without copying it again; false (and `out` unchanged) when it cannot be written.
    bool appendArgumentsAsJSON(std::string& out) const;

    // A message whose text would be at least `minimumTextLength` long, as the bytes the
    // page would get (a byte buffer's bytes, or the JSON text a plug-in wrote), shared with
    // this result; nothing for other messages. Such a message can reach the page without
    // being text in a reply or a script.
    struct Payload {
        std::shared_ptr<const void> owner;
        std::span<const std::uint8_t> bytes;
        bool isJSON = false;  // else a byte buffer
    };
    std::optional<Payload> largePayload(std::size_t minimumTextLength) const;

    static void setVerbose(bool verbose);
    static bool isVerbose();

  private:
    VLRCommandStatus status_;
    Json message_;
    // The bytes of a byte-buffer result, written as base64 straight into the delivery
    // script: for a file of many megabytes every extra copy of the text counts.
    std::shared_ptr<const std::vector<std::uint8_t>> buffer_;
    // The message as JSON text already written by the plug-in.
    std::shared_ptr<const std::string> json_;
    bool keepCallback_ = false;
    std::any associatedObject_;
};

}  // namespace vellora
