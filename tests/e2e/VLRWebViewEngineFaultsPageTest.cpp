// Faults of the built-in engine that only a real WebKit page shows: URLs WebKit writes
// in its own form, intents started by script, pages without a title, start pages with a
// query, scheme preferences with capitals, a missing navigation filter, dialogs over a
// presented screen, an error page that cannot load, handlers added after the build.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "WebKitShellFixture.h"
#include "platform/ui/Application.h"
#include "platform/web/ScriptMessageHandler.h"
#include "webview/VLRIntentAndNavigationFilter.h"

namespace vellora {
namespace {

constexpr const char* kFilter = test::kNavigationFilterFeature;

using VLRWebViewEngineFaultsPageTest = test::PageFixture;

// A button that sets location.href to a tel: or mailto: URL was dropped: WebKitGTK's
// script navigations were all taken for sub-frame loads.
TEST_F(VLRWebViewEngineFaultsPageTest, IntentsStartedByAButtonHandlerOpen) {
    writeFile("www/index.html",
              page("", R"(<button id="call" onclick="location.href='tel:+15550100'">call</button>)"
                       R"(<button id="mail" onclick="location.href='mailto:a@example.org'">)"
                       R"(mail</button>)"));
    writeConfig(std::string(kFilter) + R"(<allow-intent href="tel:*"/>)" +
                R"(<allow-intent href="mailto:*"/>)");
    start();
    const std::string home = readyLocation();
    ASSERT_NE(home, "(never ready)");

    const auto& opened = platform::Application::shared().openURLRequests();
    runInPage("document.getElementById('call').click()");
    ASSERT_TRUE(
        platform::RunLoop::runUntil([&] { return opened.size() == 1; }, test::kPagePatience));
    runInPage("document.getElementById('mail').click()");
    ASSERT_TRUE(
        platform::RunLoop::runUntil([&] { return opened.size() == 2; }, test::kPagePatience));
    EXPECT_EQ(opened, (std::vector<std::string>{"tel:+15550100", "mailto:a@example.org"}));
    EXPECT_EQ(pageValue("location.href"), home) << "the page stays where it was";
}

// WebKit keeps "[", "]", "{", "}", "|" and stray "%" in URLs; a strict reading refused
// such navigations as unreadable and failed such fetches.
TEST_F(VLRWebViewEngineFaultsPageTest, URLsInWebKitsOwnFormAreLoadedAndServed) {
    writeFile("www/index.html", page(""));
    writeFile("www/list.html", "<!doctype html><title>list</title>");
    writeFile("www/data.json", R"({"ok":true})");
    writeConfig(std::string(kFilter) + R"(<preference name="scheme" value="app"/>)");
    start();
    ASSERT_EQ(readyLocation(), "app://localhost/");
    test::LogCapture log;

    runInPage(R"(
        window.answers = null;
        Promise.all(['data.json?filter[a]=1', 'data.json?q={"x":[1|2]}^', 'data.json?p=100%']
          .map(path => fetch(path).then(r => r.status)))
        .then(all => { window.answers = all; }, e => { window.answers = String(e); });)");
    EXPECT_EQ(pageValue("window.answers"), Json::array({200, 200, 200}));

    runInPage(R"(location.href = 'list.html?filter[a]=1&q={"b":2}';)");
    const Json title = pageValue("document.title === 'list' ? location.search : null");
    ASSERT_TRUE(title.is_string()) << log.text();
    EXPECT_EQ(title, R"(?filter[a]=1&q={%22b%22:2})");
    EXPECT_FALSE(log.mentions("unreadable URL")) << log.text();
}

// A page without a <title> was reloaded on every return to the foreground, wiping the
// state the person had built up in it.
TEST_F(VLRWebViewEngineFaultsPageTest, APageWithoutTitleKeepsItsStateAcrossTheBackground) {
    writeFile("www/index.html", page("", "", ""));
    start();
    ASSERT_NE(readyLocation(), "(never ready)");
    runInPage("window.typed = 'kept';");
    ASSERT_EQ(pageValue("window.typed"), "kept");
    ASSERT_FALSE(engine->webKitView()->title().has_value());

    test::LogCapture log;
    auto& application = platform::Application::shared();
    application.simulateEnterBackground();
    application.simulateEnterForeground();
    application.simulateBecomeActive();
    // Let a reload, if one were started, replace the document.
    platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(pageValue("window.velloraReady && window.typed ? window.typed : 'lost'"), "kept");
    EXPECT_FALSE(log.contains("VLRWebViewEngine reloading!"));
}

// The scheme handler joined "index.html?mode=x#top" as a file name: the root and every
// route without extension answered 404.
TEST_F(VLRWebViewEngineFaultsPageTest, AStartPageWithAQueryServesItsRoutes) {
    const std::string index = page("");
    writeFile("www/index.html", index);
    writeConfig(std::string(kFilter) + R"(<preference name="scheme" value="app"/>)" +
                R"(<content src="index.html?mode=x#top"/>)");
    start();
    ASSERT_EQ(readyLocation(), "app://localhost/?mode=x#top");
    runInPage(R"(
        window.answers = null;
        Promise.all(['/', '/route/deep'].map(path => fetch(path).then(r =>
          r.text().then(text => [r.status, text.length]))))
        .then(all => { window.answers = all; }, e => { window.answers = String(e); });)");
    EXPECT_EQ(pageValue("window.answers"),
              Json::array({Json::array({200, index.size()}), Json::array({200, index.size()})}));
}

// "scheme" written with capitals was registered in lower case but compared as written:
// the application stayed blank.
TEST_F(VLRWebViewEngineFaultsPageTest, ASchemePreferenceWithCapitalsServesTheApplication) {
    writeFile("www/index.html", page(""));
    writeConfig(std::string(kFilter) + R"(<preference name="scheme" value="MyApp"/>)");
    start();
    EXPECT_EQ(readyLocation(), "myapp://localhost/");
    EXPECT_EQ(pageValue("window.VLR_ASSETS_URL"), "myapp://localhost");
}

// With a custom scheme and no filter plug-in, the start page itself was refused: a blank
// window and no log line.
TEST_F(VLRWebViewEngineFaultsPageTest, WithoutAFilterTheApplicationsOwnPagesLoad) {
    writeFile("www/index.html", page(""));
    writeFile("www/next.html", "<!doctype html><title>next</title>");
    writeConfig(R"(<preference name="scheme" value="app"/>)");
    start();
    ASSERT_EQ(readyLocation(), "app://localhost/");
    test::LogCapture log;

    runInPage("location.href = 'https://example.invalid/away'");
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return log.mentions("'https://example.invalid/away'"); }, test::kPagePatience));
    EXPECT_TRUE(log.contains(
        "VLRWebViewEngine: no plug-in decides on the navigation to "
        "'https://example.invalid/away'; it is refused and offered to the open-URL handlers."))
        << log.text();

    runInPage("location.href = 'next.html'");
    EXPECT_EQ(pageValue("document.title === 'next' ? location.href : null"),
              "app://localhost/next.html");
}

// Dialogs while the application presented a screen were dropped silently: the alert
// skipped, confirm false, prompt null.
TEST_F(VLRWebViewEngineFaultsPageTest, DialogsShowOverAPresentedScreen) {
    writeFile("www/index.html", page(""));
    start();
    showInWindow();
    ASSERT_NE(readyLocation(), "(never ready)");
    auto viewer = std::make_shared<platform::ViewController>();
    controller->presentViewController(viewer, true);
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return !controller->isTransitioning(); },
                                            test::kPagePatience));

    runInPage(R"(window.answer = null; setTimeout(function () {
        window.answer = { confirmed: confirm('Sure?'), typed: prompt('Name?', 'x') };
      }, 0);)");
    for (const char* message : {"Sure?", "Name?"}) {
        SCOPED_TRACE(message);
        std::shared_ptr<VLRWebViewUIDelegate::Dialog> dialog;
        ASSERT_TRUE(platform::RunLoop::runUntil(
            [&] {
                dialog = std::dynamic_pointer_cast<VLRWebViewUIDelegate::Dialog>(
                    viewer->presentedViewController());
                return dialog && dialog->message() == message && !viewer->isTransitioning();
            },
            test::kPagePatience));
        if (dialog->textField()) {
            dialog->setTextField("typed");
        }
        EXPECT_TRUE(dialog->chooseButton("OK"));
    }
    EXPECT_EQ(pageValue("window.answer"), Json::parse(R"({"confirmed": true, "typed": "typed"})"));
    EXPECT_EQ(controller->presentedViewController(), viewer);
}

// An error page that cannot load failed, loaded itself again, failed... for ever.
TEST_F(VLRWebViewEngineFaultsPageTest, AnErrorPageThatCannotLoadIsTriedAFewTimes) {
    writeFile("www/index.html", page(""));
    // Named as a whole URL, so it is taken as it is, although no file is there.
    const std::string errorPage =
        platform::URL::fileURLWithPath(bundle() / "www" / "gone" / "error.html").absoluteString();
    writeConfig(R"(<preference name="ErrorUrl" value=")" + errorPage + R"("/>)");
    start();
    ASSERT_NE(readyLocation(), "(never ready)");
    test::LogCapture log;

    engine->loadRequest(
        platform::URLRequest(platform::URL::fileURLWithPath(bundle() / "www" / "missing.html")));
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return log.mentions("the error page did not load after 3 tries"); },
        test::kPagePatience))
        << log.text();
    platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(500));
    const auto lines = log.lines();
    const auto errorPageLoads = std::count_if(lines.begin(), lines.end(), [&](const auto& line) {
        return line.starts_with(errorPage + "?error=");
    });
    EXPECT_EQ(errorPageLoads, 3) << log.text();
    EXPECT_FALSE(engine->webKitView()->isLoading()) << "nothing is loading any more";
}

// A host name with a quote broke the page's first script, so the assets URL was never set.
TEST_F(VLRWebViewEngineFaultsPageTest, TheAssetsURLSurvivesAQuoteInTheHostName) {
    writeFile("www/index.html", page(""));
    writeConfig(std::string(kFilter) + R"(<preference name="scheme" value="app"/>)" +
                R"(<preference name="hostname" value="it's"/>)");
    start();
    ASSERT_EQ(readyLocation(), "app://it's/");
    EXPECT_EQ(pageValue("window.VLR_ASSETS_URL"), "app://it's");
}

// Handlers handed in after the web view was built never reached the page.
TEST_F(VLRWebViewEngineFaultsPageTest, HandlersAddedLaterReceiveThePagesMessages) {
    struct Handler : platform::ScriptMessageHandler {
        void didReceiveScriptMessage(platform::WebView&,
                                     const platform::ScriptMessage& message) override {
            bodies.push_back(message.body);
        }
        std::vector<Json> bodies;
    };
    writeFile("www/index.html", page(""));
    start();
    ASSERT_NE(readyLocation(), "(never ready)");
    auto handler = std::make_shared<Handler>();
    using Handlers = std::map<std::string, std::shared_ptr<platform::ScriptMessageHandler>>;
    engine->updateWithInfo(
        {{kVLRWebViewEngineScriptMessageHandlers, Handlers{{"extra", handler}}}});
    runInPage("window.webkit.messageHandlers.extra.postMessage({hello: [1, 2]})");
    ASSERT_TRUE(
        platform::RunLoop::runUntil([&] { return !handler->bodies.empty(); }, test::kPagePatience));
    EXPECT_EQ(handler->bodies, std::vector<Json>{Json::parse(R"({"hello": [1, 2]})")});
}

}  // namespace
}  // namespace vellora
