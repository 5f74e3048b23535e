/*
 * Feeds the process-wide Reachability object system and forced network states and checks which
 * changes its notification delivers, and in what order. The fixture resets that shared object
 * around each test and records the name of every delivered state in heard. Changes wait on the run
 * loop, so a test makes its changes, calls settle(), and only then compares heard.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/net/Reachability.h"

namespace vellora::platform {
namespace {

using Kind = NetworkKind;

class ReachabilityTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Reachability::shared().resetForTesting({Kind::WiFi, ""});
        NotificationCenter::defaultCenter().addObserver(
            owner, NetworkStateDidChangeNotification, &Reachability::shared(),
            [this](const Notification& n) {
                // The payload must hold exactly a NetworkState, or any_cast throws.
                const auto carried = std::any_cast<NetworkState>(n.payload);
                // What is read while the change is heard is the change itself.
                EXPECT_EQ(Reachability::shared().currentState(), carried);
                heard.push_back(carried.name());
            });
    }
    void TearDown() override { Reachability::shared().resetForTesting({Kind::WiFi, ""}); }

    // Lets every queued change be applied.
    void settle() {
        // One turn may deliver several changes: the storm test expects seven notifications within
        // these five turns.
        for (int i = 0; i < 5; ++i) {
            RunLoop::runOneTurn(false);
        }
    }

    std::shared_ptr<int> owner = std::make_shared<int>(0);
    std::vector<std::string> heard;
};

TEST(NetworkState, NamesReadBackAndAnythingElseIsRefused) {
    for (const char* name :
         {"none", "wifi", "cellular", "cellular:2g", "cellular:3g", "cellular:4g", "cellular:5g"}) {
        const auto state = NetworkState::parse(name);
        ASSERT_TRUE(state.has_value()) << name;
        EXPECT_EQ(state->name(), name);
    }
    // Matching is exact: case and trailing spaces count, only cellular takes a suffix, and it
    // takes just one.
    for (const char* bad : {"", "Wifi", "ethernet", "cellular:", "cellular:6g", "cellular:4G",
                            "wifi:4g", "none ", "cellular:4g:5g"}) {
        EXPECT_FALSE(NetworkState::parse(bad).has_value()) << bad;
    }
}

TEST_F(ReachabilityTest, StormOfChangesIsHeardOnceEachInOrderInLaterTurns) {
    auto& reachability = Reachability::shared();
    // Nine reports give seven notifications, because the second cellular:3g and the second none
    // repeat the state just before them.
    const char* storm[] = {"cellular:4g", "none", "wifi", "cellular:3g", "cellular:3g",
                           "cellular:5g", "none", "none", "wifi"};
    for (const char* name : storm) {
        reachability.systemStateChanged(*NetworkState::parse(name));
    }
    EXPECT_TRUE(heard.empty()) << "never inline";
    // The fixture's observer needs the current state to move in step with each delivery, so
    // nothing queued shows here yet.
    EXPECT_EQ(reachability.currentState().name(), "wifi");
    settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"cellular:4g", "none", "wifi", "cellular:3g",
                                               "cellular:5g", "none", "wifi"}));
}

TEST_F(ReachabilityTest, ForcedStateHidesTheMachineUntilReleased) {
    auto& reachability = Reachability::shared();
    reachability.forceState(NetworkState{Kind::None, ""});
    // The report is kept although it is hidden, which is why releasing the forced state below
    // yields cellular:4g.
    reachability.systemStateChanged({Kind::Cellular, "4g"});  // unseen while forced
    reachability.forceState(NetworkState{Kind::Cellular, "2g"});
    reachability.forceState(std::nullopt);                    // back to the machine: 4g
    reachability.systemStateChanged({Kind::Cellular, "4g"});  // no change
    settle();
    EXPECT_EQ(heard, (std::vector<std::string>{"none", "cellular:2g", "cellular:4g"}));
    EXPECT_FALSE(reachability.forcedState().has_value());
}

TEST_F(ReachabilityTest, ChangesQueuedBeforeAResetAreDropped) {
    Reachability::shared().systemStateChanged({Kind::None, ""});
    // The reset discards the queued none and sets cellular without announcing it.
    Reachability::shared().resetForTesting({Kind::Cellular, ""});
    settle();
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(Reachability::shared().currentState().name(), "cellular");
}

}  // namespace
}  // namespace vellora::platform
