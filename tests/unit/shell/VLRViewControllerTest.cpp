/*
 * Drives a view controller from start-up to termination against a bundle on disk. A test writes
 * the configuration, the information list or pages through the fixture, loads a controller, and
 * then checks the requests and scripts recorded by a scripted engine, the captured log or the
 * views. Files and plug-in classes have to be in place before loadController, except where a test
 * adds or removes them late on purpose. The application, the notification center, the timer scale
 * and the table of plug-in classes belong to the whole process, so what one test or loop pass sets
 * there can reach the next.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <typeinfo>

#include "ChildProcess.h"
#include "RecorderPlugin.h"
#include "ShellFixture.h"
#include "app/MainViewController.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRViewController.h"

namespace vellora {
namespace {

using platform::RunLoop;
using namespace std::chrono_literals;

// Tells a shared object from a rebuilt one. The count belongs to the object, so a second object
// would start again at 0, and a second pluginInitialize on the same object would show as 2.
class CountingPlugin : public VLRPlugin {
  public:
    void pluginInitialize() override { ++initializations; }
    int initializations = 0;
};

class VLRViewControllerTest : public test::ShellFixture {};

TEST_F(VLRViewControllerTest, StartsUpWithItsLinesAndLoadsTheStartPage) {
    // Capturing has to begin before the controller is loaded, because the lines checked below are
    // written during the load.
    test::LogCapture log;
    auto controller = loadController();
    EXPECT_TRUE(log.contains("Tulvek Vellora native platform version 6.2.0 is starting."));
    EXPECT_TRUE(log.contains("Multi-tasking -> Device: YES, App: YES"));
    auto& engine = engineOf(controller);
    ASSERT_EQ(engine.loadedRequests.size(), 1u);
    EXPECT_EQ(engine.loadedRequests[0].url,
              platform::URL::fileURLWithPath(bundle() / "www/index.html"));
    EXPECT_EQ(engine.loadedRequests[0].timeoutInterval, 20.0);
    EXPECT_EQ(controller->settings()["backupwebstorage"], "cloud");
    // The page stays hidden behind the launch view until it has loaded.
    EXPECT_TRUE(controller->webView()->isHidden());
    // The order of the subviews decides what covers what: the page is first, at the bottom, and
    // the launch view last, on top of it.
    EXPECT_EQ(controller->view()->subviews().front(), controller->webView());
    EXPECT_EQ(controller->view()->subviews().back(), controller->launchView());
}

TEST_F(VLRViewControllerTest, ComputesTheStartURL) {
    writeFile("www/page.html", "<html></html>");
    // The query and the fragment are not part of the file name: only www/page.html has to exist,
    // and "?a=1&b=2#top" is put back behind its file URL. "&amp;" is the XML escape of "&", so the
    // expected URL has the plain character. An absolute https address passes through unchanged,
    // and an empty configuration falls back to index.html.
    const struct {
        const char* content;
        std::string expected;
    } cases[] = {
        {R"(<content src="page.html?a=1&amp;b=2#top"/>)",
         platform::URL::fileURLWithPath(bundle() / "www/page.html").absoluteString() +
             "?a=1&b=2#top"},
        {R"(<content src="page.html#only-fragment"/>)",
         platform::URL::fileURLWithPath(bundle() / "www/page.html").absoluteString() +
             "#only-fragment"},
        {R"(<content src="https://example.org/app?x=1"/>)", "https://example.org/app?x=1"},
        {"", platform::URL::fileURLWithPath(bundle() / "www/index.html").absoluteString()},
    };
    // Each pass rewrites the configuration and loads a new controller, so no case sees the start
    // page of the one before.
    for (const auto& c : cases) {
        writeConfig(c.content);
        auto controller = loadController();
        const auto url = controller->appUrl();
        ASSERT_TRUE(url) << c.content;
        EXPECT_EQ(url->absoluteString(), c.expected) << c.content;
    }
}

// Two ways to report the same missing page. With ErrorUrl set, the error page is requested and
// gets the message in its query; without it nothing is requested, and the message is handed to the
// engine as a small HTML text.
TEST_F(VLRViewControllerTest, AMissingStartPageShowsTheErrorPageOrAnInlineMessage) {
    writeFile("www/error.html", "<html></html>");
    {
        test::LogCapture log;
        writeConfig(
            R"(<content src="missing.html"/><preference name="ErrorUrl" value="error.html"/>)");
        auto controller = loadController();
        EXPECT_TRUE(log.contains("ERROR: Start Page at 'www/missing.html' was not found."));
        auto& engine = engineOf(controller);
        ASSERT_EQ(engine.loadedRequests.size(), 1u);
        // In the query the spaces become %20, while the colon, the slash and the apostrophes stay
        // as they are.
        const std::string expected =
            platform::URL::fileURLWithPath(bundle() / "www/error.html").absoluteString() +
            "?error=ERROR:%20Start%20Page%20at%20'www/missing.html'%20was%20not%20found.";
        EXPECT_EQ(engine.loadedRequests[0].url.absoluteString(), expected);
        EXPECT_TRUE(log.contains(expected));
    }
    {
        writeConfig(R"(<content src="missing.html"/>)");
        auto controller = loadController();
        auto& engine = engineOf(controller);
        EXPECT_TRUE(engine.loadedRequests.empty());
        EXPECT_EQ(engine.loadedHTML,
                  std::vector<std::string>{"<html><body> ERROR: Start Page at 'www/missing.html' "
                                           "was not found. </body></html>"});
    }
}

// Objects are kept by class, not by service name. Both features name CountingPlugin, so "alias"
// gets the object that "counter" created, and a name that no feature maps gives null.
TEST_F(VLRViewControllerTest, FindsPluginsCaseInsensitivelyAndSharesOneObjectPerClass) {
    VLRPluginClasses::registerClass<CountingPlugin>("CountingPlugin");
    writeConfig(
        R"(<feature name="Counter"><param name="ios-package" value="CountingPlugin"/></feature>)"
        R"(<feature name="Alias"><param name="ios-package" value="CountingPlugin"/></feature>)");
    auto controller = loadController();
    const auto first = controller->getCommandInstance("counter");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(controller->getCommandInstance("COUNTER"), first);
    EXPECT_EQ(controller->getCommandInstance("CoUnTeR"), first);
    EXPECT_EQ(controller->getCommandInstance("alias"), first);
    // Still 1 after four lookups under two service names, so the later ones only found the object.
    // The static cast is valid because CountingPlugin is the type registered for this class name.
    EXPECT_EQ(std::static_pointer_cast<CountingPlugin>(first)->initializations, 1);
    EXPECT_EQ(first->viewController(), controller);
    EXPECT_EQ(first->commandDelegate(), controller->commandDelegate());
    EXPECT_EQ(controller->getCommandInstance("unmapped"), nullptr);
}

TEST_F(VLRViewControllerTest, RetriesAClassUnderTheExecutablePrefixAndKeepsItUnprefixed) {
    // The class exists only under the name with the prefix, while the configuration asks for the
    // bare one, so the first lookup has to miss and the second, with "TestApp." in front, has to
    // hit.
    VLRPluginClasses::registerClass<CountingPlugin>("TestApp.OnlyPrefixed");
    writeConfig(R"(<feature name="P"><param name="ios-package" value="OnlyPrefixed"/></feature>)");
    auto controller = loadController();
    const auto plugin = controller->getCommandInstance("P");
    ASSERT_NE(plugin, nullptr);
    // The object is stored under the name from the configuration. The lookup of "p" below goes by
    // that key and finds the same object instead of building another.
    EXPECT_EQ(controller->pluginObjects().count("OnlyPrefixed"), 1u);
    EXPECT_EQ(controller->getCommandInstance("p"), plugin);
}

TEST_F(VLRViewControllerTest, AMissingClassIsLoggedAndTriedAgainOnTheNextCall) {
    writeConfig(
        R"(<feature name="Later"><param name="ios-package" value="ArrivesLater"/></feature>)");
    auto controller = loadController();
    // Started after the load, so that the log holds nothing but the lines of the two lookups and
    // can be compared as a whole.
    test::LogCapture log;
    EXPECT_EQ(controller->getCommandInstance("Later"), nullptr);
    EXPECT_EQ(controller->getCommandInstance("Later"), nullptr);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>(
                  2, "VLRPlugin class ArrivesLater (pluginName: Later) does not exist.")));
    // The same controller finds the class once it is registered, which shows that the two misses
    // before were not remembered.
    VLRPluginClasses::registerClass<CountingPlugin>("ArrivesLater");
    EXPECT_NE(controller->getCommandInstance("Later"), nullptr);
}

TEST_F(VLRViewControllerTest, StartupPluginsAreCreatedOnceWithTimers) {
    VLRPluginClasses::registerClass<CountingPlugin>("CountingPlugin");
    // The feature asks for loading at start-up twice, once as an attribute of its package
    // parameter and once as a parameter of its own, so "early" is listed two times.
    writeConfig(
        R"(<feature name="Early"><param name="ios-package" value="CountingPlugin" onload="true"/>)"
        R"(<param name="onload" value="true"/></feature>)");
    test::LogCapture log;
    auto controller = loadController();
    // The map is read directly here. getCommandInstance would create a missing object itself and
    // so hide a plug-in that was not built at start-up.
    ASSERT_EQ(controller->pluginObjects().count("CountingPlugin"), 1u);
    EXPECT_EQ(
        std::static_pointer_cast<CountingPlugin>(controller->pluginObjects().at("CountingPlugin"))
            ->initializations,
        1);
    int earlyTimers = 0;
    // The lines are counted by prefix because the text after it is a measured time. The service
    // name appears in lower case, as "early".
    for (const auto& line : log.lines()) {
        earlyTimers += line.starts_with("[VLRTimer][early] ") ? 1 : 0;
    }
    EXPECT_EQ(earlyTimers, 2) << "listed twice: created once, timed twice";
    EXPECT_TRUE(log.containsPrefix("[VLRTimer][TotalPluginStartup] "));
}

TEST_F(VLRViewControllerTest,
       AMissingEngineClassFallsBackToTheDefaultRegisteredUnderTheMissingName) {
    writeConfig(R"(<preference name="VelloraWebViewEngine" value="NoSuchEngine"/>)");
    auto controller = loadController();
    ASSERT_NE(controller->webViewEngine(), nullptr);
    // The default engine is stored under the name that was asked for, so a lookup of
    // "NoSuchEngine" leads to the engine in use.
    EXPECT_EQ(controller->pluginObjects().count("NoSuchEngine"), 1u);
    // The map holds plug-ins, while webViewEngine returns the engine interface. The cast goes
    // across to that interface, and the comparison then shows that both are one object, not merely
    // two of the same type.
    EXPECT_EQ(std::dynamic_pointer_cast<VLRWebViewEngineProtocol>(
                  controller->pluginObjects().at("NoSuchEngine")),
              controller->webViewEngine());
}

TEST_F(VLRViewControllerTest, WithoutAnyEngineItSaysSoAndLoadsNothing) {
    // Naming an unregistered class as the default takes away the fallback too. No engine is
    // requested here, so the default's name also serves as the requested one, and the message
    // shows 'Nothing' twice.
    writeConfig(R"(<preference name="VelloraDefaultWebViewEngine" value="Nothing"/>)");
    test::LogCapture log;
    auto controller = loadController();
    EXPECT_EQ(controller->webViewEngine(), nullptr);
    EXPECT_TRUE(log.contains(
        "ERROR: No web view engine is available (asked for 'Nothing', default 'Nothing'): the "
        "page cannot be shown."));
}

TEST_F(VLRViewControllerTest, AMissingConfigFileStartsWithDefaults) {
    // Removed before the load, since that is when the file is read. No plug-ins are mapped then,
    // but the start page still has its default and is requested.
    std::filesystem::remove(bundle() / "config.xml");
    test::LogCapture log;
    auto controller = loadController();
    EXPECT_TRUE(log.contains("Failed to initialize XML parser."));
    EXPECT_TRUE(controller->pluginsMap().empty());
    EXPECT_EQ(controller->startPage(), "index.html");
    EXPECT_EQ(engineOf(controller).loadedRequests.size(), 1u);
}

TEST_F(VLRViewControllerTest, ResignAndPauseRunInsideTheNotificationResumeAndActiveLater) {
    auto controller = loadController();
    auto& engine = engineOf(controller);
    auto& application = platform::Application::shared();
    application.simulateBecomeActive();
    // The 'active' event comes in a later turn of the run loop. It is waited for and then cleared,
    // because otherwise it could arrive in the middle of the checks below and shift the indices.
    RunLoop::runUntil([&] { return !engine.evaluated.empty(); });
    engine.evaluated.clear();

    application.simulateEnterBackground();  // resign, then background
    // The run loop has not turned since the call above, so both scripts must have been evaluated
    // inside the notifications. Once the application is in the background there may be no later
    // turn in time.
    ASSERT_EQ(engine.evaluated.size(), 2u);
    EXPECT_NE(engine.evaluated[0].find("vellora.fireDocumentEvent('resign');"), std::string::npos);
    EXPECT_NE(engine.evaluated[1].find("vellora.fireDocumentEvent('pause', null, true);"),
              std::string::npos);

    application.simulateEnterForeground();
    application.simulateBecomeActive();
    EXPECT_EQ(engine.evaluated.size(), 2u) << "resume and active wait for a later turn";
    // Here the loop has to turn. The indices that follow also fix the order: resume first, then
    // active, as the application sent them.
    ASSERT_TRUE(RunLoop::runUntil([&] { return engine.evaluated.size() == 4; }));
    EXPECT_NE(engine.evaluated[2].find("vellora.fireDocumentEvent('resume');"), std::string::npos);
    EXPECT_NE(engine.evaluated[3].find("vellora.fireDocumentEvent('active');"), std::string::npos);
}

TEST_F(VLRViewControllerTest, AnEmptyPageIsReloadedBeforeADocumentEvent) {
    auto controller = loadController();
    auto& engine = engineOf(controller);
    auto& application = platform::Application::shared();
    application.simulateBecomeActive();
    ASSERT_EQ(engine.loadedRequests.size(), 1u) << "a page is shown: nothing to reload";

    // The engine's URL is set by hand to imitate a page that has been emptied. about:blank counts
    // as empty, so the next document event has to bring back the start page first.
    engine.currentURL = platform::URL::URLWithString("about:blank");
    application.simulateResignActive();
    ASSERT_EQ(engine.loadedRequests.size(), 2u);
    // The second request goes to the controller's own start URL, not to the blank address the
    // engine was showing.
    EXPECT_EQ(engine.loadedRequests[1].url, *controller->appUrl());
    EXPECT_FALSE(controller->checkAndReinitViewUrl()) << "the reload filled the page again";
}

TEST_F(VLRViewControllerTest, SplashHidesAfterTheDelayFadingAtLeast250Milliseconds) {
    // Shortens the timers so that the test need not wait three seconds: a delay of 3000 ms becomes
    // 3000 * 0.01 = 30 ms. The duration stored in an animation is not scaled, as the checks at the
    // end of the loop compare it in full seconds.
    platform::Timer::setTimeScale(0.01);
    // A fade of 100 ms lies below the lower limit and is raised to 250 ms, one of 600 ms is kept,
    // and the first case, which names no fade duration, also ends at 250 ms.
    const struct {
        const char* preferences;
        bool hides;
        std::chrono::milliseconds scaledDelay;
    } cases[] = {
        {R"(<preference name="SplashScreenDelay" value="3000"/>)", true, 30ms},
        {R"(<preference name="FadeSplashScreenDuration" value="100"/>)", true, 0ms},
        {R"(<preference name="FadeSplashScreenDuration" value="600"/>)", true, 0ms},
        {R"(<preference name="AutoHideSplashScreen" value="false"/>)", false, 0ms},
    };
    for (const auto& c : cases) {
        writeConfig(c.preferences);
        auto controller = loadController<MainViewController>();
        const auto launchView = controller->launchView();
        EXPECT_EQ(launchView->alpha(), 1.0) << "covers the page from the first frame";

        // The clock is read before the notification goes out, so the measured time cannot come out
        // shorter than the delay that really passed.
        const auto loaded = std::chrono::steady_clock::now();
        // The scripted engine shows no real page, so the test itself reports the load, with the
        // web view as the sender.
        platform::NotificationCenter::defaultCenter().postNotificationName(
            VLRPageDidLoadNotification, controller->webView().get());
        EXPECT_FALSE(controller->webView()->isHidden());
        // A running animation of the alpha value is the sign that the fade has begun. When hiding
        // is switched off, the condition stays false and the wait uses up its full 200 ms before
        // it returns false.
        const bool started = RunLoop::runUntil(
            [&] {
                return launchView->activeAnimation(platform::AnimatedProperty::Alpha) != nullptr;
            },
            200ms);
        EXPECT_EQ(started, c.hides) << c.preferences;
        if (!c.hides) {
            EXPECT_EQ(launchView->alpha(), 1.0);
            // There is no animation in this case, so the fade read below would be a null pointer.
            continue;
        }
        // Only a lower limit is checked: a busy machine may start the fade later, but it must not
        // start before the delay is over.
        EXPECT_GE(std::chrono::steady_clock::now() - loaded, c.scaledDelay) << c.preferences;
        const auto* fade = launchView->activeAnimation(platform::AnimatedProperty::Alpha);
        // The expected duration is chosen from the text of the case. "600" occurs in one of them;
        // "3000" does not contain it, so the delay case expects 0.25.
        const double expected =
            std::string(c.preferences).find("600") != std::string::npos ? 0.6 : 0.25;
        EXPECT_DOUBLE_EQ(fade->duration, expected) << c.preferences;
        EXPECT_EQ(fade->toAlpha, 0.0);
    }
}

TEST_F(VLRViewControllerTest, OrientationMasksComeFromTheInformationList) {
    // The mask has one bit for each orientation. Portrait is 1 << 1 = 2, which is also the answer
    // for a missing and for an empty list. The two landscape orientations add up to 8 + 16 = 24.
    // The unknown name "Sideways" adds nothing, so the last case is 2 + 4 = 6.
    const struct {
        const char* list;
        unsigned mask;
    } cases[] = {
        {"", 1u << 1},
        {"<array/>", 1u << 1},
        {"<array><string>UIInterfaceOrientationLandscapeLeft</string>"
         "<string>UIInterfaceOrientationLandscapeRight</string></array>",
         24},
        {"<array><string>UIInterfaceOrientationPortrait</string><string>Sideways</string>"
         "<string>UIInterfaceOrientationPortraitUpsideDown</string></array>",
         (1u << 1) | (1u << 2)},
    };
    for (const auto& c : cases) {
        // The key is written only together with a list, so the first case has no entry at all,
        // which is different from the empty array of the second.
        writeInfo(std::string(*c.list ? "<key>UISupportedInterfaceOrientations</key>" : "") +
                  c.list);
        // The controller is created without loading its view, because the mask depends on the
        // information list alone.
        auto controller = VLRViewController::create();
        EXPECT_EQ(controller->supportedInterfaceOrientations(), c.mask) << c.list;
        EXPECT_TRUE(controller->shouldAutorotate());
    }
}

// Held upright, the simulated device started every application in portrait, also one
// whose information list takes only landscape.
TEST_F(VLRViewControllerTest, StartsInTheFirstListedOrientationWhenTheDeviceIsHeldInAnother) {
    // The first listed orientation counts only if the one the device is held in is not listed. The
    // device is upright, so LandscapeLeft followed by Portrait starts in portrait, while two
    // landscape entries start in the first of them.
    const struct {
        const char* list;
        platform::InterfaceOrientation start;
    } cases[] = {
        {"<string>UIInterfaceOrientationLandscapeRight</string>",
         platform::InterfaceOrientation::LandscapeRight},
        {"<string>UIInterfaceOrientationLandscapeLeft</string>"
         "<string>UIInterfaceOrientationLandscapeRight</string>",
         platform::InterfaceOrientation::LandscapeLeft},
        {"<string>UIInterfaceOrientationLandscapeLeft</string>"
         "<string>UIInterfaceOrientationPortrait</string>",
         platform::InterfaceOrientation::Portrait},
        {"", platform::InterfaceOrientation::Portrait},
    };
    auto& app = platform::Application::shared();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        // The application object is shared, and a landscape case leaves it turned. Without the
        // reset the next case would not start from portrait, and its count of turns would be
        // wrong.
        app.resetForTesting();
        writeInfo(std::string("<key>UISupportedInterfaceOrientations</key><array>") + c.list +
                  "</array>");
        int turns = 0;
        const auto token = std::make_shared<int>();
        // Registered before the controller and the window exist, so that a turn at any point of
        // the start is counted.
        platform::NotificationCenter::defaultCenter().addObserver(
            token, platform::VelloraApplicationInterfaceOrientationDidChangeNotification, nullptr,
            [&](const platform::Notification&) { ++turns; });
        const auto controller = loadController();
        auto window = std::make_shared<platform::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        EXPECT_EQ(app.interfaceOrientation(), c.start);
        const bool landscape = platform::isLandscape(c.start);
        // The simulated screen is 390 by 844 points upright. In landscape the two sides change
        // places, and the screen, the window and the controller's view must all agree on the new
        // size.
        const platform::Size size = landscape ? platform::Size{844, 390} : platform::Size{390, 844};
        EXPECT_EQ(platform::Screen::main().bounds().size, size);
        EXPECT_EQ(window->frame().size, size);
        EXPECT_EQ(controller->view()->frame().size, size);
        // One turn leads from portrait to either landscape orientation and a portrait start needs
        // none, so a higher count would mean that an orientation was applied more than once.
        EXPECT_EQ(turns, landscape ? 1 : 0);
        window->setHidden(true);
    }
}

TEST_F(VLRViewControllerTest, ColourTexts) {
    // Three digits are doubled, so "#FA0" reads as FF, AA, 00, and AA is 170 of 255. With eight
    // digits the first pair is the alpha value: 80 is 128 of 255. Six digits are opaque. Five
    // digits, a missing prefix, letters beyond F and an empty text give no colour.
    const struct {
        const char* text;
        std::optional<platform::Color> color;
    } cases[] = {
        {"#FA0", platform::Color{1.0, 170 / 255.0, 0, 1}},
        {"#FFAA00", platform::Color{1.0, 170 / 255.0, 0, 1}},
        {"#ffaa00", platform::Color{1.0, 170 / 255.0, 0, 1}},
        {"0x80FFAA00", platform::Color{1.0, 170 / 255.0, 0, 128 / 255.0}},
        {"#80FFAA00", platform::Color{1.0, 170 / 255.0, 0, 128 / 255.0}},
        {"0x000000", platform::Color{0, 0, 0, 1}},
        {"0X000000", platform::Color{0, 0, 0, 1}},
        {"#FFAA0", std::nullopt},
        {"FFAA00", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto color = VLRViewController::colorFromColorString(c.text);
        // Ends the test on a mismatch, so that the block below can read c.color knowing that it
        // holds a value.
        ASSERT_EQ(color.has_value(), c.color.has_value()) << c.text;
        if (color) {
            EXPECT_DOUBLE_EQ(color->red, c.color->red) << c.text;
            EXPECT_DOUBLE_EQ(color->green, c.color->green) << c.text;
            EXPECT_DOUBLE_EQ(color->blue, c.color->blue) << c.text;
            EXPECT_DOUBLE_EQ(color->alpha, c.color->alpha) << c.text;
        }
    }
}

TEST_F(VLRViewControllerTest, APendingOperationDelaysThePlatformsMemoryPurge) {
    VLRPluginClasses::registerClass<CountingPlugin>("CountingPlugin");
    writeConfig(
        R"(<feature name="Busy"><param name="ios-package" value="CountingPlugin"/></feature>)");
    auto controller = loadController();
    auto plugin = controller->getCommandInstance("Busy");

    // No plug-in is busy yet, so the warning is passed on to the platform and the count becomes 1.
    // This gives the second warning a value to be compared with.
    controller->didReceiveMemoryWarning();
    EXPECT_EQ(controller->memoryWarningsHandledByPlatform(), 1);

    plugin->setHasPendingOperation(true);
    test::LogCapture log;
    controller->didReceiveMemoryWarning();
    // Still 1: the second warning was held back because of the pending operation. The log line
    // names the plug-in by its class, not by its service name "Busy".
    EXPECT_EQ(controller->memoryWarningsHandledByPlatform(), 1);
    EXPECT_TRUE(
        log.contains("Plugin 'CountingPlugin' has a pending operation, memory purge is "
                     "delayed for didReceiveMemoryWarning."));
}

TEST_F(VLRViewControllerTest, TerminationEmptiesTheTemporaryFolder) {
    auto controller = loadController();
    const auto tmp = platform::Sandbox::current().tmp();
    // A file at the top and one inside nested folders, so that emptying has to go down the tree
    // and not just remove plain files.
    std::filesystem::create_directories(tmp / "nested/deeper");
    std::ofstream(tmp / "nested/deeper/file") << "x";
    std::ofstream(tmp / "top") << "y";
    platform::Application::shared().simulateTerminate();
    // Only the contents go. The folder itself has to stay, because the application is given this
    // path for its temporary files.
    EXPECT_TRUE(std::filesystem::exists(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(VLRViewControllerTest, TheURLSchemeComesFromTheInformationList) {
    // Without an entry there is no scheme. The list is written after this call, so the second call
    // must read it again, and an answer kept from the first one would make the test fail. Of the
    // two schemes the first is returned.
    EXPECT_EQ(VLRViewController::appURLScheme(), std::nullopt);
    writeInfo(
        "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
        "<array><string>myapp</string><string>other</string></array></dict></array>");
    EXPECT_EQ(VLRViewController::appURLScheme(), "myapp");
}

// Fails its first `failuresLeft` initialisations, as a plug-in whose set-up needs
// something that is not there yet.
class FlakyPlugin : public VLRPlugin {
  public:
    // The failure is used up before the exception leaves, so with failuresLeft at 1 the first
    // object fails and the next one succeeds. initializations counts completed set-ups only.
    void pluginInitialize() override {
        if (failuresLeft > 0) {
            --failuresLeft;
            throw std::runtime_error("not ready");
        }
        ++initializations;
    }
    // Answers under the caller's id. The id is dereferenced without a check, so the command has to
    // carry one, as "f1" and "f2" do.
    void ping(const VLRInvokedUrlCommand& command) {
        commandDelegate()->sendPluginResult(VLRPluginResult(VLRCommandStatus::OK, "pong"),
                                            *command.callbackId());
    }
    // Static, because the counts have to outlive an object that is thrown away and have to be set
    // before any object exists. They also outlive a test, so each test that uses this class sets
    // both first.
    static inline int failuresLeft = 0;
    static inline int initializations = 0;

  protected:
    const VLRActionTable& actionTable() const override {
        // Built at the first call and then shared by all objects of the class. An action that is
        // called from a batch needs an entry here.
        static const auto table = VLRActionTable::of<FlakyPlugin>({{"ping", &FlakyPlugin::ping}});
        return table;
    }
};

TEST_F(VLRViewControllerTest, APluginThatFailsToBuildIsAnsweredDroppedAndTheBatchGoesOn) {
    // The exception escaped execute, the half-made object stayed cached for the run,
    // and the rest of the batch stalled.
    VLRPluginClasses::registerClass<FlakyPlugin>("FlakyPlugin");
    VLRPluginClasses::registerClass<test::RecorderPlugin>("RecorderPlugin");
    writeConfig(
        R"(<feature name="Flaky"><param name="ios-package" value="FlakyPlugin"/></feature>)"
        R"(<feature name="Rec"><param name="ios-package" value="RecorderPlugin"/></feature>)");
    // One failure is enough to split the two calls to the same plug-in: "f1" meets the exception
    // and "f2" gets a newly built object.
    FlakyPlugin::failuresLeft = 1;
    FlakyPlugin::initializations = 0;
    auto controller = loadController();
    auto& engine = engineOf(controller);
    test::LogCapture log;
    // One batch of three commands, each with its callback id, service, action and arguments. The
    // recorder stands between the two Flaky calls, so it shows whether the batch continues right
    // after the failure.
    controller->commandQueue()->enqueueCommandBatch(
        R"([["f1","Flaky","ping",[]],["r1","Rec","record",["after"]],["f2","Flaky","ping",[]]])");
    controller->commandQueue()->executePending();
    // On a busy machine the batch may outrun one turn's time budget and finish later.
    ASSERT_TRUE(RunLoop::runUntil([&] { return engine.evaluated.size() >= 2; }));

    const auto recorder =
        std::dynamic_pointer_cast<test::RecorderPlugin>(controller->getCommandInstance("Rec"));
    ASSERT_NE(recorder, nullptr);
    // The argument is recorded as JSON text, so the quotation marks belong to the value.
    EXPECT_EQ(recorder->recorded, std::vector<std::string>{"\"after\""});
    EXPECT_TRUE(log.contains("ERROR: Plugin 'Flaky' could not be created: not ready"))
        << log.text();
    // The page is told that the plug-in could not be created, while the reason, "not ready", goes
    // to the log. The recorder sends no answer here, so two scripts are all there is, in the order
    // of the calls.
    EXPECT_EQ(engine.evaluated,
              (std::vector<std::string>{
                  "vellora.require('vellora/exec').nativeCallback('f1',4,\"Plugin 'Flaky' could "
                  "not be created\",0, 0)",
                  "vellora.require('vellora/exec').nativeCallback('f2',1,\"pong\",0, 0)"}));
    EXPECT_EQ(FlakyPlugin::initializations, 1) << "the second call built a fresh object";
    EXPECT_EQ(controller->pluginObjects().count("FlakyPlugin"), 1u);
}

TEST_F(VLRViewControllerTest, AStartupPluginThatFailsToBuildIsLoggedAndNotKept) {
    VLRPluginClasses::registerClass<FlakyPlugin>("FlakyPlugin");
    writeConfig(R"(<feature name="Flaky"><param name="ios-package" value="FlakyPlugin" )"
                R"(onload="true"/></feature>)");
    FlakyPlugin::failuresLeft = 1;
    FlakyPlugin::initializations = 0;
    // The plug-in is built while the controller loads, so the capture has to be there first.
    test::LogCapture log;
    auto controller = loadController();
    // At start-up the service appears in lower case, 'flaky', whereas a failure during a call
    // names it as the page wrote it.
    EXPECT_TRUE(log.contains("ERROR: Plugin 'flaky' could not be created: not ready"))
        << log.text();
    // The failed object must not stay in the map, or the lookup on the next line would return it
    // half set up. With failuresLeft now at 0, that lookup builds a new one, which completes its
    // set-up once.
    EXPECT_EQ(controller->pluginObjects().count("FlakyPlugin"), 0u);
    EXPECT_NE(controller->getCommandInstance("Flaky"), nullptr);
    EXPECT_EQ(FlakyPlugin::initializations, 1);
}

// Makes tr_TR.UTF-8 the process locale while alive, as GTK does with the user's. The
// locale is compiled for the test into a folder of its own, so neither a machine without
// it nor the system's locale archive being rewritten meanwhile changes what it sees.
class TurkishLocale {
  public:
    explicit TurkishLocale(const std::filesystem::path& folder) {
        // With a null pointer setlocale only reports the current locale. Its result may be
        // overwritten by a later call, so the name is copied into a string before the locale is
        // changed.
        const char* previous = std::setlocale(LC_ALL, nullptr);
        previous_ = previous != nullptr ? previous : "C";
        // The compiled folder carries the locale's own name, because the C library looks for that
        // name under the path given in LOCPATH.
        const auto compiled = folder / "tr_TR.UTF-8";
        test::ChildProcess localedef(
            {"/usr/bin/localedef", "-i", "tr_TR", "-f", "UTF-8", compiled.string()});
        // The exit status and the written file are both checked. If either is wrong, the locale
        // stays as it was and active() reports false; the destructor still runs and sets the saved
        // name again.
        if (!localedef.started() || localedef.finish(std::chrono::seconds(60)) != 0 ||
            !std::filesystem::exists(compiled / "LC_CTYPE")) {
            return;
        }
        ::setenv("LOCPATH", folder.c_str(), 1);
        // setlocale returns null if it cannot load the locale, so the flag tells whether the
        // process has really changed over.
        active_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
    }
    // The locale and the environment belong to the whole process. Undoing both here keeps later
    // tests in the locale they expect, also when an assertion leaves the test early.
    ~TurkishLocale() {
        std::setlocale(LC_ALL, previous_.c_str());
        ::unsetenv("LOCPATH");
    }
    bool active() const { return active_; }

  private:
    std::string previous_;
    bool active_ = false;
};

TEST_F(VLRViewControllerTest, ServiceNamesAndPreferenceKeysIgnoreTheTurkishLocale) {
    // std::tolower under tr_TR leaves "I" as it is, so "InspectableWebview" and any
    // service with a capital I were never found.
    TurkishLocale turkish(bundle().parent_path());
    ASSERT_TRUE(turkish.active()) << "localedef (Debian's locales package, installed by "
                                     "scripts/install-deps) makes the tr_TR.UTF-8 locale";
    // Read at run time: the letter must go through the library's table.
    const volatile unsigned char capitalI = 'I';
    // Proves the condition the test rests on. Under a locale that turns "I" into "i", the checks
    // below would pass without showing anything.
    ASSERT_EQ(std::tolower(capitalI), 'I')
        << "the locale does not show the fault this test is about";

    VLRPluginClasses::registerClass<CountingPlugin>("CountingPlugin");
    writeConfig(R"(<feature name="InAppBrowser"><param name="ios-package" value="CountingPlugin"/>)"
                R"(</feature><preference name="InspectableWebview" value="true"/>)");
    // The names from the configuration are put in lower case during this load, so the Turkish
    // locale has to be in force already.
    auto controller = loadController();
    EXPECT_EQ(controller->pluginsMap().count("inappbrowser"), 1u);
    EXPECT_NE(controller->getCommandInstance("InAppBrowser"), nullptr);
    EXPECT_NE(controller->getCommandInstance("INAPPBROWSER"), nullptr);
    EXPECT_EQ(controller->settings().count("inspectablewebview"), 1u);
    EXPECT_TRUE(velloraBoolSettingForKey(controller->settings(), "InspectableWebview", false));
    // The plain "I" before "ı" becomes "i", while "ı" and "İ", each two bytes in UTF-8, have to
    // come through byte for byte.
    EXPECT_EQ(vlr_lowercase("ISTANBUL Iı İ"), "istanbul iı İ") << "only ASCII letters change";
}

TEST_F(VLRViewControllerTest, PostsTheSevenAppearanceAndLayoutNotifications) {
    auto controller = loadController();
    std::vector<std::string> heard;
    std::optional<platform::Size> size;
    auto owner = std::make_shared<int>(0);
    for (const char* name :
         {VLRViewWillAppearNotification, VLRViewDidAppearNotification,
          VLRViewWillDisappearNotification, VLRViewDidDisappearNotification,
          VLRViewWillLayoutSubviewsNotification, VLRViewDidLayoutSubviewsNotification,
          VLRViewWillTransitionToSizeNotification}) {
        platform::NotificationCenter::defaultCenter().addObserver(
            owner, name, nullptr, [&heard, &size](const platform::Notification& n) {
                heard.push_back(n.name);
                // The pointer form of any_cast gives null for another type or an empty payload
                // instead of throwing, so a notification without a size leaves the last one
                // untouched.
                if (const auto* s = std::any_cast<platform::Size>(&n.payload)) {
                    size = *s;
                }
            });
    }
    // Beginning a transition posts the "will" notification and ending it the "did" one. The first
    // argument says whether the view appears, so the same pair of calls with false below posts the
    // disappearing ones.
    controller->beginAppearanceTransition(true, false);
    controller->endAppearanceTransition();
    // Marks the layout as outdated first; layoutIfNeeded has nothing to do for a view whose layout
    // is current.
    controller->view()->setNeedsLayout();
    controller->view()->layoutIfNeeded();
    controller->viewWillTransitionToSize(platform::Size{800, 600});
    controller->beginAppearanceTransition(false, false);
    controller->endAppearanceTransition();
    // The whole list is compared, so a notification that is missing, repeated or out of order
    // makes the test fail.
    EXPECT_EQ(heard,
              (std::vector<std::string>{
                  "VLRViewWillAppearNotification", "VLRViewDidAppearNotification",
                  "VLRViewWillLayoutSubviewsNotification", "VLRViewDidLayoutSubviewsNotification",
                  "VLRViewWillTransitionToSizeNotification", "VLRViewWillDisappearNotification",
                  "VLRViewDidDisappearNotification"}));
    EXPECT_EQ(size, (platform::Size{800, 600}));
}

TEST_F(VLRViewControllerTest, PluginStringsComeFromThePluginsBundleFolder) {
    // The lookup accepted only files, so "<class>.bundle" was never found and every
    // string came back as its key.
    VLRPluginClasses::registerClass<CountingPlugin>("Greeter");
    // The folder is named after the class as registered, "Greeter", and not after the C++ type
    // behind it. The strings file is a property list in XML form.
    writeFile("Greeter.bundle/Localizable.strings",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
              "<key>hello</key><string>Hallo</string></dict></plist>");
    writeConfig(R"(<feature name="Greeter"><param name="ios-package" value="Greeter"/></feature>)");
    auto controller = loadController();
    const auto plugin = controller->getCommandInstance("Greeter");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->pluginLocalizedString("hello"), "Hallo");
    // A key without an entry comes back as itself, so a missing translation stays visible as its
    // key.
    EXPECT_EQ(plugin->pluginLocalizedString("missing"), "missing");
}

// Behaves like the scripted engine it derives from. It exists to have a type of its own, by which
// the test below can tell the requested engine from the default.
class OtherEngine : public test::ScriptedWebViewEngine {};

class RefusingEngine : public test::ScriptedWebViewEngine {
  public:
    // Turning loadsRequests off is the single difference from the scripted engine. It takes effect
    // in the constructor, so it is already set when the controller first asks.
    RefusingEngine() { loadsRequests = false; }
};

TEST_F(VLRViewControllerTest, TheRequestedEngineStaysWhenThereIsNoStartPage) {
    // "No start URL" counted as "cannot load", so the requested engine was always
    // replaced by the default when the start page was missing.
    VLRPluginClasses::registerClass<OtherEngine>("OtherEngine");
    VLRPluginClasses::registerClass<RefusingEngine>("RefusingEngine");
    // The last two cases use the same engine. RefusingEngine gives way to the default when there
    // is a page it refuses, but stays when the page is missing, because then there was no request
    // it could have refused.
    const struct {
        const char* what;
        const char* engine;
        const char* startPage;
        bool keepsRequested;
    } cases[] = {
        {"start page missing", "OtherEngine", "missing.html", true},
        {"start page present", "OtherEngine", "index.html", true},
        {"engine refuses the start page", "RefusingEngine", "index.html", false},
        {"refusing engine, start page missing", "RefusingEngine", "missing.html", true},
    };
    for (const auto& c : cases) {
        writeConfig(std::string(R"(<preference name="VelloraWebViewEngine" value=")") + c.engine +
                    R"("/><content src=")" + c.startPage + R"("/>)");
        auto controller = loadController();
        const auto engine = controller->webViewEngine();
        ASSERT_NE(engine, nullptr) << c.what;
        // typeid compares the exact type. A dynamic_cast to the scripted engine would succeed for
        // both derived engines too and could not tell them from the default.
        const bool isDefault = typeid(*engine) == typeid(test::ScriptedWebViewEngine);
        EXPECT_EQ(!isDefault, c.keepsRequested) << c.what;
    }
}

TEST_F(VLRViewControllerTest, TheRootNamesTheIndexPageAndLeadingSlashesAddNothing) {
    // "/" was looked up as "www//" and refused, so a router's root could not be named.
    const struct {
        const char* given;
        const char* startPage;
    } cases[] = {
        {"/", "index.html"},
        {"./", "index.html"},
        {"", "index.html"},
        {"/?mode=a#top", "index.html?mode=a#top"},
        {"./#/about", "index.html#/about"},
        {"/index.html", "index.html"},
        {"//sub/page.html", "sub/page.html"},
        {"./sub/page.html?x", "sub/page.html?x"},
        {"index.html", "index.html"},
        {"https://example.org/", "https://example.org/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(VLRViewController::startPageInsideWww(c.given), c.startPage);
    }
    // The table calls the function directly; this load shows that the configured value passes
    // through it as well.
    writeConfig(R"(<content src="/"/>)");
    EXPECT_EQ(loadController()->startPage(), "index.html");
}

// Makes one file impossible to delete, even for root: the immutable attribute where
// the file system has it, else a folder without write permission.
class UndeletableFile {
  public:
    explicit UndeletableFile(const std::filesystem::path& path) : path_(path) {
        // The content is written before the flag is set, because an immutable file can no longer
        // be opened for writing.
        std::ofstream(path) << "stays";
        const int fd = ::open(path.c_str(), O_RDONLY);
        int flags = 0;
        // The present flags are read first and the new one is added to them, since the call that
        // sets them replaces the whole set.
        if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags |= FS_IMMUTABLE_FL;
            // Setting this flag needs a privilege that ordinary users lack, and not all file
            // systems support it. The result decides which way is used here, and later which one
            // the destructor has to undo.
            immutable_ = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (fd >= 0) {
            ::close(fd);
        }
        // Deleting a file takes write permission on its folder, not on the file, so the fallback
        // changes the parent. Read and execute stay, so the folder can still be listed and
        // entered.
        if (!immutable_) {
            std::filesystem::permissions(
                path.parent_path(),
                std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        }
    }
    // Undoes whichever change was made, so that the file can be deleted once this object is gone.
    // The file has to be opened again by its path, because the constructor closed its descriptor.
    ~UndeletableFile() {
        if (immutable_) {
            const int fd = ::open(path_.c_str(), O_RDONLY);
            int flags = 0;
            if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                // Clears just the one flag and leaves the file's others as they are.
                flags &= ~FS_IMMUTABLE_FL;
                ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        } else {
            std::filesystem::permissions(path_.parent_path(), std::filesystem::perms::owner_all);
        }
    }

  private:
    std::filesystem::path path_;
    bool immutable_ = false;
};

TEST_F(VLRViewControllerTest, EmptyingTheTemporaryFolderLogsEachFailureAndGoesOn) {
    // remove_all stopped at the first failure inside an entry, and a throwing walk
    // escaped the notification handler.
    auto controller = loadController();
    const auto tmp = platform::Sandbox::current().tmp();
    // One file that cannot be deleted will sit deep inside "a", with deletable entries beside it
    // and in other branches. In whatever order the folders are walked, something remains to be
    // done after the failure.
    std::filesystem::create_directories(tmp / "a/stuck");
    std::ofstream(tmp / "a/before") << "x";
    std::ofstream(tmp / "z") << "x";
    std::filesystem::create_directories(tmp / "m/n");
    std::ofstream(tmp / "m/n/o") << "x";
    test::LogCapture log;
    {
        // The inner block limits the lock to the termination. Its end lifts the lock, so the
        // remains can be deleted when the test is over.
        UndeletableFile locked(tmp / "a/stuck/locked");
        platform::Application::shared().simulateTerminate();
        EXPECT_TRUE(std::filesystem::exists(tmp / "a/stuck/locked"));
    }
    EXPECT_FALSE(std::filesystem::exists(tmp / "a/before"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "z"));
    EXPECT_FALSE(std::filesystem::exists(tmp / "m"));
    // Compared by prefix, because the error text depends on the system and on which of the two
    // ways made the file undeletable.
    EXPECT_TRUE(
        log.containsPrefix("Failed to delete: " + (tmp / "a/stuck/locked").string() + " (error: "))
        << log.text();
    EXPECT_TRUE(log.containsPrefix("Failed to delete: " + (tmp / "a").string() + " (error: "))
        << "the folder that could not be emptied is named too";
}

// A valid RGB PNG of one colour, written at run time: signature, IHDR, one stored
// (uncompressed) zlib block of scanlines, IEND.
std::string solidPng(std::uint32_t width, std::uint32_t height) {
    const auto crc32 = [](const std::string& bytes) {
        std::uint32_t crc = 0xFFFFFFFFu;
        for (const unsigned char byte : bytes) {
            crc ^= byte;
            for (int k = 0; k < 8; ++k) {
                // 0 - (crc & 1) is all ones if the lowest bit is set and 0 otherwise, so the
                // polynomial is applied exactly when a 1 is shifted out, without a branch.
                crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
            }
        }
        return crc ^ 0xFFFFFFFFu;
    };
    // PNG stores its numbers with the highest byte first, and so does the checksum at the end of a
    // zlib stream.
    const auto be32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 8), static_cast<char>(v)};
    };
    const auto chunk = [&](const std::string& type, const std::string& data) {
        // The length counts the data alone, while the checksum covers the type and the data.
        return be32(static_cast<std::uint32_t>(data.size())) + type + data +
               be32(crc32(type + data));
    };
    std::string raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        // Appended as a character, because the string literal "\0" would count as empty and add
        // nothing. Each scanline has to start with this byte.
        raw += '\0';  // no filter
        for (std::uint32_t x = 0; x < width; ++x) {
            raw += std::string{'\x20', '\x40', '\x60'};
        }
    }
    // The Adler-32 checksum of the uncompressed bytes: a starts at 1 and b adds up the values of
    // a, both modulo 65521. They are joined below with b in the upper half.
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (const unsigned char byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    const auto length = static_cast<std::uint16_t>(raw.size());
    // Two bytes of zlib header, then a byte that marks the last block as stored. The length and
    // its complement follow with the low byte first, unlike the other numbers here: 1820 is 0x071C
    // and gives 1C 07 E3 F8.
    std::string zlib =
        std::string{'\x78', '\x01', '\x01'} +
        std::string{static_cast<char>(length & 0xFF), static_cast<char>(length >> 8),
                    static_cast<char>(~length & 0xFF), static_cast<char>((~length >> 8) & 0xFF)} +
        raw + be32((b << 16) | a);
    // The header data gives 8 bits per channel and colour type 2, which is RGB; the three zeros
    // select the standard compression and filter methods and no interlacing. This has to match the
    // three bytes per pixel written above.
    return std::string("\x89PNG\r\n\x1A\n", 8) +
           chunk("IHDR",
                 be32(width) + be32(height) + std::string{'\x08', '\x02', '\0', '\0', '\0'}) +
           chunk("IDAT", zlib) + chunk("IEND", "");
}

TEST_F(VLRViewControllerTest, TheLaunchViewShowsTheNamedImageCentredOnTheLaunchColour) {
    // The launch view was a blank white view whatever the bundle named.
    writeFile("Launch.png", solidPng(30, 20));
    // The name ends in .png but the content is no image, so finding the file is not enough: it
    // also has to be decoded.
    writeFile("Broken.png", "not an image");
    // The information list names the image without its ending, so "Launch" leads to Launch.png. No
    // entry at all is a normal case without a log line to look for, while a name that gives no
    // image is logged. In all the cases the white launch view is still there.
    const struct {
        const char* what;
        const char* infoEntries;
        bool showsImage;
        const char* logLine;
    } cases[] = {
        {"named image", "<key>UILaunchStoryboardName</key><string>Launch</string>", true, nullptr},
        {"no launch screen named", "", false, nullptr},
        {"named image missing", "<key>UILaunchStoryboardName</key><string>Gone</string>", false,
         "The launch screen 'Gone' has no PNG image in the bundle."},
        {"not a PNG", "<key>UILaunchStoryboardName</key><string>Broken</string>", false,
         "The launch screen 'Broken' has no PNG image in the bundle."},
    };
    for (const auto& c : cases) {
        writeInfo(c.infoEntries);
        test::LogCapture log;
        auto controller = loadController();
        const auto launch = controller->launchView();
        ASSERT_NE(launch, nullptr) << c.what;
        EXPECT_EQ(launch->backgroundColor(), platform::Color::white()) << c.what;
        if (c.logLine != nullptr) {
            EXPECT_TRUE(log.contains(c.logLine)) << c.what << "\n" << log.text();
        }
        if (!c.showsImage) {
            EXPECT_TRUE(launch->subviews().empty()) << c.what;
            continue;
        }
        ASSERT_EQ(launch->subviews().size(), 1u) << c.what;
        const auto image = std::dynamic_pointer_cast<platform::ImageView>(launch->subviews()[0]);
        ASSERT_NE(image, nullptr) << c.what;
        EXPECT_EQ(image->imagePixelSize(), (platform::Size{30, 20}));
        const double scale = platform::Screen::main().scale();
        // The file's size is in pixels and the frame's in points. On a screen with scale 2, the 30
        // by 20 pixels would take up 15 by 10 points.
        EXPECT_EQ(image->frame().size, (platform::Size{30 / scale, 20 / scale}));
        EXPECT_EQ(image->center(),
                  (platform::Point{launch->bounds().midX(), launch->bounds().midY()}));
        // Still centred after the screen turns.
        const auto bounds = launch->bounds();
        // Swapping the width and the height stands for the turn. The centre is compared with a
        // small tolerance, since moving the image may leave a rounding error.
        launch->setFrame(platform::Rect{{0, 0}, {bounds.height(), bounds.width()}});
        EXPECT_NEAR(image->center().x, launch->bounds().midX(), 1e-9);
        EXPECT_NEAR(image->center().y, launch->bounds().midY(), 1e-9);
    }
}

}  // namespace
}  // namespace vellora
