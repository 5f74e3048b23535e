/*
 * Checks the path of an opened URL from the app delegate, through a notification, to the script
 * the web view engine is asked to run. The fixture loads the plug-in together with the controller,
 * so it already listens when a test opens a URL. The order of open() and pageLoaded() decides the
 * result: a URL opened before the load is held, one opened after it goes out at once. The last
 * test leaves the page aside and hears the delegate's notifications directly.
 */
#include <gtest/gtest.h>

#include "ShellFixture.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/VLRAppDelegate.h"
#include "shell/VLRHandleOpenURL.h"

namespace vellora {
namespace {

// The literal must bring its own quotes, since it is pasted unchanged as the argument of
// handleOpenURL.
std::string deliveryOf(const std::string& literal) {
    return "document.addEventListener('deviceready',function(){if (typeof handleOpenURL === "
           "'function') { handleOpenURL(" +
           literal + ");}});";
}

class VLRHandleOpenURLTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Registration and configuration must come before loadController(), because the onload
        // entry has the plug-in made during that load.
        VLRPluginClasses::registerClass<VLRHandleOpenURL>("VLRHandleOpenURL");
        writeConfig(
            R"(<feature name="HandleOpenUrl"><param name="ios-package" value="VLRHandleOpenURL"/>)"
            R"(<param name="onload" value="true"/></feature>)");
        controller = loadController();
        engine = &engineOf(controller);
    }

    void open(const char* url) {
        appDelegate.openURL(platform::URL::URLWithString(url), Json{{"sourceApplication", "x"}});
    }
    void pageLoaded() {
        platform::NotificationCenter::defaultCenter().postNotificationName(
            VLRPageDidLoadNotification, controller->webView().get());
    }

    VLRAppDelegate appDelegate;
    std::shared_ptr<VLRViewController> controller;
    // Borrowed from the controller, so it is valid only while that controller lives.
    test::ScriptedWebViewEngine* engine = nullptr;
};

TEST_F(VLRHandleOpenURLTest, AURLBeforeTheFirstLoadWaitsAndOnlyTheLatestIsDelivered) {
    open("myapp://first");
    open("myapp://second?x=1");
    EXPECT_TRUE(engine->evaluated.empty());
    pageLoaded();
    EXPECT_EQ(engine->evaluated, std::vector<std::string>{deliveryOf(R"("myapp://second?x=1")")});
}

TEST_F(VLRHandleOpenURLTest, AURLAfterTheFirstLoadIsDeliveredAtOnceAsAStringLiteral) {
    pageLoaded();
    // The apostrophe can stay bare inside a double-quoted literal and %22 stays percent-encoded,
    // so neither needs a backslash.
    open("myapp://path/it's%22quoted%22");
    EXPECT_EQ(engine->evaluated,
              std::vector<std::string>{deliveryOf(R"("myapp://path/it's%22quoted%22")")});
    pageLoaded();
    EXPECT_EQ(engine->evaluated.size(), 1u) << "a delivered URL is not delivered again";
}

TEST_F(VLRHandleOpenURLTest, TheAppDelegatePostsBothNotifications) {
    std::vector<std::string> heard;
    auto owner = std::make_shared<int>(0);
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        owner, VLRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
        [&](const platform::Notification& n) { heard.push_back(n.userInfo.dump()); });
    center.addObserver(
        owner, VLRPluginHandleOpenURLNotification, nullptr, [&](const platform::Notification& n) {
            heard.push_back(std::any_cast<platform::URL>(n.payload).absoluteString());
        });
    EXPECT_FALSE(appDelegate.openURL(std::nullopt, Json::object()));
    EXPECT_TRUE(heard.empty());
    EXPECT_TRUE(appDelegate.openURL(platform::URL::URLWithString("myapp://x"),
                                    Json{{"sourceApplication", "org.other"}, {"ignored", 1}}));
    // The URL-only observer was added second yet hears first, so this order is the order of
    // posting; the member "ignored" does not reach the dictionary.
    EXPECT_EQ(heard, (std::vector<std::string>{
                         "myapp://x", R"({"sourceApplication":"org.other","url":"myapp://x"})"}));
}

}  // namespace
}  // namespace vellora
