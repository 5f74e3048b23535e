/*
 * Answers four script actions with strings read from the main bundle. Each action has a static
 * function look its value up and hands the result to reply(), which sends it on the command's
 * callback. No state is kept between calls. A missing value still goes out with status OK, as JSON
 * null, so script has to test the value and not the status.
 */
#include "plugins/device/AppVersion.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

// Given back by the strings lookup when no table has the key.
constexpr char kAbsent[] = "\x01vellora-absent\x01";

// A value of another type, such as a number, becomes null too, so callers need only one test.
Json infoText(std::string_view key) {
    Json value = platform::Bundle::mainBundle().objectForInfoDictionaryKey(key);
    return value.is_string() ? value : Json();
}

}  // namespace

const VLRActionTable& AppVersion::actionTable() const {
    static const auto table = VLRActionTable::of<AppVersion>({
        {"getAppName", &AppVersion::getAppName},
        {"getPackageName", &AppVersion::getPackageName},
        {"getVersionNumber", &AppVersion::getVersionNumber},
        {"getVersionCode", &AppVersion::getVersionCode},
    });
    return table;
}

// The localized information list is the "InfoPlist" strings table of the bundle.
Json AppVersion::appName() {
    // The lookup returns its second argument for an unknown key, so comparing with it tells a
    // missing name from an empty one.
    const std::string name = platform::Bundle::mainBundle().localizedStringForKey(
        "CFBundleDisplayName", kAbsent, "InfoPlist");
    return name == kAbsent ? Json() : Json(name);
}

Json AppVersion::packageName() {
    return infoText("CFBundleIdentifier");
}

Json AppVersion::versionNumber() {
    // With no short version and a CFBundleVersion of "42", this gives "42", the same as
    // versionCode().
    Json version = infoText("CFBundleShortVersionString");
    if (version.is_null()) {
        platform::Log::write("CFBundleShortVersionString was nil, attempting CFBundleVersion");
        version = infoText("CFBundleVersion");
        if (version.is_null()) {
            platform::Log::write("CFBundleVersion was also nil, giving up");
        }
    }
    return version;
}

Json AppVersion::versionCode() {
    return infoText("CFBundleVersion");
}

void AppVersion::reply(const VLRInvokedUrlCommand& command, const Json& value) {
    const auto delegate = commandDelegate();
    // A command without a callback id gets no reply.
    if (delegate && command.callbackId()) {
        delegate->sendPluginResult(VLRPluginResult(VLRCommandStatus::OK, value),
                                   *command.callbackId());
    }
}

void AppVersion::getAppName(const VLRInvokedUrlCommand& command) {
    reply(command, appName());
}

void AppVersion::getPackageName(const VLRInvokedUrlCommand& command) {
    reply(command, packageName());
}

void AppVersion::getVersionNumber(const VLRInvokedUrlCommand& command) {
    reply(command, versionNumber());
}

void AppVersion::getVersionCode(const VLRInvokedUrlCommand& command) {
    reply(command, versionCode());
}

}  // namespace vellora
