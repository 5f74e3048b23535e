/*
 * Tests WebView over its scripted backend, which takes the place of a browser engine. A test calls
 * the public methods on one side and, through page(), plays the page and the engine on the other:
 * it starts navigations, scheme tasks, dialogs, messages and pop-ups. Recording delegates and
 * handlers sit between the two, note what the web view passes on, and answer, keep or drop what
 * they are asked. The backend factory is state shared by all web views, so the fixture sets it
 * before each test and clears it afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/web/ScriptedWebViewBackend.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebView.h"

namespace vellora::platform {
namespace {

// Dereferences the result unchecked, so it is for texts that parse. A relative one such as
// "index.html" parses too, which the load test relies on.
URL url(const char* text) {
    return *URL::URLWithString(text);
}

NavigationAction actionFor(const char* text, NavigationType type = NavigationType::Other) {
    NavigationAction action{URLRequest(url(text))};
    action.navigationType = type;
    return action;
}

class WebViewTest : public ::testing::Test {
  protected:
    void SetUp() override { WebView::setBackendFactory(WebView::scriptedBackendFactory()); }
    // An empty factory takes back the scripted choice, and also the one
    // CreateUsesTheChosenBackendOrGivesNothing puts in its place, so neither leaks into later
    // tests.
    void TearDown() override { WebView::setBackendFactory({}); }

    std::shared_ptr<WebView> make(const WebViewConfiguration& configuration = {}) {
        auto webView = WebView::create(Rect{{10, 20}, {300, 200}}, configuration);
        EXPECT_TRUE(webView);
        return webView;
    }
    // Works for views made while the scripted factory is set, since the pointer from of() is
    // dereferenced unchecked.
    static ScriptedWebViewBackend& page(WebView& webView) {
        return *ScriptedWebViewBackend::of(webView);
    }
};

TEST_F(WebViewTest, CreateUsesTheChosenBackendOrGivesNothing) {
    auto webView = make();
    EXPECT_NE(ScriptedWebViewBackend::of(*webView), nullptr);
    EXPECT_EQ(webView->frame(), (Rect{{10, 20}, {300, 200}}));
    EXPECT_EQ(webView->nativeWidget(), nullptr);

    // A factory that yields no backend makes create return null, rather than a web view with
    // nothing behind it.
    WebView::setBackendFactory([](WebViewBackendClient&, const WebViewConfiguration&) {
        return std::unique_ptr<WebViewBackend>();
    });
    EXPECT_EQ(WebView::create(Rect{}, WebViewConfiguration{}), nullptr);
}

// Keeps shared references to the tasks, so a test can still look at them after the web view has
// let them go. With answerAtOnce unset, a task stays open until something stops it.
class RecordingSchemeHandler : public URLSchemeHandler {
  public:
    void startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        started.push_back(task);
        // Answers inside the start call itself, so the task has already finished by the time
        // startSchemeTask returns to the test.
        if (answerAtOnce) {
            task->didReceiveResponse(URLSchemeResponse{});
            task->didFinish();
        }
    }
    void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        stopped.push_back(task);
    }
    bool answerAtOnce = false;
    std::vector<std::shared_ptr<URLSchemeTask>> started;
    std::vector<std::shared_ptr<URLSchemeTask>> stopped;
};

TEST_F(WebViewTest, SchemeHandlersServeTheirSchemeInAnyCaseAndNeverTheEnginesOwn) {
    auto handler = std::make_shared<RecordingSchemeHandler>();
    WebViewConfiguration configuration;
    // Of these seven names just "App" can be served. "https", "FILE" and "about" belong to the
    // engine in any case, and the rest are no valid schemes: one has a space, one starts with a
    // digit, one is empty.
    for (const char* scheme : {"App", "https", "FILE", "about", "no scheme", "1st", ""}) {
        configuration.urlSchemeHandlers[scheme] = handler;
    }
    // A name with a null handler is left out too, but without a log line, as the expected list
    // shows.
    configuration.urlSchemeHandlers["unset"] = nullptr;
    test::LogCapture log;
    auto webView = make(configuration);

    // The lines follow the byte order of the names, not the order they were added in: digits come
    // before capitals, and capitals before small letters, so "FILE" stands ahead of "about".
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               R"(WebView: no handler can serve the URL scheme "")",
                               R"(WebView: no handler can serve the URL scheme "1st")",
                               R"(WebView: no handler can serve the URL scheme "FILE")",
                               R"(WebView: no handler can serve the URL scheme "about")",
                               R"(WebView: no handler can serve the URL scheme "https")",
                               R"(WebView: no handler can serve the URL scheme "no scheme")",
                           }));
    std::vector<std::string> served;
    // The web view's own configuration holds the names that passed, in lower case: "App" went in
    // and "app" comes out.
    for (const auto& [scheme, ignored] : webView->configuration().urlSchemeHandlers) {
        served.push_back(scheme);
    }
    EXPECT_EQ(served, std::vector<std::string>{"app"});
    // Matching ignores case on the URL's side as well: "APP" in the address finds the handler
    // registered as "App".
    EXPECT_TRUE(page(*webView).startSchemeTask(URLRequest(url("APP://localhost/a"))));
    EXPECT_FALSE(page(*webView).startSchemeTask(URLRequest(url("unset://localhost/a"))));
    EXPECT_EQ(handler->started.size(), 1u);
}

TEST_F(WebViewTest, EngineSchemesAreKnownInAnyCase) {
    for (const char* scheme :
         {"http", "HTTPS", "file", "Data", "blob", "about", "javascript", "ws", "wss"}) {
        EXPECT_TRUE(WebView::handlesURLScheme(scheme)) << scheme;
    }
    // The whole name has to match. "httpx" begins with an engine scheme and is still not one, and
    // the empty name is refused.
    for (const char* scheme : {"app", "vlrfile", "httpx", ""}) {
        EXPECT_FALSE(WebView::handlesURLScheme(scheme)) << scheme;
    }
}

TEST_F(WebViewTest, LoadsAreNumberedAndRelativeURLsRefused) {
    auto webView = make();
    EXPECT_EQ(webView->loadRequest(URLRequest(url("app://localhost/index.html"))), 1u);
    EXPECT_EQ(webView->loadRequest(URLRequest(url("https://example.org/"))), 2u);
    test::LogCapture log;
    // A refused load gets no number and never reaches the backend, so two requests remain there
    // and the current URL is still that of the second load.
    EXPECT_EQ(webView->loadRequest(URLRequest(url("index.html"))), std::nullopt);
    EXPECT_EQ(log.lines(),
              std::vector<std::string>{R"(WebView: cannot load the relative URL "index.html")"});
    EXPECT_EQ(page(*webView).loadedRequests().size(), 2u);
    EXPECT_EQ(webView->URL(), url("https://example.org/"));

    // HTML loaded without a base URL shows up as about:blank, replacing the address of the earlier
    // load.
    webView->loadHTMLString("<p>x</p>", std::nullopt);
    EXPECT_EQ(webView->URL(), url("about:blank"));
}

// Decides as told: now, later (kept for the test), or never (the handler is dropped).
class Decider : public WebViewNavigationDelegate {
  public:
    // Keep and Drop both return without an answer. The difference is whether the handler outlives
    // the call: a kept one may still decide, a dropped one never can.
    enum class Mode { Allow, Refuse, Keep, Drop };
    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         DecisionHandler decisionHandler) override {
        seen.push_back(action.request.url.absoluteString());
        switch (mode) {
            case Mode::Allow:
                decisionHandler(true);
                break;
            case Mode::Refuse:
                decisionHandler(false);
                break;
            case Mode::Keep:
                // Moving the handler out keeps it alive past this call, so the navigation stays
                // undecided until the test calls it.
                kept = std::move(decisionHandler);
                break;
            // The handler is destroyed unanswered on return. The web view takes that as a refusal
            // and logs it.
            case Mode::Drop:
                break;
        }
    }
    void didStartProvisionalNavigation(WebView&) override { events.push_back("start"); }
    void didFinishNavigation(WebView&) override { events.push_back("finish"); }
    void didFailProvisionalNavigation(WebView&, const WebViewError& e) override {
        // The code goes into the text so that a test can tell which error arrived, not just that
        // one did.
        events.push_back("fail provisional " + std::to_string(e.code));
    }
    void didFailNavigation(WebView&, const WebViewError& e) override {
        events.push_back("fail " + std::to_string(e.code));
    }
    void webContentProcessDidTerminate(WebView&) override { events.push_back("terminated"); }

    Mode mode = Mode::Allow;
    DecisionHandler kept;
    std::vector<std::string> seen;
    std::vector<std::string> events;
};

TEST_F(WebViewTest, NavigationDecisionsComeFromTheDelegateExactlyOnce) {
    auto webView = make();
    auto delegate = std::make_shared<Decider>();

    // No delegate: allowed.
    EXPECT_EQ(page(*webView).requestNavigation(actionFor("app://h/0"))->decision, true);

    webView->setNavigationDelegate(delegate);
    delegate->mode = Decider::Mode::Refuse;
    EXPECT_EQ(page(*webView).requestNavigation(actionFor("app://h/1"))->decision, false);

    delegate->mode = Decider::Mode::Keep;
    // The result is shared with the pending decision. It reads as nullopt now and is filled in
    // when the kept handler is called.
    const auto later = page(*webView).requestNavigation(actionFor("app://h/2"));
    EXPECT_EQ(later->decision, std::nullopt);
    delegate->kept(true);
    delegate->kept(false);  // a second answer changes nothing
    EXPECT_EQ(later->decision, true);

    delegate->mode = Decider::Mode::Drop;
    test::LogCapture log;
    // The refusal is already there when requestNavigation returns, because the handler died
    // unanswered during the call.
    EXPECT_EQ(page(*webView).requestNavigation(actionFor("app://h/3"))->decision, false);
    EXPECT_EQ(log.lines(), std::vector<std::string>{
                               "WebView: the navigation to app://h/3 was never decided; it is "
                               "cancelled"});
    EXPECT_EQ(delegate->seen, (std::vector<std::string>{"app://h/1", "app://h/2", "app://h/3"}));
}

TEST_F(WebViewTest, PageEventsReachTheNavigationDelegateWhileItLives) {
    auto webView = make();
    auto delegate = std::make_shared<Decider>();
    webView->setNavigationDelegate(delegate);
    auto& scripted = page(*webView);
    scripted.startProvisionalNavigation(url("app://h/"));
    EXPECT_TRUE(webView->isLoading());
    scripted.finishNavigation();
    EXPECT_FALSE(webView->isLoading());
    // The two failures carry different codes, 302 and 399, so the list below would show it if one
    // were reported through the other's method.
    scripted.failProvisionalNavigation(
        WebViewError{"WebKitNetworkError", 302, "cancelled", std::nullopt, true});
    scripted.failNavigation(WebViewError{"WebKitNetworkError", 399, "gone", std::nullopt, false});
    scripted.terminateWebContentProcess();
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"start", "finish", "fail provisional 302",
                                                          "fail 399", "terminated"}));

    // Held weakly: once gone, nobody hears and navigations are allowed.
    delegate.reset();
    EXPECT_EQ(webView->navigationDelegate(), nullptr);
    scripted.finishNavigation();
    EXPECT_EQ(scripted.requestNavigation(actionFor("app://h/next"))->decision, true);
}

// With answer unset, the completions are dropped uncalled, which is how the dialog test gets at
// the defaults. Just the alert records the frame's address.
class Dialogs : public WebViewUIDelegate {
  public:
    void runJavaScriptAlertPanel(WebView&, const std::string& message,
                                 const std::optional<URL>& frameURL,
                                 std::function<void()> completion) override {
        seen.push_back("alert " + message + " @" + (frameURL ? frameURL->absoluteString() : ""));
        if (answer) {
            completion();
        }
    }
    void runJavaScriptConfirmPanel(WebView&, const std::string& message, const std::optional<URL>&,
                                   std::function<void(bool)> completion) override {
        seen.push_back("confirm " + message);
        if (answer) {
            completion(true);
        }
    }
    void runJavaScriptTextInputPanel(
        WebView&, const std::string& prompt, const std::string& defaultText,
        const std::optional<URL>&,
        std::function<void(const std::optional<std::string>&)> completion) override {
        seen.push_back("prompt " + prompt + " [" + defaultText + "]");
        if (answer) {
            // An empty string inside the optional, which stands for a prompt confirmed with no
            // text; nullopt would mean it was cancelled.
            completion(std::string());
        }
    }
    bool answer = true;
    std::vector<std::string> seen;
};

TEST_F(WebViewTest, DialogsGetTheDelegatesAnswerOrTheDefaults) {
    using Result = ScriptedWebViewBackend::DialogResult;
    struct Case {
        const char* name;
        bool hasDelegate;
        bool answers;
        bool confirmed;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        // An empty answer to a prompt is text, unlike a cancelled one.
        {"answered", true, true, true, std::string()},
        {"completions dropped", true, false, false, std::nullopt},
        {"no delegate", false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        auto webView = make();
        auto dialogs = std::make_shared<Dialogs>();
        dialogs->answer = c.answers;
        if (c.hasDelegate) {
            webView->setUIDelegate(dialogs);
        }
        auto& scripted = page(*webView);
        // Gives the page an address, which the alert then passes on as its frame URL. It appears
        // after the "@" in the expected text.
        scripted.setURL(url("app://localhost/page.html"));
        // The order matters below: index 1 is the confirm and index 2 the prompt.
        const std::shared_ptr<const Result> results[] = {scripted.runAlert("hi"),
                                                         scripted.runConfirm("sure?"),
                                                         scripted.runPrompt("name?", "Ada")};
        for (const auto& result : results) {
            // Holds in all three cases, even with completions dropped or no delegate. Dialogs
            // block the page's script, so one left unanswered would hang the page.
            EXPECT_TRUE(result->answered) << c.name;
        }
        EXPECT_EQ(results[1]->confirmed, c.confirmed) << c.name;
        EXPECT_EQ(results[2]->text, c.text) << c.name;
        if (c.hasDelegate) {
            EXPECT_EQ(dialogs->seen,
                      (std::vector<std::string>{"alert hi @app://localhost/page.html",
                                                "confirm sure?", "prompt name? [Ada]"}))
                << c.name;
        }
    }
}

class Collector : public ScriptMessageHandler {
  public:
    void didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) override {
        from = &webView;
        messages.push_back(message);
    }
    // Used for comparing identity; it does not keep the web view alive.
    WebView* from = nullptr;
    std::vector<ScriptMessage> messages;
};

TEST_F(WebViewTest, ScriptMessagesGoToTheHandlerOfTheirName) {
    auto vellora = std::make_shared<Collector>();
    auto other = std::make_shared<Collector>();
    WebViewConfiguration configuration;
    configuration.scriptMessageHandlers["vellora"] = vellora;
    configuration.scriptMessageHandlers["other"] = other;
    auto webView = make(configuration);

    const Json entry = Json::parse(R"(["cb1", "Echo", "echo", [1]])");
    EXPECT_TRUE(page(*webView).postMessage("vellora", entry));
    // A name without a handler is reported back as false, and the message goes to nobody: the
    // counts below stay at one and zero.
    EXPECT_FALSE(page(*webView).postMessage("unknown", "x"));
    ASSERT_EQ(vellora->messages.size(), 1u);
    EXPECT_EQ(vellora->messages[0].name, "vellora");
    EXPECT_EQ(vellora->messages[0].body, entry);
    // The handler is given the web view the message came from, so one handler could serve several
    // views.
    EXPECT_EQ(vellora->from, webView.get());
    EXPECT_TRUE(other->messages.empty());
}

TEST_F(WebViewTest, AHandlerHearsOfAStopOnlyForAnUnansweredTaskAndOnce) {
    auto handler = std::make_shared<RecordingSchemeHandler>();
    WebViewConfiguration configuration;
    configuration.urlSchemeHandlers["app"] = handler;
    auto webView = make(configuration);
    auto& scripted = page(*webView);

    // The handler leaves this task open, so the first stop reaches it. The second finds the task
    // stopped already and is not passed on.
    const auto waiting = scripted.startSchemeTask(URLRequest(url("app://localhost/slow")));
    scripted.stopSchemeTask(waiting);
    scripted.stopSchemeTask(waiting);
    EXPECT_TRUE(waiting->isStopped());

    handler->answerAtOnce = true;
    const auto answered = scripted.startSchemeTask(URLRequest(url("app://localhost/fast")));
    // This task finished before startSchemeTask returned, so there is nothing left to stop: the
    // handler isn't told and the state stays Finished.
    scripted.stopSchemeTask(answered);
    EXPECT_EQ(answered->state(), URLSchemeTask::State::Finished);

    ASSERT_EQ(handler->stopped.size(), 1u);
    EXPECT_EQ(handler->stopped[0], waiting);
}

TEST_F(WebViewTest, DestroyingTheWebViewStopsItsUnansweredTasks) {
    auto handler = std::make_shared<RecordingSchemeHandler>();
    WebViewConfiguration configuration;
    configuration.urlSchemeHandlers["app"] = handler;
    auto webView = make(configuration);
    // The test holds both tasks itself, so their states can be read after the web view is gone.
    const auto waiting = page(*webView).startSchemeTask(URLRequest(url("app://localhost/a")));
    handler->answerAtOnce = true;
    const auto answered = page(*webView).startSchemeTask(URLRequest(url("app://localhost/b")));

    // Drops the last strong reference, so the web view is destroyed here. The open task is stopped
    // and its handler told before reset returns; the finished one is left alone.
    webView.reset();
    ASSERT_EQ(handler->stopped.size(), 1u);
    EXPECT_EQ(handler->stopped[0], waiting);
    EXPECT_TRUE(waiting->isStopped());
    EXPECT_EQ(answered->state(), URLSchemeTask::State::Finished);
}

class PopUps : public WebViewUIDelegate {
  public:
    std::shared_ptr<WebView> createWebView(WebView& webView,
                                           const WebViewConfiguration& configuration,
                                           const NavigationAction& action) override {
        opener = &webView;
        offered = configuration;
        target = action.request.url.absoluteString();
        // The new view is built from the configuration it was offered. The scripted factory is
        // still set, so the pop-up gets a scripted backend too.
        return WebView::create(Rect{}, configuration);
    }
    WebView* opener = nullptr;
    WebViewConfiguration offered;
    std::string target;
};

TEST_F(WebViewTest, PopUpsAreMadeByTheUIDelegateWithTheOpenersConfiguration) {
    auto collector = std::make_shared<Collector>();
    WebViewConfiguration configuration;
    configuration.scriptMessageHandlers["vellora"] = collector;
    configuration.userScripts.push_back(UserScript{"window.a = 1;"});
    auto webView = make(configuration);
    NavigationAction action = actionFor("app://localhost/popup.html");
    action.targetIsMainFrame = false;

    // Without a UI delegate there is nobody to make the window, so the page gets none.
    EXPECT_EQ(page(*webView).openWindow(action), nullptr);  // no UI delegate

    auto popUps = std::make_shared<PopUps>();
    webView->setUIDelegate(popUps);
    const auto popUp = page(*webView).openWindow(action);
    ASSERT_TRUE(popUp);
    EXPECT_EQ(popUps->opener, webView.get());
    EXPECT_EQ(popUps->target, "app://localhost/popup.html");
    // The opener is linked weakly, so a pop-up holding this configuration doesn't keep its opener
    // alive.
    EXPECT_EQ(popUps->offered.relatedWebView.lock(), webView);
    // The pop-up shares the opener's handler object itself, so messages from both views would land
    // in the same collector.
    EXPECT_EQ(popUp->configuration().scriptMessageHandlers.at("vellora"), collector);
    EXPECT_EQ(popUp->configuration().userScripts.size(), 1u);
}

TEST_F(WebViewTest, SettingsReachTheBackendOnlyWhenTheyChange) {
    WebViewConfiguration configuration;
    configuration.applicationNameForUserAgent = "Vellora/1.0";
    configuration.minimumFontSize = 9;
    configuration.inspectable = true;
    auto webView = make(configuration);
    auto& scripted = page(*webView);
    // The application name is added after the engine's own user agent, with a space between them.
    EXPECT_EQ(scripted.userAgent(), "ScriptedWebView Vellora/1.0");
    EXPECT_TRUE(webView->isInspectable());
    EXPECT_TRUE(scripted.inspectable());
    EXPECT_EQ(webView->minimumFontSize(), 9);

    webView->setCustomUserAgent("Custom");
    EXPECT_EQ(webView->customUserAgent(), "Custom");
    EXPECT_EQ(scripted.userAgent(), "Custom");
    // nullopt takes the custom agent away and brings back the default, application name included.
    webView->setCustomUserAgent(std::nullopt);
    EXPECT_EQ(scripted.userAgent(), "ScriptedWebView Vellora/1.0");

    // Both sizes are ignored and 9 stays. NaN is tried as well because any ordered comparison with
    // it is false, so a plain check for negative sizes would let it through.
    for (const double size : {-1.0, std::nan("")}) {
        webView->setMinimumFontSize(size);
        EXPECT_EQ(webView->minimumFontSize(), 9);
    }
    webView->setMinimumFontSize(12);
    EXPECT_EQ(scripted.minimumFontSize(), 12);

    webView->setAllowsBackForwardNavigationGestures(true);
    EXPECT_TRUE(webView->allowsBackForwardNavigationGestures());
    EXPECT_TRUE(scripted.allowsBackForwardNavigationGestures());
    webView->setInspectable(false);
    EXPECT_FALSE(scripted.inspectable());
}

TEST_F(WebViewTest, EvaluationsAreAnsweredInOrderAndStillAnsweredWhenTheViewGoes) {
    auto webView = make();
    std::vector<std::string> answers;
    // Writes into answers by reference, so that list has to live until the last evaluation is
    // answered, which here is after the web view has gone.
    auto record = [&answers](const Json& result, const std::optional<std::string>& error) {
        answers.push_back(error ? "error: " + *error : result.dump());
    };
    webView->evaluateJavaScript("1", record);
    webView->evaluateJavaScript("2", record);
    webView->evaluateJavaScript("no completion", nullptr);
    webView->evaluateJavaScript("3", record);
    auto& scripted = page(*webView);
    // The scripts are recorded as text in the order they were given. Nothing runs them; the test
    // supplies the results.
    EXPECT_EQ(scripted.evaluatedScripts(),
              (std::vector<std::string>{"1", "2", "no completion", "3"}));
    // Each answer goes to the oldest open evaluation: 1 to script "1", the error to "2", and
    // "ignored" to the one without a completion. That leaves two recorded answers and script "3"
    // still open.
    EXPECT_TRUE(scripted.answerEvaluation(1));
    EXPECT_TRUE(scripted.failEvaluation("ReferenceError"));
    EXPECT_TRUE(scripted.answerEvaluation("ignored"));
    EXPECT_EQ(answers, (std::vector<std::string>{"1", "error: ReferenceError"}));

    webView.reset();
    EXPECT_EQ(answers.size(), 2u);  // never inline
    // The answer for script "3" is put off to a later turn of the run loop, so no completion runs
    // inside the web view's destruction. The loop has to turn before it arrives.
    RunLoop::runUntil([&] { return answers.size() == 3; });
    EXPECT_EQ(answers.back(), "error: The web view was closed");
}

}  // namespace
}  // namespace vellora::platform
