/*
 * Checks a notification center that calls observers by name and by sending object, directly inside
 * the post. An observer is registered together with an owner and stops being called once that
 * owner is gone, its id is removed or its owner is removed. The tests record what the callbacks
 * hear and compare it after the post returns.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace vellora::platform {
namespace {

struct Owner {
    std::vector<std::string> heard;
};

TEST(NotificationCenter, DeliversByNameAndObjectFilter) {
    NotificationCenter center;
    auto owner = std::make_shared<Owner>();
    // Only the addresses of these two matter, since the object filter compares pointers.
    int sender = 0;
    int otherSender = 0;
    center.addObserver(owner, "A", nullptr,
                       [&](const Notification& n) { owner->heard.push_back("any:" + n.name); });
    center.addObserver(owner, "A", &sender,
                       [&](const Notification& n) { owner->heard.push_back("sender:" + n.name); });
    // An empty name matches notifications of any name, as a null object matches any sender.
    center.addObserver(owner, "", nullptr,
                       [&](const Notification& n) { owner->heard.push_back("all:" + n.name); });

    center.postNotificationName("A", &otherSender);
    center.postNotificationName("A", &sender);
    center.postNotificationName("B");

    // Observers run in the order they were added. The first post reaches "any" and "all", the
    // second reaches "sender" between them, and the third, named B, reaches only "all".
    EXPECT_EQ(owner->heard,
              (std::vector<std::string>{"any:A", "all:A", "any:A", "sender:A", "all:A", "all:B"}));
}

TEST(NotificationCenter, ObserverGoesAwayWithItsOwner) {
    NotificationCenter center;
    int calls = 0;
    {
        auto owner = std::make_shared<Owner>();
        // The callback does not capture the owner by value, so the block's end really destroys it.
        // The center must not keep it alive either, or the second post would count too.
        center.addObserver(owner, "A", nullptr, [&](const Notification&) { ++calls; });
        center.postNotificationName("A");
    }
    center.postNotificationName("A");
    EXPECT_EQ(calls, 1);
}

TEST(NotificationCenter, RemovedObserversAreNotCalledEvenDuringTheSamePost) {
    NotificationCenter center;
    auto owner = std::make_shared<Owner>();
    int secondCalls = 0;
    // Declared before the first callback, which holds it by reference. The real id is filled in
    // once the second observer exists, still before the post.
    NotificationCenter::ObserverId second = 0;
    center.addObserver(owner, "A", nullptr,
                       [&](const Notification&) { center.removeObserver(second); });
    second = center.addObserver(owner, "A", nullptr, [&](const Notification&) { ++secondCalls; });

    center.postNotificationName("A");
    EXPECT_EQ(secondCalls, 0);

    auto other = std::make_shared<Owner>();
    center.addObserver(other, "B", nullptr, [&](const Notification&) { ++secondCalls; });
    // Removal by owner needs no id, just the address the observer was registered under.
    center.removeObserver(other.get());
    center.postNotificationName("B");
    EXPECT_EQ(secondCalls, 0);
}

TEST(NotificationCenter, DeliversOnThePostingThreadWithPayload) {
    NotificationCenter center;
    auto owner = std::make_shared<Owner>();
    std::thread::id deliveredOn;
    std::string payload;
    center.addObserver(owner, "URL", nullptr, [&](const Notification& n) {
        deliveredOn = std::this_thread::get_id();
        payload = std::any_cast<std::string>(n.payload);
    });
    std::thread::id postedOn;
    // Both thread ids and the payload are written on this thread and read only after the join, so
    // no lock is needed.
    std::thread poster([&] {
        postedOn = std::this_thread::get_id();
        center.postNotification({"URL", nullptr, std::string("app://open"), {}});
    });
    poster.join();
    EXPECT_EQ(deliveredOn, postedOn);
    EXPECT_EQ(payload, "app://open");
}

}  // namespace
}  // namespace vellora::platform
