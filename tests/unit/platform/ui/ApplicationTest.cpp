/*
 * Drives the shared application object through simulated phone events and checks its state, the
 * notifications it posts and the effect on windows, controllers and scroll views. The fixture
 * records notifications in a journal, and tests clear it after their set-up steps so that only the
 * event under test is compared. Application and screen are shared objects, so tests that loop over
 * several set-ups reset the application before each row. Presentations and URL answers finish on
 * the main queue, which has to be drained before their results are checked.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/Screen.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Window.h"

namespace vellora::platform {
namespace {

using test::RecordingController;
using test::UiTest;
using Journal = std::vector<std::string>;

// Gives the text used after the @ in journal entries. The final return is reached only by a value
// outside the three named states.
const char* stateName(ApplicationState state) {
    switch (state) {
        case ApplicationState::Active:
            return "Active";
        case ApplicationState::Inactive:
            return "Inactive";
        case ApplicationState::Background:
            return "Background";
    }
    return "?";
}

// Hears every notification the application posts, with the state it was in.
class ApplicationTest : public UiTest {
  protected:
    void SetUp() override {
        UiTest::SetUp();
        // The state is read inside the callback, so an entry shows the state at the moment of
        // posting, not the one the application ends up in.
        NotificationCenter::defaultCenter().addObserver(
            listener, "", &app(), [this](const Notification& n) {
                heard.push_back(n.name + "@" + stateName(app().state()));
            });
    }

    static Application& app() { return Application::shared(); }

    // Serves as the observer's identity; the number it holds is never read.
    std::shared_ptr<int> listener = std::make_shared<int>(0);
    Journal heard;
};

TEST_F(ApplicationTest, SimulatedLifecyclePostsThePhonesStepsInOrder) {
    using S = ApplicationState;
    struct Case {
        const char* name;
        S from;
        std::function<void(Application&)> run;
        Journal posted;
        S to;
    };
    // The state after the @ is part of the check. Resigning is announced while still Active and
    // entering the foreground while still in Background, whereas becoming active and entering the
    // background are announced once the new state holds.
    const std::string resign = std::string(UIApplicationWillResignActiveNotification) + "@Active";
    const std::string background =
        std::string(UIApplicationDidEnterBackgroundNotification) + "@Background";
    const std::string foreground =
        std::string(UIApplicationWillEnterForegroundNotification) + "@Background";
    const std::string active = std::string(UIApplicationDidBecomeActiveNotification) + "@Active";
    const std::string terminate =
        std::string(UIApplicationWillTerminateNotification) + "@Background";
    // An event that skips a state must pass through it. Terminating from Active therefore posts
    // three notifications: resign, background, terminate. Events that do not apply to the current
    // state post nothing and leave it alone.
    const Case cases[] = {
        {"background from active resigns first",
         S::Active,
         [](Application& a) { a.simulateEnterBackground(); },
         {resign, background},
         S::Background},
        {"resign",
         S::Active,
         [](Application& a) { a.simulateResignActive(); },
         {resign},
         S::Inactive},
        {"active from background enters the foreground first",
         S::Background,
         [](Application& a) { a.simulateBecomeActive(); },
         {foreground, active},
         S::Active},
        {"foreground",
         S::Background,
         [](Application& a) { a.simulateEnterForeground(); },
         {foreground},
         S::Inactive},
        {"active from inactive",
         S::Inactive,
         [](Application& a) { a.simulateBecomeActive(); },
         {active},
         S::Active},
        {"terminate from active",
         S::Active,
         [](Application& a) { a.simulateTerminate(); },
         {resign, background, terminate},
         S::Background},
        {"resign when inactive",
         S::Inactive,
         [](Application& a) { a.simulateResignActive(); },
         {},
         S::Inactive},
        {"foreground when active",
         S::Active,
         [](Application& a) { a.simulateEnterForeground(); },
         {},
         S::Active},
        {"background when in the background",
         S::Background,
         [](Application& a) { a.simulateEnterBackground(); },
         {},
         S::Background},
    };
    for (const auto& c : cases) {
        // The terminate row would otherwise silence the rows after it, since a terminated
        // application ignores further events.
        app().resetForTesting();
        // A reset application is Inactive. Background is reached by way of Active, so a row
        // starting there takes both steps.
        if (c.from != S::Inactive) {
            app().simulateBecomeActive();
        }
        if (c.from == S::Background) {
            app().simulateEnterBackground();
        }
        ASSERT_EQ(app().state(), c.from) << c.name;
        // Drops what the steps to the starting state posted.
        heard.clear();
        c.run(app());
        EXPECT_EQ(heard, c.posted) << c.name;
        EXPECT_EQ(app().state(), c.to) << c.name;
    }
}

TEST_F(ApplicationTest, AfterTerminationNothingMoreHappensAndLaunchingPostsOnce) {
    app().simulateFinishLaunching();
    // The second launch must add nothing to the journal.
    app().simulateFinishLaunching();
    EXPECT_EQ(heard,
              Journal{std::string(UIApplicationDidFinishLaunchingNotification) + "@Inactive"});

    app().simulateTerminate();
    EXPECT_TRUE(app().isTerminated());
    heard.clear();
    // None of these may post anything or move the state, not even becoming active, which would
    // normally leave Background.
    app().simulateBecomeActive();
    app().simulateMemoryWarning();
    app().simulateTerminate();
    EXPECT_FALSE(app().simulateRotate(InterfaceOrientation::LandscapeLeft));
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(app().state(), ApplicationState::Background);
}

// Counts the memory warnings it receives and, depending on the flag, passes them on to the base
// class or keeps them.
class MemoryController : public ViewController {
  public:
    explicit MemoryController(bool passOn) : passOn_(passOn) {}
    int heard = 0;

    void didReceiveMemoryWarning() override {
        ++heard;
        if (passOn_) {
            ViewController::didReceiveMemoryWarning();
        }
    }

  private:
    bool passOn_;
};

TEST_F(ApplicationTest, AMemoryWarningIsPostedAndReachesRootAndPresentedControllers) {
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<MemoryController>(true);
    auto child = std::make_shared<MemoryController>(true);
    auto presented = std::make_shared<MemoryController>(false);  // keeps it to itself
    root->addChildViewController(child);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->presentViewController(presented, false, {});
    // Lets the presentation finish first, so that the presented controller is in place and nothing
    // it posts is mistaken for the warning's own notification.
    drainMainQueue();
    heard.clear();

    app().simulateMemoryWarning();
    EXPECT_EQ(heard,
              Journal{std::string(UIApplicationDidReceiveMemoryWarningNotification) + "@Inactive"});
    EXPECT_EQ(root->heard, 1);
    EXPECT_EQ(child->heard, 1);
    EXPECT_EQ(presented->heard, 1);
    // The base class keeps its own count, which separates hearing a warning from passing it on:
    // both controllers heard one, but only the root forwarded it.
    EXPECT_EQ(root->memoryWarningsHandledByPlatform(), 1);
    EXPECT_EQ(presented->memoryWarningsHandledByPlatform(), 0);
}

// A recording controller whose allowed orientations can be set per test. With the mask left at
// zero it answers as the base class does, so one class covers both the default and the restricted
// cases.
class OrientationController : public RecordingController {
  public:
    using RecordingController::RecordingController;
    unsigned mask = 0;  // 0: the platform's default
    bool autorotates = true;

    unsigned supportedInterfaceOrientations() const override {
        return mask != 0 ? mask : ViewController::supportedInterfaceOrientations();
    }
    bool shouldAutorotate() const override { return autorotates; }
};

TEST_F(ApplicationTest, RotationTurnsTheScreenAndResizesWindowsAndRootViews) {
    Journal journal;
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<OrientationController>("root", journal);
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    heard.clear();
    journal.clear();
    // The portrait phone is 390 wide and its status bar 47 high. Turning swaps the screen's sides,
    // so 390x844 becomes 844x390 below.
    EXPECT_EQ(app().statusBarFrame(), (Rect{{0, 0}, {390, 47}}));

    EXPECT_TRUE(app().simulateRotate(InterfaceOrientation::LandscapeLeft));
    EXPECT_EQ(app().interfaceOrientation(), InterfaceOrientation::LandscapeLeft);
    EXPECT_EQ(Screen::main().bounds(), (Rect{{0, 0}, {844, 390}}));
    EXPECT_EQ(window->frame(), Screen::main().bounds());
    EXPECT_EQ(root->view()->frame(), Screen::main().bounds());
    // The root controller hears of the new size exactly once.
    EXPECT_EQ(journal, Journal{"root.transitionTo 844x390"});
    EXPECT_EQ(app().statusBarFrame(), Rect{}) << "phones hide it in landscape";
    // The order counts: the status bar's frame is announced before the orientation.
    EXPECT_EQ(heard,
              (Journal{std::string(UIApplicationDidChangeStatusBarFrameNotification) + "@Inactive",
                       std::string(VelloraApplicationInterfaceOrientationDidChangeNotification) +
                           "@Inactive"}));

    journal.clear();
    // Turning from one landscape to the other still succeeds and changes the orientation, although
    // the size stays 844x390.
    EXPECT_TRUE(app().simulateRotate(InterfaceOrientation::LandscapeRight));
    EXPECT_TRUE(journal.empty()) << "same size: no transition";
    EXPECT_FALSE(app().simulateRotate(InterfaceOrientation::LandscapeRight)) << "already there";
}

// A turn needs the consent of the device profile, the application's mask and the controller, so
// each refusing row withholds just one of them.
TEST_F(ApplicationTest, RotationOnlyReachesOrientationsEveryoneAllows) {
    struct Case {
        const char* name;
        std::function<void(OrientationController&)> setup;
        InterfaceOrientation to;
        bool turns;
    };
    const Case cases[] = {
        {"phones refuse upside down by default",
         {},
         InterfaceOrientation::PortraitUpsideDown,
         false},
        {"tablets allow it",
         [](OrientationController&) { Screen::main().setProfile(DeviceProfile::tablet()); },
         InterfaceOrientation::PortraitUpsideDown, true},
        {"the application's mask",
         [](OrientationController&) {
             // LandscapeLeft stays allowed here, so refusing LandscapeRight shows that the mask is
             // applied per orientation and not to landscape as a whole.
             Application::shared().setSupportedInterfaceOrientations(
                 InterfaceOrientationMask::Portrait | InterfaceOrientationMask::LandscapeLeft);
         },
         InterfaceOrientation::LandscapeRight, false},
        {"the controller's mask",
         [](OrientationController& c) { c.mask = InterfaceOrientationMask::Portrait; },
         InterfaceOrientation::LandscapeLeft, false},
        {"a controller that does not autorotate",
         [](OrientationController& c) { c.autorotates = false; },
         InterfaceOrientation::LandscapeLeft, false},
    };
    for (const auto& c : cases) {
        // The tablet row leaves the application upside down, while the row after it expects
        // Portrait following a refusal.
        app().resetForTesting();
        Journal journal;
        auto window = std::make_shared<Window>();
        auto root = std::make_shared<OrientationController>("root", journal);
        // The first row has no set-up, and calling an empty std::function would throw.
        if (c.setup) {
            c.setup(*root);
        }
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        // Taken after the set-up and after the window is shown, so it already reflects the row's
        // profile and a refused turn can be compared with it.
        const Rect before = window->frame();

        EXPECT_EQ(app().simulateRotate(c.to), c.turns) << c.name;
        EXPECT_EQ(app().interfaceOrientation(), c.turns ? c.to : InterfaceOrientation::Portrait)
            << c.name;
        if (!c.turns) {
            EXPECT_EQ(window->frame(), before) << c.name;
        }
    }
}

// The root would allow landscape by default, so the refusal can only come from the controller
// presented over it.
TEST_F(ApplicationTest, ThePresentedControllerDecidesTheOrientations) {
    Journal journal;
    auto window = std::make_shared<Window>();
    auto root = std::make_shared<OrientationController>("root", journal);
    auto modal = std::make_shared<OrientationController>("modal", journal);
    modal->mask = InterfaceOrientationMask::Portrait;
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    root->presentViewController(modal, false, {});
    drainMainQueue();
    EXPECT_FALSE(app().simulateRotate(InterfaceOrientation::LandscapeLeft));
}

// A scroll view's delegate that may refuse the status bar's scroll to the top.
class ScrollToTopDelegate : public ScrollViewDelegate {
  public:
    explicit ScrollToTopDelegate(bool agrees) : agrees_(agrees) {}
    bool scrollViewShouldScrollToTop(ScrollView&) override {
        // Counted so that the test can tell a delegate that refused from one that was never asked.
        ++asked;
        return agrees_;
    }
    int asked = 0;

  private:
    bool agrees_;
};

TEST_F(ApplicationTest, StatusBarTapScrollsEveryShownScrollViewThatScrollsToTopAndAgrees) {
    auto window = std::make_shared<Window>();
    window->makeKeyAndVisible();
    // Each view is 100 high with 1000 of content and starts scrolled to 500, so any movement to
    // the top is plain to see.
    const auto scroller = [&](bool scrollsToTop, bool hidden) {
        auto view = std::make_shared<ScrollView>(Rect{{0, 0}, {100, 100}});
        view->setContentSize({100, 1000});
        // With this inset the top lies at offset -10, not 0, so a scroll that ignored the inset
        // would fail the checks below.
        view->setContentInset({10, 0, 0, 0});
        view->setContentOffset({0, 500});
        view->setScrollsToTop(scrollsToTop);
        view->setHidden(hidden);
        window->addSubview(view);
        return view;
    };
    const auto plain = scroller(true, false);
    const auto refusing = scroller(true, false);
    const auto agreeing = scroller(true, false);
    const auto notToTop = scroller(false, false);
    const auto hidden = scroller(true, true);
    const auto refuses = std::make_shared<ScrollToTopDelegate>(false);
    const auto agrees = std::make_shared<ScrollToTopDelegate>(true);
    refusing->setDelegate(refuses);
    agreeing->setDelegate(agrees);

    // The tap counts as handled although one delegate refuses and two views do not qualify.
    EXPECT_TRUE(app().simulateStatusBarTap());
    EXPECT_EQ(plain->contentOffset(), (Point{0, -10})) << "to the top of the content inset";
    EXPECT_EQ(agreeing->contentOffset(), (Point{0, -10}));
    EXPECT_EQ(refusing->contentOffset(), (Point{0, 500}));
    EXPECT_EQ(notToTop->contentOffset(), (Point{0, 500}));
    EXPECT_EQ(hidden->contentOffset(), (Point{0, 500}));
    EXPECT_EQ(refuses->asked, 1);
    EXPECT_EQ(agrees->asked, 1);

    // No status bar (hidden, or the desktop's none): no tap, nobody asked.
    app().setStatusBarHidden(true);
    EXPECT_FALSE(app().simulateStatusBarTap());
    app().setStatusBarHidden(false);
    Screen::main().setProfile(DeviceProfile::desktop());
    EXPECT_FALSE(app().simulateStatusBarTap());
    // Still one: neither of the two rejected taps got as far as asking the delegate.
    EXPECT_EQ(refuses->asked, 1);
}

TEST_F(ApplicationTest, StatusBarFrameFollowsProfileAndHiddenState) {
    EXPECT_EQ(app().statusBarFrame(), (Rect{{0, 0}, {390, 47}}));
    app().setStatusBarHidden(true);
    // Repeats the call on purpose. Hiding a bar that is already hidden must post nothing, so the
    // journal below holds a single pair.
    app().setStatusBarHidden(true);
    EXPECT_TRUE(app().statusBarHidden());
    EXPECT_EQ(app().statusBarFrame(), Rect{});
    EXPECT_EQ(
        heard,
        (Journal{std::string(VelloraApplicationStatusBarHiddenDidChangeNotification) + "@Inactive",
                 std::string(UIApplicationDidChangeStatusBarFrameNotification) + "@Inactive"}));
    app().setStatusBarHidden(false);

    Screen::main().setProfile(DeviceProfile::tablet());
    Screen::main().setInterfaceOrientation(InterfaceOrientation::LandscapeLeft);
    // Unlike the phone, the tablet keeps its bar in landscape, stretched over the full width of
    // 1180.
    EXPECT_EQ(app().statusBarFrame(), (Rect{{0, 0}, {1180, 24}}));
    Screen::main().setProfile(DeviceProfile::desktop());
    EXPECT_EQ(app().statusBarFrame(), Rect{});

    app().setStatusBarStyle(StatusBarStyle::LightContent);
    // Pins the enumerator's number, so reordering the enumeration fails here.
    EXPECT_EQ(static_cast<int>(app().statusBarStyle()), 1);
}

TEST_F(ApplicationTest, OpenURLRecordsEveryRequestAndAnswersInALaterTurn) {
    Journal answers;
    app().openURL("tel:123", [&](bool ok) { answers.push_back(ok ? "opened" : "not opened"); });
    // Searching backwards from position 0 can match only at the very start, so this opener accepts
    // https URLs and no others.
    app().setURLOpener([](const std::string& url) { return url.rfind("https:", 0) == 0; });
    app().openURL("https://example.org/",
                  [&](bool ok) { answers.push_back(ok ? "opened" : "not opened"); });
    // Passes no callback. The request is still recorded, which is why three requests are listed
    // but only two answers.
    app().openURL("mailto:a@b.c");
    // No callback may run inside openURL itself, not even for a request that fails.
    EXPECT_TRUE(answers.empty());
    // The callbacks hold the local journal by reference, so they have to run before the test
    // returns.
    drainMainQueue();
    EXPECT_EQ(answers, (Journal{"not opened", "opened"}));
    EXPECT_EQ(app().openURLRequests(),
              (Journal{"tel:123", "https://example.org/", "mailto:a@b.c"}));
}

// A page's "_system" link, a tapped document link or an intent could hand a local
// script or file to whatever program the desktop picks for it.
TEST_F(ApplicationTest, OnlyWebAndIntentURLsAreHandedToOtherApplications) {
    Journal opened;
    // Accepts whatever it is given, so a URL that does not arrive here was stopped by the
    // application and not by the opener.
    app().setURLOpener([&](const std::string& url) {
        opened.push_back(url);
        return true;
    });
    // Lists file URLs as well, to show that the filter can add a scheme such as sms but cannot
    // unlock local files.
    app().setIntentFilter(
        [](const std::string& url) { return url.starts_with("sms:") || url.starts_with("file:"); });
    const struct {
        const char* url;
        bool handed;
    } cases[] = {
        {"https://example.org/", true},
        {"HTTP://example.org/a", true},
        {"mailto:a@example.org", true},
        {"tel:+1234", true},
        {"sms:1", true},  // listed as an intent
        {"geo:1,2", false},
        {"file:///tmp/evil.sh", false},  // never, even when listed
        {"FILE:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<script>1</script>", false},
        {"blob:https://example.org/1", false},
        {"about:blank", false},
        {"/tmp/evil.sh", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(app().mayOpenURL(c.url), c.handed);
        Journal answers;
        app().openURL(c.url, [&](bool ok) { answers.push_back(ok ? "opened" : "not opened"); });
        drainMainQueue();
        EXPECT_EQ(answers, Journal{c.handed ? "opened" : "not opened"});
        // The recorded URL must be the one asked for, unaltered. The emptiness test comes first
        // because back() on an empty journal is undefined.
        EXPECT_EQ(!opened.empty() && opened.back() == c.url, c.handed);
        opened.clear();
    }
}

TEST_F(ApplicationTest, WindowsStackByLevelAndTheKeyRolePassesOnWhenTheKeyWindowHides) {
    auto main = std::make_shared<Window>();
    auto alert = std::make_shared<Window>();
    auto browser = std::make_shared<Window>();
    alert->setWindowLevel(WindowLevel::Alert);
    alert->makeKeyAndVisible();
    main->makeKeyAndVisible();
    // Shows the window without giving it the key role, which stays with the main window.
    browser->setHidden(false);
    // The list runs from bottom to top. The alert window was shown first but comes last because of
    // its higher level.
    EXPECT_EQ(app().windows(), (std::vector<std::shared_ptr<Window>>{main, browser, alert}));
    EXPECT_EQ(app().keyWindow(), main);
    EXPECT_FALSE(alert->isKeyWindow());

    main->setHidden(true);
    // The key role goes to the alert window and not to the browser window, although the latter was
    // shown more recently.
    EXPECT_EQ(app().keyWindow(), alert) << "the topmost window still shown";
    // This was the last owning pointer, so the list below shows that the application does not keep
    // a window alive. The main window is missing from it because it is hidden.
    alert.reset();
    EXPECT_EQ(app().windows(), std::vector<std::shared_ptr<Window>>{browser});
}

TEST_F(ApplicationTest, TapsHitTheKeyWindowOnly) {
    auto main = std::make_shared<Window>();
    auto button = std::make_shared<View>(Rect{{10, 10}, {50, 50}});
    main->addSubview(button);
    EXPECT_EQ(app().simulateTap({20, 20}), nullptr) << "no key window yet";

    main->makeKeyAndVisible();
    auto above = std::make_shared<Window>();
    above->setWindowLevel(WindowLevel::Alert);
    above->setHidden(false);  // shown but not key
    // The point lies inside the button, which spans 10 to 60 both ways. The window above would be
    // hit first if taps went by level instead of by key role.
    EXPECT_EQ(app().simulateTap({20, 20}), button);
    // Outside the button the hit falls back to the key window itself.
    EXPECT_EQ(app().simulateTap({100, 100}), main);
}

}  // namespace
}  // namespace vellora::platform
