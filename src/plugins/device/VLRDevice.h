#pragma once

#include <string>

#include "platform/foundation/Json.h"
#include "shell/VLRPlugin.h"

namespace vellora {

namespace platform {
class UserDefaults;
}

// Tells script about the device: maker, model, platform, system version, a
// per-installation identifier and the shell's version.
class VLRDevice : public VLRPlugin {
  public:
    void getDeviceInfo(const VLRInvokedUrlCommand& command);

    // Every key of "getDeviceInfo", always present.
    Json deviceProperties();
    // The identifier stored under "VLRUUID", made and stored (synchronised at once) when
    // absent, so it survives restarts and changes only when the application's data goes.
    static std::string uniqueAppInstanceIdentifier(platform::UserDefaults& defaults);
    static std::string modelVersion();
    static std::string velloraVersion();
    static bool isVirtual();

  protected:
    const VLRActionTable& actionTable() const override;
};

}  // namespace vellora
