/*
 * Runs the SafariViewController plugin against a shell controller in a visible window, over
 * scripted web views, so a test can play both the JavaScript caller and the page in the sheet.
 * Commands go in through call(), Delegate collects the results by callback id, and the sheet is
 * reached through vc() or, when hidden, hiddenSheet(). A show keeps its callback open for several
 * events, and "closed" ends it. Presenting and dismissing may take later turns of the run loop, so
 * the tests let it run before they check what is presented.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RecordingCommandDelegate.h"
#include "ShellFixture.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/system/BrowserSheetController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ToolbarView.h"
#include "platform/ui/Window.h"
#include "platform/web/ScriptedWebViewBackend.h"
#include "platform/web/WebView.h"
#include "plugins/browser-sheet/SafariViewController.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"

namespace vellora {
namespace {

using platform::BrowserSheetController;
using platform::Color;

// Keeps every result of every callback, in order.
class Delegate : public test::RecordingCommandDelegate {
  public:
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        // Stored before passing on, because one callback id can get several results and the tests
        // need them all in order.
        results[std::string(callbackId)].push_back(result);
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    // "event" names, with "!" for a final one.
    std::vector<std::string> events(const std::string& id) {
        std::vector<std::string> names;
        // An id that got no results gives an empty list here, not an error.
        for (const auto& r : results[id]) {
            // A message without an "event" key shows as "?", so an unexpected result stands out in
            // the comparison.
            names.push_back(r.message().value("event", "?") + (r.keepCallback() ? "" : "!"));
        }
        return names;
    }
    std::map<std::string, std::vector<VLRPluginResult>> results;
};

class SafariViewControllerTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Has to come before the controller loads, so that web views made from here on get the
        // scripted backend.
        platform::WebView::setBackendFactory(platform::WebView::scriptedBackendFactory());
        controller = loadController();
        window = std::make_shared<platform::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        plugin = std::make_shared<SafariViewController>();
        // The plugin is wired up by hand: it needs the engine, the controller to present from and
        // the delegate for its results before the first call.
        plugin->initWithWebViewEngine(controller->webViewEngine());
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
    }

    void TearDown() override {
        // The plugin goes first, while the shell it works with still stands.
        plugin.reset();
        platform::WebView::setBackendFactory({});
        ShellFixture::TearDown();
    }

    void call(const std::string& action, Json arguments, const std::string& callbackId = "cb") {
        // The action is given twice, once to pick the method and once inside the command.
        plugin->performAction(action, VLRInvokedUrlCommand(std::move(arguments), callbackId,
                                                           "SafariViewController", action));
    }

    // Posts a marker behind the work already queued and runs the loop until it has been reached.
    // Work that is queued after the marker isn't waited for.
    static void drain() {
        bool done = false;
        platform::MainQueue::post([&] { done = true; });
        ASSERT_TRUE(platform::RunLoop::runUntil([&] { return done; }));
    }

    static platform::ScriptedWebViewBackend& backendOf(BrowserSheetController& sheet) {
        // The cast to a reference throws if the sheet's backend is not the scripted one, so a
        // wrong factory shows at once.
        return dynamic_cast<platform::ScriptedWebViewBackend&>(sheet.webView()->backend());
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<Delegate> delegate = std::make_shared<Delegate>();
    std::shared_ptr<SafariViewController> plugin;
};

TEST_F(SafariViewControllerTest, OnlyWebAddressesOpenASheet) {
    // The first five have no usable url: no argument, no key, a bare string for the options, a
    // number, and empty text. "httpx" shows that the whole scheme is compared, not just its start.
    // The last has a good scheme but a space in the host, so it gets past that check and fails as
    // a URL.
    const std::pair<Json, std::string> cases[] = {
        {Json::array(), "url can't be empty"},
        {Json::array({Json::object()}), "url can't be empty"},
        {Json::array({"http://example.com"}), "url can't be empty"},
        {Json::array({{{"url", 5}}}), "url can't be empty"},
        {Json::array({{{"url", ""}}}), "url can't be empty"},
        {Json::array({{{"url", "ftp://example.com"}}}), "url must start with http or https"},
        {Json::array({{{"url", "javascript:alert(1)"}}}), "url must start with http or https"},
        {Json::array({{{"url", "httpx://example.com"}}}), "url must start with http or https"},
        {Json::array({{{"url", "http://exa mple.com/"}}}), "bad url"},
    };
    for (const auto& [arguments, message] : cases) {
        // All cases share the callback id "cb", so the results of the one before must go first.
        delegate->results.clear();
        call("show", arguments);
        ASSERT_EQ(delegate->results["cb"].size(), 1u) << arguments.dump();
        EXPECT_EQ(delegate->results["cb"][0].status(), VLRCommandStatus::Error);
        EXPECT_EQ(delegate->results["cb"][0].message(), Json(message)) << arguments.dump();
    }
    EXPECT_EQ(plugin->vc(), nullptr);
    EXPECT_EQ(controller->presentedViewController(), nullptr);
}

TEST_F(SafariViewControllerTest, ASheetOpensLoadsAndClosesWithItsDoneButton) {
    // The scheme in capitals is accepted, so the check for http or https ignores case.
    call("show", Json::array({{{"url", "HTTPS://example.com/a"}, {"animated", false}}}));
    EXPECT_EQ(delegate->events("cb"), std::vector<std::string>{"opened"});
    const auto sheet = plugin->vc();
    ASSERT_NE(sheet, nullptr);
    // "opened" and vc() are there as soon as show returns; what the controller presents is checked
    // after the queue has run.
    drain();
    EXPECT_EQ(controller->presentedViewController(), sheet);
    EXPECT_TRUE(sheet->webView()->configuration().scriptMessageHandlers.empty())
        << "never the application's bridge";
    EXPECT_TRUE(sheet->webView()->configuration().userScripts.empty());
    ASSERT_EQ(backendOf(*sheet).loadedRequests().size(), 1u);
    EXPECT_EQ(backendOf(*sheet).loadedRequests()[0].url.host(), "example.com");

    backendOf(*sheet).finishNavigation();
    backendOf(*sheet).finishNavigation();  // later loads are not the first
    EXPECT_EQ(delegate->events("cb"), (std::vector<std::string>{"opened", "loaded"}));

    // Pressing Done reports "closed" as the final result, and the plugin then forgets the callback
    // id. The sheet itself may take further turns to go.
    sheet->doneButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    EXPECT_EQ(delegate->events("cb"), (std::vector<std::string>{"opened", "loaded", "closed!"}));
    EXPECT_EQ(plugin->callbackId(), std::nullopt);
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return controller->presentedViewController() == nullptr; }));
}

TEST_F(SafariViewControllerTest, AHiddenSheetLoadsUnseenUntilHidden) {
    // A second child of the controller, there to show that hiding takes away the sheet and not its
    // siblings.
    auto unrelated = std::make_shared<platform::ViewController>();
    controller->addChildViewController(unrelated);
    call("show", Json::array({{{"url", "http://example.com"}, {"hidden", true}}}));
    EXPECT_EQ(delegate->events("cb"), std::vector<std::string>{"opened"});
    const auto sheet = plugin->hiddenSheet();
    ASSERT_NE(sheet, nullptr);
    drain();
    EXPECT_EQ(controller->presentedViewController(), nullptr);
    // A hidden sheet is not presented but added to the controller's view. Half a point wide,
    // nearly transparent and deaf to input, it is part of the view tree without getting in the
    // user's way.
    EXPECT_EQ(sheet->view()->superview(), controller->view());
    EXPECT_EQ(sheet->view()->frame(), (platform::Rect{{0, 0}, {0.5, 0.5}}));
    EXPECT_DOUBLE_EQ(sheet->view()->alpha(), 0.1);
    EXPECT_FALSE(sheet->view()->isUserInteractionEnabled());

    // The second hide finds nothing left to hide and still gets a single OK.
    for (const char* id : {"hide1", "hide2"}) {
        call("hide", Json::array(), id);
        ASSERT_EQ(delegate->results[id].size(), 1u);
        EXPECT_EQ(delegate->results[id][0].status(), VLRCommandStatus::OK);
    }
    EXPECT_EQ(sheet->view()->superview(), nullptr);
    EXPECT_EQ(sheet->parentViewController(), nullptr);
    EXPECT_EQ(unrelated->parentViewController(), controller) << "only the sheet goes";
    EXPECT_EQ(delegate->events("cb"), std::vector<std::string>{"opened"}) << "no closed";
}

TEST_F(SafariViewControllerTest, TintOptionsColourTheControlsAndTheBars) {
    const Color red{1, 0, 0, 1};
    struct Case {
        Json options;
        std::optional<Color> controls;
        std::optional<Color> bars;
    };
    // tintColor alone colours the controls, but next to a barColor the controls turn black.
    // controlTintColor wins over tintColor. In "#AAFF0000" the leading AA is left out and the
    // result is opaque red. Text that is no colour gives black, and a value that is not text
    // counts as not given.
    const Case cases[] = {
        {{{"tintColor", "#FF0000"}}, red, std::nullopt},
        {{{"barColor", "#00FF00"}}, std::nullopt, Color{0, 1, 0, 1}},
        {{{"tintColor", "#FF0000"}, {"barColor", "#0000FF"}}, Color::black(), Color{0, 0, 1, 1}},
        {{{"tintColor", "#00FF00"}, {"controlTintColor", "#FF0000"}}, red, std::nullopt},
        {{{"tintColor", "#AAFF0000"}}, red, std::nullopt},
        {{{"tintColor", "#zz"}}, Color::black(), std::nullopt},
        {{{"tintColor", 255}}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Json options = c.options;
        options["url"] = "https://example.com";
        call("show", Json::array({options}));
        const auto sheet = plugin->vc();
        ASSERT_NE(sheet, nullptr) << options.dump();
        EXPECT_EQ(sheet->preferredControlTintColor(), c.controls) << options.dump();
        EXPECT_EQ(sheet->preferredBarTintColor(), c.bars) << options.dump();
        // Asks for the view before the bar and the button are read, as the sheet may not have been
        // presented yet.
        sheet->view();
        if (c.bars) {
            EXPECT_EQ(sheet->bar()->backgroundColor(), c.bars);
        }
        if (c.controls) {
            EXPECT_EQ(sheet->doneButton()->tintColor(), *c.controls);
        }
        // The one before goes and this one comes in later turns.
        ASSERT_TRUE(platform::RunLoop::runUntil(
            [&] { return controller->presentedViewController() == sheet; }));
    }
    // Closes the last sheet and waits for it to go, so the test doesn't end with one still
    // presented.
    call("hide", Json::array(), "h");
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return controller->presentedViewController() == nullptr; }));
}

TEST_F(SafariViewControllerTest, ANewShowReplacesTheSheetAndItsCallback) {
    call("show", Json::array({{{"url", "https://example.com/1"}}}), "first");
    const auto first = plugin->vc();
    // Lets the first sheet's presentation run, so the second show has one to replace.
    drain();
    call("show", Json::array({{{"url", "https://example.com/2"}}}), "second");
    const auto second = plugin->vc();
    ASSERT_NE(second, first);
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return controller->presentedViewController() == second; }));

    // The test still holds the replaced sheet, so its page can finish late. That must not be
    // reported: "first" stays at "opened", and the second sheet's load goes to "second".
    backendOf(*first).finishNavigation();
    backendOf(*second).finishNavigation();
    EXPECT_EQ(delegate->events("first"), std::vector<std::string>{"opened"});
    EXPECT_EQ(delegate->events("second"), (std::vector<std::string>{"opened", "loaded"}));

    call("hide", Json::array(), "h");
    // The plugin forgets the sheet within the hide call, while the dismissal may still need the
    // turns waited for below.
    EXPECT_EQ(plugin->vc(), nullptr);
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return controller->presentedViewController() == nullptr; }));
    call("isAvailable", Json::array(), "a");
    EXPECT_EQ(delegate->results["a"].at(0).message(), Json(true));
    // The same argument list suits all three actions; what counts is that each answers its caller
    // once, with OK.
    for (const char* action : {"warmUp", "mayLaunchUrl", "connectToService"}) {
        call(action, Json::array({"https://example.com"}), action);
        ASSERT_EQ(delegate->results[action].size(), 1u);
        EXPECT_EQ(delegate->results[action][0].status(), VLRCommandStatus::OK);
    }
}

}  // namespace
}  // namespace vellora
