/*
 * Reports the platform's network state as reachability flags, a status and a radio technology
 * name, and posts a notification when that state changes. The factories check their argument and
 * then go through make(), which starts the system monitoring and registers the watcher's address.
 * While a notifier runs, a platform change is posted again with the watcher as its object, and
 * receivers use isWatcher() to recognise it. The state is not cached: each query reads the
 * platform's current one.
 */
#include "plugins/device/VLRReachability.h"

#include <arpa/inet.h>

#include <set>

#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace vellora {

const char kNetworkReachabilityChangedNotification[] = "kNetworkReachabilityChangedNotification";

namespace {

// Plain addresses that own nothing: make() adds them and the destructor takes them out, so an
// entry lasts as long as its watcher.
std::set<const void*>& liveWatchers() {
    static std::set<const void*> watchers;
    return watchers;
}

}  // namespace

std::shared_ptr<VLRReachability> VLRReachability::make() {
    platform::Reachability::shared().startMonitoringSystem();
    // The constructor is private, which std::make_shared could not call.
    std::shared_ptr<VLRReachability> watcher(new VLRReachability());
    liveWatchers().insert(watcher.get());
    return watcher;
}

std::shared_ptr<VLRReachability> VLRReachability::reachabilityForInternetConnection() {
    return make();
}

std::shared_ptr<VLRReachability> VLRReachability::reachabilityWithAddress(
    std::string_view address) {
    // inet_pton() needs a terminated string, which a string_view does not promise. The buffer has
    // the size of an IPv6 address, so the shorter IPv4 one fits as well.
    const std::string text(address);
    unsigned char buffer[sizeof(in6_addr)];
    if (::inet_pton(AF_INET, text.c_str(), buffer) != 1 &&
        ::inet_pton(AF_INET6, text.c_str(), buffer) != 1) {
        return nullptr;
    }
    return make();
}

std::shared_ptr<VLRReachability> VLRReachability::reachabilityWithHostName(
    std::string_view hostName) {
    if (hostName.empty() || hostName.find('\0') != std::string_view::npos) {
        return nullptr;
    }
    return make();
}

bool VLRReachability::isWatcher(const void* object) {
    // Only the pointer's value is compared and nothing is read through it, so an object of any
    // type can be asked about.
    return object != nullptr && liveWatchers().contains(object);
}

VLRReachability::~VLRReachability() {
    stopNotifier();
    liveWatchers().erase(this);
}

bool VLRReachability::startNotifier() {
    // A second start keeps the existing registration, so a change is not posted twice.
    if (observer_ != 0) {
        return true;
    }
    const std::weak_ptr<VLRReachability> weak = weak_from_this();
    observer_ = platform::NotificationCenter::defaultCenter().addObserver(
        std::weak_ptr<const void>(weak), platform::NetworkStateDidChangeNotification,
        &platform::Reachability::shared(), [weak](const platform::Notification&) {
            // The locked pointer keeps the watcher alive while receivers handle the notification.
            if (const auto self = weak.lock()) {
                platform::NotificationCenter::defaultCenter().postNotificationName(
                    kNetworkReachabilityChangedNotification, self.get());
            }
        });
    return observer_ != 0;
}

void VLRReachability::stopNotifier() {
    if (observer_ != 0) {
        platform::NotificationCenter::defaultCenter().removeObserver(observer_);
        observer_ = 0;
    }
}

// WiFi gives 2 and cellular 0x40002. None of the results contains ConnectionRequired, so
// connectionRequired() is false for all of them.
std::uint32_t VLRReachability::reachabilityFlags() const {
    switch (platform::Reachability::shared().currentState().kind) {
        case platform::NetworkKind::None:
            return 0;
        case platform::NetworkKind::WiFi:
            return ReachabilityFlags::Reachable;
        case platform::NetworkKind::Cellular:
            return ReachabilityFlags::Reachable | ReachabilityFlags::IsWWAN;
    }
    return 0;
}

NetworkStatus VLRReachability::networkStatusForFlags(std::uint32_t flags) {
    using namespace ReachabilityFlags;
    if ((flags & Reachable) == 0) {
        return NetworkStatus::NotReachable;
    }
    // Tested before the connection flags, so cellular wins even when a connection is required:
    // 0x40006 is ReachableViaWWAN.
    if ((flags & IsWWAN) != 0) {
        return NetworkStatus::ReachableViaWWAN;
    }
    // A connection that comes up by itself counts as reachable: 0xE gives WiFi. With
    // InterventionRequired added, 0x1E falls through to the last test and is not reachable.
    if ((flags & (ConnectionOnTraffic | ConnectionOnDemand)) != 0 &&
        (flags & InterventionRequired) == 0) {
        return NetworkStatus::ReachableViaWiFi;
    }
    return (flags & ConnectionRequired) == 0 ? NetworkStatus::ReachableViaWiFi
                                             : NetworkStatus::NotReachable;
}

NetworkStatus VLRReachability::currentReachabilityStatus() const {
    return networkStatusForFlags(reachabilityFlags());
}

bool VLRReachability::connectionRequired() const {
    return (reachabilityFlags() & ReachabilityFlags::ConnectionRequired) != 0;
}

std::string VLRReachability::currentRadioAccessTechnology() const {
    // One copy of the state serves all the tests, so kind and generation belong together.
    const auto state = platform::Reachability::shared().currentState();
    if (state.kind != platform::NetworkKind::Cellular) {
        return {};
    }
    // One representative technology per generation.
    if (state.generation == "2g") {
        return "EDGE";
    }
    if (state.generation == "3g") {
        return "WCDMA";
    }
    if (state.generation == "4g") {
        return "LTE";
    }
    if (state.generation == "5g") {
        return "NR";
    }
    return {};
}

}  // namespace vellora
