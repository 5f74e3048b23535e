#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellora::platform {

enum class NetworkKind { None, WiFi, Cellular };

// The network the application sees.
struct NetworkState {
    NetworkKind kind = NetworkKind::None;
    // Cellular only: "2g", "3g", "4g", "5g", or empty when the generation is not known.
    std::string generation;

    bool operator==(const NetworkState&) const = default;

    // "none", "wifi", "cellular" or "cellular:<generation>"; nothing for anything else.
    static std::optional<NetworkState> parse(std::string_view text);
    // The text parse() reads.
    std::string name() const;
};

// Posted on the main thread through NotificationCenter::defaultCenter() with the
// Reachability as object and the new NetworkState as payload.
extern const char NetworkStateDidChangeNotification[];

// The machine's network (GIO's network monitor) and the simulator's forced state over
// it. Changes from any source are applied one by one in later main-loop turns, in the
// order they came: each one that changes what the application sees is posted once,
// and while it is heard currentState() is that state, so a storm of changes reads as
// the same storm, in order.
class Reachability {
  public:
    static Reachability& shared();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    // The forced state, else the machine's. Main thread.
    NetworkState currentState() const { return current_; }
    std::optional<NetworkState> forcedState() const { return forced_; }
    // Nothing gives the machine's state back. Main thread.
    void forceState(std::optional<NetworkState> state);
    // The machine's state changed. Main thread (the monitor's signals arrive there).
    void systemStateChanged(NetworkState state);
    // Reads the machine's state and follows its changes from now on; once. A forced state
    // given here is there from the start, without a change being posted. Main thread.
    void startMonitoringSystem(std::optional<NetworkState> forced = std::nullopt);

    // Stops following the machine; the machine's state becomes `system`, nothing is
    // forced, and changes still queued are dropped unheard (tests).
    void resetForTesting(NetworkState system);

  private:
    Reachability() = default;

    void enqueue(bool forcing, std::optional<NetworkState> state);
    void apply(bool forcing, const std::optional<NetworkState>& state);

    NetworkState system_{NetworkKind::WiFi, {}};
    std::optional<NetworkState> forced_;
    NetworkState current_{NetworkKind::WiFi, {}};
    std::uint64_t epoch_ = 0;
    bool monitoring_ = false;
    bool testing_ = false;
    unsigned long signalId_ = 0;
};

}  // namespace vellora::platform
