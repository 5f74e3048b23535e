#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vellora {

enum class NetworkStatus { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

// Reachability flags, with the phone's values.
namespace ReachabilityFlags {
inline constexpr std::uint32_t TransientConnection = 1;
inline constexpr std::uint32_t Reachable = 2;
inline constexpr std::uint32_t ConnectionRequired = 4;
inline constexpr std::uint32_t ConnectionOnTraffic = 8;
inline constexpr std::uint32_t InterventionRequired = 0x10;
inline constexpr std::uint32_t ConnectionOnDemand = 0x20;
inline constexpr std::uint32_t IsWWAN = 0x40000;
}  // namespace ReachabilityFlags

// Posted on the default notification center, with the watcher as object.
extern const char kNetworkReachabilityChangedNotification[];

// Watches whether the network can be reached, over the platform's reachability (the
// machine's network, or the simulator's forced one). Main thread only.
class VLRReachability : public std::enable_shared_from_this<VLRReachability> {
  public:
    // The watcher for the address 0.0.0.0: the network as a whole.
    static std::shared_ptr<VLRReachability> reachabilityForInternetConnection();
    // The machine's monitor cannot tell one peer from another, so a watcher for an
    // address or a host follows the network as a whole too; none for an empty host
    // name or an address that is neither IPv4 nor IPv6 text, which the system refuses.
    static std::shared_ptr<VLRReachability> reachabilityWithAddress(std::string_view address);
    static std::shared_ptr<VLRReachability> reachabilityWithHostName(std::string_view hostName);

    // Whether this object is a live watcher (notifications carry untyped objects).
    static bool isWatcher(const void* object);

    ~VLRReachability();
    VLRReachability(const VLRReachability&) = delete;
    VLRReachability& operator=(const VLRReachability&) = delete;

    // True when registered; posts kNetworkReachabilityChangedNotification on every
    // change until stopped.
    bool startNotifier();
    void stopNotifier();
    bool isNotifying() const { return observer_ != 0; }

    NetworkStatus currentReachabilityStatus() const;
    bool connectionRequired() const;
    // The flags of the network seen now.
    std::uint32_t reachabilityFlags() const;
    // The current radio access technology's name ("EDGE", "WCDMA", "LTE", "NR"), empty
    // when not on a cellular network or when its generation is not known.
    std::string currentRadioAccessTechnology() const;

    static NetworkStatus networkStatusForFlags(std::uint32_t flags);

  private:
    VLRReachability() = default;
    static std::shared_ptr<VLRReachability> make();

    std::uint64_t observer_ = 0;
};

}  // namespace vellora
