/*
 * Turns the state of a network watcher into a connection type name and sends it to script when
 * that name changes. pluginInitialize() stores the first type, starts the watcher and subscribes
 * to its notifications and to the application's background and foreground ones. A network change
 * then runs through updateReachability(), which compares, stores and sends. The callback saved by
 * getConnectionInfo() serves for that first answer and for the later changes, and until it is set
 * changes are stored but not sent.
 */
#include "plugins/device/VLRConnection.h"

#include <charconv>

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Screen.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

// The leading number of a release such as "16.0"; 0 when there is none.
double releaseNumber(std::string_view version) {
    double value = 0;
    // Parsing stops at the first character that does not fit, so "16.4.1" gives 16.4, and a failed
    // parse leaves the 0 set above.
    std::from_chars(version.data(), version.data() + version.size(), value);
    return value;
}

bool isOneOf(std::string_view value, std::initializer_list<std::string_view> names) {
    for (const auto name : names) {
        if (value == name) {
            return true;
        }
    }
    return false;
}

}  // namespace

const VLRActionTable& VLRConnection::actionTable() const {
    static const auto table = VLRActionTable::of<VLRConnection>({
        {"getConnectionInfo", &VLRConnection::getConnectionInfo},
    });
    return table;
}

std::string VLRConnection::w3cConnectionTypeFor(NetworkStatus status, bool connectionRequired,
                                                std::string_view systemVersion,
                                                std::string_view radioAccessTechnology) {
    // A connection that still has to be established counts as "none" on both kinds of network.
    switch (status) {
        case NetworkStatus::NotReachable:
            return "none";
        case NetworkStatus::ReachableViaWiFi:
            return connectionRequired ? "none" : "wifi";
        case NetworkStatus::ReachableViaWWAN:
            if (connectionRequired) {
                return "none";
            }
            // Below release 7 the technology is not looked at. A release without a leading number
            // reads as 0 and ends here too.
            if (releaseNumber(systemVersion) < 7.0) {
                return "cellular";
            }
            if (isOneOf(radioAccessTechnology, {"GPRS", "EDGE"})) {
                return "2g";
            }
            if (isOneOf(radioAccessTechnology, {"WCDMA", "HSDPA", "HSUPA", "CDMA1x", "CDMAEVDORev0",
                                                "CDMAEVDORevA", "CDMAEVDORevB", "eHRPD"})) {
                return "3g";
            }
            if (radioAccessTechnology == "LTE") {
                return "4g";
            }
            // Technologies in none of the lists, such as "NR" or an empty name, keep the general
            // type.
            return "cellular";
    }
    return "unknown";
}

std::string VLRConnection::w3cConnectionTypeFor(const VLRReachability& reachability) const {
    return w3cConnectionTypeFor(reachability.currentReachabilityStatus(),
                                reachability.connectionRequired(),
                                platform::Screen::main().profile().systemVersion,
                                reachability.currentRadioAccessTechnology());
}

// The first type is computed before the observers exist, so it is stored without being sent. The
// plugin must already be owned by a shared_ptr, because shared_from_this() throws otherwise. The
// handlers hold weak pointers, so a subscription does not keep the plugin alive.
void VLRConnection::pluginInitialize() {
    setConnectionType("none");
    internetReach_ = VLRReachability::reachabilityForInternetConnection();
    setConnectionType(w3cConnectionTypeFor(*internetReach_));
    internetReach_->startNotifier();

    auto& center = platform::NotificationCenter::defaultCenter();
    const std::weak_ptr<VLRConnection> weak =
        std::static_pointer_cast<VLRConnection>(shared_from_this());
    const std::weak_ptr<const void> owner = weak;
    center.addObserver(owner, kNetworkReachabilityChangedNotification, nullptr,
                       [weak](const platform::Notification& notification) {
                           if (const auto self = weak.lock()) {
                               self->updateReachability(notification.object);
                           }
                       });
    center.addObserver(owner, platform::UIApplicationDidEnterBackgroundNotification, nullptr,
                       [weak](const platform::Notification&) {
                           if (const auto self = weak.lock()) {
                               self->onPause();
                           }
                       });
    center.addObserver(owner, platform::UIApplicationWillEnterForegroundNotification, nullptr,
                       [weak](const platform::Notification&) {
                           if (const auto self = weak.lock()) {
                               self->onResume();
                           }
                       });
}

void VLRConnection::dispose() {
    if (internetReach_) {
        internetReach_->stopNotifier();
    }
    VLRPlugin::dispose();
}

// Returns a copy made under the lock, so the caller never reads the string while
// setConnectionType() replaces it.
std::string VLRConnection::connectionType() const {
    const std::lock_guard lock(mutex_);
    return connectionType_;
}

void VLRConnection::setConnectionType(std::string type) {
    const std::lock_guard lock(mutex_);
    connectionType_ = std::move(type);
}

void VLRConnection::updateReachability(const void* object) {
    // The notification carries an untyped pointer, and the cast below is valid only for a live
    // VLRReachability, so this test has to come first.
    if (!VLRReachability::isWatcher(object)) {
        return;
    }
    const auto& reachability = *static_cast<const VLRReachability*>(object);
    std::string type = w3cConnectionTypeFor(reachability);
    // Names are compared, not raw states: going from "LTE" to "WCDMA" sends "3g", while going from
    // "NR" to an unknown generation stays "cellular" and sends nothing.
    if (type == connectionType()) {
        return;
    }
    // Stored before sending, because sendPluginResult() reads the stored type.
    setConnectionType(std::move(type));
    sendPluginResult();
}

void VLRConnection::onPause() {
    if (internetReach_) {
        internetReach_->stopNotifier();
    }
}

void VLRConnection::onResume() {
    // The stopped watcher posted nothing in the background, so the state is read again here, and
    // script hears of it only if the type differs from the last one stored.
    if (internetReach_) {
        internetReach_->startNotifier();
        updateReachability(internetReach_.get());
    }
}

void VLRConnection::getConnectionInfo(const VLRInvokedUrlCommand& command) {
    // Replaces the earlier callback, which gets no further changes.
    callbackId_ = command.callbackId();
    sendPluginResult();
}

void VLRConnection::sendPluginResult() {
    // Before the page asked there is nobody to tell.
    const auto delegate = commandDelegate();
    if (!callbackId_ || !delegate) {
        return;
    }
    VLRPluginResult result(VLRCommandStatus::OK, Json(connectionType()));
    // Keeps the callback open, since later changes are sent on the same id.
    result.setKeepCallbackAsBool(true);
    delegate->sendPluginResult(result, *callbackId_);
}

}  // namespace vellora
