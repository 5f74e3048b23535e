#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace vellora {

// The kinds an argument may be asked to have; Number includes booleans.
enum class VLRArgumentClass { String, Number, Array, Dictionary, Data };

// One call from script: callback id, service, action and arguments.
class VLRInvokedUrlCommand {
  public:
    // initWithArguments:callbackId:className:methodName: — decodes binary arguments.
    VLRInvokedUrlCommand(Json arguments, std::optional<std::string> callbackId,
                         std::string className, std::string methodName);

    // Builds a command from a command entry [callbackId|null, service, action, [args]].
    // (initFromJson: is this operation.) An entry of another shape is refused with a
    // log line, so no plug-in is ever called with it.
    static std::optional<VLRInvokedUrlCommand> commandFromJson(const Json& entry);
    // The same, taking the arguments over from an entry nobody needs afterwards.
    static std::optional<VLRInvokedUrlCommand> commandFromJson(Json&& entry);
    // A command whose arguments are still the JSON text of an array, checked to be one
    // by the caller; they are read into values when first asked for.
    static VLRInvokedUrlCommand withArgumentsText(std::string argumentsText,
                                                  std::optional<std::string> callbackId,
                                                  std::string className, std::string methodName);

    const std::optional<std::string>& callbackId() const { return callbackId_; }
    const std::string& className() const { return className_; }
    const std::string& methodName() const { return methodName_; }
    const Json& arguments() const;
    // The arguments as the page sent them, JSON text of an array, when they came as text
    // (else null): a plug-in can read a large argument from the text as it goes instead
    // of from a tree of values built first.
    const std::string* argumentsText() const;

    // The argument, or the default when the index is out of range, the argument
    // is null, or (with a class) it is not of that class.
    Json argumentAtIndex(std::size_t index) const;
    Json argumentAtIndex(std::size_t index, Json defaultValue) const;
    Json argumentAtIndex(std::size_t index, Json defaultValue, VLRArgumentClass aClass) const;
    // The argument itself, not a copy (null when out of range): large byte buffers are
    // read in place.
    const Json& argumentInPlace(std::size_t index) const;

  private:
    static void massageArguments(Json& arguments, const std::string& className,
                                 const std::string& methodName);
    struct Arguments;
    VLRInvokedUrlCommand(std::shared_ptr<const Arguments> arguments,
                         std::optional<std::string> callbackId, std::string className,
                         std::string methodName);

    std::optional<std::string> callbackId_;
    std::string className_;
    std::string methodName_;
    // Shared, and read at most once: a command is copied into background work and
    // callbacks, and its arguments may hold megabytes of bytes.
    std::shared_ptr<const Arguments> arguments_;
};

}  // namespace vellora
