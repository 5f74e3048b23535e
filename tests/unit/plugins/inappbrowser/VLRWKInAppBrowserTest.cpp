/*
 * Drives the in-app browser plugin by its commands and checks what the opening page hears back,
 * with a scripted backend standing in for the web engine. The fixture installs the backend factory
 * and a recording data store, then builds the controller, window and plugin around a delegate that
 * keeps results in sending order. Tests send commands through call() and open(), act as the loaded
 * page through page(), and read the outcome from the recorded results. Work posted to the main
 * queue and presentations advance when the run loop turns, which is why presented() and settle()
 * stand between a command and many of its checks. Factory, data store, load timeout and
 * presentation hold are set through static setters and outlive a test unless put back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "DialogSupport.h"
#include "LogCapture.h"
#include "RecordingCommandDelegate.h"
#include "ScriptedWebViewEngine.h"
#include "ShellFixture.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/web/ScriptedWebViewBackend.h"
#include "platform/web/WebView.h"
#include "platform/web/WebsiteDataStore.h"
#include "plugins/inappbrowser/VLRWKInAppBrowser.h"
#include "plugins/inappbrowser/VLRWKInAppBrowserViewController.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora::test {
namespace {

using platform::NavigationAction;
using platform::ScriptedWebViewBackend;
using platform::URL;
using platform::URLRequest;

// The callback id that open() sends and that the reading helpers take by default, so a test names
// an id only when a second call is involved.
constexpr const char* kOpenId = "InAppBrowser1";

// Every result in the order it was sent, as the page would receive them.
class EventRecorder : public RecordingCommandDelegate {
  public:
    // Stores the pair before passing it on: the list keeps the order across callback ids, which
    // the lookup by id in the base class cannot show.
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        sent.emplace_back(std::string(callbackId), result);
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    // Returns a copy, so a change to settingsValue shows up at the next call and not in a value
    // already handed out.
    Json settings() override { return settingsValue; }

    std::vector<std::pair<std::string, VLRPluginResult>> sent;
    Json settingsValue = Json::object();
};

// Notes which clearing calls were made and in what order, without touching any real website data.
class RecordingDataStore : public platform::WebsiteDataStore {
  public:
    void removeAllData(Completion done) override { record("removeAllData", std::move(done)); }
    void deleteAllCookies(Completion done) override { record("deleteAllCookies", std::move(done)); }
    void deleteSessionCookies(Completion done) override {
        record("deleteSessionCookies", std::move(done));
    }
    std::vector<std::string> calls;

  private:
    // The completion is posted instead of run inline, so the caller returns first and sees the
    // outcome only once the run loop turns. It reports true each time, and an empty completion is
    // skipped because calling it would throw.
    void record(const char* what, Completion done) {
        calls.emplace_back(what);
        if (done) {
            platform::MainQueue::post([done = std::move(done)] { done(true); });
        }
    }
};

// The parse result is dereferenced unchecked, so the text has to be an address that URLWithString
// accepts. Addresses meant to be refused go through call("open", ...) as plain strings instead.
URL url(const std::string& text) {
    return *URL::URLWithString(text);
}

// Builds the request a followed link would make in the main frame. The main document URL equals
// the requested URL on both the action and its request; the sub-frame test sets a different one to
// be told apart from this.
NavigationAction topNavigation(const std::string& text, const std::string& method = "GET") {
    NavigationAction action(URLRequest(url(text)));
    action.request.httpMethod = method;
    action.mainDocumentURL = url(text);
    action.request.mainDocumentURL = action.mainDocumentURL;
    action.navigationType = platform::NavigationType::LinkActivated;
    return action;
}

class VLRWKInAppBrowserTest : public ShellFixture {
  protected:
    // The factory and the default store come first, so that everything created afterwards picks
    // them up. The plugin gets its engine, controller and delegate before pluginInitialize(),
    // which may then rely on all three.
    void SetUp() override {
        ShellFixture::SetUp();
        platform::WebView::setBackendFactory(platform::WebView::scriptedBackendFactory());
        platform::WebsiteDataStore::setDefaultDataStore(store);
        controller = loadController();
        window = showInKeyWindow(controller);
        plugin = std::make_shared<VLRWKInAppBrowser>();
        plugin->initWithWebViewEngine(controller->webViewEngine());
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->pluginInitialize();
    }

    // GoogleTest runs this after a failed assertion too, so the static settings are put back in
    // any case. Tests shorten the load timeout to 20 ms and set the hold to 60 s or 1 ms; without
    // the two resets those values would leak into later tests. The plugin goes before the window
    // and controller it was given.
    void TearDown() override {
        plugin.reset();
        window.reset();
        controller.reset();
        platform::WebsiteDataStore::setDefaultDataStore(nullptr);
        platform::WebView::setBackendFactory({});
        VLRWKInAppBrowserViewController::setLoadTimeout(std::chrono::seconds(60));
        VLRWKInAppBrowser::setPresentationHold(std::chrono::milliseconds(200));
        ShellFixture::TearDown();
    }

    // Without a callback id the command has no address for an answer, which some tests use to show
    // that nothing is sent. The ASSERT leaves only this helper when it fails; the calling test
    // carries on.
    void call(const std::string& action, Json arguments,
              std::optional<std::string> callbackId = std::nullopt) {
        ASSERT_TRUE(plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), std::move(callbackId),
                                         "InAppBrowser", action)));
    }
    // The command takes address, target, options in that order, while this helper puts the address
    // last so that it can have a default.
    void open(const std::string& target, const std::string& options,
              const std::string& address = "https://example.org/start") {
        call("open", Json::array({address, target, options}), kOpenId);
    }

    // Looked up afresh at each use, so it follows the plugin to a newly opened browser. It needs
    // an open one: both the controller and its web view are dereferenced, and the web view is null
    // after a close.
    ScriptedWebViewBackend& page() {
        return *ScriptedWebViewBackend::of(*plugin->inAppBrowserViewController->webView());
    }

    // The messages sent to a callback id, in order.
    std::vector<Json> messages(const std::string& id = kOpenId) const {
        std::vector<Json> found;
        for (const auto& [callbackId, result] : delegate->sent) {
            if (callbackId == id) {
                found.push_back(result.message());
            }
        }
        return found;
    }
    // Only the events: the open's own answer carries no message.
    std::vector<Json> events(const std::string& id = kOpenId) const {
        // Keeps results whose message is a JSON object. Error texts and empty answers fall out
        // here, but remain in messages().
        std::vector<Json> found;
        for (const auto& message : messages(id)) {
            if (message.is_object()) {
                found.push_back(message);
            }
        }
        return found;
    }
    // An object without a "type" key is passed over, so this list can be shorter than events().
    std::vector<std::string> eventTypes(const std::string& id = kOpenId) const {
        std::vector<std::string> types;
        for (const auto& message : messages(id)) {
            if (message.is_object() && message.contains("type")) {
                types.push_back(message["type"].get<std::string>());
            }
        }
        return types;
    }
    // Reads the base class's record, which sent.clear() does not empty. After such a clear it can
    // still return a result from before, so tests that loop over cases check the size of sent
    // first. An id that has had no result makes at() fail.
    const VLRPluginResult& lastResult(const std::string& id = kOpenId) const {
        return delegate->replies.at(id);
    }

    // The page of the browser loads a top-level URL from start to finish.
    std::optional<bool> navigate(const std::string& address, const std::string& method = "GET") {
        return page().requestNavigation(topNavigation(address, method))->decision;
    }
    // Plays the engine's three steps in order: the decision, the provisional start, the finish.
    // The plugin sends "loadstart" when it allows the navigation and "loadstop" at the finish, so
    // one call gives that pair of events.
    void load(const std::string& address) {
        ASSERT_EQ(navigate(address), true);
        page().startProvisionalNavigation(url(address));
        page().finishNavigation();
    }

    // Whether the browser is on screen once presentations have come to rest.
    bool presented(bool expected = true) {
        platform::RunLoop::runUntil([&] {
            return (controller->presentedViewController() != nullptr) == expected &&
                   !controller->isTransitioning();
        });
        return controller->presentedViewController() != nullptr;
    }
    // The first predicate is never true, so the loop turns for the full 50 ms and posted work gets
    // its chance to run. The second wait then lets a transition begun in that time come to an end.
    void settle() {
        platform::RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(50));
        platform::RunLoop::runUntil([&] { return !controller->isTransitioning(); });
    }

    // GoogleTest builds a new fixture object for each test, so both recorders start empty.
    std::shared_ptr<EventRecorder> delegate = std::make_shared<EventRecorder>();
    std::shared_ptr<RecordingDataStore> store = std::make_shared<RecordingDataStore>();
    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<VLRWKInAppBrowser> plugin;
};

TEST_F(VLRWKInAppBrowserTest, OpenWithoutUrlAnswersIncorrectNumberOfArguments) {
    // An empty list, a null and a number: the first argument has to be present and a string. The
    // target alone does not make the call valid.
    for (const Json& arguments :
         {Json::array(), Json::array({nullptr, "_blank"}), Json::array({42, "_blank"})}) {
        delegate->sent.clear();
        call("open", arguments, kOpenId);
        ASSERT_EQ(delegate->sent.size(), 1U) << arguments;
        EXPECT_EQ(lastResult().status(), VLRCommandStatus::Error);
        EXPECT_EQ(lastResult().message(), "incorrect number of arguments");
        // Even this failed open keeps its callback, unlike a failed injection, whose callback is
        // released with the error.
        EXPECT_TRUE(lastResult().keepCallback());
        EXPECT_EQ(plugin->inAppBrowserViewController, nullptr);
    }
}

TEST_F(VLRWKInAppBrowserTest, BrowserHasItsOwnWebViewWithOnlyItsMessageHandler) {
    // Counted before the open, since the main page may have loaded something already; only the
    // difference belongs to this test.
    const auto mainLoads = engineOf(controller).loadedRequests.size();
    open("_blank", "");
    ASSERT_NE(plugin->inAppBrowserViewController, nullptr);
    const auto webView = plugin->inAppBrowserViewController->webView();
    ASSERT_NE(webView, nullptr);
    const auto& configuration = webView->configuration();
    // One message handler, no user scripts and no scheme handlers: nothing else set up for the
    // main page's view may turn up in the configuration of a view that shows foreign pages.
    ASSERT_EQ(configuration.scriptMessageHandlers.size(), 1U);
    EXPECT_EQ(configuration.scriptMessageHandlers.begin()->first, "vellora_iab");
    EXPECT_TRUE(configuration.userScripts.empty());
    EXPECT_TRUE(configuration.urlSchemeHandlers.empty());
    ASSERT_EQ(page().loadedRequests().size(), 1U);
    EXPECT_EQ(page().loadedRequests()[0].url.absoluteString(), "https://example.org/start");
    EXPECT_EQ(engineOf(controller).loadedRequests.size(), mainLoads);
    EXPECT_EQ(lastResult().status(), VLRCommandStatus::OK);
    EXPECT_TRUE(lastResult().keepCallback());
}

// Each row is judged by how much the main view's loads and the system's opened addresses grew. A
// "self" row adds one to the first, a "system" row one to the second, and a "nowhere" row leaves
// both as they were.
TEST_F(VLRWKInAppBrowserTest, TargetsChooseWhereTheUrlOpens) {
    struct Case {
        const char* target;
        const char* address;
        const char* where;  // "self", "system", "browser" or "nowhere"
    };
    // An unknown target behaves like "_blank". The flathub.org rows go to the system whatever the
    // target says, and the one in capitals shows that the host is compared without regard to case.
    const Case cases[] = {
        {"_self", "https://example.org/a", "self"},
        {"_system", "https://example.org/b", "system"},
        {"_blank", "https://example.org/c", "browser"},
        {"anything", "https://example.org/d", "browser"},
        {"_blank", "https://FLATHUB.org/apps/x", "system"},
        {"_self", "https://flathub.org/apps/y", "system"},
        // A local script or a script URL is never handed to the desktop.
        {"_system", "file:///tmp/evil.sh", "nowhere"},
        {"_system", "javascript:alert(1)", "nowhere"},
    };
    for (const Case& c : cases) {
        const auto before = platform::Application::shared().openURLRequests().size();
        const auto mainLoads = engineOf(controller).loadedRequests.size();
        call("open", Json::array({c.address, c.target}), kOpenId);
        const std::string where = std::string(c.where);
        EXPECT_EQ(engineOf(controller).loadedRequests.size() - mainLoads, where == "self" ? 1U : 0U)
            << c.target << " " << c.address;
        EXPECT_EQ(platform::Application::shared().openURLRequests().size() - before,
                  where == "system" ? 1U : 0U)
            << c.target << " " << c.address;
        if (where == "browser") {
            ASSERT_NE(plugin->inAppBrowserViewController, nullptr);
            EXPECT_EQ(page().loadedRequests().back().url.absoluteString(), c.address);
        }
    }
    // Two "nowhere" rows follow the flathub.org one, so finding it still last shows that neither
    // of them was passed to the system.
    EXPECT_EQ(platform::Application::shared().openURLRequests().back(),
              "https://flathub.org/apps/y");
}

TEST_F(VLRWKInAppBrowserTest, RelativeUrlIsResolvedAgainstTheMainPage) {
    // The base is the main page's address. From /www/index.html the file name is dropped, ".."
    // leaves /www/, and other.html lands at the root with its query kept.
    engineOf(controller).currentURL = url("https://app.example/www/index.html");
    call("open", Json::array({"../other.html?q=1", "_blank"}), kOpenId);
    EXPECT_EQ(page().loadedRequests().back().url.absoluteString(),
              "https://app.example/other.html?q=1");
}

// A page must not turn the browser into a way of running script in the opener's place
// or of reading the machine's files.
TEST_F(VLRWKInAppBrowserTest, UnsafeOrUnreadableUrlsAreRefusedWithAnError) {
    const auto sandbox = platform::Sandbox::current().home();
    std::filesystem::create_directories(sandbox / "Documents");
    // The link lies inside Documents but leads to /etc, so a check on the path's text alone would
    // let it through; links have to be resolved before the path is judged. Creating it throws if
    // it already exists, so the test needs a home without it.
    std::filesystem::create_symlink("/etc", sandbox / "Documents" / "etc");
    const std::string inside = "file://" + (bundle() / "www" / "index.html").string();
    struct Case {
        std::string address;
        bool refused;
    };
    // The second row shows that the scheme is matched without regard to case. The row with ".."
    // climbs out of the bundle although it begins with the bundle's path, and port 99999 lies
    // above the highest possible one, 65535. The last row is the counterpart: a file inside the
    // bundle is accepted.
    const Case cases[] = {
        {"javascript:alert(1)", true},
        {"JavaScript:alert(1)", true},
        {"file:///etc/passwd", true},
        {"file://" + (sandbox / "Documents" / "etc" / "passwd").string(), true},
        {"file://" + (bundle() / "www" / ".." / ".." / ".." / "etc" / "passwd").string(), true},
        {"http://example.org:99999/", true},
        {inside, false},
    };
    for (const Case& c : cases) {
        // Every address runs through all three targets, because a refusal must not depend on where
        // the page would have opened.
        for (const char* target : {"_blank", "_self", "_system"}) {
            delegate->sent.clear();
            const auto systemOpens = platform::Application::shared().openURLRequests().size();
            const auto mainLoads = engineOf(controller).loadedRequests.size();
            call("open", Json::array({c.address, target}), kOpenId);
            const auto types = eventTypes();
            if (c.refused) {
                // Exactly one event is allowed, and it carries the address as the caller wrote it.
                // The unchanged counters below show that the refused address reached neither the
                // system nor the main view.
                ASSERT_EQ(types, std::vector<std::string>{"loaderror"}) << c.address;
                const Json error = events().back();
                EXPECT_EQ(error["url"], c.address);
                EXPECT_EQ(error["code"], -1);
                EXPECT_EQ(delegate->sent.back().second.status(), VLRCommandStatus::Error);
                EXPECT_EQ(platform::Application::shared().openURLRequests().size(), systemOpens);
                EXPECT_EQ(engineOf(controller).loadedRequests.size(), mainLoads);
            } else {
                EXPECT_TRUE(types.empty()) << c.address << " " << target;
            }
            // The open itself is answered once, either way.
            EXPECT_EQ(
                std::count_if(delegate->sent.begin(), delegate->sent.end(),
                              [](const auto& sent) { return !sent.second.message().is_object(); }),
                1)
                << c.address;
        }
    }
    // The null test has to come first, as page() dereferences the controller. If a browser did
    // open, the accepted bundle file must be the last thing it loaded.
    EXPECT_TRUE(plugin->inAppBrowserViewController == nullptr ||
                page().loadedRequests().back().url.absoluteString() == inside);
}

TEST_F(VLRWKInAppBrowserTest, LoadEventsReachTheOpenCallbackWithKeepCallback) {
    open("_blank", "hidden=yes");
    load("https://example.org/start");
    platform::WebViewError error;
    error.code = 404;
    error.localizedDescription = "Not Found";
    // This load gets its decision and its provisional start but no finish, so the failure takes
    // the place of "loadstop".
    ASSERT_EQ(navigate("https://example.org/missing"), true);
    page().startProvisionalNavigation(url("https://example.org/missing"));
    page().failProvisionalNavigation(error);
    EXPECT_EQ(eventTypes(),
              (std::vector<std::string>{"loadstart", "loadstop", "loadstart", "loaderror"}));
    const auto sent = events();
    EXPECT_EQ(sent[0]["url"], "https://example.org/start");
    EXPECT_EQ(sent[1]["url"], "https://example.org/start");
    // Compares the whole object, so an extra or a missing key fails as well as a wrong value.
    EXPECT_EQ(sent[3], Json({{"type", "loaderror"},
                             {"url", "https://example.org/missing"},
                             {"code", 404},
                             {"message", "Not Found"}}));
    // Covers the open's own answer and the error too: a single result that released the callback
    // would cut off all later events of this browser.
    for (const auto& [id, result] : delegate->sent) {
        EXPECT_TRUE(result.keepCallback());
    }
    EXPECT_EQ(delegate->sent.back().second.status(), VLRCommandStatus::Error);
    const auto browser = plugin->inAppBrowserViewController;
    EXPECT_EQ(browser->addressLabel()->text(), "Load Error");
    EXPECT_FALSE(browser->spinnerAnimating());
}

TEST_F(VLRWKInAppBrowserTest, SubFrameNavigationsSendNoLoadStart) {
    open("_blank", "hidden=yes");
    // Two things mark this as a sub-frame: the target is not the main frame, and the main document
    // differs from the requested address. It is allowed to load, but the opener is not told.
    NavigationAction frame(URLRequest(url("https://ads.example/frame")));
    frame.targetIsMainFrame = false;
    frame.mainDocumentURL = url("https://example.org/start");
    EXPECT_EQ(page().requestNavigation(frame)->decision, true);
    EXPECT_TRUE(eventTypes().empty());
}

TEST_F(VLRWKInAppBrowserTest, SchemesOfOtherApplicationsGoToTheSystemWithoutLoadStart) {
    open("_blank", "hidden=yes");
    // Beyond mail and telephone links, what the application lists as intents.
    platform::Application::shared().setIntentFilter([](const std::string& address) {
        return address.starts_with("SMS:") || address.starts_with("geo:");
    });
    for (const char* address : {"tel:+123", "mailto:a@example.org", "SMS:1", "geo:1,2"}) {
        EXPECT_EQ(navigate(address), false) << address;
        EXPECT_EQ(platform::Application::shared().openURLRequests().back(), address);
    }
    EXPECT_TRUE(eventTypes().empty());
    // Four addresses, four stops: each navigation handed to the system also stops loading in the
    // browser once.
    EXPECT_EQ(page().stopLoadingCount(), 4);
}

TEST_F(VLRWKInAppBrowserTest, NewWindowOpensInTheSameBrowser) {
    open("_blank", "hidden=yes");
    // The request for a new window is turned down as a navigation, and its address is loaded in
    // the existing page instead, so the user stays in one browser.
    NavigationAction popup(URLRequest(url("https://example.org/popup")));
    popup.targetIsMainFrame = false;
    popup.targetIsNewWindow = true;
    popup.mainDocumentURL = url("https://example.org/popup");
    EXPECT_EQ(page().requestNavigation(popup)->decision, false);
    EXPECT_EQ(page().loadedRequests().back().url.absoluteString(), "https://example.org/popup");
    // Nothing opens a window of its own.
    EXPECT_EQ(page().openWindow(popup), nullptr);
}

TEST_F(VLRWKInAppBrowserTest, BeforeloadGetHoldsEachTopLevelGetUntilReleased) {
    // The whole cycle: the first GET is held and reported, loadAfterBeforeload loads it, and the
    // navigation that follows from this passes with "loadstart". The release covers that one
    // navigation, since the later GET to /next is held again.
    open("_blank", "beforeload=get,hidden=yes");
    EXPECT_EQ(navigate("https://example.org/start"), false);
    EXPECT_EQ(messages().back(),
              Json({{"type", "beforeload"}, {"url", "https://example.org/start"}}));
    call("loadAfterBeforeload", Json::array({"https://example.org/start"}));
    EXPECT_EQ(page().loadedRequests().back().url.absoluteString(), "https://example.org/start");
    EXPECT_EQ(navigate("https://example.org/start"), true);
    EXPECT_EQ(messages().back()["type"], "loadstart");
    // A POST is not held with "get"; the next GET is.
    EXPECT_EQ(navigate("https://example.org/form", "POST"), true);
    EXPECT_EQ(navigate("https://example.org/next"), false);
    EXPECT_EQ(eventTypes(),
              (std::vector<std::string>{"beforeload", "loadstart", "loadstart", "beforeload"}));
}

TEST_F(VLRWKInAppBrowserTest, BeforeloadModesAsTheOptionSays) {
    struct Case {
        const char* options;
        std::vector<std::string> events;  // for one GET navigation after the first was let go
        bool allowed;
    };
    // The values "yes" and "no" hold a GET just as "get" does. With "post" an error event comes
    // first, and the navigation then goes ahead with its "loadstart". An unknown value acts as if
    // the option were absent.
    const Case cases[] = {
        {"beforeload=yes", {"beforeload"}, false},
        {"beforeload=no", {"beforeload"}, false},
        {"beforeload=post", {"loaderror", "loadstart"}, true},
        {"beforeload=other", {"loadstart"}, true},
        {"", {"loadstart"}, true},
    };
    for (const Case& c : cases) {
        delegate->sent.clear();
        // For the last row the option text becomes ",hidden=yes", so the parser also has to cope
        // with an empty first item.
        open("_blank", std::string(c.options) + ",hidden=yes");
        // Drops the open's own answer. eventTypes() would skip it anyway, but messages()[0] below
        // has to be the first event.
        delegate->sent.clear();
        EXPECT_EQ(navigate("https://example.org/x"), c.allowed) << c.options;
        EXPECT_EQ(eventTypes(), c.events) << c.options;
        if (std::string(c.options) == "beforeload=post") {
            // The code here is the string "-1", while a refused address reports the number -1.
            // JSON comparison tells the two apart, so changing either type breaks a test.
            EXPECT_EQ(messages()[0], Json({{"type", "loaderror"},
                                           {"url", "https://example.org/x"},
                                           {"code", "-1"},
                                           {"message",
                                            "beforeload doesn't yet support POST "
                                            "requests"}}));
        }
    }
}

TEST_F(VLRWKInAppBrowserTest, LoadAfterBeforeloadWithoutBrowserOrUrlOnlyLogs) {
    LogCapture log;
    // With no browser open this one call logs two lines, the missing feature and the closed
    // browser, and is still answered.
    call("loadAfterBeforeload", Json::array({"https://example.org/"}), "InAppBrowser7");
    EXPECT_TRUE(
        log.contains("unexpected loadAfterBeforeload called without feature beforeload=get|post"));
    EXPECT_TRUE(log.contains("Tried to invoke loadAfterBeforeload on IAB after it was closed."));
    open("_blank", "beforeload=yes,hidden=yes");
    // Now a browser with the feature is open, so the empty argument list is the one reason left to
    // ignore the call.
    call("loadAfterBeforeload", Json::array(), "InAppBrowser8");
    EXPECT_TRUE(log.contains("loadAfterBeforeload called with nil argument, ignoring."));
    // Each call is answered once.
    EXPECT_EQ(messages("InAppBrowser7").size(), 1U);
    EXPECT_EQ(messages("InAppBrowser8").size(), 1U);
}

TEST_F(VLRWKInAppBrowserTest, InjectedSourceTravelsAsAJsonStringLiteral) {
    open("_blank", "hidden=yes");
    // Holds the characters that could end a string literal early: both kinds of quote, a line
    // break and U+2028, along with a closing script tag.
    const std::string hostile = "'); alert(\"x\"); ('\n</script>\u2028";
    struct Case {
        const char* action;
        std::string expected;
    };
    const std::string literal = R"("'); alert(\"x\"); ('\n</script>)"
                                "\u2028"
                                R"(")";
    // Injected code answers with its value, wrapped in an array and turned into JSON. The other
    // three actions answer from the new element's onload with the id alone, so they bring no
    // value.
    const Case cases[] = {
        {"injectScriptCode",
         "_vlrMessageHandler('InAppBrowser2',JSON.stringify([eval(" + literal + ")]));"},
        {"injectStyleCode",
         "(function(d) { var c = d.createElement('style'); c.innerHTML = " + literal +
             "; c.onload = function() { _vlrMessageHandler('InAppBrowser2'); }; "
             "d.body.appendChild(c); })(document)"},
        {"injectScriptFile",
         "(function(d) { var c = d.createElement('script'); c.src = " + literal +
             "; c.onload = function() { _vlrMessageHandler('InAppBrowser2'); }; "
             "d.body.appendChild(c); })(document)"},
        {"injectStyleFile",
         "(function(d) { var c = d.createElement('link'); c.rel='stylesheet'; "
         "c.type='text/css'; c.href = " +
             literal +
             "; c.onload = function() { _vlrMessageHandler('InAppBrowser2'); }; "
             "d.body.appendChild(c); })(document)"},
    };
    for (const Case& c : cases) {
        call(c.action, Json::array({hostile}), "InAppBrowser2");
        const auto& scripts = page().evaluatedScripts();
        // Each injection evaluates the bootstrap script and then its own. The size check guards
        // the index below, which is unsigned and would wrap around with fewer than two scripts.
        ASSERT_GE(scripts.size(), 2U);
        EXPECT_EQ(scripts[scripts.size() - 2], VLRWKInAppBrowser::kBootstrapScript);
        EXPECT_EQ(scripts.back(), c.expected) << c.action;
    }
}

TEST_F(VLRWKInAppBrowserTest, InjectionWithoutCallbackUsesThePlainTemplates) {
    open("_blank", "hidden=yes");
    // With nobody to answer, script code runs as written, without eval or quoting. Style code is
    // still quoted, as it goes into an assignment, but its onload part is left out.
    call("injectScriptCode", Json::array({"document.title"}));
    EXPECT_EQ(page().evaluatedScripts().back(), "document.title");
    call("injectStyleCode", Json::array({"p{}"}));
    EXPECT_EQ(page().evaluatedScripts().back(),
              "(function(d) { var c = d.createElement('style'); c.innerHTML = \"p{}\"; "
              "d.body.appendChild(c); })(document)");
}

TEST_F(VLRWKInAppBrowserTest, PageRepliesAnswerTheWaitingInjectionOnce) {
    open("_blank", "hidden=yes");
    struct Case {
        Json body;
        VLRCommandStatus status;
        Json message;
    };
    // "d" has to be a string that itself holds a JSON array: "[2]" gives the array 2, and a reply
    // without "d" counts as an empty array. An object, a cut-off text and a plain number are JSON
    // errors with a null message.
    const Case cases[] = {
        {{{"id", "InAppBrowser3"}, {"d", "[2]"}}, VLRCommandStatus::OK, Json::array({2})},
        {{{"id", "InAppBrowser3"}}, VLRCommandStatus::OK, Json::array()},
        {{{"id", "InAppBrowser3"}, {"d", "{\"a\":1}"}}, VLRCommandStatus::JSONError, Json()},
        {{{"id", "InAppBrowser3"}, {"d", "[1,"}}, VLRCommandStatus::JSONError, Json()},
        {{{"id", "InAppBrowser3"}, {"d", 5}}, VLRCommandStatus::JSONError, Json()},
    };
    for (const Case& c : cases) {
        delegate->sent.clear();
        // The same id can be used in every round, because the reply of the round before has ended
        // its wait.
        call("injectScriptCode", Json::array({"1+1"}), "InAppBrowser3");
        ASSERT_TRUE(page().postMessage("vellora_iab", c.body));
        // A second reply for the same call finds nobody waiting.
        ASSERT_TRUE(page().postMessage("vellora_iab", c.body));
        ASSERT_EQ(delegate->sent.size(), 1U) << c.body;
        const auto& result = delegate->sent[0].second;
        EXPECT_EQ(delegate->sent[0].first, "InAppBrowser3");
        EXPECT_EQ(result.status(), c.status) << c.body;
        EXPECT_EQ(result.message(), c.message) << c.body;
        // An injection has one answer, so its callback is released with it, whether it succeeded
        // or not.
        EXPECT_FALSE(result.keepCallback());
    }
}

TEST_F(VLRWKInAppBrowserTest, PageRepliesWithForeignIdsAreIgnored) {
    open("_blank", "hidden=yes");
    // Leaves one call truly waiting, so the near misses below are tried against an entry they
    // could wrongly match.
    call("injectScriptCode", Json::array({"1"}), "InAppBrowser4");
    delegate->sent.clear();
    for (const Json& body :
         {Json({{"id", "InAppBrowser1"}, {"d", "[1]"}}),  // the open call's own id
          Json({{"id", "Echo5"}, {"d", "[1]"}}), Json({{"id", "InAppBrowser12345678901"}}),
          Json({{"id", "InAppBrowser4 "}}), Json({{"id", 4}}), Json({{"d", "[1]"}})}) {
        ASSERT_TRUE(page().postMessage("vellora_iab", body));
    }
    EXPECT_TRUE(delegate->sent.empty());
}

TEST_F(VLRWKInAppBrowserTest, InjectionIsAnsweredWhenItCannotRun) {
    // With no browser there is no page to run the script, so the error comes at once and the
    // caller is not left waiting.
    call("injectScriptCode", Json::array({"1"}), "InAppBrowser5");
    ASSERT_EQ(messages("InAppBrowser5").size(), 1U);
    EXPECT_EQ(lastResult("InAppBrowser5").status(), VLRCommandStatus::Error);

    open("_blank", "hidden=yes");
    call("injectScriptCode", Json::array({"throw 1"}), "InAppBrowser6");
    // Evaluations are answered in the order they were made. The bootstrap's must be answered
    // first, or the failure below would land on it and not on the injected script.
    ASSERT_TRUE(page().answerEvaluation(Json()));  // the bootstrap
    ASSERT_TRUE(page().failEvaluation("Error: 1"));
    ASSERT_EQ(messages("InAppBrowser6").size(), 1U);
    EXPECT_EQ(lastResult("InAppBrowser6").status(), VLRCommandStatus::Error);
    EXPECT_EQ(lastResult("InAppBrowser6").message(), "Error: 1");
    // The page's late answer for it is not taken.
    ASSERT_TRUE(page().postMessage("vellora_iab", {{"id", "InAppBrowser6"}, {"d", "[1]"}}));
    EXPECT_EQ(messages("InAppBrowser6").size(), 1U);
}

TEST_F(VLRWKInAppBrowserTest, PageMessagesBecomeMessageEvents) {
    open("_blank", "hidden=yes");
    // Builds 100000 opening brackets and as many closing ones. This is well-formed JSON, yet it
    // must yield no event, and parsing it must not exhaust the stack.
    std::string deep;
    for (int i = 0; i < 100000; ++i) {
        deep += '[';
    }
    deep += std::string(100000, ']');
    const std::string huge(1 << 20, 'x');
    // Only a string body holding parseable JSON becomes an event, which leaves three of these
    // seven: the object, the quoted text and the quoted text of 1048576 characters. The number and
    // the array are not strings, so they are dropped.
    const Json bodies[] = {"{\"a\":[1,2]}",  "\"text\"",        "not json", deep, 7,
                           Json::array({1}), "\"" + huge + "\""};
    for (const Json& body : bodies) {
        ASSERT_TRUE(page().postMessage("vellora_iab", body));
    }
    const auto sent = events();
    ASSERT_EQ(sent.size(), 3U);
    EXPECT_EQ(sent[0], Json({{"type", "message"}, {"data", {{"a", {1, 2}}}}}));
    EXPECT_EQ(sent[1], Json({{"type", "message"}, {"data", "text"}}));
    // Compares lengths, so a failure prints two numbers and not a megabyte of text.
    EXPECT_EQ(sent[2]["data"].get<std::string>().size(), huge.size());
    for (const auto& [id, result] : delegate->sent) {
        EXPECT_TRUE(result.keepCallback());
    }
}

TEST_F(VLRWKInAppBrowserTest, ShowHideAndCloseFollowTheBrowsersStates) {
    LogCapture log;
    // No load begins in this test, so the browser appears when the presentation hold runs out;
    // presented() waits for that.
    open("_blank", "");
    settle();
    ASSERT_TRUE(presented());
    // Kept so that the second "show" can be seen to leave the same controller on screen and not
    // present another one.
    const auto shownNavigation = controller->presentedViewController();
    call("show", Json::array(), "InAppBrowser9");
    settle();
    EXPECT_EQ(controller->presentedViewController(), shownNavigation);
    EXPECT_EQ(messages("InAppBrowser9").size(), 1U);

    // Hiding takes the browser off the screen but keeps its controller, which is what lets the
    // next "show" bring it back. Closing lets go of the controller as well.
    call("hide", Json::array());
    EXPECT_FALSE(presented(false));
    EXPECT_NE(plugin->inAppBrowserViewController, nullptr);
    call("show", Json::array());
    ASSERT_TRUE(presented());

    call("close", Json::array());
    EXPECT_FALSE(presented(false));
    settle();
    EXPECT_EQ(plugin->inAppBrowserViewController, nullptr);
    EXPECT_EQ(eventTypes().back(), "exit");
    // "exit" is the last event of a browser, so it alone releases the open's callback, and the
    // plugin forgets the id along with it.
    EXPECT_FALSE(delegate->sent.back().second.keepCallback());
    EXPECT_EQ(plugin->callbackId, std::nullopt);

    // The three commands carry no callback id, so with the browser gone they leave only their log
    // lines and the count must not move.
    const auto sentBefore = delegate->sent.size();
    call("close", Json::array());
    call("show", Json::array());
    call("hide", Json::array());
    EXPECT_TRUE(log.contains("IAB.close() called but it was already closed."));
    EXPECT_TRUE(log.contains("Tried to show IAB after it was closed."));
    EXPECT_TRUE(log.contains("Tried to hide IAB after it was closed."));
    EXPECT_EQ(delegate->sent.size(), sentBefore);
}

TEST_F(VLRWKInAppBrowserTest, ShownBrowserSlidesInOnceItsPageStartsLoading) {
    // A web view put on screen while its first load is being set up starts that load
    // much later, so the browser waits for the load to begin, but never for long.
    VLRWKInAppBrowser::setPresentationHold(std::chrono::seconds(60));
    open("_blank", "");
    settle();
    EXPECT_FALSE(presented(false));
    ASSERT_EQ(navigate("https://example.org/start"), true);
    // The decision alone does not bring the browser up; the provisional start is the signal it
    // waits for.
    page().startProvisionalNavigation(url("https://example.org/start"));
    EXPECT_TRUE(presented());
    page().finishNavigation();
    EXPECT_EQ(eventTypes(), (std::vector<std::string>{"loadstart", "loadstop"}));
    call("close", Json::array());
    EXPECT_FALSE(presented(false));

    // A load held for script never starts: the browser shows after the wait all the same.
    VLRWKInAppBrowser::setPresentationHold(std::chrono::milliseconds(1));
    open("_blank", "beforeload=yes");
    // Held by beforeload, so no provisional start follows and only the 1 ms hold can bring the
    // browser up.
    ASSERT_EQ(navigate("https://example.org/start"), false);
    EXPECT_TRUE(presented());
    EXPECT_EQ(eventTypes().back(), "beforeload");
}

TEST_F(VLRWKInAppBrowserTest, HiddenBrowserLoadsWithoutShowingAndClosesWithExit) {
    open("_blank", "hidden=yes");
    settle();
    EXPECT_FALSE(presented(false));
    load("https://example.org/start");
    EXPECT_EQ(eventTypes(), (std::vector<std::string>{"loadstart", "loadstop"}));
    call("close", Json::array());
    // The second close finds the browser closed or closing already, and must not add a second
    // "exit".
    call("close", Json::array());
    settle();
    EXPECT_EQ(eventTypes(), (std::vector<std::string>{"loadstart", "loadstop", "exit"}));
    EXPECT_EQ(plugin->inAppBrowserViewController, nullptr);
}

TEST_F(VLRWKInAppBrowserTest, CloseButtonSendsOneExitAndNothingAfterwards) {
    open("_blank", "");
    settle();
    const auto browser = plugin->inAppBrowserViewController;
    // Fetched before the close, because the browser gives up its web view and could not be asked
    // for it afterwards.
    const auto webView = browser->webView();
    browser->closeButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    // A second tap may arrive while the first is still being carried out; the browser must report
    // its end once.
    browser->closeButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    settle();
    EXPECT_EQ(eventTypes(), std::vector<std::string>{"exit"});
    // The page of the closed browser is heard no more.
    EXPECT_EQ(browser->webView(), nullptr);
    // With its navigation delegate gone, the old page can no longer reach the plugin, even though
    // this test still holds the view.
    EXPECT_EQ(webView->navigationDelegate(), nullptr);
    EXPECT_EQ(eventTypes(), std::vector<std::string>{"exit"});
}

// The closing browser finishes before the next one is made: its exit goes to its own
// call, and the new browser stays open with its own page.
TEST_F(VLRWKInAppBrowserTest, OpenRightAfterCloseGetsANewBrowserAndTheOldOneItsExit) {
    // Runs once with an old browser meant to be shown and once with a hidden one, because closing
    // the first may involve a presentation and closing the second does not.
    for (const char* options : {"", "hidden=yes"}) {
        SCOPED_TRACE(options);
        delegate->sent.clear();
        open("_blank", options);
        settle();
        const auto first = plugin->inAppBrowserViewController;
        ASSERT_NE(first, nullptr);
        call("close", Json::array());
        // Sent straight after the close, with no turn of the run loop between, so the close may
        // still be under way. The new id tells the events of the two browsers apart.
        call("open", Json::array({"https://example.org/next", "_blank", ""}), "InAppBrowser2");
        settle();
        EXPECT_TRUE(presented());
        settle();
        EXPECT_EQ(eventTypes(), std::vector<std::string>{"exit"});
        EXPECT_TRUE(eventTypes("InAppBrowser2").empty());
        const auto second = plugin->inAppBrowserViewController;
        ASSERT_NE(second, nullptr);
        // The old controller is still held by first, so its address cannot have been used again
        // and a difference proves a new object.
        EXPECT_NE(second, first);
        EXPECT_NE(second->webView(), nullptr);
        EXPECT_EQ(first->webView(), nullptr);
        EXPECT_EQ(plugin->callbackId, std::optional<std::string>("InAppBrowser2"));
        // Ends the second browser too, so the next round starts with none open.
        call("close", Json::array());
        settle();
        EXPECT_FALSE(presented(false));
        EXPECT_EQ(eventTypes("InAppBrowser2"), std::vector<std::string>{"exit"});
    }
}

TEST_F(VLRWKInAppBrowserTest, ResetOfTheMainPageClosesTheBrowser) {
    open("_blank", "hidden=yes");
    // Nobody sent a close here: when the main page is reset, the plugin ends the browser itself
    // and still reports "exit".
    plugin->onReset();
    settle();
    EXPECT_EQ(eventTypes(), std::vector<std::string>{"exit"});
}

TEST_F(VLRWKInAppBrowserTest, ServerThatNeverAnswersGivesATimeOutError) {
    // Set before the open, so the browser made there works with the short limit.
    VLRWKInAppBrowserViewController::setLoadTimeout(std::chrono::milliseconds(20));
    open("_blank", "hidden=yes");
    ASSERT_EQ(navigate("https://example.org/slow"), true);
    page().startProvisionalNavigation(url("https://example.org/slow"));
    // Waits for the second event, the error that follows "loadstart". Nothing in the script
    // finishes or fails the load, so it can come only from the timer.
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return eventTypes().size() == 2; }));
    EXPECT_EQ(messages().back()["code"], -1001);
    EXPECT_GE(page().stopLoadingCount(), 1);
    // The cancellation the engine reports for the stop is not a second error.
    platform::WebViewError cancelled;
    // Stopping the load makes an engine report a cancellation. The timeout has been announced
    // already, so this one must be swallowed.
    cancelled.isCancellation = true;
    page().failProvisionalNavigation(cancelled);
    EXPECT_EQ(eventTypes(), (std::vector<std::string>{"loadstart", "loaderror"}));
    call("close", Json::array());
    settle();
    EXPECT_EQ(eventTypes().back(), "exit");
}

TEST_F(VLRWKInAppBrowserTest, ClearingOptionsAskTheDataStore) {
    LogCapture log;
    open("_blank", "cleardata=yes,clearcache=yes,clearsessioncache=yes,hidden=yes");
    // Checked without turning the run loop, so the three requests have to be made during the open
    // itself, in this order.
    EXPECT_EQ(store->calls, (std::vector<std::string>{"removeAllData", "deleteAllCookies",
                                                      "deleteSessionCookies"}));
    // The log line depends on the store's completion, which is posted to the main queue, hence the
    // wait.
    ASSERT_TRUE(
        platform::RunLoop::runUntil([&] { return log.contains("Removed all WKWebView data"); }));
    store->calls.clear();
    // The clearing options belong to one open and must not carry over to the next.
    open("_blank", "hidden=yes");
    EXPECT_TRUE(store->calls.empty());
}

TEST_F(VLRWKInAppBrowserTest, ToolbarAndLocationBarLayout) {
    const double statusBar = platform::Application::shared().statusBarFrame().height();
    const double height = platform::Screen::main().bounds().height();
    struct Case {
        const char* options;
        double toolbarY;
        double webViewY;
        double webViewHeight;
        bool labelShown;
    };
    // The toolbar is 44 high and the address label 21, together 65. With a height of 800 and a
    // status bar of 20, the first row puts the web view at 20 to 735, the label at 735 to 756 and
    // the toolbar at 756 to 800. With the toolbar on top it takes 20 to 64, the web view 64 to 779
    // and the label the last 21. In the last row the toolbar keeps its position, yet the web view
    // covers the full height below the status bar.
    const Case cases[] = {
        {"", height - 44, statusBar, height - statusBar - 65, true},
        {"toolbarposition=top", statusBar, statusBar + 44, height - statusBar - 44 - 21, true},
        {"location=no", height - 44, statusBar, height - statusBar - 44, false},
        {"location=no,toolbarposition=top", statusBar, statusBar + 44, height - statusBar - 44,
         false},
        {"location=no,toolbar=no", height - 44, statusBar, height - statusBar, false},
    };
    for (const Case& c : cases) {
        const auto browser = VLRWKInAppBrowserViewController::initWithBrowserOptions(
            VLRInAppBrowserOptions::parseOptions(c.options), Json::object());
        // Called by hand, because this browser is built directly and is not put on screen.
        browser->rePositionViews();
        EXPECT_EQ(browser->toolbar()->frame().minY(), c.toolbarY) << c.options;
        EXPECT_EQ(browser->webView()->frame().minY(), c.webViewY) << c.options;
        EXPECT_EQ(browser->webView()->frame().height(), c.webViewHeight) << c.options;
        EXPECT_EQ(browser->addressLabel()->isHidden(), !c.labelShown) << c.options;
        if (c.labelShown) {
            // The label sits on top of a bottom toolbar, or at the screen's lower edge when the
            // toolbar is at the top.
            EXPECT_EQ(browser->addressLabel()->frame().maxY(),
                      std::string(c.options).empty() ? height - 44 : height)
                << c.options;
        }
    }
}

TEST_F(VLRWKInAppBrowserTest, ToolbarItemsFollowTheButtonOptions) {
    struct Case {
        const char* options;
        std::vector<std::string> titles;  // buttons left to right
    };
    const Case cases[] = {
        {"", {"Done", "\u25C4", "\u25BA"}},
        {"lefttoright=yes", {"\u25C4", "\u25BA", "Done"}},
        {"hidenavigationbuttons=yes", {"Done"}},
        {"closebuttoncaption=Close", {"Close", "\u25C4", "\u25BA"}},
        {"closebuttoncaption=Close,lefttoright=yes", {"\u25C4", "\u25BA", "Close"}},
        {"closebuttoncaption=Close,lefttoright=yes,hidenavigationbuttons=yes", {"Close"}},
        {"closebuttoncolor=#ff0000", {"Done", "\u25C4", "\u25BA"}},
    };
    for (const Case& c : cases) {
        delegate->sent.clear();
        // Ends the browser of the round before, so each row's options build a new toolbar. In the
        // first round there is none, and the call has to cope with that.
        plugin->browserExit();
        open("_blank", std::string(c.options) + ",hidden=yes");
        const auto browser = plugin->inAppBrowserViewController;
        auto buttons = browser->toolbar()->subviews();
        // The order of subviews need not be the order on screen, so the buttons are sorted by
        // their left edge before the titles are read.
        std::sort(buttons.begin(), buttons.end(), [](const auto& a, const auto& b) {
            return a->frame().minX() < b->frame().minX();
        });
        std::vector<std::string> titles;
        for (const auto& view : buttons) {
            // The cast result is used unchecked, so every subview of the toolbar has to be a
            // button; a spacer added as a view would make it null.
            titles.push_back(std::dynamic_pointer_cast<platform::Button>(view)->title());
        }
        EXPECT_EQ(titles, c.titles) << c.options;
        EXPECT_EQ(std::count(buttons.begin(), buttons.end(), browser->closeButton()), 1)
            << c.options;
    }
    // Reads the browser left over from the last round, so the row with closebuttoncolor has to
    // remain the last one in the table.
    const auto close = plugin->inAppBrowserViewController->closeButton();
    EXPECT_EQ(close->titleColorForState(platform::ControlState::Normal),
              (platform::Color{1, 0, 0, 1}));
}

TEST_F(VLRWKInAppBrowserTest, ColoursAreReadAsHexAfterTheirFirstCharacter) {
    struct Case {
        const char* text;
        platform::Color color;
    };
    // The first character is skipped whatever it is, and the rest is read as one hex number with
    // blue in the lowest byte. "#ff8000" gives 255, 128 and 0, while "#12" is just 18, so only
    // blue is set, to 18/255. Text with no hex digits, or none left, gives opaque black.
    const Case cases[] = {
        {"#ff8000", {1, 128 / 255.0, 0, 1}},
        {"#FFFFFF", {1, 1, 1, 1}},
        {"x0000ff", {0, 0, 1, 1}},
        {"#12", {0, 0, 0x12 / 255.0, 1}},
        {"#zzzzzz", {0, 0, 0, 1}},
        {"", {0, 0, 0, 1}},
        {"#", {0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VLRWKInAppBrowserViewController::colorFromHexString(c.text), c.color) << c.text;
    }
}

TEST_F(VLRWKInAppBrowserTest, BrowserWebViewTakesTheUserAgentPreferences) {
    struct Case {
        Json settings;
        std::string userAgent;
    };
    // The addition is joined to the default agent with one space. When both preferences are set,
    // the override replaces the whole string and the addition is dropped.
    const Case cases[] = {
        {Json::object(), ScriptedWebViewBackend::kDefaultUserAgent},
        {{{"appenduseragent", "Extra/1"}},
         std::string(ScriptedWebViewBackend::kDefaultUserAgent) + " Extra/1"},
        {{{"appenduseragent", "Extra/1"}, {"overrideuseragent", "Whole/2"}}, "Whole/2"},
    };
    for (const Case& c : cases) {
        // The settings go straight to the browser, so neither the plugin nor the delegate's
        // settings() takes part in this test.
        const auto browser = VLRWKInAppBrowserViewController::initWithBrowserOptions(
            VLRInAppBrowserOptions(), c.settings);
        EXPECT_EQ(ScriptedWebViewBackend::of(*browser->webView())->userAgent(), c.userAgent);
    }
}

}  // namespace
}  // namespace vellora::test
