#include "plugins/device/VLRDevice.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/UUID.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/system/MachineFacts.h"
#include "platform/ui/Screen.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRVersion.h"

namespace vellora {
namespace {

constexpr char kIdentifierKey[] = "VLRUUID";

}  // namespace

const VLRActionTable& VLRDevice::actionTable() const {
    static const auto table = VLRActionTable::of<VLRDevice>({
        {"getDeviceInfo", &VLRDevice::getDeviceInfo},
    });
    return table;
}

std::string VLRDevice::uniqueAppInstanceIdentifier(platform::UserDefaults& defaults) {
    const Json stored = defaults.objectForKey(kIdentifierKey);
    if (stored.is_string() && !stored.get_ref<const std::string&>().empty()) {
        return stored.get<std::string>();
    }
    // Linux has no per-vendor device identifier: a new one is made for the installation.
    std::string identifier = platform::newUUIDString();
    if (!defaults.setObjectForKeyAndSynchronize(Json(identifier), kIdentifierKey)) {
        platform::Log::write("The device identifier could not be stored");
    }
    return identifier;
}

// This runs on Linux, so the facts are the machine's: the model is the DMI product name
// (the kernel's machine type where the machine has no DMI table).
std::string VLRDevice::modelVersion() {
    const auto& machine = platform::MachineFacts::current();
    return machine.product.empty() ? machine.machine : machine.product;
}

std::string VLRDevice::velloraVersion() {
    return kVelloraVersion;
}

// A phone or tablet here is always the simulator's.
bool VLRDevice::isVirtual() {
    return platform::Screen::main().profile().idiom != platform::UserInterfaceIdiom::Desktop;
}

Json VLRDevice::deviceProperties() {
    const auto& machine = platform::MachineFacts::current();
    // The port's values: "platform" is "Linux", the maker is the DMI vendor and the
    // version is the system's os-release VERSION_ID; there is no phone application
    // running on a desktop computer here.
    return Json{
        {"manufacturer", machine.vendor.empty() ? std::string("unknown") : machine.vendor},
        {"model", modelVersion()},
        {"platform", "Linux"},
        {"version", machine.osVersion},
        {"uuid", uniqueAppInstanceIdentifier(platform::UserDefaults::standardUserDefaults())},
        {"vellora", velloraVersion()},
        {"isVirtual", isVirtual()},
        {"isiOSAppOnMac", false},
    };
}

void VLRDevice::getDeviceInfo(const VLRInvokedUrlCommand& command) {
    const auto delegate = commandDelegate();
    if (!delegate || !command.callbackId()) {
        return;
    }
    delegate->sendPluginResult(VLRPluginResult::resultWithStatusMessageAsDictionary(
                                   VLRCommandStatus::OK, deviceProperties()),
                               *command.callbackId());
}

}  // namespace vellora
