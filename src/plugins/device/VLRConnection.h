#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "plugins/device/VLRReachability.h"
#include "shell/VLRPlugin.h"

namespace vellora {

// Tells script the network connection type ("none", "wifi", "cellular", "2g", "3g",
// "4g", "unknown") and then every change of it, on the callback of the last
// "getConnectionInfo". Watches while the application is in the foreground.
class VLRConnection : public VLRPlugin {
  public:
    void pluginInitialize() override;
    void dispose() override;

    void getConnectionInfo(const VLRInvokedUrlCommand& command);

    // The connection type for a watcher's state, the system release and the radio
    // access technology.
    static std::string w3cConnectionTypeFor(NetworkStatus status, bool connectionRequired,
                                            std::string_view systemVersion,
                                            std::string_view radioAccessTechnology);
    std::string w3cConnectionTypeFor(const VLRReachability& reachability) const;

    // Computes the type for a watcher and sends it when it changed; any other object
    // is ignored.
    void updateReachability(const void* object);
    void onPause();
    void onResume();

    std::string connectionType() const;
    const std::shared_ptr<VLRReachability>& internetReach() const { return internetReach_; }
    const std::optional<std::string>& callbackId() const { return callbackId_; }

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void setConnectionType(std::string type);
    void sendPluginResult();

    mutable std::mutex mutex_;  // connectionType_
    std::string connectionType_ = "none";
    std::shared_ptr<VLRReachability> internetReach_;
    std::optional<std::string> callbackId_;
};

}  // namespace vellora
