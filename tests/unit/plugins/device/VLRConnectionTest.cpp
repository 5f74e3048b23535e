/*
 * Checks how flags become a network status, how a status becomes a connection type, and how
 * changes of that type reach the page. The plain tests call the static mappings directly with
 * tables of input and expected result. The fixture tests force a state on the shared reachability
 * object, turn the run loop, and read what the engine evaluated for a callback id. Forcing a state
 * only queues the change, so nothing is delivered until deliveries(), forget() or settle() turns
 * the loop. Each check therefore calls forget() first to drop older deliveries, then forces a
 * state, then reads.
 */
#include <gtest/gtest.h>

#include "DevicePluginSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Application.h"

namespace vellora {
namespace {

using platform::NetworkKind;
using platform::NetworkState;
using platform::Reachability;
using test::DevicePluginTest;

// Without Reachable the other flags count for nothing, so IsWWAN alone is NotReachable. With it,
// IsWWAN decides before ConnectionRequired is looked at: Reachable, IsWWAN and ConnectionRequired
// together still give ReachableViaWWAN. ConnectionRequired without IsWWAN needs
// ConnectionOnTraffic or ConnectionOnDemand to count as Wi-Fi, and InterventionRequired takes that
// back. The last row has InterventionRequired but no ConnectionRequired, and stays Wi-Fi.
TEST(VLRReachability, StatusFollowsTheFlagsInOrder) {
    using namespace ReachabilityFlags;
    const struct {
        std::uint32_t flags;
        NetworkStatus status;
    } cases[] = {
        {0, NetworkStatus::NotReachable},
        {IsWWAN, NetworkStatus::NotReachable},
        {Reachable, NetworkStatus::ReachableViaWiFi},
        {Reachable | IsWWAN, NetworkStatus::ReachableViaWWAN},
        {Reachable | IsWWAN | ConnectionRequired, NetworkStatus::ReachableViaWWAN},
        {Reachable | ConnectionRequired, NetworkStatus::NotReachable},
        {Reachable | ConnectionRequired | ConnectionOnTraffic, NetworkStatus::ReachableViaWiFi},
        {Reachable | ConnectionRequired | ConnectionOnDemand, NetworkStatus::ReachableViaWiFi},
        {Reachable | ConnectionRequired | ConnectionOnDemand | InterventionRequired,
         NetworkStatus::NotReachable},
        {Reachable | ConnectionOnTraffic | InterventionRequired, NetworkStatus::ReachableViaWiFi},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLRReachability::networkStatusForFlags(c.flags), c.status) << c.flags;
    }
}

// A required connection gives "none" on Wi-Fi and cellular alike, whatever the radio. The radio
// name matters only for a cellular status on a recent enough release: LTE is "cellular" on 6.1 but
// "4g" on 10.0. A radio name that is empty or not in the mapping, such as NR, falls back to
// "cellular", and a status outside the enumeration gives "unknown".
TEST(VLRConnection, ConnectionTypeForStatusReleaseAndRadio) {
    using S = NetworkStatus;
    const struct {
        S status;
        bool required;
        const char* release;
        const char* radio;
        const char* type;
    } cases[] = {
        {S::NotReachable, false, "16.0", "LTE", "none"},
        {S::ReachableViaWiFi, false, "16.0", "", "wifi"},
        {S::ReachableViaWiFi, true, "16.0", "", "none"},
        {S::ReachableViaWWAN, true, "16.0", "LTE", "none"},
        {S::ReachableViaWWAN, false, "6.1", "LTE", "cellular"},
        {S::ReachableViaWWAN, false, "10.0", "LTE", "4g"},  // numeric, not text, comparison
        {S::ReachableViaWWAN, false, "16.0", "GPRS", "2g"},
        {S::ReachableViaWWAN, false, "16.0", "EDGE", "2g"},
        {S::ReachableViaWWAN, false, "16.0", "WCDMA", "3g"},
        {S::ReachableViaWWAN, false, "16.0", "HSDPA", "3g"},
        {S::ReachableViaWWAN, false, "16.0", "HSUPA", "3g"},
        {S::ReachableViaWWAN, false, "16.0", "CDMA1x", "3g"},
        {S::ReachableViaWWAN, false, "16.0", "CDMAEVDORev0", "3g"},
        {S::ReachableViaWWAN, false, "16.0", "CDMAEVDORevA", "3g"},
        {S::ReachableViaWWAN, false, "16.0", "CDMAEVDORevB", "3g"},
        {S::ReachableViaWWAN, false, "16.0", "eHRPD", "3g"},
        {S::ReachableViaWWAN, false, "16.0", "LTE", "4g"},
        {S::ReachableViaWWAN, false, "16.0", "NR", "cellular"},
        {S::ReachableViaWWAN, false, "16.0", "", "cellular"},
        {static_cast<S>(7), false, "16.0", "", "unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLRConnection::w3cConnectionTypeFor(c.status, c.required, c.release, c.radio),
                  c.type)
            << c.release << " " << c.radio;
    }
}

TEST(VLRReachability, WatchersForAnAddressOrHostAreRefusedOnlyForNonsense) {
    EXPECT_NE(VLRReachability::reachabilityWithAddress("0.0.0.0"), nullptr);
    EXPECT_NE(VLRReachability::reachabilityWithAddress("::1"), nullptr);
    EXPECT_EQ(VLRReachability::reachabilityWithAddress("300.1.1.1"), nullptr);
    EXPECT_EQ(VLRReachability::reachabilityWithAddress("example.org"), nullptr);
    EXPECT_NE(VLRReachability::reachabilityWithHostName("example.org"), nullptr);
    EXPECT_EQ(VLRReachability::reachabilityWithHostName(""), nullptr);
    // The explicit length 3 keeps the NUL inside the name; built from the bare literal, the view
    // would end after "a" and be an ordinary name.
    EXPECT_EQ(VLRReachability::reachabilityWithHostName(std::string_view("a\0b", 3)), nullptr);
    // isWatcher takes any pointer, so it has to answer for an object of another type, here a plain
    // int, as well as for null.
    int notAWatcher = 0;
    EXPECT_FALSE(VLRReachability::isWatcher(&notAWatcher));
    EXPECT_FALSE(VLRReachability::isWatcher(nullptr));
}

TEST_F(DevicePluginTest, EachForcedNetworkTypeIsReportedOnTheConnectionCallback) {
    const struct {
        const char* forced;
        const char* type;
    } cases[] = {
        // Each differs from the one before: an unchanged type is not sent again.
        {"cellular:4g", "\"4g\""}, {"cellular:3g", "\"3g\""},
        {"cellular:2g", "\"2g\""}, {"cellular:5g", "\"cellular\""},
        {"none", "\"none\""},      {"cellular", "\"cellular\""},
        {"wifi", "\"wifi\""},
    };
    start();
    run(Json::array({Json::array({"n1", "NetworkStatus", "getConnectionInfo", Json::array()})}));
    // The first reply comes from the call itself and has keep set, so the same callback id can
    // receive the later changes.
    EXPECT_EQ(deliveries("n1"), (std::vector<test::Delivery>{{1, "\"wifi\"", true}}));
    for (const auto& c : cases) {
        // deliveries() reads everything evaluated since the last clearing, so without this each
        // row would also see the types of the rows before it.
        forget();
        Reachability::shared().forceState(NetworkState::parse(c.forced));
        EXPECT_EQ(deliveries("n1"), (std::vector<test::Delivery>{{1, c.type, true}})) << c.forced;
    }
}

TEST_F(DevicePluginTest, ConnectionChangesAreSentOnceEachInOrderEvenInAStorm) {
    start();
    const auto connection = plugin<VLRConnection>("NetworkStatus");
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->connectionType(), "wifi");
    // Before the page asks there is nobody to tell.
    Reachability::shared().forceState(NetworkState{NetworkKind::None, ""});
    // Gives the queued change time to be applied; the type below is "none" although no script was
    // evaluated, so the plug-in tracks the network even with no callback to tell.
    settle();
    EXPECT_TRUE(engineOf(controller).evaluated.empty());
    EXPECT_EQ(connection->connectionType(), "none");

    run(Json::array({Json::array({"n1", "NetworkStatus", "getConnectionInfo", Json::array()})}));
    forget();
    // No run loop turn happens between these nine states, so all of them are pending together.
    // Starting from "none", the second cellular:4g, the plain cellular after 5g and the second
    // wifi repeat the type before them, which leaves six deliveries. Sending only the final state,
    // or reading the current state late, would lose the ones in between.
    for (const char* name : {"wifi", "cellular:4g", "cellular:4g", "none", "cellular:5g",
                             "cellular", "wifi", "wifi", "cellular:3g"}) {
        Reachability::shared().forceState(NetworkState::parse(name));
    }
    std::vector<std::string> types;
    for (const auto& d : deliveries("n1")) {
        EXPECT_TRUE(d.keep);
        types.push_back(Json::parse(d.message).get<std::string>());
    }
    // 5G and plain cellular are the same type: one change, not two.
    EXPECT_EQ(types, (std::vector<std::string>{"wifi", "4g", "none", "cellular", "wifi", "3g"}));

    // A later getConnectionInfo takes the callback over.
    run(Json::array({Json::array({"n2", "NetworkStatus", "getConnectionInfo", Json::array()})}));
    // Drops the answer to n2, so the Wi-Fi change below is the only thing left to count. The type
    // is "3g" at this point, which makes Wi-Fi a real change.
    forget();
    Reachability::shared().forceState(NetworkState{NetworkKind::WiFi, ""});
    EXPECT_TRUE(deliveries("n1").empty());
    EXPECT_EQ(deliveries("n2"), (std::vector<test::Delivery>{{1, "\"wifi\"", true}}));
}

TEST_F(DevicePluginTest, InTheBackgroundChangesWaitForTheReturnToTheForeground) {
    auto& application = platform::Application::shared();
    application.simulateBecomeActive();
    start();
    run(Json::array({Json::array({"n1", "NetworkStatus", "getConnectionInfo", Json::array()})}));
    const struct {
        const char* whileAway;  // null: nothing changes
        std::vector<test::Delivery> onReturn;
    } cases[] = {
        {nullptr, {}},
        {"cellular:4g", {{1, "\"4g\"", true}}},
        {"cellular:2g", {{1, "\"2g\"", true}}},
    };
    // The state carries over from row to row: "wifi" for the unchanged row, then "4g", then "2g",
    // so each forced type differs from the last one sent. Reading the deliveries turns the loop
    // while still in the background, which shows the change is held back and not just slow.
    for (const auto& c : cases) {
        forget();
        application.simulateEnterBackground();
        if (c.whileAway != nullptr) {
            Reachability::shared().forceState(NetworkState::parse(c.whileAway));
        }
        EXPECT_TRUE(deliveries("n1").empty()) << "in the background";
        application.simulateBecomeActive();
        EXPECT_EQ(deliveries("n1"), c.onReturn) << (c.whileAway ? c.whileAway : "unchanged");
    }
}

TEST_F(DevicePluginTest, NotificationsFromOtherObjectsAreIgnored) {
    start();
    const auto connection = plugin<VLRConnection>("NetworkStatus");
    run(Json::array({Json::array({"n1", "NetworkStatus", "getConnectionInfo", Json::array()})}));
    forget();
    // This change stays queued while the notification below is posted by another sender. Had the
    // plug-in acted on that notification, it would already report "none" here; instead the type is
    // still "wifi", and the queued change later brings exactly one delivery.
    Reachability::shared().forceState(NetworkState{NetworkKind::None, ""});
    int stranger = 0;
    platform::NotificationCenter::defaultCenter().postNotificationName(
        kNetworkReachabilityChangedNotification, &stranger);
    EXPECT_EQ(connection->connectionType(), "wifi") << "the change is not applied yet";
    EXPECT_EQ(deliveries("n1"), (std::vector<test::Delivery>{{1, "\"none\"", true}}));
}

}  // namespace
}  // namespace vellora
