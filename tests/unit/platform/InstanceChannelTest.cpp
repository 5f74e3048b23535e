/*
 * Checks how a second start of the program reaches the first one through a socket file. The
 * listener is held by an object whose lifetime is the lifetime of the socket. A sender needs only
 * the path, and the message reaches the listener's callback while the run loop turns. The tests
 * also cover a leftover file at the path and how the path is derived from a home folder.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/InstanceChannel.h"

namespace vellora::platform {
namespace {

using namespace std::chrono_literals;
using test::ScratchFolder;

TEST(InstanceChannel, ARunningInstanceHearsWhatASecondStartSends) {
    ScratchFolder folder;
    const auto socket = folder / "run/app.socket";
    std::vector<std::string> heard;
    auto channel = InstanceChannel::listen(
        socket, [&](const std::string& message) { heard.push_back(message); });
    ASSERT_TRUE(channel);
    EXPECT_FALSE(InstanceChannel::listen(socket, [](const std::string&) {}))
        << "a second listener would take the first one's messages";

    // A true result alone does not show that the callback has run, so the loop is turned for up to
    // five seconds before the message is compared.
    EXPECT_TRUE(InstanceChannel::send(socket, "notes://item/1"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return heard.size() == 1; }, 5s));
    EXPECT_EQ(heard, std::vector<std::string>{"notes://item/1"});

    // Messages the receiver could misread are never sent.
    EXPECT_FALSE(InstanceChannel::send(socket, "notes://a\nnotes://b"));
    // One character over the limit is the shortest length that must be refused.
    EXPECT_FALSE(InstanceChannel::send(socket, std::string(InstanceChannel::kMaxMessage + 1, 'x')));
    EXPECT_FALSE(InstanceChannel::send(socket, ""));

    // Destroying the channel removes the socket file, so the next send finds nobody and returns
    // false.
    channel.reset();
    EXPECT_FALSE(std::filesystem::exists(socket));
    EXPECT_FALSE(InstanceChannel::send(socket, "notes://item/2"));
}

TEST(InstanceChannel, AFileLeftByACrashedInstanceIsTakenOver) {
    ScratchFolder folder;
    // An ordinary file with text stands where the socket belongs, and listen has to replace it
    // instead of failing.
    const auto socket = folder.write("run/app.socket", "stale");
    std::vector<std::string> heard;
    auto channel = InstanceChannel::listen(
        socket, [&](const std::string& message) { heard.push_back(message); });
    ASSERT_TRUE(channel);
    EXPECT_TRUE(InstanceChannel::send(socket, "x:y"));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !heard.empty(); }, 5s));
}

TEST(InstanceChannel, EachHomeHasItsOwnSocketInTheUsersRuntimeFolder) {
    const auto a = InstanceChannel::socketPathFor("/home/u/.local/share/vellora/org.a");
    const auto b = InstanceChannel::socketPathFor("/home/u/.local/share/vellora/org.b");
    EXPECT_NE(a, b);
    // The path is normalised first, so two spellings of one home meet at the same socket.
    EXPECT_EQ(a, InstanceChannel::socketPathFor("/home/u/.local/share/vellora/./org.a"));
    // A Unix socket address holds only about a hundred bytes of path (108 on Linux), however long
    // the home folder's own path is.
    EXPECT_LT(a.native().size(), 100u);
}

}  // namespace
}  // namespace vellora::platform
