/*
 * Opens the in-app browser plug-in from an application page and checks its events, its effect on
 * the window and the requests that reach a loopback server. A test launches the shell, runs
 * openBrowser or call in the page, and waits on window.events or window.results. Each opening
 * empties window.events, so event counts start again at zero, while answers stay in window.results
 * under unique keys. Class registration and the page file come before start(). The load timeout
 * and the GTK presenter are process-wide, so they are reset after each test.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "LogCapture.h"
#include "LoopbackHttpServer.h"
#include "WebKitShellFixture.h"
#include "platform/ui/Application.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "plugins/inappbrowser/VLRWKInAppBrowser.h"
#include "plugins/inappbrowser/VLRWKInAppBrowserViewController.h"

namespace vellora {
namespace {

// The application's page: it opens the browser and keeps every event and every answer.
constexpr const char* kOpenerScript = R"(
window.events = [];
window.results = {};
window.openBrowser = function (url, target, options) {
  window.events = [];
  vellora.exec(function (e) { if (e && e.type) { window.events.push(e); } },
               function (e) { window.events.push(e); },
               'InAppBrowser', 'open', [url, target, options]);
};
window.call = function (key, action, args) {
  vellora.exec(function (m) { window.results[key] = { ok: m === undefined ? null : m }; },
               function (e) { window.results[key] = { error: e }; },
               'InAppBrowser', action, args);
};
)";

constexpr const char* kFeature =
    R"(<feature name="InAppBrowser"><param name="ios-package" value="VLRWKInAppBrowser"/>)"
    R"(</feature>)";

// A loopback port nothing listens on: bound, read and closed again.
int closedPort() {
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    // The port stays zero, which lets bind pick a free one; getsockname then reads back which it
    // was.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(socket);
    return ntohs(address.sin_port);
}

class VLRWKInAppBrowserPageTest : public test::PageFixture {
  protected:
    void SetUp() override {
        PageFixture::SetUp();
        VLRPluginClasses::registerClass<VLRWKInAppBrowser>("VLRWKInAppBrowser");
        writeFile("www/index.html", page(kOpenerScript));
    }

    void TearDown() override {
        platform::GtkPresenter::shared().stop();
        // The limit is static, so the 500 ms of the timeout test would otherwise still hold for
        // later tests in this process.
        VLRWKInAppBrowserViewController::setLoadTimeout(std::chrono::seconds(60));
        PageFixture::TearDown();
    }

    // The ASSERT leaves only this helper: when the page is never ready, the failure is recorded
    // but the calling test runs on.
    void startWith(const std::string& config) {
        writeConfig(std::string(kFeature) + config);
        start();
        ASSERT_NE(readyLocation(), "(never ready)");
    }

    void open(const std::string& url, const std::string& target, const std::string& options) {
        // dump() turns each text into a quoted and escaped script literal, so quotes or
        // backslashes in an option cannot break the call.
        runInPage("openBrowser(" + Json(url).dump() + ", " + Json(target).dump() + ", " +
                  Json(options).dump() + ")");
    }
    // The events once there are that many (null after the wait).
    Json events(std::size_t count) {
        // Answers the whole array, not the first count entries. A test that compares the size or
        // the list therefore also fails on surplus events that have already arrived.
        return pageValue("window.events.length >= " + std::to_string(count) +
                         " ? window.events : null");
    }
    std::vector<std::string> eventTypes(std::size_t count) {
        std::vector<std::string> types;
        for (const auto& event : events(count)) {
            types.push_back(event.value("type", "?"));
        }
        return types;
    }
    Json callAndWait(const std::string& action, const Json& arguments) {
        // Each call gets its own key, so an answer left by an earlier call is never taken for this
        // one. The first call runs call('r1', 'close', []) and waits for window.results['r1'],
        // which becomes { ok: ... } or { error: ... }; a success without a value is stored as ok:
        // null.
        static int counter = 0;
        const std::string key = "r" + std::to_string(++counter);
        runInPage("call('" + key + "', '" + action + "', " + arguments.dump() + ")");
        return pageValue("window.results['" + key + "'] || null");
    }

    std::shared_ptr<VLRWKInAppBrowser> browserPlugin() {
        // This is the instance the controller itself uses, so a test sees the live browser state;
        // the cast gives null if another class is registered under the name.
        return std::dynamic_pointer_cast<VLRWKInAppBrowser>(
            controller->getCommandInstance("InAppBrowser"));
    }
    bool waitFor(const std::function<bool()>& condition) {
        // The run loop keeps turning during the wait, so page messages and transitions can go on;
        // a plain sleep would hold them up.
        return platform::RunLoop::runUntil(condition, test::kPagePatience);
    }

    test::LoopbackHttpServer server{[](const test::ServedRequest& request) {
        test::ServedReply reply;
        reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        if (request.target == "/missing") {
            reply.status = 404;
            reply.reason = "Not Found";
            reply.body = "<!doctype html><title>missing</title>";
        } else if (request.target == "/slow") {
            // Far longer than the 500 ms limit of the timeout test, so the limit ends that load
            // and not a reply.
            reply.delay = std::chrono::seconds(30);
        } else if (request.target == "/talk") {
            // Three posts: valid JSON that reports which bridge objects the page can see, text
            // that is not JSON, and an object shaped like a bridge reply. The /talk test expects
            // an event from the first alone.
            reply.body =
                "<!doctype html><body><script>"
                "var h = window.webkit.messageHandlers;"
                "h.vellora_iab.postMessage(JSON.stringify({bridge: typeof h.vellora,"
                " velloraObject: typeof window.vellora}));"
                "h.vellora_iab.postMessage('not json');"
                "h.vellora_iab.postMessage({id: 'InAppBrowser1', d: '[1]'});"
                "</script></body>";
        } else {
            // The title "served" and the element with id p are what the script, style and _self
            // tests look for, so changing them breaks those tests.
            reply.body =
                "<!doctype html><html><head><title>served</title></head>"
                "<body><p id='p'>page " +
                request.target + "</p></body></html>";
        }
        return reply;
    }};
};

TEST_F(VLRWKInAppBrowserPageTest, LoadOf200And404PagesAndAnUnreachableHost) {
    startWith("");
    const std::string ok = server.url("/page");
    open(ok, "_blank", "hidden=yes");
    EXPECT_EQ(eventTypes(2), (std::vector<std::string>{"loadstart", "loadstop"}));
    EXPECT_EQ(events(2)[1]["url"], ok);

    // A 404 is still a page that loads.
    const std::string missing = server.url("/missing");
    open(missing, "_blank", "hidden=yes");
    EXPECT_EQ(eventTypes(2), (std::vector<std::string>{"loadstart", "loadstop"}));
    EXPECT_EQ(events(2)[1]["url"], missing);

    // Nothing listens on the port, so the connection fails without waiting for the load timeout.
    const std::string unreachable = "http://127.0.0.1:" + std::to_string(closedPort()) + "/";
    open(unreachable, "_blank", "hidden=yes");
    const Json sent = events(2);
    ASSERT_EQ(sent.size(), 2U) << sent.dump();
    EXPECT_EQ(sent[0]["type"], "loadstart");
    EXPECT_EQ(sent[1]["type"], "loaderror");
    EXPECT_TRUE(sent[1]["code"].is_number_integer()) << sent.dump();
    EXPECT_FALSE(sent[1]["message"].get<std::string>().empty());
}

TEST_F(VLRWKInAppBrowserPageTest, ServerThatNeverAnswersTimesOutAndStaysClosable) {
    VLRWKInAppBrowserViewController::setLoadTimeout(std::chrono::milliseconds(500));
    startWith("");
    open(server.url("/slow"), "_blank", "hidden=yes");
    const Json sent = events(2);
    ASSERT_EQ(sent.size(), 2U);
    EXPECT_EQ(sent[1]["type"], "loaderror");
    EXPECT_EQ(sent[1]["code"], -1001);
    // A failed load leaves the browser open: close still has to answer and add exit as the third
    // event, after loadstart and loaderror.
    callAndWait("close", Json::array());
    EXPECT_EQ(eventTypes(3).back(), "exit");
}

TEST_F(VLRWKInAppBrowserPageTest, BeforeloadHoldsTheLoadUntilScriptReleasesIt) {
    startWith("");
    for (const char* mode : {"yes", "get"}) {
        const std::string url = server.url(std::string("/held-") + mode);
        open(url, "_blank", std::string("hidden=yes,beforeload=") + mode);
        // The list must hold beforeload alone; a loadstart that had already slipped through would
        // make it longer and fail here.
        EXPECT_EQ(eventTypes(1), std::vector<std::string>{"beforeload"}) << mode;
        EXPECT_EQ(events(1)[0]["url"], url);
        // No new opening happens here, so the events go on in the same array: three once the load
        // is released and four with the exit.
        callAndWait("loadAfterBeforeload", Json::array({url}));
        EXPECT_EQ(eventTypes(3), (std::vector<std::string>{"beforeload", "loadstart", "loadstop"}))
            << mode;
        EXPECT_EQ(server.requests().back().target, std::string("/held-") + mode);
        callAndWait("close", Json::array());
        EXPECT_EQ(eventTypes(4).back(), "exit");
    }
}

TEST_F(VLRWKInAppBrowserPageTest, InjectedScriptAndStyleRunInTheBrowserPage) {
    startWith("");
    open(server.url("/page"), "_blank", "hidden=yes");
    ASSERT_EQ(eventTypes(2).size(), 2U);
    // A script's value comes back wrapped in an array, so 1+1 answers [2], while a style answers
    // an empty array.
    EXPECT_EQ(callAndWait("injectScriptCode", Json::array({"1+1"})),
              Json({{"ok", Json::array({2})}}));
    // The script holds double and single quotes and its result ends in a single quote, so both
    // directions of the escaping are exercised.
    EXPECT_EQ(callAndWait("injectScriptCode", Json::array({"document.title + \"'\""})),
              Json({{"ok", Json::array({"served'"})}}));
    EXPECT_EQ(callAndWait("injectStyleCode", Json::array({"#p { color: rgb(1, 2, 3) }"})),
              Json({{"ok", Json::array()}}));
    // Reads the colour back from the same page, which proves that the style took effect and was
    // not merely accepted.
    EXPECT_EQ(callAndWait("injectScriptCode",
                          Json::array({"getComputedStyle(document.getElementById('p')).color"})),
              Json({{"ok", Json::array({"rgb(1, 2, 3)"})}}));
    // The application's own page did not change.
    EXPECT_EQ(pageValue("document.title"), "page");
}

TEST_F(VLRWKInAppBrowserPageTest, PageMessagesReachScriptButNeverTheBridge) {
    startWith("");
    open(server.url("/talk"), "_blank", "hidden=yes");
    const Json sent = events(3);
    ASSERT_EQ(sent.size(), 3U) << sent.dump();
    // The typeof results are the text "undefined": the browser page sees neither the vellora
    // message handler nor a window.vellora object.
    EXPECT_EQ(sent[1], Json({{"type", "message"},
                             {"data", {{"bridge", "undefined"}, {"velloraObject", "undefined"}}}}));
    // The page's made-up reply answered nothing: the open callback got only its events.
    platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(200));
    // The wait above has a condition that is never true, so it gives late events 200 ms to show up
    // before the count is checked again.
    EXPECT_EQ(pageValue("window.events.length"), 3);
}

TEST_F(VLRWKInAppBrowserPageTest, HideShowAndCloseInTheWindow) {
    startWith("");
    showInWindow();
    open(server.url("/page"), "_blank", "");
    ASSERT_EQ(eventTypes(2).size(), 2U);
    // Waits for the end of the animation as well, so that hide starts from a settled screen.
    ASSERT_TRUE(waitFor([&] {
        return controller->presentedViewController() != nullptr && !controller->isTransitioning();
    }));
    callAndWait("hide", Json::array());
    ASSERT_TRUE(waitFor([&] {
        return controller->presentedViewController() == nullptr && !controller->isTransitioning();
    }));
    callAndWait("show", Json::array());
    // The second show comes without waiting for the first to finish; the browser must still end up
    // presented and close with an exit.
    callAndWait("show", Json::array());
    ASSERT_TRUE(waitFor([&] {
        return controller->presentedViewController() != nullptr && !controller->isTransitioning();
    }));
    callAndWait("close", Json::array());
    EXPECT_EQ(eventTypes(3).back(), "exit");
    // The exit event does not prove that the screen is gone, so the dismissal is waited for on its
    // own.
    EXPECT_TRUE(waitFor([&] { return controller->presentedViewController() == nullptr; }));
    EXPECT_EQ(browserPlugin()->inAppBrowserViewController, nullptr);
}

TEST_F(VLRWKInAppBrowserPageTest, SelfLoadsInTheMainWebViewThroughTheNavigationFilter) {
    startWith(std::string(test::kNavigationFilterFeature) +
              R"(<allow-navigation href="http://127.0.0.1/allowed*"/>)");
    // Capturing starts before the navigation, so the refusal line cannot be missed.
    test::LogCapture log;
    open(server.url("/refused"), "_self", "");
    // Waits for the filter's answer rather than a while, which a busy machine can outlast.
    ASSERT_TRUE(waitFor([&] {
        return log.containsPrefix(
            "ERROR Internal navigation rejected - <allow-navigation> not set");
    }));
    EXPECT_EQ(pageValue("document.title"), "page");
    open(server.url("/allowed"), "_self", "");
    // A successful _self load replaces the application's page, and openBrowser and window.events
    // go with it. So the refused address is tried first, and this load is recognised by its title
    // instead of by events.
    const Json loaded = pageValue("document.title === 'served' ? location.href : null");
    std::string served;
    for (const auto& request : server.requests()) {
        // The refused address must not even have been requested; an unchanged page alone would not
        // show that.
        EXPECT_NE(request.target, "/refused");
        served += request.target + " ";
    }
    EXPECT_EQ(loaded, server.url("/allowed"))
        << "served: " << served << "; the page is at " << pageValue("location.href");
}

TEST_F(VLRWKInAppBrowserPageTest, SystemTargetReachesTheOpenUrlSeam) {
    startWith("");
    open("https://example.org/elsewhere", "_system", "");
    EXPECT_TRUE(waitFor([] {
        const auto& opened = platform::Application::shared().openURLRequests();
        return !opened.empty() && opened.back() == "https://example.org/elsewhere";
    }));
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(VLRWKInAppBrowserPageTest, ToolbarAtTheTopAndAtTheBottomInTheWindow) {
    startWith("");
    ASSERT_TRUE(platform::GtkPresenter::shared().start());
    showInWindow();
    for (const char* position : {"top", "bottom"}) {
        open(server.url("/page"), "_blank",
             std::string("toolbarcolor=#ff0000,toolbartranslucent=no,toolbarposition=") + position);
        ASSERT_EQ(eventTypes(2).size(), 2U);
        ASSERT_TRUE(waitFor([&] {
            return controller->presentedViewController() != nullptr &&
                   !controller->isTransitioning();
        }));
        // A web view shown for the first time paints its page a little after it appears.
        bool pagePainted = false;
        // The callback writes to a local of this loop pass, so the wait below must end before the
        // pass does.
        browserPlugin()->inAppBrowserViewController->webView()->whenPainted(
            [&](bool) { pagePainted = true; });
        ASSERT_TRUE(waitFor([&] { return pagePainted; }));
        bool done = false;
        // Lets the window draw three more frames after the page has painted, so that the
        // screenshot shows the finished content.
        platform::GtkPresenter::shared().afterFrames(*window, 3, [&](bool) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
        const auto file = bundle().parent_path() / (std::string("toolbar-") + position + ".png");
        std::string error;
        ASSERT_TRUE(platform::GtkPresenter::shared().writeScreenshot(*window, file, &error))
            << error;
        // With the variable set, the pictures are also copied into that folder, which must already
        // exist; older copies are overwritten.
        if (const char* keep = std::getenv("VELLORA_KEEP_SCREENSHOTS")) {
            std::filesystem::copy_file(file, std::filesystem::path(keep) / file.filename(),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        // The red bar is where the option put it, and only there.
        cairo_surface_t* picture = cairo_image_surface_create_from_png(file.c_str());
        ASSERT_EQ(cairo_surface_status(picture), CAIRO_STATUS_SUCCESS);
        // Picture pixels per window unit: a picture 800 pixels wide of a window 400 wide gives 2,
        // so y = 50 is read from row 100.
        const double scale = cairo_image_surface_get_width(picture) / window->bounds().width();
        const auto bar = browserPlugin()->inAppBrowserViewController->toolbar()->frame();
        const auto redAt = [&](double y) {
            const auto* row =
                cairo_image_surface_get_data(picture) +
                static_cast<std::ptrdiff_t>(y * scale) * cairo_image_surface_get_stride(picture);
            std::uint32_t value = 0;
            // Four bytes make one pixel, with red in bits 16 to 23, green in 8 to 15 and blue in 0
            // to 7. Pure #ff0000 gives 255, 0, 0 and passes; the margins allow for slight colour
            // differences.
            std::memcpy(&value, row + static_cast<std::ptrdiff_t>(bar.midX() * scale + 0.5) * 4, 4);
            return ((value >> 16) & 0xff) > 200 && ((value >> 8) & 0xff) < 60 &&
                   (value & 0xff) < 60;
        };
        // For "top" the probe is the middle of the bar, and for "bottom" a point 80 below the
        // upper edge, where no red may be. The second probe, 22 above the lower edge, must then
        // give the opposite answer.
        const double top = std::string(position) == "top" ? bar.midY() : 80;
        const double bottom = window->bounds().height() - 22;
        EXPECT_EQ(redAt(top), std::string(position) == "top") << position;
        EXPECT_EQ(redAt(bottom), std::string(position) == "bottom") << position;
        cairo_surface_destroy(picture);
        callAndWait("close", Json::array());
        ASSERT_EQ(eventTypes(3).back(), "exit");
        // The next pass opens another browser, so this one has to be fully dismissed first.
        ASSERT_TRUE(waitFor([&] {
            return controller->presentedViewController() == nullptr &&
                   !controller->isTransitioning();
        }));
    }
}

}  // namespace
}  // namespace vellora
