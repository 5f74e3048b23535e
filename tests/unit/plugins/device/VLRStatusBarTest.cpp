/*
 * Sends JSON commands to the status bar plug-in as a page would, then reads the effect from the
 * web view's frame, the coloured band behind the status bar, the style held by the controller, and
 * the shared Application. Most tests start a controller through the fixture, issue actions and
 * compare whole frames or colours; the colour parsers are tested on their own as static functions.
 * Application and Screen are process-wide, so loops that restart the plug-in often reset them
 * between rounds. Events reach the page only through the callback id given with "_ready", so tests
 * that count events send that command first and clear what was recorded before the step they look
 * at.
 */
#include <gtest/gtest.h>

#include "DevicePluginSupport.h"
#include "platform/ui/Application.h"
#include "platform/ui/View.h"

namespace vellora {
namespace {

using platform::Application;
using platform::Color;
using platform::DeviceProfile;
using platform::InterfaceOrientation;
using platform::Rect;
using test::Delivery;

// Property list entries for portrait and landscape right, the two orientations these tests turn
// to. They have to be written before the plug-in is started, since the tests that use them then
// assert that the turn is accepted.
constexpr char kAllOrientations[] =
    "<key>UISupportedInterfaceOrientations</key><array>"
    "<string>UIInterfaceOrientationPortrait</string>"
    "<string>UIInterfaceOrientationLandscapeRight</string></array>";

class VLRStatusBarTest : public test::DevicePluginTest {
  protected:
    // Starts a controller with the given preference elements and fetches the plug-in by its
    // service name. A missing plug-in is recorded as a failure but does not end the test, so the
    // returned pointer is null in that case.
    std::shared_ptr<VLRStatusBar> startStatusBar(const std::string& preferences = "") {
        start(preferences);
        auto statusBar = plugin<VLRStatusBar>("StatusBar");
        EXPECT_NE(statusBar, nullptr);
        return statusBar;
    }

    // Goes through the controller on every call, so the frame is the one after the latest action
    // and not a copy kept from before it.
    Rect webFrame() { return controller->webView()->frame(); }

    // Runs one command of the form ["sb0", "StatusBar", "hide", []]. The "sb" ids differ from the
    // "ev" id that tests pass with "_ready", so events can be checked apart from any reply to an
    // action.
    void call(const std::string& action, Json args = Json::array()) {
        run(Json::array({Json::array({"sb" + std::to_string(next++), "StatusBar", action, args})}));
    }

    // Number of the next command id. GoogleTest builds a new fixture for each test, so ids start
    // at sb0 again in each one.
    int next = 0;
};

TEST(VLRStatusBarColors, HexTextReadsAsOneNumberAfterTheHash) {
    // The digits are read as one number and its low 24 bits give the colour: "#80FF0000" is
    // 0x80FF0000, whose low part FF0000 is red, and alpha stays 1. Length alone does not mean
    // overflow: "#0000000001" has ten digits but the value 1, so blue is 1/255.
    const struct {
        const char* text;
        Color color;
    } cases[] = {
        {"#FF0000", {1, 0, 0, 1}},
        {"#00ff00", {0, 1, 0, 1}},
        {"#0000FF", {0, 0, 1, 1}},
        {"#80FF0000", {1, 0, 0, 1}},  // eight digits: the last six are the colour
        {"#123456zz",
         {0x12 / 255.0, 0x34 / 255.0, 0x56 / 255.0, 1}},  // digits up to the first other
        {"#zzzzzz", {0, 0, 0, 1}},                        // no digits: black
        {"#", {0, 0, 0, 1}},
        {"#FFFFFFFFFF", {1, 1, 1, 1}},  // too many digits: the largest number
        {"#0000000001", {0, 0, 1 / 255.0, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VLRStatusBar::colorFromHexString(c.text), c.color) << c.text;
    }
}

TEST(VLRStatusBarColors, OnlyThePlatformsNamedColoursAreKnown) {
    EXPECT_EQ(VLRStatusBar::namedColor("black"), Color::black());
    EXPECT_EQ(VLRStatusBar::namedColor("red"), (Color{1, 0, 0, 1}));
    EXPECT_EQ(VLRStatusBar::namedColor("lightGray"), (Color{2.0 / 3, 2.0 / 3, 2.0 / 3, 1}));
    EXPECT_EQ(VLRStatusBar::namedColor("clear"), Color::clear());
    // Names must match exactly. Case, a "Color" suffix, a trailing space and a trailing newline
    // each make the lookup come back empty, and so does an empty name.
    for (const char* unknown : {"", "Red", "blackColor", "chartreuse", "gray ", "black\n"}) {
        EXPECT_FALSE(VLRStatusBar::namedColor(unknown).has_value()) << unknown;
    }
}

TEST_F(VLRStatusBarTest, ColourActionsPaintTheBandOrChangeNothing) {
    const auto statusBar = startStatusBar();
    // The band is only in the view tree while the web view does not overlay the status bar, so
    // overlay is turned off before any colour is painted.
    call("overlaysWebView", Json::array({false}));
    // Asks the plug-in for its band at each call, because switching the overlay can build another
    // one and a kept pointer would then show an old colour.
    const auto band = [&] { return statusBar->statusBarBackgroundView()->backgroundColor(); };
    // The rows build on each other, so their order matters. "#F00" and "00FF00x" are refused and
    // leave the red of the first row. The number 42 is not text and gives black, both painted and
    // stored. "red" then paints the band while the stored colour stays black, and "chartreuse"
    // changes neither.
    const struct {
        const char* action;
        Json args;
        Color band;
        std::optional<Color> stored;
    } steps[] = {
        {"backgroundColorByHexString", Json::array({"#FF0000"}), {1, 0, 0, 1}, Color{1, 0, 0, 1}},
        {"backgroundColorByHexString", Json::array({"#F00"}), {1, 0, 0, 1}, Color{1, 0, 0, 1}},
        {"backgroundColorByHexString", Json::array({"00FF00x"}), {1, 0, 0, 1}, Color{1, 0, 0, 1}},
        {"backgroundColorByHexString", Json::array({"#0000FF"}), {0, 0, 1, 1}, Color{0, 0, 1, 1}},
        {"backgroundColorByHexString", Json::array({42}), {0, 0, 0, 1}, Color{0, 0, 0, 1}},
        {"backgroundColorByName", Json::array({"red"}), {1, 0, 0, 1}, Color{0, 0, 0, 1}},
        {"backgroundColorByName", Json::array({"chartreuse"}), {1, 0, 0, 1}, Color{0, 0, 0, 1}},
        {"backgroundColorByName", Json::array({Json::object()}), {0, 0, 0, 1}, Color{0, 0, 0, 1}},
        {"backgroundColorByName", Json::array(), {0, 0, 0, 1}, Color{0, 0, 0, 1}},
    };
    for (const auto& s : steps) {
        call(s.action, s.args);
        EXPECT_EQ(band(), s.band) << s.action << " " << s.args.dump();
        EXPECT_EQ(statusBar->statusBarBackgroundColor(), s.stored) << s.args.dump();
    }
    // A named colour is not stored: a band built again takes the stored one.
    call("backgroundColorByName", Json::array({"green"}));
    // Turning overlay on and off again makes the plug-in set up the band anew. The green just
    // painted is lost and the stored black, left by the row with 42, comes back.
    call("overlaysWebView", Json::array({true}));
    call("overlaysWebView", Json::array({false}));
    EXPECT_EQ(band(), Color::black());
    EXPECT_TRUE(engineOf(controller).evaluated.empty()) << "nothing is replied";
}

TEST_F(VLRStatusBarTest, PreferencesSetTheBandColourAndStyleAtStart) {
    const auto statusBar =
        startStatusBar(R"(<preference name="StatusBarBackgroundColor" value="#00FF00"/>)"
                       R"(<preference name="StatusBarStyle" value="LightContent"/>)");
    EXPECT_EQ(statusBar->statusBarBackgroundColor(), (Color{0, 1, 0, 1}));
    EXPECT_EQ(statusBar->statusBarBackgroundView()->backgroundColor(), (Color{0, 1, 0, 1}));
    EXPECT_EQ(Application::shared().statusBarStyle(), platform::StatusBarStyle::LightContent);
    // Without an appearance key in the property list the style goes through the controller, which
    // holds it as a number: 1 is light content.
    EXPECT_EQ(controller->sb_statusBarStyle(), 1);
}

// A plug-in started with the page is made while the controller's view is built, before
// its window is shown: a style asked for then was dropped, and only a later action
// changed the status bar.
TEST_F(VLRStatusBarTest, StylePreferenceReachesTheStatusBarWhenStartedWithThePage) {
    // The two routes a style can take. With no key the controller holds the style and the status
    // bar follows it; with the key set to false the Application is set directly and the controller
    // holds none.
    const struct {
        const char* info;
        bool throughController;
    } ways[] = {{"", true}, {"<key>UIViewControllerBasedStatusBarAppearance</key><false/>", false}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.info);
        // Clears the light style left by the round before, which would otherwise satisfy the final
        // check even if this round's preference had no effect.
        Application::shared().resetForTesting();
        writeInfo(way.info);
        writeConfig(
            R"(<feature name="StatusBar"><param name="ios-package" value="VLRStatusBar" )"
            R"(onload="true"/></feature><preference name="StatusBarStyle" value="lightContent"/>)");
        // The controller is loaded by hand instead of through startStatusBar, so that its state
        // can be checked between the building of its view and the showing of its window.
        controller = loadController();
        EXPECT_EQ(controller->sb_statusBarStyle(),
                  way.throughController ? std::optional<int>(1) : std::nullopt);
        window = std::make_shared<platform::Window>(platform::Screen::main().bounds());
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // Holds for both routes, but only has to be true once the window is key and visible.
        EXPECT_EQ(Application::shared().statusBarStyle(), platform::StatusBarStyle::LightContent);
        EXPECT_FALSE(Application::shared().statusBarHidden());
        window->setHidden(true);
    }
}

TEST_F(VLRStatusBarTest, StylesReachTheControllerOrTheApplication) {
    const struct {
        const char* info;
        bool throughController;
    } ways[] = {{"", true},
                {"<key>UIViewControllerBasedStatusBarAppearance</key><true/>", true},
                {"<key>UIViewControllerBasedStatusBarAppearance</key><false/>", false}};
    // Neighbouring rows expect different numbers, 1, 0, 1, 0, 1, so an action that did nothing
    // would leave the previous value and fail. Both black styles give the same number as light
    // content.
    const struct {
        const char* action;
        int style;
    } styles[] = {{"styleLightContent", 1},
                  {"styleDefault", 0},
                  {"styleBlackOpaque", 1},
                  {"styleDefault", 0},
                  {"styleBlackTranslucent", 1}};
    for (const auto& way : ways) {
        writeInfo(way.info);
        const auto statusBar = startStatusBar();
        EXPECT_EQ(statusBar->uiviewControllerBasedStatusBarAppearance(), way.throughController);
        for (const auto& s : styles) {
            call(s.action);
            EXPECT_EQ(static_cast<int>(Application::shared().statusBarStyle()), s.style)
                << s.action;
            EXPECT_EQ(controller->sb_statusBarStyle(),
                      way.throughController ? std::optional<int>(s.style) : std::nullopt)
                << s.action;
        }
        // The Application hides its status bar on either route, while the controller's own
        // preference turns true only when appearance is controller based.
        call("hide");
        EXPECT_TRUE(Application::shared().statusBarHidden());
        EXPECT_EQ(controller->prefersStatusBarHidden(), way.throughController);
    }
    // Taken from the last round, where the property list turns controller based appearance off, so
    // the calls below show up directly in the Application.
    const auto statusBar = plugin<VLRStatusBar>("StatusBar");
    call("styleDefault");
    // Sets a known start of 0, without which the 1 expected next could be left over from
    // "styleBlackTranslucent".
    ASSERT_EQ(static_cast<int>(Application::shared().statusBarStyle()), 0);
    // Style names are matched without regard to case: "BLACKOPAQUE" gives 1 just as the action
    // "styleBlackOpaque" does.
    statusBar->setStatusBarStyle("BLACKOPAQUE");
    EXPECT_EQ(static_cast<int>(Application::shared().statusBarStyle()), 1);
    statusBar->setStatusBarStyle("darkcontent");
    EXPECT_EQ(static_cast<int>(Application::shared().statusBarStyle()), 1) << "unknown: no change";
}

TEST_F(VLRStatusBarTest, ReadySendsVisibilityOnceAndEveryChangeAfter) {
    startStatusBar();
    EXPECT_EQ(webFrame(), (Rect{{0, 0}, {390, 844}})) << "overlay by default";
    // The id "ev" becomes the channel for later events. The first delivery on it is the current
    // visibility, so the page need not ask for it.
    run(Json::array({Json::array({"ev", "StatusBar", "_ready", Json::array()})}));
    EXPECT_EQ(deliveries("ev"), (std::vector<Delivery>{{1, "true", true}}));
    forget();
    // Two hides in a row deliver one "false", because the second changes nothing. With the show
    // and the hide made directly on the Application, four steps give three events.
    call("hide");
    call("hide");
    call("show");
    Application::shared().setStatusBarHidden(true);  // the system hides it on its own
    EXPECT_EQ(deliveries("ev"),
              (std::vector<Delivery>{{1, "false", true}, {1, "true", true}, {1, "false", true}}));
    // After the page is replaced nothing is sent until _ready again.
    forget();
    // Makes the plug-in forget the "ev" id. The show that follows still runs, but has no callback
    // to report to.
    controller->getCommandInstance("StatusBar")->onReset();
    call("show");
    EXPECT_TRUE(deliveries("ev").empty());
}

TEST_F(VLRStatusBarTest, ReadyAppliesTheOverlayPreference) {
    // On the phone in portrait the status bar is 47 points high, so without overlay the web view
    // starts at 47 and keeps 844 - 47 = 797 points.
    const struct {
        const char* preference;
        Rect frame;
    } cases[] = {
        {"", {{0, 0}, {390, 844}}},
        {R"(<preference name="StatusBarOverlaysWebView" value="false"/>)", {{0, 47}, {390, 797}}},
        {R"(<preference name="statusbaroverlayswebview" value="true"/>)", {{0, 0}, {390, 844}}},
    };
    for (const auto& c : cases) {
        startStatusBar(c.preference);
        run(Json::array({Json::array({"ev", "StatusBar", "_ready", Json::array()})}));
        EXPECT_EQ(webFrame(), c.frame) << c.preference;
    }
}

TEST_F(VLRStatusBarTest, OverlaySwitchMovesTheWebViewAndTheBand) {
    const auto statusBar = startStatusBar();
    // Kept to show that the band is put beside the web view, under the same parent, and not inside
    // it. Together they fill the screen: 47 + 797 = 844.
    const auto parent = controller->webView()->superview();
    call("overlaysWebView", Json::array({false}));
    EXPECT_EQ(webFrame(), (Rect{{0, 47}, {390, 797}}));
    const auto band = statusBar->statusBarBackgroundView();
    EXPECT_EQ(band->superview(), parent);
    EXPECT_EQ(band->frame(), (Rect{{0, 0}, {390, 47}}));
    call("overlaysWebView", Json::array({false}));
    EXPECT_EQ(statusBar->statusBarBackgroundView(), band) << "the same value changes nothing";

    // Anything but a number or boolean counts as true.
    for (const Json& arg : {Json("no"), Json::object(), Json()}) {
        // Goes back to false in each round. Setting the value already held does nothing, so
        // without this the second and third arguments would be checked against the state left by
        // the first.
        call("overlaysWebView", Json::array({false}));
        call("overlaysWebView", Json::array({arg}));
        EXPECT_TRUE(statusBar->statusBarOverlaysWebView()) << arg.dump();
        EXPECT_EQ(webFrame(), (Rect{{0, 0}, {390, 844}}));
        // With overlay on the band leaves the view tree, but the plug-in still holds it.
        EXPECT_EQ(statusBar->statusBarBackgroundView()->superview(), nullptr);
    }
    // Numbers are read as booleans, so 0 turns overlay off, unlike the string "no" above.
    call("overlaysWebView", Json::array({0}));
    EXPECT_FALSE(statusBar->statusBarOverlaysWebView());
}

TEST_F(VLRStatusBarTest, HideAndShowRestoreTheBandOnlyWithoutOverlay) {
    for (const bool overlay : {true, false}) {
        const auto statusBar = startStatusBar();
        call("overlaysWebView", Json::array({overlay}));
        call("hide");
        // Fetched while hidden and checked again after the show, which must bring back this same
        // view.
        const auto band = statusBar->statusBarBackgroundView();
        EXPECT_TRUE(band->isHidden());
        EXPECT_EQ(band->superview(), nullptr);
        EXPECT_EQ(webFrame(), (Rect{{0, 0}, {390, 844}})) << "hidden: the web view grows";
        EXPECT_FALSE(statusBar->statusBarVisible());
        call("show");
        EXPECT_TRUE(statusBar->statusBarVisible());
        EXPECT_FALSE(band->isHidden());
        // The band is unhidden in both rounds but rejoins the view tree only without overlay; the
        // comparison covers both rounds in one line.
        EXPECT_EQ(band->superview() != nullptr, !overlay) << overlay;
        const Rect expected = overlay ? Rect{{0, 0}, {390, 844}} : Rect{{0, 47}, {390, 797}};
        EXPECT_EQ(webFrame(), expected);
        Application::shared().resetForTesting();
    }
}

TEST_F(VLRStatusBarTest, WebViewFramePerProfileOrientationOverlayAndVisibility) {
    const auto phone = DeviceProfile::phone();
    const auto tablet = DeviceProfile::tablet();
    const auto desktop = DeviceProfile::desktop();
    const auto P = InterfaceOrientation::Portrait;
    const auto L = InterfaceOrientation::LandscapeRight;
    // Space is taken off only where a status bar is shown and not overlaid: the tablet loses 24
    // points, 1180 - 24 = 1156 in portrait and 820 - 24 = 796 in landscape. The desktop profile
    // loses nothing in either setting.
    const struct {
        DeviceProfile profile;
        InterfaceOrientation orientation;
        bool overlay;
        bool hidden;
        Rect frame;
    } cases[] = {
        {phone, P, true, false, {{0, 0}, {390, 844}}},
        {phone, P, false, false, {{0, 47}, {390, 797}}},
        {phone, P, true, true, {{0, 0}, {390, 844}}},
        {phone, P, false, true, {{0, 0}, {390, 844}}},
        {phone, L, true, false, {{0, 0}, {844, 390}}},  // no status bar in landscape
        {phone, L, false, false, {{0, 0}, {844, 390}}},
        {tablet, P, true, false, {{0, 0}, {820, 1180}}},
        {tablet, P, false, false, {{0, 24}, {820, 1156}}},
        {tablet, P, false, true, {{0, 0}, {820, 1180}}},
        {tablet, L, true, false, {{0, 0}, {1180, 820}}},
        {tablet, L, false, false, {{0, 24}, {1180, 796}}},
        {desktop, P, true, false, {{0, 0}, {1280, 800}}},
        {desktop, P, false, false, {{0, 0}, {1280, 800}}},
    };
    writeInfo(kAllOrientations);
    for (const auto& c : cases) {
        Application::shared().resetForTesting();
        // Set after the reset and before the start, so the controller and its views are built for
        // this screen.
        platform::Screen::main().setProfile(c.profile);
        const auto statusBar = startStatusBar();
        if (c.orientation != P) {
            ASSERT_TRUE(Application::shared().simulateRotate(c.orientation));
        }
        statusBar->setStatusBarOverlaysWebView(c.overlay);
        Application::shared().setStatusBarHidden(c.hidden);
        // Resizes at once. After a turn the plug-in does this itself only a little later, and this
        // test does not wait for it.
        statusBar->resizeWebView();
        EXPECT_EQ(webFrame(), c.frame) << c.profile.name << " overlay " << c.overlay << " hidden "
                                       << c.hidden << " orientation " << int(c.orientation);
    }
}

TEST_F(VLRStatusBarTest, TurningTheDeviceResizesTheWebViewAndBandShortlyAfter) {
    writeInfo(kAllOrientations);
    platform::Screen::main().setProfile(DeviceProfile::tablet());
    const auto statusBar = startStatusBar();
    call("overlaysWebView", Json::array({false}));
    ASSERT_TRUE(Application::shared().simulateRotate(InterfaceOrientation::LandscapeRight));
    // The resize comes on a later turn of the run loop, so the frame is polled. If it has not
    // arrived after five seconds the check fails and prints the width reached.
    EXPECT_TRUE(platform::RunLoop::runUntil(
        [&] {
            return webFrame() == Rect{{0, 24}, {1180, 796}};
        },
        std::chrono::seconds(5)))
        << "web view: " << webFrame().width();
    EXPECT_EQ(statusBar->statusBarBackgroundView()->frame().size, (platform::Size{1180, 24}));
}

TEST_F(VLRStatusBarTest, TappingTheStatusBarSendsTapAndScrollsNothing) {
    const auto statusBar = startStatusBar();
    run(Json::array({Json::array({"ev", "StatusBar", "_ready", Json::array()})}));
    forget();
    const auto detector = statusBar->tapScrollView();
    ASSERT_NE(detector, nullptr);
    // The first subview is drawn at the back, so the detector covers nothing the user sees.
    EXPECT_EQ(controller->view()->subviews().front(), detector) << "behind everything";
    // The detector rests scrolled down by the screen height. A tap on the status bar asks a scroll
    // view to go to its top, which means something only when it is not there already.
    EXPECT_EQ(detector->contentOffset().y, 844);
    EXPECT_TRUE(Application::shared().simulateStatusBarTap());
    EXPECT_EQ(deliveries("ev"), (std::vector<Delivery>{{1, R"({"type":"tap"})", true}}));
    EXPECT_EQ(detector->contentOffset().y, 844) << "nothing scrolls";

    // Without a status bar there is nothing to tap.
    forget();
    call("hide");
    // The hide has itself sent "false" to the "ev" callback. Clearing it leaves the last check to
    // see only what a tap would send.
    forget();
    EXPECT_FALSE(Application::shared().simulateStatusBarTap());
    EXPECT_TRUE(deliveries("ev").empty());
}

}  // namespace
}  // namespace vellora
