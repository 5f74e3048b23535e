/*
 * Carries one script call to a plug-in and serves its arguments as JSON values, built at once from
 * values or later from text. Both routes pass through massageArguments, so the value accessors see
 * ArrayBuffer wrappers already decoded. Copies of a command share one Arguments block, and its
 * once_flag keeps the parse and the decoding to a single run. The argumentAtIndex overloads rest
 * on argumentInPlace, and that on arguments(), so a call to any of them may be the one that
 * triggers the parse.
 */
#include "shell/VLRInvokedUrlCommand.h"

#include <mutex>

#include "platform/foundation/Base64.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"

namespace vellora {
namespace {

using platform::Log;

// JSON null matches no class. The return after the switch is reached only by an enum value outside
// the listed ones.
bool isOfClass(const Json& value, VLRArgumentClass aClass) {
    switch (aClass) {
        case VLRArgumentClass::String:
            return value.is_string();
        case VLRArgumentClass::Number:
            return value.is_number() || value.is_boolean();
        case VLRArgumentClass::Array:
            return value.is_array();
        case VLRArgumentClass::Dictionary:
            return value.is_object();
        case VLRArgumentClass::Data:
            return value.is_binary();
    }
    return false;
}

// Matches an object such as {"VLRType": "ArrayBuffer", "data": "AQID"}. The type of data is not
// tested here; massageArguments deals with data that is not a string.
bool isArrayBufferArgument(const Json& value) {
    if (!value.is_object()) {
        return false;
    }
    const auto type = value.find("VLRType");
    return type != value.end() && *type == "ArrayBuffer" && value.contains("data");
}

// A short, always printable view of a refused entry for the log.
std::string describe(const Json& entry) {
    constexpr std::size_t kMaxLength = 200;
    auto written =
        platform::JsonSerialization::write(entry, platform::JsonSerialization::WriteStyle::Compact);
    std::string text = written.text ? *written.text : std::string("<unprintable>");
    // The limit counts bytes, so a cut text comes to 203 with the three dots.
    if (text.size() > kMaxLength) {
        text.resize(kMaxLength);
        text += "...";
    }
    return text;
}

}  // namespace

// The arguments as values, and as text when they came as text; the values of text are
// read by whichever thread asks first.
struct VLRInvokedUrlCommand::Arguments {
    // Stays in place after the parse, because argumentsText() hands out a pointer to it.
    std::string text;
    bool fromText = false;
    // Mutable, like value, because commands hold the block as const and the const method
    // arguments() fills it on first use.
    mutable std::once_flag read;
    mutable Json value;
};

VLRInvokedUrlCommand::VLRInvokedUrlCommand(Json arguments, std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)) {
    // Passes the members, since the parameters className and methodName have already been moved
    // from.
    massageArguments(arguments, className_, methodName_);
    auto held = std::make_shared<Arguments>();
    // Spends the flag along with storing the values. Were it left unset, the first arguments()
    // call would parse the unused text member and overwrite them.
    std::call_once(held->read, [&] { held->value = std::move(arguments); });
    arguments_ = std::move(held);
}

// Decodes nothing itself: the block arrives unread, and arguments() does the parsing and decoding.
VLRInvokedUrlCommand::VLRInvokedUrlCommand(std::shared_ptr<const Arguments> arguments,
                                           std::optional<std::string> callbackId,
                                           std::string className, std::string methodName)
    : callbackId_(std::move(callbackId)),
      className_(std::move(className)),
      methodName_(std::move(methodName)),
      arguments_(std::move(arguments)) {
}

VLRInvokedUrlCommand VLRInvokedUrlCommand::withArgumentsText(std::string argumentsText,
                                                             std::optional<std::string> callbackId,
                                                             std::string className,
                                                             std::string methodName) {
    auto held = std::make_shared<Arguments>();
    held->text = std::move(argumentsText);
    held->fromText = true;
    return VLRInvokedUrlCommand(std::move(held), std::move(callbackId), std::move(className),
                                std::move(methodName));
}

const Json& VLRInvokedUrlCommand::arguments() const {
    // The returned reference points into the shared block, so it holds for as long as some copy of
    // the command is alive.
    const Arguments& held = *arguments_;
    // Threads that arrive during the first read wait here until it ends. If the read throws, the
    // flag stays unset and the next caller tries again.
    std::call_once(held.read, [&] {
        auto read = platform::JsonSerialization::read(
            held.text, platform::JsonSerialization::ReadStyle::ContainerOnly);
        // The text was checked when the entry was read; an array it is.
        held.value = read.value && read.value->is_array() ? std::move(*read.value) : Json::array();
        // Decoding belongs inside the once block: it rewrites the values in place, and a thread
        // that has passed call_once may already be reading them.
        massageArguments(held.value, className_, methodName_);
    });
    return held.value;
}

// Unlike arguments(), the text still has binary arguments in their base64 wrapper, so a plug-in
// reading it must decode them itself.
const std::string* VLRInvokedUrlCommand::argumentsText() const {
    return arguments_->fromText ? &arguments_->text : nullptr;
}

std::optional<VLRInvokedUrlCommand> VLRInvokedUrlCommand::commandFromJson(const Json& entry) {
    // The explicit copy is a temporary, which selects the rvalue overload; passing entry itself
    // would call this same function again without end.
    return commandFromJson(Json(entry));
}

std::optional<VLRInvokedUrlCommand> VLRInvokedUrlCommand::commandFromJson(Json&& entry) {
    // The order matters: the elements are indexed only once the entry is known to be an array of
    // four. ["cb1", "Files", "read", []] passes; without the last element the size is 3 and it is
    // refused, and a number as callback id is refused too.
    const bool wellFormed = entry.is_array() && entry.size() == 4 &&
                            (entry[0].is_string() || entry[0].is_null()) && entry[1].is_string() &&
                            entry[2].is_string() && entry[3].is_array();
    if (!wellFormed) {
        Log::format(
            "ERROR: Command entry refused; expected [callbackId, service, action, arguments], "
            "got {}",
            describe(entry));
        return std::nullopt;
    }
    std::optional<std::string> callbackId;
    // A null id leaves callbackId empty, which VLRPlugin::reply takes to mean that no answer is
    // wanted.
    if (entry[0].is_string()) {
        callbackId = std::move(entry[0].get_ref<std::string&>());
    }
    // get_ref gives access to the strings inside the entry, so they are moved out rather than
    // copied. The entry is hollow afterwards.
    return VLRInvokedUrlCommand(std::move(entry[3]), std::move(callbackId),
                                std::move(entry[1].get_ref<std::string&>()),
                                std::move(entry[2].get_ref<std::string&>()));
}

// Works in place and leaves the array's length and order alone, so the indexes seen by plug-ins
// match those the page sent.
void VLRInvokedUrlCommand::massageArguments(Json& arguments, const std::string& className,
                                            const std::string& methodName) {
    if (!arguments.is_array()) {
        return;
    }
    // Only top-level arguments are decoded; nested values travel as they came.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        Json& argument = arguments[i];
        if (!isArrayBufferArgument(argument)) {
            continue;
        }
        const Json& data = argument["data"];
        // Data that is not a string ends up like undecodable base64, with no bytes. "AQID" decodes
        // to the three bytes 1, 2, 3.
        auto bytes = data.is_string() ? platform::Base64::decode(data.get_ref<const std::string&>())
                                      : std::nullopt;
        if (bytes) {
            // Replacing the argument destroys the object that data refers to, so data must not be
            // used from here on.
            argument = Json::binary(std::move(*bytes));
        } else {
            Log::format(
                "ERROR: Argument {} of '{}.{}' is an ArrayBuffer whose data is not valid base64; "
                "it is passed as null.",
                i, className, methodName);
            // Null keeps later arguments at their index, and argumentAtIndex then answers with the
            // caller's default.
            argument = nullptr;
        }
    }
}

Json VLRInvokedUrlCommand::argumentAtIndex(std::size_t index) const {
    return argumentAtIndex(index, nullptr);
}

Json VLRInvokedUrlCommand::argumentAtIndex(std::size_t index, Json defaultValue) const {
    const Json& argument = argumentInPlace(index);
    return argument.is_null() ? defaultValue : argument;
}

Json VLRInvokedUrlCommand::argumentAtIndex(std::size_t index, Json defaultValue,
                                           VLRArgumentClass aClass) const {
    const Json& argument = argumentInPlace(index);
    // A match is returned unconverted: asked for Number, an argument true comes back as a boolean.
    if (argument.is_null() || !isOfClass(argument, aClass)) {
        return defaultValue;
    }
    return argument;
}

const Json& VLRInvokedUrlCommand::argumentInPlace(std::size_t index) const {
    // Static because the function returns a reference, which must outlive the call when there is
    // no such argument.
    static const Json null;
    const Json& arguments = this->arguments();
    // The public constructor accepts any JSON value, so the array test is needed as well as the
    // bound; indexing a const array past its end is undefined.
    return arguments.is_array() && index < arguments.size() ? arguments[index] : null;
}

}  // namespace vellora
