#include <gtest/gtest.h>

#include <chrono>

#include "ShellFixture.h"
#include "app/MainViewController.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/View.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRViewController.h"

namespace vellora {
namespace {

using platform::RunLoop;
using namespace std::chrono_literals;

class CountingPlugin : public VLRPlugin {
  public:
    void pluginInitialize() override { ++initializations; }
    int initializations = 0;
};

class VLRViewControllerTest : public test::ShellFixture {};

TEST_F(VLRViewControllerTest, StartsUpWithItsLinesAndLoadsTheStartPage) {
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
    EXPECT_EQ(controller->view()->subviews().front(), controller->webView());
    EXPECT_EQ(controller->view()->subviews().back(), controller->launchView());
}

TEST_F(VLRViewControllerTest, ComputesTheStartURL) {
    writeFile("www/page.html", "<html></html>");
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
    for (const auto& c : cases) {
        writeConfig(c.content);
        auto controller = loadController();
        const auto url = controller->appUrl();
        ASSERT_TRUE(url) << c.content;
        EXPECT_EQ(url->absoluteString(), c.expected) << c.content;
    }
}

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
    EXPECT_EQ(std::static_pointer_cast<CountingPlugin>(first)->initializations, 1);
    EXPECT_EQ(first->viewController(), controller);
    EXPECT_EQ(first->commandDelegate(), controller->commandDelegate());
    EXPECT_EQ(controller->getCommandInstance("unmapped"), nullptr);
}

TEST_F(VLRViewControllerTest, RetriesAClassUnderTheExecutablePrefixAndKeepsItUnprefixed) {
    VLRPluginClasses::registerClass<CountingPlugin>("TestApp.OnlyPrefixed");
    writeConfig(R"(<feature name="P"><param name="ios-package" value="OnlyPrefixed"/></feature>)");
    auto controller = loadController();
    const auto plugin = controller->getCommandInstance("P");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(controller->pluginObjects().count("OnlyPrefixed"), 1u);
    EXPECT_EQ(controller->getCommandInstance("p"), plugin);
}

TEST_F(VLRViewControllerTest, AMissingClassIsLoggedAndTriedAgainOnTheNextCall) {
    writeConfig(
        R"(<feature name="Later"><param name="ios-package" value="ArrivesLater"/></feature>)");
    auto controller = loadController();
    test::LogCapture log;
    EXPECT_EQ(controller->getCommandInstance("Later"), nullptr);
    EXPECT_EQ(controller->getCommandInstance("Later"), nullptr);
    EXPECT_EQ(log.lines(),
              (std::vector<std::string>(
                  2, "VLRPlugin class ArrivesLater (pluginName: Later) does not exist.")));
    VLRPluginClasses::registerClass<CountingPlugin>("ArrivesLater");
    EXPECT_NE(controller->getCommandInstance("Later"), nullptr);
}

TEST_F(VLRViewControllerTest, StartupPluginsAreCreatedOnceWithTimers) {
    VLRPluginClasses::registerClass<CountingPlugin>("CountingPlugin");
    writeConfig(
        R"(<feature name="Early"><param name="ios-package" value="CountingPlugin" onload="true"/>)"
        R"(<param name="onload" value="true"/></feature>)");
    test::LogCapture log;
    auto controller = loadController();
    ASSERT_EQ(controller->pluginObjects().count("CountingPlugin"), 1u);
    EXPECT_EQ(
        std::static_pointer_cast<CountingPlugin>(controller->pluginObjects().at("CountingPlugin"))
            ->initializations,
        1);
    int earlyTimers = 0;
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
    EXPECT_EQ(controller->pluginObjects().count("NoSuchEngine"), 1u);
    EXPECT_EQ(std::dynamic_pointer_cast<VLRWebViewEngineProtocol>(
                  controller->pluginObjects().at("NoSuchEngine")),
              controller->webViewEngine());
}

TEST_F(VLRViewControllerTest, WithoutAnyEngineItSaysSoAndLoadsNothing) {
    writeConfig(R"(<preference name="VelloraDefaultWebViewEngine" value="Nothing"/>)");
    test::LogCapture log;
    auto controller = loadController();
    EXPECT_EQ(controller->webViewEngine(), nullptr);
    EXPECT_TRUE(log.contains(
        "ERROR: No web view engine is available (asked for 'Nothing', default 'Nothing'): the "
        "page cannot be shown."));
}

TEST_F(VLRViewControllerTest, AMissingConfigFileStartsWithDefaults) {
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
    RunLoop::runUntil([&] { return !engine.evaluated.empty(); });
    engine.evaluated.clear();

    application.simulateEnterBackground();  // resign, then background
    ASSERT_EQ(engine.evaluated.size(), 2u);
    EXPECT_NE(engine.evaluated[0].find("vellora.fireDocumentEvent('resign');"), std::string::npos);
    EXPECT_NE(engine.evaluated[1].find("vellora.fireDocumentEvent('pause', null, true);"),
              std::string::npos);

    application.simulateEnterForeground();
    application.simulateBecomeActive();
    EXPECT_EQ(engine.evaluated.size(), 2u) << "resume and active wait for a later turn";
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

    engine.currentURL = platform::URL::URLWithString("about:blank");
    application.simulateResignActive();
    ASSERT_EQ(engine.loadedRequests.size(), 2u);
    EXPECT_EQ(engine.loadedRequests[1].url, *controller->appUrl());
    EXPECT_FALSE(controller->checkAndReinitViewUrl()) << "the reload filled the page again";
}

TEST_F(VLRViewControllerTest, SplashHidesAfterTheDelayFadingAtLeast250Milliseconds) {
    platform::Timer::setTimeScale(0.01);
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

        const auto loaded = std::chrono::steady_clock::now();
        platform::NotificationCenter::defaultCenter().postNotificationName(
            VLRPageDidLoadNotification, controller->webView().get());
        EXPECT_FALSE(controller->webView()->isHidden());
        const bool started = RunLoop::runUntil(
            [&] {
                return launchView->activeAnimation(platform::AnimatedProperty::Alpha) != nullptr;
            },
            200ms);
        EXPECT_EQ(started, c.hides) << c.preferences;
        if (!c.hides) {
            EXPECT_EQ(launchView->alpha(), 1.0);
            continue;
        }
        EXPECT_GE(std::chrono::steady_clock::now() - loaded, c.scaledDelay) << c.preferences;
        const auto* fade = launchView->activeAnimation(platform::AnimatedProperty::Alpha);
        const double expected =
            std::string(c.preferences).find("600") != std::string::npos ? 0.6 : 0.25;
        EXPECT_DOUBLE_EQ(fade->duration, expected) << c.preferences;
        EXPECT_EQ(fade->toAlpha, 0.0);
    }
}

TEST_F(VLRViewControllerTest, OrientationMasksComeFromTheInformationList) {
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
        writeInfo(std::string(*c.list ? "<key>UISupportedInterfaceOrientations</key>" : "") +
                  c.list);
        auto controller = VLRViewController::create();
        EXPECT_EQ(controller->supportedInterfaceOrientations(), c.mask) << c.list;
        EXPECT_TRUE(controller->shouldAutorotate());
    }
}

TEST_F(VLRViewControllerTest, ColourTexts) {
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

    controller->didReceiveMemoryWarning();
    EXPECT_EQ(controller->memoryWarningsHandledByPlatform(), 1);

    plugin->setHasPendingOperation(true);
    test::LogCapture log;
    controller->didReceiveMemoryWarning();
    EXPECT_EQ(controller->memoryWarningsHandledByPlatform(), 1);
    EXPECT_TRUE(
        log.contains("Plugin 'CountingPlugin' has a pending operation, memory purge is "
                     "delayed for didReceiveMemoryWarning."));
}

TEST_F(VLRViewControllerTest, TerminationEmptiesTheTemporaryFolder) {
    auto controller = loadController();
    const auto tmp = platform::Sandbox::current().tmp();
    std::filesystem::create_directories(tmp / "nested/deeper");
    std::ofstream(tmp / "nested/deeper/file") << "x";
    std::ofstream(tmp / "top") << "y";
    platform::Application::shared().simulateTerminate();
    EXPECT_TRUE(std::filesystem::exists(tmp));
    EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

TEST_F(VLRViewControllerTest, TheURLSchemeComesFromTheInformationList) {
    EXPECT_EQ(VLRViewController::appURLScheme(), std::nullopt);
    writeInfo(
        "<key>CFBundleURLTypes</key><array><dict><key>CFBundleURLSchemes</key>"
        "<array><string>myapp</string><string>other</string></array></dict></array>");
    EXPECT_EQ(VLRViewController::appURLScheme(), "myapp");
}

}  // namespace
}  // namespace vellora
