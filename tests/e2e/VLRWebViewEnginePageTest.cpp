// The built-in engine in a real WebKit web view: how the page is served, what it hears,
// and what it may open, checked from inside the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "WebKitShellFixture.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URL.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Application.h"
#include "webview/VLRIntentAndNavigationFilter.h"

namespace vellora {
namespace {

// Drives the engine through the page fixture: a test writes the bundle's pages and config, calls
// start(), and then works from both sides of the web view. Scripts sent with runInPage() act
// inside the page, pageValue() brings back what the page saw as JSON, and the log or the
// application object shows what the shell did with it. Files and config have to be in place before
// start(), and readyLocation() comes before anything else is asked of the page. Checks on messages
// need a LogCapture that was made before the step that logs them.
constexpr const char* kFilter = test::kNavigationFilterFeature;

using VLRWebViewEnginePageTest = test::PageFixture;

// The configured src names index.html, yet the page sees the bare root: "index.html?mode=e2e#top"
// becomes "/?mode=e2e#top". The file name is dropped while query and fragment stay.
TEST_F(VLRWebViewEnginePageTest, StartPageOverTheAppSchemeKeepsQueryAndFragment) {
    writeFile("www/index.html", page(""));
    writeConfig(std::string(kFilter) + R"(<preference name="scheme" value="app"/>)" +
                R"(<content src="index.html?mode=e2e#top"/>)");
    // Capturing begins before start(), so a rejection of the very first navigation would be in the
    // log too.
    test::LogCapture log;
    start();

    EXPECT_EQ(readyLocation(), "app://localhost/?mode=e2e#top");
    EXPECT_EQ(pageValue("window.VLR_ASSETS_URL"), "app://localhost");
    EXPECT_FALSE(log.mentions("navigation rejected")) << log.text();
}

TEST_F(VLRWebViewEnginePageTest, AppSchemeAnswersFromTheBundleAndTheSandbox) {
    const std::string index = page("");
    writeFile("www/index.html", index);
    // The explicit count of 8 sets the string's length, and the page must receive the same 8
    // bytes.
    writeFile("www/img/logo.png", std::string("\x89PNG\r\n\x1a\n", 8));
    writeFile("www/data.xyz", "opaque");
    // One mebibyte plus 3 bytes, 1048579 in all: an answer cut to whole blocks would show in the
    // byte length the page reports.
    std::string clip(1024 * 1024 + 3, 'v');
    writeFile("www/media/clip.MP4", clip);
    const auto note = platform::Sandbox::current().documents() / "note.txt";
    // An ofstream does not create folders; without this the note would silently not be written and
    // its fetch would answer 404.
    std::filesystem::create_directories(note.parent_path());
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the page fetches it.
    std::ofstream(note) << "from the documents folder";
    // This file lies next to the bundle folder, not in it. It does exist, so the 404 expected for
    // it comes from its place and not from its absence.
    const auto outside = bundle().parent_path() / "outside.txt";
    std::ofstream(outside) << "not the application's";
    writeConfig(std::string(kFilter) + R"(<preference name="scheme" value="app"/>)");
    start();
    ASSERT_EQ(readyLocation(), "app://localhost/");

    // Each answer as [status, type, cache control, body length, body text when short].
    runInPage(R"(
        window.answers = null;
        Promise.all([
          '/img/logo.png', '/missing.css', '/deep/route/page', '/media/clip.MP4', '/data.xyz',
          '/_app_file_' + )" +
              Json(note.string()).dump() + R"(, '/_app_file_' + )" + Json(outside.string()).dump() +
              R"(
        ].map(path => fetch(path).then(r => r.arrayBuffer().then(body => [
          r.status, r.headers.get('Content-Type'), r.headers.get('Cache-Control'),
          body.byteLength,
          body.byteLength < 64 ? new TextDecoder().decode(body) : null]))))
        .then(all => { window.answers = all; }, e => { window.answers = String(e); });)");
    // Promise.all keeps the order of the paths, whichever fetch ends first, so answers[n] belongs
    // to the n-th path of the script.
    const Json answers = pageValue("window.answers");
    // When a fetch fails, the script stores the error's text instead of the list; this check stops
    // there and prints it.
    ASSERT_TRUE(answers.is_array()) << answers.dump();
    ASSERT_EQ(answers.size(), 7u);
    EXPECT_EQ(answers[0][0], 200);
    EXPECT_EQ(answers[0][1], "image/png");
    EXPECT_EQ(answers[0][2], "no-cache");
    EXPECT_EQ(answers[0][3], 8);
    // A name with an extension does not fall back to the start page. The type still follows the
    // extension, and the empty body decodes to an empty string because 0 is below the script's
    // limit of 64.
    EXPECT_EQ(answers[1], Json::parse(R"([404, "text/css", "no-cache", 0, ""])"));
    EXPECT_EQ(answers[2], Json::array({200, "text/html", "no-cache", index.size(), nullptr}))
        << "a path without extension is the start page";
    // headers.get() gives null for a header that is not there, so the first two nullptr entries
    // assert absence. The last one only means that the body was too long to be decoded.
    EXPECT_EQ(answers[3], Json::array({200, nullptr, nullptr, clip.size(), nullptr}))
        << "media (of any letter case) get a plain answer of their exact length, no headers";
    // An extension without a known type is served as plain bytes; "opaque" has 6.
    EXPECT_EQ(answers[4], Json::parse(R"([200, "application/octet-stream", "no-cache", 6,
                                          "opaque"])"));
    EXPECT_EQ(answers[5], Json::parse(R"([200, "text/plain", "no-cache", 25,
                                          "from the documents folder"])"));
    EXPECT_EQ(answers[6][0], 404) << "files outside the sandbox and bundle are not served";
    EXPECT_EQ(answers[6][3], 0);
}

// The page records each event name in window.events, in order of arrival. That list lives in the
// page, so a reload in the middle would empty it; hence the wait for the title before the first
// step.
TEST_F(VLRWebViewEnginePageTest, DocumentEventsReachThePage) {
    writeFile("www/index.html", page(R"(
        window.events = [];
        ['pause', 'resume', 'resign', 'active'].forEach(function (name) {
          document.addEventListener(name, function () { window.events.push(name); });
        });)"));
    start();
    ASSERT_NE(readyLocation(), "(never ready)");

    // Coming to the foreground reloads a page that has no title yet.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return engine->webKitView()->title() == std::optional<std::string>("page"); },
        test::kPagePatience));
    // The application moves one state at a time, as a person switching away and back.
    auto& application = platform::Application::shared();
    // Each entry pairs a state change with the one document event it must cause. Leaving passes
    // through resign before pause, and coming back through resume before active.
    const std::vector<std::pair<std::function<void()>, std::string>> steps = {
        {[&] { application.simulateBecomeActive(); }, "active"},
        {[&] { application.simulateResignActive(); }, "resign"},
        {[&] { application.simulateEnterBackground(); }, "pause"},
        {[&] { application.simulateEnterForeground(); }, "resume"},
        {[&] { application.simulateBecomeActive(); }, "active"},
    };
    Json expected = Json::array();
    // The whole list is compared after each step, so order and repeats count as well. After the
    // third step it must be ["active", "resign", "pause"]; an event fired twice would push the
    // length past the awaited number.
    for (const auto& [step, event] : steps) {
        SCOPED_TRACE(event);
        step();
        expected.push_back(event);
        EXPECT_EQ(pageValue("window.events.length === " + std::to_string(expected.size()) +
                            " ? window.events : null"),
                  expected);
    }
}

// The dialogs are opened from a timer, so the script that runInPage() sends can finish before
// alert() blocks the page. window.dialogs is set after the last call returns and stays null until
// then.
TEST_F(VLRWebViewEnginePageTest, AlertConfirmAndPromptAreAnsweredThroughTheirDialogs) {
    writeInfo("<key>CFBundleDisplayName</key><string>Demo App</string>");
    writeFile("www/index.html", page(""));
    start();
    showInWindow();
    ASSERT_NE(readyLocation(), "(never ready)");

    // The page waits in each call until the dialog is answered.
    runInPage(R"(window.dialogs = null; setTimeout(function () {
        alert('Hello');
        var confirmed = confirm('Sure?');
        var typed = prompt('Name?', 'default');
        var cancelled = prompt('Again?', 'x');
        window.dialogs = { confirmed: confirmed, typed: typed, cancelled: cancelled };
      }, 0);)");

    // One dialog as the page opens it: the text it must show, the label of the button to choose,
    // and the text to enter first. Without a typed value the field is left alone.
    struct Step {
        std::string message;
        std::string button;
        std::optional<std::string> typed;
    };
    // The order has to match the calls in the page, because the page reaches the next call only
    // when the current dialog is answered.
    for (const Step& step :
         {Step{"Hello", "OK", std::nullopt}, Step{"Sure?", "Cancel", std::nullopt},
          Step{"Name?", "OK", "typed"}, Step{"Again?", "Cancel", std::nullopt}}) {
        SCOPED_TRACE(step.message);
        const auto dialog = presentedDialog();
        ASSERT_NE(dialog, nullptr);
        // Answered through the dialog's face, as the person at the window would.
        const auto face = std::dynamic_pointer_cast<platform::AlertView>(dialog->view());
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->title(), "Demo App");
        EXPECT_EQ(face->message(), step.message);
        if (step.typed) {
            EXPECT_EQ(face->fieldText(), "default");
            face->editText(*step.typed);
        }
        const auto& titles = face->buttonTitles();
        // The button is looked up by its label and turned into an index, so the test does not
        // depend on the order in which a dialog lays out its buttons.
        const auto button = std::find(titles.begin(), titles.end(), step.button);
        ASSERT_NE(button, titles.end());
        face->chooseButton(static_cast<std::size_t>(button - titles.begin()));
    }
    // A cancelled confirm() gives false, while a cancelled prompt() gives null and not its default
    // "x".
    EXPECT_EQ(pageValue("window.dialogs"),
              Json::parse(R"({"confirmed": false, "typed": "typed", "cancelled": null})"));
}

TEST_F(VLRWebViewEnginePageTest, PopUpsOpenOnlyWhenNewWindowsAreAllowed) {
    writeFile("www/index.html", page(""));
    writeFile("www/popup.html", "<title>pop-up</title><p>pop-up</p>");

    writeConfig(R"(<preference name="AllowNewWindows" value="true"/>)");
    start();
    showInWindow();
    ASSERT_NE(readyLocation(), "(never ready)");
    EXPECT_EQ(pageValue("window.open('popup.html') !== null"), true);
    // Kept as a reference because the wait at the end watches this same list become empty.
    const auto& windows = engine->uiDelegate()->windows();
    ASSERT_EQ(windows.size(), 1u);
    const auto popUp = std::dynamic_pointer_cast<platform::WebView>(windows[0]->view());
    ASSERT_NE(popUp, nullptr);
    EXPECT_TRUE(platform::RunLoop::runUntil([&] { return popUp->title() == "pop-up"; },
                                            test::kPagePatience));
    EXPECT_EQ(pageValue("document.title"), "page") << "the opener stays where it was";
    // The close comes from the pop-up's own script; the test itself does not touch the delegate's
    // list.
    popUp->evaluateJavaScript("window.close()", nullptr);
    EXPECT_TRUE(platform::RunLoop::runUntil([&] { return windows.empty(); }, test::kPagePatience))
        << "a pop-up that closes itself is dismissed and forgotten";
}

// Without the preference, window.open() gives the script null and the address loads in the page's
// own view, so the title changes there and the delegate holds no window.
TEST_F(VLRWebViewEnginePageTest, PopUpsLoadInTheOpenerWhenNewWindowsAreNotAllowed) {
    writeFile("www/index.html", page(""));
    writeFile("www/popup.html", "<title>pop-up</title><p>pop-up</p>");
    start();
    showInWindow();
    ASSERT_NE(readyLocation(), "(never ready)");
    EXPECT_EQ(pageValue("window.open('popup.html') === null"), true);
    EXPECT_EQ(pageValue("document.title === 'pop-up' ? document.title : null"), "pop-up");
    EXPECT_TRUE(engine->uiDelegate()->windows().empty());
}

TEST_F(VLRWebViewEnginePageTest, NavigationsAreFilteredAndIntentsHandedToTheSystem) {
    writeFile("www/index.html", page("", R"(<a id="web" href="https://example.invalid/">web</a>)"
                                         R"(<a id="tel" href="tel:+15550100">call</a>)"
                                         R"(<a id="next" href="next.html">next</a>)"));
    writeFile("www/next.html", "<title>next</title>");
    // Only tel: links are let out to the system. An https link therefore fails both the navigation
    // and the intent check, and each leaves its own line in the log.
    writeConfig(std::string(kFilter) + R"(<allow-intent href="tel:*"/>)");
    start();
    const std::string home = readyLocation();
    ASSERT_NE(home, "(never ready)");
    test::LogCapture log;

    runInPage("document.getElementById('web').click()");
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return log.mentions("ERROR External navigation rejected"); }, test::kPagePatience));
    EXPECT_TRUE(
        log.contains("ERROR Internal navigation rejected - <allow-navigation> not set for "
                     "url='https://example.invalid/'"));
    EXPECT_TRUE(
        log.contains("ERROR External navigation rejected - <allow-intent> not set for "
                     "url='https://example.invalid/'"));

    // The address differs from the link's, so its messages can be told apart from those that the
    // click has already left in the same log.
    runInPage("location.href = 'https://example.invalid/by-script'");
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return log.mentions("url='https://example.invalid/by-script'"); },
        test::kPagePatience));
    EXPECT_FALSE(
        log.contains("ERROR External navigation rejected - <allow-intent> not set for "
                     "url='https://example.invalid/by-script'"))
        << "a navigation the page starts by script is not a tap";

    runInPage("document.getElementById('tel').click()");
    const auto& opened = platform::Application::shared().openURLRequests();
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return !opened.empty(); }, test::kPagePatience));
    // The full list is compared: the two https addresses must not have been handed to the system
    // either.
    EXPECT_EQ(opened, std::vector<std::string>{"tel:+15550100"});
    EXPECT_EQ(pageValue("location.href"), home) << "refused and opened links leave the page";

    runInPage("document.getElementById('next').click()");
    EXPECT_EQ(pageValue("document.title === 'next' ? document.title : null"), "next");
}

TEST_F(VLRWebViewEnginePageTest, FailedLoadShowsTheErrorPageWithTheMessage) {
    writeFile("www/index.html", page(""));
    writeFile("www/error.html", "<title>error</title>");
    writeConfig(R"(<preference name="ErrorUrl" value="error.html"/>)");
    start();
    ASSERT_NE(readyLocation(), "(never ready)");
    test::LogCapture log;

    // No such file is written to the bundle, so this load is bound to fail.
    const auto missing = platform::URL::fileURLWithPath(bundle() / "www" / "missing.html");
    engine->loadRequest(platform::URLRequest(missing));
    // The message travels in the error page's query in percent-encoded form and is decoded before
    // it is compared.
    const Json search =
        pageValue("document.title === 'error' ? decodeURIComponent(location.search) : null");
    ASSERT_TRUE(search.is_string()) << log.text();
    // rfind() with position 0 can only match at the start, which makes this a prefix check. The
    // text after the prefix is left open.
    EXPECT_EQ(search.get<std::string>().rfind("?error=Failed to load webpage with error: ", 0), 0u)
        << search;
    EXPECT_TRUE(log.mentions("Failed to load webpage with error: "));
}

}  // namespace
}  // namespace vellora
