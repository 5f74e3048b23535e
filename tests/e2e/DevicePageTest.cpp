/*
 * Runs the device, network and status bar plug-ins in a shown GTK window and compares what the
 * page sees with what the window shows. Each test opens a page whose script registers callbacks,
 * then changes something from the page or from the simulator's controls, and waits on the run loop
 * until the effect arrives. The presenter and the network state are shared by the whole process,
 * so the fixture sets them up before a test and puts them back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "WebKitShellFixture.h"
#include "WidgetPicture.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Application.h"
#include "platform/ui/gtk/GtkNetworkControl.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkStatusBarPainter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"
#include "plugins/device/VLRConnection.h"
#include "plugins/device/VLRDevice.h"
#include "plugins/device/VLRStatusBar.h"

namespace vellora {
namespace {

using platform::Application;
using platform::GtkPresenter;
using platform::NetworkKind;
using platform::NetworkState;
using platform::Reachability;
using platform::Rect;
using platform::RunLoop;

constexpr char kFeatures[] =
    R"(<feature name="Device"><param name="ios-package" value="VLRDevice"/></feature>)"
    R"(<feature name="NetworkStatus"><param name="ios-package" value="VLRConnection"/></feature>)"
    R"(<feature name="StatusBar"><param name="ios-package" value="VLRStatusBar"/></feature>)";

// The device plug-ins in a real window on the simulated phone.
class DevicePageTest : public test::PageFixture {
  protected:
    // The network state is reset before a page exists, so the first connection type a page hears
    // is wifi. The presenter has to run before open() shows the window.
    void SetUp() override {
        PageFixture::SetUp();
        Reachability::shared().resetForTesting({NetworkKind::WiFi, ""});
        VLRPluginClasses::registerClass<VLRDevice>("VLRDevice");
        VLRPluginClasses::registerClass<VLRConnection>("VLRConnection");
        VLRPluginClasses::registerClass<VLRStatusBar>("VLRStatusBar");
        ASSERT_TRUE(GtkPresenter::shared().start());
    }

    // The page goes first, while the presenter is still running. The network state is reset again
    // because a test may have left a forced one behind.
    void TearDown() override {
        PageFixture::TearDown();
        GtkPresenter::shared().stop();
        Reachability::shared().resetForTesting({NetworkKind::WiFi, ""});
    }

    // The page (script run at "deviceready") in a shown window, once the bridge is ready.
    platform::GtkWindowMirror& open(const std::string& script,
                                    const std::string& preferences = "") {
        // The page and the configuration have to be on disk before start() loads them.
        writeFile("www/index.html",
                  page("document.addEventListener('deviceready', function () {" + script + "});"));
        writeConfig(kFeatures + preferences);
        start();
        showInWindow();
        EXPECT_TRUE(readyLocation().ends_with("index.html"));
        // The mirror is not there at once: the loop has to run until the presenter has one for
        // this window, and only then can it be dereferenced.
        EXPECT_TRUE(RunLoop::runUntil(
            [&] { return GtkPresenter::shared().mirrorFor(*window) != nullptr; }));
        return *GtkPresenter::shared().mirrorFor(*window);
    }

    Rect webFrame() const { return controller->webView()->frame(); }
};

// The callback of _ready is kept and called repeatedly: first with the bar's visibility, then with
// false when it hides, or with an object for a tap.
constexpr char kStatusBarEvents[] =
    "window.events = [];"
    "vellora.exec(function (e) { window.events.push(e); }, null, 'StatusBar', '_ready', []);";

TEST_F(DevicePageTest, HidingTheStatusBarGrowsTheWebView) {
    open(kStatusBarEvents);
    // Waiting for the first event proves that the callback is registered; a bar hidden earlier
    // could go unreported.
    ASSERT_EQ(pageValue("window.events.length === 1 ? window.events[0] : null"), true);
    // Without the overlay the web view starts below the 47-point bar, which leaves 844 - 47 = 797
    // points of height.
    runInPage("vellora.exec(null, null, 'StatusBar', 'overlaysWebView', [false]);");
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            return webFrame() == Rect{{0, 47}, {390, 797}};
        },
        test::kPagePatience));
    // The page learns its new size later than the native frame changes, so it is waited for
    // separately: the expression stays null until the height fits.
    EXPECT_EQ(pageValue("innerHeight === 797 ? innerHeight : null"), 797);

    runInPage("vellora.exec(null, null, 'StatusBar', 'hide', []);");
    EXPECT_TRUE(RunLoop::runUntil(
        [&] {
            return webFrame() == Rect{{0, 0}, {390, 844}};
        },
        test::kPagePatience));
    // Exactly two events: switching the overlay off sent none of its own.
    EXPECT_EQ(pageValue("window.events.length === 2 ? JSON.stringify(window.events) : null"),
              "[true,false]");
    EXPECT_EQ(pageValue("innerHeight === 844 ? innerHeight : null"), 844);
}

TEST_F(DevicePageTest, ForcedNetworkChangesReachThePageInOrder) {
    open(
        "window.types = [];"
        "vellora.exec(function (t) { window.types.push(t); }, null, 'NetworkStatus',"
        "             'getConnectionInfo', []);");
    ASSERT_EQ(pageValue("window.types.length ? window.types.join() : null"), "wifi");
    // The states are forced back to back, without running the loop in between, so the page has to
    // receive queued changes in order. The second "none" changes nothing: the first wifi and four
    // real changes make five entries.
    for (const char* name : {"cellular:4g", "none", "none", "cellular:3g", "wifi"}) {
        Reachability::shared().forceState(NetworkState::parse(name));
    }
    EXPECT_EQ(pageValue("window.types.length === 5 ? window.types.join() : null"),
              "wifi,4g,none,3g,wifi");
}

TEST_F(DevicePageTest, StatusBarIsDrawnInBothStylesAndATapReachesThePage) {
    auto& mirror = open(std::string(kStatusBarEvents) +
                        "vellora.exec(null, null, 'StatusBar', 'overlaysWebView', [false]);");
    ASSERT_EQ(pageValue("window.events.length === 1 ? window.events[0] : null"), true);
    auto* statusBar = mirror.statusBar();
    ASSERT_NE(statusBar, nullptr);

    // Ink is dark on the default style and light on light content: look for it on the
    // band's colour, where the time is written.
    const struct {
        const char* action;
        const char* band;
        test::Rgb bandColor;
        bool lightInk;
        const char* picture;
    } styles[] = {
        {"styleDefault", "#FFFFFF", {255, 255, 255}, false, "statusbar-default.png"},
        {"styleLightContent", "#1030C0", {0x10, 0x30, 0xC0}, true, "statusbar-light.png"},
    };
    // Ink is told from the band by brightness. The blue band's own blue value is 0xC0, or 192,
    // which is below the 200 that light ink needs, and the white band is far above the 60 allowed
    // for dark ink.
    for (const auto& s : styles) {
        runInPage(std::string("vellora.exec(null, null, 'StatusBar', '") + s.action + "', []);" +
                  "vellora.exec(null, null, 'StatusBar', 'backgroundColorByHexString', ['" +
                  s.band + "']);");
        ASSERT_TRUE(RunLoop::runUntil(
            [&] {
                // The bar is refreshed on each pass, so that the state read next is current.
                statusBar->update();
                return statusBar->state().lightContent == s.lightInk &&
                       !statusBar->state().frame.isEmpty();
            },
            test::kPagePatience));
        bool inked = false;
        bool banded = false;
        test::Rgb middle{};
        RunLoop::runUntil(
            [&] {
                // A picture shows what was last painted: let a frame be painted first, or a
                // loop of pictures can keep the window from ever painting one.
                bool painted = false;
                GtkPresenter::shared().afterFrames(*window, 1, [&](bool) { painted = true; });
                RunLoop::runUntil([&] { return painted; });
                test::WidgetPicture picture(mirror.screenWidget());
                // Kept outside the loop so that a failure can print the last colour seen. The
                // tolerance of 3 accepts 45 to 51 for a green of 0x30, which is 48.
                middle = picture.at(200, 40);  // band, away from the text
                banded = std::abs(middle.red - s.bandColor.red) <= 3 &&
                         std::abs(middle.green - s.bandColor.green) <= 3 &&
                         std::abs(middle.blue - s.bandColor.blue) <= 3;
                // Ink is searched for only once the band has its colour; on another background,
                // dark or light pixels could pass for text.
                inked = banded && picture.any(0, 0, 120, 47, [&](test::Rgb p) {
                    return s.lightInk ? p.red > 200 && p.green > 200 && p.blue > 200
                                      : p.red < 60 && p.green < 60 && p.blue < 60;
                });
                // Pictures are written only when the variable names a directory, and only the one
                // that passed.
                if (inked && std::getenv("VELLORA_TEST_PICTURES") != nullptr) {
                    picture.write(std::filesystem::path(std::getenv("VELLORA_TEST_PICTURES")) /
                                  s.picture);
                }
                return inked;
            },
            test::kPagePatience);
        EXPECT_TRUE(inked) << s.action
                           << (banded ? ": no ink on the band" : ": no band; its place shows rgb ")
                           << middle.red << ',' << middle.green << ',' << middle.blue;
    }

    // A click on the status bar goes to the bar (above the embedded web view), whose
    // click is the application's status-bar tap: a tap for the page, not a touch of it.
    EXPECT_EQ(gtk_widget_pick(mirror.screenWidget(), 200, 20, GTK_PICK_DEFAULT),
              statusBar->widget());
    EXPECT_TRUE(Application::shared().simulateStatusBarTap());
    // The tap is the second event, right after the initial visibility, so the style and colour
    // calls sent none.
    EXPECT_EQ(pageValue("window.events.length === 2 ? JSON.stringify(window.events[1]) : null"),
              R"({"type":"tap"})");
}

TEST_F(DevicePageTest, TheSimulatorsNetworkSwitchForcesTheNetwork) {
    auto& mirror = open("");
    GtkWidget* control = mirror.networkControl();
    ASSERT_NE(control, nullptr);
    const char* const* choices = platform::GtkNetworkControl::choices();
    // The list ends with a null pointer, and an entry's index is also its position in the
    // drop-down.
    for (guint i = 0; choices[i] != nullptr; ++i) {
        gtk_drop_down_set_selected(GTK_DROP_DOWN(control), i);
        const auto expected = NetworkState::parse(choices[i]);
        EXPECT_TRUE(RunLoop::runUntil([&] {
            return Reachability::shared().forcedState() == expected;
        })) << choices[i];
    }
    // Forced elsewhere (the command line, a test), the switch shows it.
    Reachability::shared().forceState(NetworkState{NetworkKind::None, ""});
    const guint none = 1;
    // Guards the fixed index: if the choices are reordered, the test stops here and not at a
    // misleading comparison.
    ASSERT_STREQ(choices[none], "none");
    EXPECT_TRUE(RunLoop::runUntil(
        [&] { return gtk_drop_down_get_selected(GTK_DROP_DOWN(control)) == none; }));
}

// The simulator's Rotate turned the window, but the page never heard of it: no
// orientationchange, and screen.orientation was undefined.
TEST_F(DevicePageTest, RotatingTellsThePageAsAPhonesBrowserWould) {
    // Written before open(), which starts the application. Portrait and both landscape
    // orientations are allowed, so the rotation is not ruled out by the application's own
    // settings.
    writeInfo(
        "<key>UISupportedInterfaceOrientations</key><array>"
        "<string>UIInterfaceOrientationPortrait</string>"
        "<string>UIInterfaceOrientationLandscapeLeft</string>"
        "<string>UIInterfaceOrientationLandscapeRight</string></array>");
    // Each handler records its name and the orientation it reads at that moment, so an event fired
    // before the values change would show the old ones.
    auto& mirror = open(
        "window.seen = [];"
        "var note = function (what) { return function () { window.seen.push(what + ' ' +"
        "  screen.orientation.type + ' ' + screen.orientation.angle + ' ' +"
        "  window.orientation); }; };"
        "addEventListener('orientationchange', note('orientationchange'));"
        "window.onorientationchange = note('onorientationchange');"
        "screen.orientation.addEventListener('change', note('change'));"
        "screen.orientation.onchange = note('onchange');"
        "addEventListener('resize', function () { window.resized = innerWidth + 'x' +"
        "  innerHeight; });");
    const char* now =
        "screen.orientation.type + ' ' + screen.orientation.angle + ' ' + window.orientation";
    EXPECT_EQ(pageValue(now), "portrait-primary 0 0");
    runInPage(
        "screen.orientation.lock('landscape').then(function () { window.locked = 'locked'; },"
        "  function (e) { window.locked = e.name; });");
    // The lock is refused through a rejected promise; window.locked stays unset until that promise
    // settles.
    EXPECT_EQ(pageValue("window.locked || null"), "NotSupportedError");

    // Emitting the button's signal takes the same path as a user's click on Rotate.
    const auto rotate = [&] { g_signal_emit_by_name(mirror.rotateButton(), "clicked"); };
    rotate();
    EXPECT_EQ(Application::shared().interfaceOrientation(),
              platform::InterfaceOrientation::LandscapeLeft);
    // The order matters: "change" comes before "orientationchange", and for each the listener runs
    // before the on-handler. Angle 270 and orientation -90 are the same turn, counted in opposite
    // directions.
    EXPECT_EQ(pageValue("window.seen.length === 4 ? window.seen.join() : null"),
              "change landscape-secondary 270 -90,onchange landscape-secondary 270 -90,"
              "orientationchange landscape-secondary 270 -90,"
              "onorientationchange landscape-secondary 270 -90");
    EXPECT_EQ(pageValue("window.resized === '844x390' ? window.resized : null"), "844x390");

    // A document loaded while turned starts turned.
    runInPage("window.before = true; location.reload();");
    // The marker lives on the old window object, so its absence proves that the ready page is the
    // reloaded one and not the one before it.
    EXPECT_EQ(pageValue("window.velloraReady && !window.before ? true : null"), true);
    EXPECT_EQ(pageValue(now), "landscape-secondary 270 -90");
    // The new document read the turned state from the start, without an event to tell it.
    EXPECT_EQ(pageValue("window.seen.length"), 0);

    // Turning again goes back to portrait. The list began anew with the reload, so four entries
    // are expected again and the last has index 3.
    rotate();
    EXPECT_EQ(pageValue("window.seen.length === 4 ? window.seen[3] : null"),
              "onorientationchange portrait-primary 0 0");
    EXPECT_EQ(pageValue("window.resized === '390x844' ? window.resized : null"), "390x844");
}

}  // namespace
}  // namespace vellora
