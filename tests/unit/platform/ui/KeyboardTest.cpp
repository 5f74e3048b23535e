/*
 * Follows the on-screen keyboard through the notifications it posts, the view it puts in the
 * window and the frames it reports. The fixture listens to the shared Keyboard and appends what it
 * hears to one list, so a test triggers a change, lets the animation time pass with runPast, and
 * then reads the list in order. A "will" notification comes at once and its "did" partner only
 * after the slide, so checks made before and after the wait see different lists. Screen, Keyboard
 * and the web view's backend factory are shared state that the tests set for themselves.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/Keyboard.h"
#include "platform/ui/KeyboardNotifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/web/EditableFocusReport.h"
#include "platform/web/WebView.h"

namespace vellora::platform {
namespace {

// One received notification, kept both parsed and raw: info for comparing frames and durations,
// userInfo for checking the JSON that listeners are given.
struct Heard {
    std::string name;
    KeyboardNotificationInfo info;
    Json userInfo;
};

class KeyboardTest : public test::UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // Scaled seconds last 0.04 of real ones, so timers run 25 times faster and waiting for a
        // slide costs little.
        Timer::setTimeScale(0.04);
        NotificationCenter::defaultCenter().addObserver(
            owner, "", &Keyboard::shared(), [this](const Notification& n) {
                const auto info = KeyboardNotificationInfo::from(n);
                // A notification from the keyboard that cannot be parsed fails the test here and
                // is not added to the list.
                ASSERT_TRUE(info.has_value()) << n.name;
                heard.push_back({n.name, *info, n.userInfo});
            });
    }

    void TearDown() override {
        // The handler captures the fixture, so it has to be gone before the fixture is destroyed.
        // Removing it before the base teardown also keeps out whatever is posted during that step.
        NotificationCenter::defaultCenter().removeObserver(owner.get());
        UiTest::TearDown();
    }

    // The application holds its windows weakly: the fixture keeps the one it shows.
    std::shared_ptr<Window> showWindow() {
        shown = std::make_shared<Window>();
        shown->setRootViewController(std::make_shared<ViewController>());
        shown->makeKeyAndVisible();
        return shown;
    }

    std::vector<std::string> names() const {
        std::vector<std::string> list;
        for (const auto& h : heard) {
            list.push_back(h.name);
        }
        return list;
    }

    // Serves only as an identity: the observer is registered under this pointer and removed by the
    // same address, and the number it holds is not used.
    std::shared_ptr<int> owner = std::make_shared<int>(0);
    std::shared_ptr<Window> shown;
    std::vector<Heard> heard;
};

// The keyboard sits at the bottom of the screen across its full width, so y is the screen height
// minus the keyboard height: 844 - 335 = 509 for the phone in portrait. Without the accessory bar
// the phone's height drops by 44 to 291. In landscape the width and height of the screen swap, so
// the phone's y is 390 - 253 = 137. The desktop gets a frame of zero height at the bottom edge.
TEST_F(KeyboardTest, HeightAndFrameFollowTheProfileAndOrientation) {
    struct Case {
        DeviceProfile profile;
        InterfaceOrientation orientation;
        bool accessoryBar;
        Rect shown;
    };
    const Case cases[] = {
        {DeviceProfile::phone(),
         InterfaceOrientation::Portrait,
         true,
         {{0, 844 - 335}, {390, 335}}},
        {DeviceProfile::phone(),
         InterfaceOrientation::Portrait,
         false,
         {{0, 844 - 291}, {390, 291}}},
        {DeviceProfile::phone(),
         InterfaceOrientation::LandscapeLeft,
         true,
         {{0, 390 - 253}, {844, 253}}},
        {DeviceProfile::tablet(),
         InterfaceOrientation::Portrait,
         false,
         {{0, 1180 - 320}, {820, 320}}},
        {DeviceProfile::tablet(),
         InterfaceOrientation::LandscapeRight,
         false,
         {{0, 820 - 405}, {1180, 405}}},
        {DeviceProfile::desktop(), InterfaceOrientation::Portrait, true, {{0, 800}, {1280, 0}}},
    };
    for (const auto& c : cases) {
        Screen::main().setProfile(c.profile);
        Screen::main().setInterfaceOrientation(c.orientation);
        Keyboard::shared().setShowsAccessoryBar(c.accessoryBar);
        EXPECT_EQ(Keyboard::shared().shownFrame(), c.shown) << c.profile.name;
    }
}

TEST_F(KeyboardTest, FocusSlidesTheKeyboardUpAndLosingItSlidesItDown) {
    const auto window = showWindow();
    auto& keyboard = Keyboard::shared();
    // Both frames have the same size and only y differs: at 844 the keyboard lies just below the
    // phone screen.
    const Rect up{{0, 509}, {390, 335}};
    const Rect down{{0, 844}, {390, 335}};

    keyboard.editableFocusChanged(true);
    ASSERT_EQ(names(), std::vector<std::string>{UIKeyboardWillShowNotification});
    EXPECT_EQ(heard[0].info.frameBegin, down);
    EXPECT_EQ(heard[0].info.frameEnd, up);
    EXPECT_DOUBLE_EQ(heard[0].info.animationDuration, Keyboard::AnimationDuration);
    EXPECT_EQ(heard[0].userInfo[UIKeyboardFrameEndUserInfoKey],
              (Json{{"x", 0.0}, {"y", 509.0}, {"width", 390.0}, {"height", 335.0}}));
    ASSERT_NE(keyboard.view(), nullptr);
    EXPECT_EQ(window->subviews().back(), keyboard.view()) << "in front of the application";
    // The view's frame is already the final one while the animation is still active, so it says
    // where the keyboard will end up, not where it is drawn at this moment.
    EXPECT_EQ(keyboard.view()->frame(), up);
    ASSERT_NE(keyboard.view()->activeAnimation(AnimatedProperty::Frame), nullptr);

    runPast(Keyboard::AnimationDuration + 0.05);
    ASSERT_EQ(names(), (std::vector<std::string>{UIKeyboardWillShowNotification,
                                                 UIKeyboardDidShowNotification}));
    EXPECT_EQ(heard[1].info.frameEnd, up);

    keyboard.editableFocusChanged(true);  // a second field: no second show
    keyboard.editableFocusChanged(false);
    runPast(Keyboard::AnimationDuration + 0.05);
    // Two for the show and two for the hide. A repeated show from the second focus report would
    // make the count larger.
    ASSERT_EQ(names().size(), 4u);
    EXPECT_EQ(heard[2].name, UIKeyboardWillHideNotification);
    EXPECT_EQ(heard[2].info.frameBegin, up);
    EXPECT_EQ(heard[2].info.frameEnd, down);
    EXPECT_EQ(heard[3].name, UIKeyboardDidHideNotification);
    EXPECT_EQ(keyboard.view(), nullptr) << "out of the window once down";
    EXPECT_FALSE(keyboard.isVisible());
}

TEST_F(KeyboardTest, AHideOnTheWayUpReversesFromWhereTheKeyboardIs) {
    // The show's did-show must not follow a hide that overtook it.
    Timer::setTimeScale(1);  // real time: halfway must still be on the way
    // The returned pointer can be ignored because the fixture keeps the window in its shown
    // member.
    showWindow();
    auto& keyboard = Keyboard::shared();
    keyboard.show();
    runPast(Keyboard::AnimationDuration * 0.4);
    keyboard.hide();
    runPast(Keyboard::AnimationDuration + 0.05);
    ASSERT_EQ(names(), (std::vector<std::string>{UIKeyboardWillShowNotification,
                                                 UIKeyboardWillHideNotification,
                                                 UIKeyboardDidHideNotification}));
    const double y = heard[1].info.frameBegin.minY();
    // The hide starts strictly between the raised position at 509 and the hidden one at 844, which
    // shows that it began from the position reached so far and not from either end.
    EXPECT_GT(y, 509);
    EXPECT_LT(y, 844);
}

TEST_F(KeyboardTest, TheSimulatorToggleAndTheAccessoryBarReannounceTheKeyboard) {
    showWindow();
    auto& keyboard = Keyboard::shared();
    keyboard.toggle();
    runPast(Keyboard::AnimationDuration + 0.05);
    // Changing the height of a raised keyboard runs a second will-show and did-show pair, so entry
    // 2 carries the new frame: 844 - 291 = 553.
    keyboard.setShowsAccessoryBar(false);
    runPast(Keyboard::AnimationDuration + 0.05);
    ASSERT_EQ(names().size(), 4u);
    EXPECT_EQ(heard[2].name, UIKeyboardWillShowNotification);
    EXPECT_EQ(heard[2].info.frameEnd, (Rect{{0, 553}, {390, 291}}));
    EXPECT_FALSE(keyboard.view()->showsAccessoryBar());
    keyboard.setAppearance(KeyboardAppearance::Dark);
    EXPECT_EQ(keyboard.view()->appearance(), KeyboardAppearance::Dark);
    keyboard.toggle();
    // There is no wait before this check: isVisible() turns false as soon as the hide begins,
    // although the slide has not finished.
    EXPECT_FALSE(keyboard.isVisible());
}

TEST_F(KeyboardTest, TheDesktopHasNoOnScreenKeyboard) {
    Screen::main().setProfile(DeviceProfile::desktop());
    showWindow();
    Keyboard::shared().editableFocusChanged(true);
    Keyboard::shared().toggle();
    // Lets work queued on the main queue run first, so that a notification posted late would still
    // be caught by the empty check.
    drainMainQueue();
    EXPECT_TRUE(heard.empty());
    EXPECT_FALSE(Keyboard::shared().isVisible());
    EXPECT_EQ(Keyboard::shared().view(), nullptr);
}

TEST_F(KeyboardTest, OnlyAWebViewInTheKeyWindowMovesTheKeyboard) {
    // The factory has to be in place before the web view is created. It is a static setting, so it
    // is cleared again at the end to keep it out of other tests.
    WebView::setBackendFactory(WebView::scriptedBackendFactory());
    const auto webView = WebView::create({{0, 0}, {390, 844}}, {});
    ASSERT_NE(webView, nullptr);
    EditableFocusReport::focusChanged(*webView, true);
    EXPECT_FALSE(Keyboard::shared().isVisible()) << "not in a window";

    const auto window = showWindow();
    window->addSubview(webView);
    // The earlier report had no effect, so the focus is reported again now that the view is inside
    // the key window.
    EditableFocusReport::focusChanged(*webView, true);
    EXPECT_TRUE(Keyboard::shared().isVisible());
    EditableFocusReport::focusChanged(*webView, false);
    EXPECT_FALSE(Keyboard::shared().isVisible());
    WebView::setBackendFactory({});
}

}  // namespace
}  // namespace vellora::platform
