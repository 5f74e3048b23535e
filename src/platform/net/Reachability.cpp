/*
 * Merges the network state GIO reports with an optional forced state and posts a notification when
 * the merged result changes. GIO's signal and forceState() both go through enqueue(), which defers
 * them to a main-loop turn where apply() stores the input and compares the outcome with current_.
 * The first reading, taken by startMonitoringSystem(), skips that queue and is posted to nobody.
 * The epoch number lets a reset disown changes that are still queued.
 */
#include "platform/net/Reachability.h"

#include <gio/gio.h>

#include "platform/dispatch/MainQueue.h"
#include "platform/foundation/NotificationCenter.h"

namespace vellora::platform {

const char NetworkStateDidChangeNotification[] = "VelloraNetworkStateDidChangeNotification";

namespace {

constexpr std::string_view kGenerations[] = {"2g", "3g", "4g", "5g"};

// GIO says whether a network is there and whether it is metered, not what carries it:
// a metered link is taken for the phone's cellular one, any other for Wi-Fi (a wired
// link included, which the phone has no name for).
NetworkState stateOf(GNetworkMonitor* monitor) {
    // A link that reaches only the local network counts as no network at all.
    if (!g_network_monitor_get_network_available(monitor) ||
        g_network_monitor_get_connectivity(monitor) == G_NETWORK_CONNECTIVITY_LOCAL) {
        return {NetworkKind::None, {}};
    }
    if (g_network_monitor_get_network_metered(monitor)) {
        return {NetworkKind::Cellular, {}};
    }
    return {NetworkKind::WiFi, {}};
}

void onNetworkChanged(GNetworkMonitor* monitor, gboolean, gpointer) {
    Reachability::shared().systemStateChanged(stateOf(monitor));
}

}  // namespace

std::optional<NetworkState> NetworkState::parse(std::string_view text) {
    if (text == "none") {
        return NetworkState{NetworkKind::None, {}};
    }
    if (text == "wifi") {
        return NetworkState{NetworkKind::WiFi, {}};
    }
    if (text == "cellular") {
        return NetworkState{NetworkKind::Cellular, {}};
    }
    constexpr std::string_view kCellular = "cellular:";
    if (text.starts_with(kCellular)) {
        const auto generation = text.substr(kCellular.size());
        // Only a listed generation is accepted: "cellular:4g" parses, while "cellular:6g" and a
        // bare "cellular:" fall through to nothing.
        for (const auto known : kGenerations) {
            if (generation == known) {
                return NetworkState{NetworkKind::Cellular, std::string(known)};
            }
        }
    }
    return std::nullopt;
}

std::string NetworkState::name() const {
    switch (kind) {
        case NetworkKind::None:
            return "none";
        case NetworkKind::WiFi:
            return "wifi";
        case NetworkKind::Cellular:
            return generation.empty() ? "cellular" : "cellular:" + generation;
    }
    return "none";
}

Reachability& Reachability::shared() {
    static Reachability reachability;
    return reachability;
}

void Reachability::forceState(std::optional<NetworkState> state) {
    enqueue(true, std::move(state));
}

void Reachability::systemStateChanged(NetworkState state) {
    enqueue(false, std::move(state));
}

void Reachability::enqueue(bool forcing, std::optional<NetworkState> state) {
    // Applied in a later turn, like every notification of the platform, and in order.
    MainQueue::post([this, forcing, state = std::move(state), epoch = epoch_] {
        // The epoch was copied when the change was queued. A reset in between has raised epoch_,
        // so the change is dropped.
        if (epoch == epoch_) {
            apply(forcing, state);
        }
    });
}

// A forcing change with no state lifts the force. A machine change is stored even while a force
// hides it: forced "none", then machine Wi-Fi to cellular posts nothing, and lifting the force
// later posts cellular.
void Reachability::apply(bool forcing, const std::optional<NetworkState>& state) {
    if (forcing) {
        forced_ = state;
    } else if (state) {
        system_ = *state;
    }
    const NetworkState seen = forced_ ? *forced_ : system_;
    if (seen == current_) {
        return;
    }
    // Set before posting, so that an observer calling currentState() reads the state it is being
    // told about.
    current_ = seen;
    Notification notification;
    notification.name = NetworkStateDidChangeNotification;
    notification.object = this;
    notification.payload = seen;
    NotificationCenter::defaultCenter().postNotification(std::move(notification));
}

void Reachability::startMonitoringSystem(std::optional<NetworkState> forced) {
    // testing_ is never cleared here, so after resetForTesting() this call does nothing and the
    // real network cannot disturb the chosen state.
    if (monitoring_ || testing_) {
        return;
    }
    monitoring_ = true;
    GNetworkMonitor* monitor = g_network_monitor_get_default();
    system_ = stateOf(monitor);
    if (forced) {
        forced_ = std::move(forced);
    }
    current_ = forced_ ? *forced_ : system_;
    signalId_ = g_signal_connect(monitor, "network-changed", G_CALLBACK(onNetworkChanged), nullptr);
}

void Reachability::resetForTesting(NetworkState system) {
    if (signalId_ != 0) {
        g_signal_handler_disconnect(g_network_monitor_get_default(), signalId_);
        signalId_ = 0;
    }
    monitoring_ = false;
    testing_ = true;
    ++epoch_;
    system_ = system;
    forced_.reset();
    current_ = system;
}

}  // namespace vellora::platform
