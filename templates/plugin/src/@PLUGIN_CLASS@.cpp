/*
 * Answers the script action "hello" with a greeting or an error: the table maps the action's name
 * to its member function, and the result goes back through the command delegate under the caller's
 * callback id.
 */
#include "@PLUGIN_CLASS@.h"

#include <string>

#include "shell/VLRCommandDelegate.h"
#include "shell/VLRPluginResult.h"

using namespace vellora;

const VLRActionTable& @PLUGIN_CLASS@::actionTable() const {
    static const auto table = VLRActionTable::of<@PLUGIN_CLASS@>({
        {"hello", &@PLUGIN_CLASS@::hello},
    });
    return table;
}

void @PLUGIN_CLASS@::hello(const VLRInvokedUrlCommand& command) {
    const Json name = command.argumentAtIndex(0, Json(), VLRArgumentClass::String);
    const auto result =
        name.is_string() && !name.get<std::string>().empty()
            ? VLRPluginResult::resultWithStatusMessageAsString(
                  VLRCommandStatus::OK, "Hello, " + name.get<std::string>() + "!")
            : VLRPluginResult::resultWithStatusMessageAsString(VLRCommandStatus::Error,
                                                              "hello needs a name");
    // Without a delegate or a callback id there is nowhere to send the result, so it is dropped.
    if (const auto delegate = commandDelegate(); delegate && command.callbackId()) {
        delegate->sendPluginResult(result, *command.callbackId());
    }
}
