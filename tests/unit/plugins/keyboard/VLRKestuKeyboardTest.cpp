/*
 * Drives a keyboard plug-in by preferences, platform notifications and page actions, and checks
 * what each does to the page. start() builds the plug-in on the web view of a loaded controller,
 * post() plays the platform's part and call() the page's. Results are read from the web view's
 * frame, the plug-in's getters, the shared keyboard, the scripts and replies kept by the delegate,
 * and the engine's own list of evaluated scripts. start() has to come before call(), because no
 * plug-in exists until then. Resizing and the hiding event arrive late, so tests let the run loop
 * turn with runFor() before they look.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "RecordingCommandDelegate.h"
#include "ShellFixture.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Screen.h"
#include "plugins/keyboard/VLRKestuKeyboard.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

using platform::Keyboard;
using platform::KeyboardAppearance;
using platform::Rect;

// Keeps the scripts the plug-in has the page evaluate, and answers with fixed preferences.
class Delegate : public test::RecordingCommandDelegate {
  public:
    void evalJs(const std::string& js) override { scripts.push_back(js); }
    // Both forms feed one list, so the order of scripts holds across them and a test need not know
    // which form the plug-in uses.
    void evalJs(const std::string& js, bool) override { scripts.push_back(js); }
    Json settings() override { return preferences; }
    std::vector<std::string> scripts;
    // start() overwrites this before the plug-in is initialised. An empty object sets no
    // preference and leaves the plug-in on its defaults.
    Json preferences = Json::object();
};

class VLRKestuKeyboardTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // runFor() measures its waits with the same Timer class, so the seconds written in the
        // tests are timer seconds and not wall-clock time.
        platform::Timer::setTimeScale(0.05);
        controller = loadController();
        // The rectangles in post() assume this size: a keyboard of 300 starts at 844 - 300 = 544,
        // which is also the height left above it.
        webView()->setFrame(Rect{{0, 0}, {390, 844}});
    }

    std::shared_ptr<platform::View> webView() const {
        return controller->webViewEngine()->engineWebView();
    }

    // The engine, controller and delegate are all handed over before pluginInitialize(), so
    // initialisation finds the preferences in place. A test may call this again for a fresh
    // plug-in; the fixture then drops its reference to the old one, but the controller, the web
    // view and the recorded scripts carry over.
    void start(Json preferences = Json::object()) {
        delegate->preferences = std::move(preferences);
        plugin = std::make_shared<VLRKestuKeyboard>();
        plugin->initWithWebViewEngine(controller->webViewEngine());
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    // A keyboard of that height, as the platform announces it.
    static void post(const char* name, double height) {
        // Hide notifications carry the same two rectangles as show notifications, from below the
        // screen up to the keyboard's place, so only the name tells the plug-in which way the
        // keyboard goes.
        platform::Notification n;
        n.name = name;
        n.payload = platform::KeyboardNotificationInfo{
            Rect{{0, 844}, {390, height}}, Rect{{0, 844 - height}, {390, height}}, 0.25};
        platform::NotificationCenter::defaultCenter().postNotification(std::move(n));
    }

    // Runs the loop until a one-shot timer fires, so timers that fall due earlier get their turn.
    // Rounding keeps 0.25 + 0.2 + 0.1 at 550 ms even if the sum is a hair under. A failed ASSERT
    // here marks the test as failed but returns only from this helper, so the caller goes on.
    static void runFor(double seconds) {
        bool fired = false;
        platform::Timer marker(std::chrono::milliseconds(std::llround(seconds * 1000)), false,
                               [&] { fired = true; });
        ASSERT_TRUE(platform::RunLoop::runUntil([&] { return fired; }));
    }

    // Every action uses the callback id "cb", so a test that compares the replies of several calls
    // must clear them in between.
    void call(const std::string& action, Json arguments) {
        plugin->performAction(action,
                              VLRInvokedUrlCommand(std::move(arguments), "cb", "Keyboard", action));
    }

    // Compares whole scripts, so another height or another target element does not count as a
    // match. Scripts from earlier in the test do count unless the list was cleared.
    bool evaluated(const std::string& script) const {
        return std::count(delegate->scripts.begin(), delegate->scripts.end(), script) > 0;
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<VLRKestuKeyboard> plugin;
};

TEST_F(VLRKestuKeyboardTest, ResizeModesMakeRoomForTheKeyboardAndGiveItBack) {
    struct Case {
        const char* name;
        Json preferences;
        double statusBarHeight;
        double heightWhileShown;
        std::string resizeWhileShown;
        std::string resizeWhenHidden;
    };
    // Native mode shrinks the web view itself, 844 - 300 = 544. The body and kestu modes leave the
    // frame at 844 and report the height to the page instead. With a 40-point status bar both
    // reports grow by 20: 300 becomes 320 and 0 becomes 20.
    const Case cases[] = {
        {"native by default", Json::object(), 47, 544, "", ""},
        {"body",
         {{"keyboardresizemode", "body"}},
         47,
         844,
         "Keyboard.fireOnResize(300, 844, document.body);",
         "Keyboard.fireOnResize(0, 844, document.body);"},
        {"body under a 40-point status bar",
         {{"keyboardresizemode", "body"}},
         40,
         844,
         "Keyboard.fireOnResize(320, 844, document.body);",
         "Keyboard.fireOnResize(20, 844, document.body);"},
        {"kestu",
         {{"keyboardresizemode", "Kestu"}},
         47,
         844,
         "Keyboard.fireOnResize(300, 844, document.querySelector('kst-app'));",
         "Keyboard.fireOnResize(0, 844, document.querySelector('kst-app'));"},
        {"no resize", {{"keyboardresize", "false"}}, 47, 844, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto profile = platform::DeviceProfile::phone();
        profile.statusBarHeight = c.statusBarHeight;
        // The profile is set before start(), so the plug-in sees this status bar from its first
        // moment. The full frame and the empty script list keep the previous case from satisfying
        // this one's checks.
        platform::Screen::main().setProfile(profile);
        webView()->setFrame(Rect{{0, 0}, {390, 844}});
        delegate->scripts.clear();
        start(c.preferences);

        post(platform::UIKeyboardWillShowNotification, 300);
        EXPECT_EQ(webView()->frame().height(), 844) << "not before the keyboard is up";
        // The room is taken late, so the frame is read again after 0.55 s; after the hide below,
        // 0.06 s is enough to get it back.
        runFor(0.25 + 0.2 + 0.1);
        EXPECT_EQ(webView()->frame().height(), c.heightWhileShown);
        EXPECT_EQ(evaluated(c.resizeWhileShown), !c.resizeWhileShown.empty());

        post(platform::UIKeyboardWillHideNotification, 300);
        runFor(0.01 + 0.05);
        EXPECT_EQ(webView()->frame(), (Rect{{0, 0}, {390, 844}}));
        EXPECT_EQ(evaluated(c.resizeWhenHidden), !c.resizeWhenHidden.empty());
        // The main screen is shared by the whole process, so the changed status bar would
        // otherwise leak into later cases and tests.
        platform::Screen::main().reset();
    }
}

// Three paddings arrive before the loop turns, so each replaces the pending one before it. The
// last wins, 844 - 300 = 544, and the log line of a layout pass appears once instead of three
// times.
TEST_F(VLRKestuKeyboardTest, APaddingBurstGivesOneLayoutPass) {
    test::LogCapture log;
    start();
    plugin->setPaddingBottom(100, 0.05);
    plugin->setPaddingBottom(200, 0.05);
    plugin->setPaddingBottom(300, 0.05);
    runFor(0.2);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "VLRKestuKeyboard: updating frame"), 1);
    EXPECT_EQ(webView()->frame().height(), 544);
}

TEST_F(VLRKestuKeyboardTest, ThePageHearsEachKeyboardStepOnce) {
    start();
    post(platform::UIKeyboardWillShowNotification, 300);
    post(platform::UIKeyboardDidShowNotification, 300);
    post(platform::UIKeyboardWillHideNotification, 300);
    // The hiding script is not sent at once, so the loop has to run before the did-hide
    // notification or the order expected below would not hold. The list is compared as a whole,
    // which also rules out repeats and, in the default native mode, resize scripts.
    runFor(0.05);
    post(platform::UIKeyboardDidHideNotification, 300);
    EXPECT_EQ(delegate->scripts,
              (std::vector<std::string>{"Keyboard.fireOnShowing(300);", "Keyboard.fireOnShow(300);",
                                        "Keyboard.fireOnHiding();", "Keyboard.fireOnHide();"}));
}

// The loop does not run between the two notifications, so the hiding is still pending when the
// show arrives. The 0.05 s wait is the one after which the test above does see the hiding script,
// so its absence here is not a matter of looking too early.
TEST_F(VLRKestuKeyboardTest, AShowRightAfterAHideCancelsTheHiding) {
    start();
    post(platform::UIKeyboardWillHideNotification, 300);
    post(platform::UIKeyboardWillShowNotification, 300);
    runFor(0.05);
    EXPECT_FALSE(evaluated("Keyboard.fireOnHiding();"));
    EXPECT_TRUE(evaluated("Keyboard.fireOnShowing(300);"));
}

TEST_F(VLRKestuKeyboardTest, PreferencesSetTheStartingState) {
    test::LogCapture log;
    start();
    EXPECT_EQ(plugin->keyboardResizes(), VLRKestuKeyboard::ResizeNative);
    EXPECT_TRUE(plugin->hidesFormAccessoryBar());
    EXPECT_FALSE(Keyboard::shared().showsAccessoryBar());
    EXPECT_TRUE(plugin->disablesScroll());
    EXPECT_TRUE(plugin->isWK());
    EXPECT_TRUE(log.contains("VLRKestuKeyboard: resize mode 1")) << log.lines().size();

    // Preference values are text, "false" and "true", not JSON booleans. This second start() makes
    // a new plug-in, and the accessory bar is shown again although the first one hid it.
    start({{"keyboardresize", "false"},
           {"scrollenabled", "true"},
           {"hidekeyboardformaccessorybar", "false"},
           {"keyboardstyle", "light"},
           {"keyboardappearancedark", "true"}});
    EXPECT_EQ(plugin->keyboardResizes(), VLRKestuKeyboard::ResizeNone);
    EXPECT_TRUE(log.contains("VLRKestuKeyboard: no resize"));
    EXPECT_FALSE(plugin->disablesScroll());
    EXPECT_TRUE(Keyboard::shared().showsAccessoryBar());
    EXPECT_EQ(plugin->keyboardStyleText(), "dark") << "the dark appearance comes last";
    EXPECT_EQ(Keyboard::shared().appearance(), KeyboardAppearance::Dark);
}

TEST_F(VLRKestuKeyboardTest, ActionsReadTheirArgumentsAsThePageMeantThem) {
    start();
    struct ModeCase {
        Json arguments;
        VLRKestuKeyboard::ResizeMode mode;
    };
    // The action matches mode names exactly: "kestu" works, but "KESTU", a number or a missing
    // argument gives mode none.
    const ModeCase modes[] = {
        {Json::array({"native"}), VLRKestuKeyboard::ResizeNative},
        {Json::array({"body"}), VLRKestuKeyboard::ResizeBody},
        {Json::array({"kestu"}), VLRKestuKeyboard::ResizeKestu},
        {Json::array({"KESTU"}), VLRKestuKeyboard::ResizeNone},
        {Json::array({7}), VLRKestuKeyboard::ResizeNone},
        {Json::array(), VLRKestuKeyboard::ResizeNone},
    };
    for (const auto& c : modes) {
        // Going back to native first means a case that expects none must really change the mode,
        // rather than inherit it from the case before.
        call("setResizeMode", Json::array({"native"}));
        call("setResizeMode", c.arguments);
        EXPECT_EQ(plugin->keyboardResizes(), c.mode) << c.arguments.dump();
    }
    // Mode none: heights no longer change the padding.
    post(platform::UIKeyboardWillShowNotification, 300);
    runFor(0.5);
    // This relies on the last table entry having left the mode at none; a table ending in "native"
    // would give a padding of 300.
    EXPECT_EQ(plugin->paddingBottom(), 0);

    struct StyleCase {
        Json arguments;
        std::string style;
        KeyboardAppearance appearance;
    };
    // Style text is lowercased and kept even when unknown, so "sepia" stays readable while the
    // appearance falls back to light. A number is not kept: 42 turns the text from "sepia" to
    // "light".
    const StyleCase styles[] = {
        {Json::array({"DARK"}), "dark", KeyboardAppearance::Dark},
        {Json::array({"Light"}), "light", KeyboardAppearance::Light},
        {Json::array({"sepia"}), "sepia", KeyboardAppearance::Light},
        {Json::array({42}), "light", KeyboardAppearance::Light},
    };
    for (const auto& c : styles) {
        call("keyboardStyle", c.arguments);
        EXPECT_EQ(plugin->keyboardStyleText(), c.style) << c.arguments.dump();
        EXPECT_EQ(Keyboard::shared().appearance(), c.appearance) << c.arguments.dump();
    }
}

TEST_F(VLRKestuKeyboardTest, TheAccessoryBarActionRepliesItsState) {
    start();
    struct Case {
        Json arguments;
        bool hidden;
    };
    // The number 1 counts as true, but the text "yes" counts as false. "yes" follows a case that
    // hid the bar, so its false is a real change and not a leftover.
    const Case cases[] = {
        {Json::array(), true},         {Json::array({false}), false}, {Json::array({1}), true},
        {Json::array({"yes"}), false}, {Json::array({true}), true},
    };
    for (const auto& c : cases) {
        delegate->replies.clear();
        call("hideFormAccessoryBar", c.arguments);
        ASSERT_EQ(delegate->replies.count("cb"), 1u) << c.arguments.dump();
        EXPECT_EQ(delegate->replies.at("cb").status(), VLRCommandStatus::OK);
        EXPECT_EQ(delegate->replies.at("cb").message(), Json(c.hidden)) << c.arguments.dump();
        EXPECT_EQ(Keyboard::shared().showsAccessoryBar(), !c.hidden);
    }
}

TEST_F(VLRKestuKeyboardTest, DisablingScrollKeepsThePageAtTheTopUntilEnabledAgain) {
    start();
    auto& engine = engineOf(controller);
    ASSERT_FALSE(engine.evaluated.empty());
    // Scrolling is off by default, so start() has already run the stopping script. It is copied
    // because the list is cleared below, and its exact text is needed again at the end.
    const std::string stop = engine.evaluated.back();
    EXPECT_NE(stop.find("scrollTo(0,0)"), std::string::npos);

    engine.evaluated.clear();
    // Neither null nor true changes a rule that is already on, so the engine is sent nothing.
    call("disableScroll", Json::array({nullptr}));
    call("disableScroll", Json::array({true}));
    EXPECT_TRUE(engine.evaluated.empty()) << "nothing changed";
    call("disableScroll", Json::array({false}));
    ASSERT_EQ(engine.evaluated.size(), 1u);
    EXPECT_NE(engine.evaluated[0].find("removeEventListener('scroll'"), std::string::npos);
    EXPECT_FALSE(plugin->disablesScroll());

    // A new page gets the rule again.
    call("disableScroll", Json::array({1}));
    // Cleared after the rule is back on, so the single match below can only come from the
    // page-load notification.
    engine.evaluated.clear();
    platform::NotificationCenter::defaultCenter().postNotificationName(VLRPageDidLoadNotification);
    EXPECT_EQ(std::count(engine.evaluated.begin(), engine.evaluated.end(), stop), 1);
}

TEST_F(VLRKestuKeyboardTest, HideEndsEditingAndTakesTheKeyboardDown) {
    start();
    Keyboard::shared().show();
    ASSERT_TRUE(Keyboard::shared().isVisible());
    // The action does two things: it blurs the page's focused element by script and takes the
    // platform keyboard down.
    call("hide", Json::array());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_NE(engineOf(controller).evaluated.back().find("blur()"), std::string::npos);
    EXPECT_TRUE(delegate->replies.empty()) << "no reply";
}

}  // namespace
}  // namespace vellora
