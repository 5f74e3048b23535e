/*
 * Answers script's questions about the application's name, identifier and versions from the main
 * bundle. Static readers do the lookups and the actions only pass their values on, so a missing
 * value reaches script as an OK reply with null, not as an error. The name comes from a localized
 * strings table, the rest from the information list.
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

// A value of another type counts as missing: the number 12 gives null, the text "12" is passed on.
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
    const std::string name = platform::Bundle::mainBundle().localizedStringForKey(
        "CFBundleDisplayName", kAbsent, "InfoPlist");
    // The marker tells a missing entry from an empty one, which is returned as it is.
    return name == kAbsent ? Json() : Json(name);
}

Json AppVersion::packageName() {
    return infoText("CFBundleIdentifier");
}

Json AppVersion::versionNumber() {
    Json version = infoText("CFBundleShortVersionString");
    // With no short version and a CFBundleVersion of "57", the result is "57", the same as
    // versionCode gives.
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

void AppVersion::replyOK(const VLRInvokedUrlCommand& command, const Json& value) const {
    reply(command, VLRPluginResult(VLRCommandStatus::OK, value));
}

void AppVersion::getAppName(const VLRInvokedUrlCommand& command) {
    replyOK(command, appName());
}

void AppVersion::getPackageName(const VLRInvokedUrlCommand& command) {
    replyOK(command, packageName());
}

void AppVersion::getVersionNumber(const VLRInvokedUrlCommand& command) {
    replyOK(command, versionNumber());
}

void AppVersion::getVersionCode(const VLRInvokedUrlCommand& command) {
    replyOK(command, versionCode());
}

}  // namespace vellora
