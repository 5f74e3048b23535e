/*
 * Drives real pages through the WebKit backend and checks what comes back by way of delegates,
 * script messages, custom-scheme tasks and script evaluations. The backend factory has to be
 * installed before a web view is created, so the base fixture does that in its set-up and clears
 * it again at the end. Web views made by the fixture report to one recorder, and loading compares
 * that recorder's events before and after to learn how a navigation ended. Answers arrive
 * asynchronously: tests start something, turn the run loop until the recorded state meets a
 * condition or the patience runs out, then compare order, counts and contents.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "LogCapture.h"
#include "ScratchFolder.h"
#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/web/ResourceData.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebView.h"

namespace vellora::platform {
namespace {

using namespace std::chrono_literals;

// Generous: a cold web process on a loaded machine; a passing test never waits this long.
constexpr auto kPatience = std::chrono::milliseconds(20s);

// Text that does not parse is reported as a non-fatal test failure, and the caller goes on with
// about:blank instead of dereferencing an empty optional. The fallback is an ordinary argument, so
// it is parsed on each call, even when it is not needed.
URL url(const std::string& text) {
    auto parsed = URL::URLWithString(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(*URL::URLWithString("about:blank"));
}

// Keeps policy questions and navigation events in two separate lists, each in order of arrival.
// Both kinds of failure are stored with text that begins with "fail", and load() depends on that
// prefix to notice either one.
class NavigationRecorder : public WebViewNavigationDelegate {
  public:
    // The action is stored before the decision, so a refused navigation still shows up in actions.
    // The handler is told whether to allow, hence the negation: refuse returning true passes
    // false, and an unset refuse passes true. The answer is given before this call returns.
    void decidePolicyForNavigationAction(WebView&, const NavigationAction& action,
                                         DecisionHandler decisionHandler) override {
        actions.push_back(action);
        decisionHandler(!refuse || !refuse(action));
    }
    void didStartProvisionalNavigation(WebView&) override { events.push_back("start"); }
    void didFinishNavigation(WebView&) override { events.push_back("finish"); }
    void didFailProvisionalNavigation(WebView&, const WebViewError& error) override {
        events.push_back("fail provisional: " + error.localizedDescription);
    }
    void didFailNavigation(WebView&, const WebViewError& error) override {
        events.push_back("fail: " + error.localizedDescription);
    }

    // Compares whole entries, so it suits "start" and "finish"; a failure entry also carries its
    // description and would not be counted under "fail".
    std::size_t count(const std::string& event) const {
        return static_cast<std::size_t>(std::count(events.begin(), events.end(), event));
    }

    // Left empty, everything is allowed. It is asked about page and frame loads too, so a test
    // that sets it must let those through.
    std::function<bool(const NavigationAction&)> refuse;
    std::vector<NavigationAction> actions;
    std::vector<std::string> events;
};

// Copies each message in order of arrival, so a test can wait for the list to grow and then index
// it after the callback has returned.
class MessageCollector : public ScriptMessageHandler {
  public:
    void didReceiveScriptMessage(WebView&, const ScriptMessage& message) override {
        messages.push_back(message);
    }
    std::vector<ScriptMessage> messages;
};

// Recorded events are not cleared between loads, so counts in a test add up: a second load is
// expected to bring the "start" count to 2, not 1.
class WebKitWebViewTest : public ::testing::Test {
  protected:
    // A fatal failure here makes the test framework skip the test body, so no page is attempted
    // without a display.
    void SetUp() override {
        ASSERT_TRUE(WebView::webKitAvailable()) << "needs a display: run under xvfb-run";
        WebView::setBackendFactory(WebView::webKitBackendFactory());
    }
    // The framework calls this even after a failed SetUp. The empty factory keeps this test's
    // choice of backend from leaking into later tests of the same process.
    void TearDown() override { WebView::setBackendFactory({}); }

    // The recorder is attached before the web view is handed out, so not even the first load goes
    // unrecorded. Failure to create is reported here and returned as null, which callers must
    // check before dereferencing.
    std::shared_ptr<WebView> makeWebView(const WebViewConfiguration& configuration = {}) {
        auto webView = WebView::create(Rect{{0, 0}, {400, 300}}, configuration);
        EXPECT_TRUE(webView);
        if (webView) {
            webView->setNavigationDelegate(navigation);
        }
        return webView;
    }

    // Loads and waits for the finish; false when the load failed or never finished.
    bool load(WebView& webView, const std::function<void()>& start) {
        // Both baselines must be read before start() runs, or an event recorded during that call
        // would be taken for an old one. With one finish already recorded, only a second one
        // counts as success.
        const std::size_t finished = navigation->count("finish");
        // Index of the first event that belongs to this load; failures of earlier loads lie before
        // it and are left out of the search.
        const std::size_t before = navigation->events.size();
        start();
        RunLoop::runUntil(
            [&] {
                // A failure ends the wait at once instead of using up the full patience. rfind
                // with position 0 is a prefix test, so it matches "fail: ..." and "fail
                // provisional: ..." alike.
                return navigation->count("finish") > finished ||
                       std::any_of(navigation->events.begin() + static_cast<long>(before),
                                   navigation->events.end(),
                                   [](const std::string& e) { return e.rfind("fail", 0) == 0; });
            },
            kPatience);
        (void)webView;
        // The wait's own result is not needed: a timeout and a failure both leave the finish count
        // where it was and so give false.
        return navigation->count("finish") > finished;
    }

    // The title follows the load's finish.
    bool hasTitle(WebView& webView, const std::string& title) {
        return RunLoop::runUntil([&] { return webView.title() == title; }, kPatience);
    }

    // The done flag is needed because a null result is a legitimate answer: the script "null"
    // leaves result just as it was before any answer came.
    struct Evaluation {
        bool done = false;
        Json result;
        std::optional<std::string> error;
    };

    Evaluation evaluate(WebView& webView, const std::string& script) {
        // The callback shares ownership of the record, so an answer that comes after the wait has
        // given up still writes to live memory rather than to a stack frame that is gone.
        auto evaluation = std::make_shared<Evaluation>();
        webView.evaluateJavaScript(
            script, [evaluation](const Json& result, const std::optional<std::string>& error) {
                evaluation->done = true;
                evaluation->result = result;
                evaluation->error = error;
            });
        // Running out of time is a non-fatal failure; the caller then receives a copy with done
        // false, a null result and no error.
        EXPECT_TRUE(RunLoop::runUntil([&] { return evaluation->done; }, kPatience)) << script;
        return *evaluation;
    }

    // Shared by the web views that makeWebView creates; a pop-up created by a delegate does not
    // report here.
    std::shared_ptr<NavigationRecorder> navigation = std::make_shared<NavigationRecorder>();
    test::ScratchFolder folder;
};

TEST_F(WebKitWebViewTest, LoadsHTMLAndFileURLsAndReportsTheirURLAndTitle) {
    auto webView = makeWebView();
    ASSERT_TRUE(webView);

    ASSERT_TRUE(load(*webView, [&] {
        webView->loadHTMLString("<title>From text</title><p>hello</p>", std::nullopt);
    }));
    // HTML text loaded without a base URL has no address of its own, so the page reports
    // about:blank.
    EXPECT_EQ(webView->URL()->absoluteString(), "about:blank");
    EXPECT_TRUE(hasTitle(*webView, "From text"));

    // The space in the file name makes the later comparison cover percent-encoding: the page's URL
    // must come back spelled just as fileURLWithPath built it.
    const URL file =
        URL::fileURLWithPath(folder.write("page one.html", "<title>From a file</title>"));
    // load() takes a function that returns nothing, so the number is carried out of the lambda
    // through this captured variable.
    std::optional<std::uint64_t> navigationNumber;
    ASSERT_TRUE(load(*webView, [&] { navigationNumber = webView->loadRequest(URLRequest(file)); }));
    EXPECT_TRUE(navigationNumber);
    EXPECT_EQ(webView->URL()->absoluteString(), file.absoluteString());
    EXPECT_TRUE(hasTitle(*webView, "From a file"));
    EXPECT_EQ(navigation->count("start"), 2u);
    EXPECT_FALSE(webView->isLoading());

    // A reload counts as a navigation of its own, with its own start and finish, which is why the
    // start count goes from 2 to 3.
    ASSERT_TRUE(load(*webView, [&] { webView->reload(); }));
    EXPECT_EQ(webView->URL(), file);
    EXPECT_EQ(navigation->count("start"), 3u);
}

TEST_F(WebKitWebViewTest, EvaluationResultsArriveAsJsonOfEachKindOrAsAnError) {
    auto webView = makeWebView();
    ASSERT_TRUE(webView);
    ASSERT_TRUE(load(*webView, [&] { webView->loadHTMLString("<p>values</p>", std::nullopt); }));

    struct Case {
        const char* script;
        Json expected;
    };
    // Both null and undefined arrive as JSON null. The object literal needs its parentheses, since
    // a leading brace would open a block. JavaScript months count from 0, so Date.UTC(2020, 0, 2)
    // is 2 January, and the date arrives as its ISO text.
    const Case cases[] = {
        {"'text ✓'", "text ✓"},
        {"42", 42},
        {"-1.5", -1.5},
        {"true", true},
        {"null", nullptr},
        {"undefined", nullptr},
        {"[1, 'a', null, [false]]", Json::array({1, "a", nullptr, Json::array({false})})},
        {"({a: {b: [true]}, c: 'd'})", Json{{"a", {{"b", Json::array({true})}}}, {"c", "d"}}},
        {"new Date(Date.UTC(2020, 0, 2))", "2020-01-02T00:00:00.000Z"},
    };
    for (const Case& c : cases) {
        const Evaluation evaluation = evaluate(*webView, c.script);
        EXPECT_FALSE(evaluation.error) << c.script << ": " << evaluation.error.value_or("");
        EXPECT_EQ(evaluation.result, c.expected) << c.script;
    }

    // The second member is text that the error must contain. For the function, which has no JSON
    // form, it is empty and found in whatever the error says, so that case only demands that there
    // is an error.
    const std::pair<const char*, const char*> failures[] = {
        {"throw new Error('boom')", "boom"},
        {"noSuchName + 1", "noSuchName"},
        {"(function () {})", ""},
    };
    for (const auto& [script, mention] : failures) {
        const Evaluation evaluation = evaluate(*webView, script);
        // Fatal on purpose: the next line dereferences the error.
        ASSERT_TRUE(evaluation.error) << script;
        EXPECT_NE(evaluation.error->find(mention), std::string::npos) << *evaluation.error;
        EXPECT_TRUE(evaluation.result.is_null()) << script;
    }
}

TEST_F(WebKitWebViewTest, UserAgentIsReplacedOrExtended) {
    WebViewConfiguration appended;
    appended.applicationNameForUserAgent = "Vellora/1.0";
    auto webView = makeWebView(appended);
    ASSERT_TRUE(webView);
    ASSERT_TRUE(load(*webView, [&] { webView->loadHTMLString("<p>agent</p>", std::nullopt); }));
    const std::string agent = evaluate(*webView, "navigator.userAgent").result.get<std::string>();
    // The name must be added to the engine's own agent, not put in its place; the leading space in
    // the next check makes sure it stands as a separate word.
    EXPECT_NE(agent, "Vellora/1.0");
    EXPECT_TRUE(agent.ends_with(" Vellora/1.0")) << agent;

    // The custom agent replaces the whole text, appended name included, and clearing it brings
    // back the earlier agent exactly. The page sees both changes without being loaded again.
    webView->setCustomUserAgent("Entirely Custom");
    EXPECT_EQ(evaluate(*webView, "navigator.userAgent").result, "Entirely Custom");
    webView->setCustomUserAgent(std::nullopt);
    EXPECT_EQ(evaluate(*webView, "navigator.userAgent").result, agent);
}

TEST_F(WebKitWebViewTest, PageMessagesReachTheirHandlerAsJson) {
    auto collector = std::make_shared<MessageCollector>();
    WebViewConfiguration configuration;
    // The map's key is the name the page finds under window.webkit.messageHandlers. The
    // configuration is filled before the web view is created from it.
    configuration.scriptMessageHandlers["vellora"] = collector;
    auto webView = makeWebView(configuration);
    ASSERT_TRUE(webView);
    ASSERT_TRUE(load(*webView, [&] { webView->loadHTMLString("<p>messages</p>", std::nullopt); }));

    evaluate(*webView,
             "window.webkit.messageHandlers.vellora.postMessage(['cb1', 'Echo', 'echo', "
             "[{n: 1.5, s: 'x', list: [true, null]}]]);"
             "window.webkit.messageHandlers.vellora.postMessage('second');");
    // The evaluation's answer says that the script ran, not that its messages were delivered, so
    // both are awaited before the list is indexed.
    ASSERT_TRUE(RunLoop::runUntil([&] { return collector->messages.size() == 2; }, kPatience));
    EXPECT_EQ(collector->messages[0].name, "vellora");
    EXPECT_EQ(collector->messages[0].body,
              Json::parse(R"(["cb1","Echo","echo",[{"n":1.5,"s":"x","list":[true,null]}]])"));
    EXPECT_EQ(collector->messages[1].body, "second");

    // A name nobody registered does not exist for the page.
    const Evaluation other = evaluate(*webView, "typeof window.webkit.messageHandlers.other");
    // typeof yields a string for an absent property. Evaluating the property itself would give
    // JSON null, which could not be told from a property that exists and holds null.
    EXPECT_EQ(other.result, "undefined");
}

TEST_F(WebKitWebViewTest, DocumentStartUserScriptRunsBeforeThePageAndOnlyInTheMainFrame) {
    WebViewConfiguration configuration;
    // The final true restricts the script to the main frame, which is what the embedded frame
    // checks.
    configuration.userScripts.push_back(UserScript{"window.VLR_ASSETS_URL = 'app://localhost';",
                                                   UserScriptInjectionTime::AtDocumentStart, true});
    auto webView = makeWebView(configuration);
    ASSERT_TRUE(webView);
    // The inline script reads the variable while the page is being parsed, so it sees a value only
    // if the user script ran first. The srcdoc frame shares its parent's origin and can leave its
    // finding there, and the page's load waits for the frame, so both values are set by the
    // finish.
    ASSERT_TRUE(load(*webView, [&] {
        webView->loadHTMLString(
            "<script>window.pageSaw = window.VLR_ASSETS_URL;</script>"
            "<iframe srcdoc=\"<script>parent.frameSaw = typeof window.VLR_ASSETS_URL;</script>\">"
            "</iframe>",
            std::nullopt);
    }));
    EXPECT_EQ(evaluate(*webView, "[window.pageSaw, window.frameSaw]").result,
              Json::array({"app://localhost", "undefined"}));
}

TEST_F(WebKitWebViewTest, PolicyDelegateSeesLinkClicksAndFrameLoadsAndCanRefuse) {
    auto webView = makeWebView();
    ASSERT_TRUE(webView);
    const URL target = URL::fileURLWithPath(folder.write("target.html", "<title>target</title>"));
    const URL frame = URL::fileURLWithPath(folder.write("frame.html", "<p>frame</p>"));
    // The link and the frame use relative names, so they lead to the files above only because all
    // three are written to the same folder.
    const URL page = URL::fileURLWithPath(folder.write(
        "page.html", "<a id='link' href='target.html'>go</a><iframe src='frame.html'></iframe>"));
    // Refuses link clicks alone; the page and its frame load with other navigation types and must
    // pass, or load() would not see a finish.
    navigation->refuse = [](const NavigationAction& action) {
        return action.navigationType == NavigationType::LinkActivated;
    };
    ASSERT_TRUE(load(*webView, [&] { webView->loadRequest(URLRequest(page)); }));

    ASSERT_EQ(navigation->actions.size(), 2u);
    // This and frameLoad refer into the recorder's vector, which may reallocate when the click
    // adds a third action. Neither may be used after that click.
    const NavigationAction& pageLoad = navigation->actions[0];
    EXPECT_EQ(pageLoad.request.url, page);
    EXPECT_EQ(pageLoad.navigationType, NavigationType::Other);
    EXPECT_TRUE(pageLoad.targetIsMainFrame);
    EXPECT_EQ(pageLoad.mainDocumentURL, page);
    const NavigationAction& frameLoad = navigation->actions[1];
    EXPECT_EQ(frameLoad.request.url, frame);
    EXPECT_FALSE(frameLoad.targetIsMainFrame);
    EXPECT_EQ(frameLoad.mainDocumentURL, page);

    evaluate(*webView, "document.getElementById('link').click()");
    ASSERT_TRUE(RunLoop::runUntil([&] { return navigation->actions.size() == 3; }, kPatience));
    const NavigationAction& click = navigation->actions[2];
    EXPECT_EQ(click.request.url, target);
    // Pins the numeric value of the type, while the refusal above already depends on its name,
    // LinkActivated.
    EXPECT_EQ(static_cast<int>(click.navigationType), 0);
    EXPECT_TRUE(click.targetIsMainFrame);
    // For a main-frame navigation the main document is the destination, even though this one is
    // refused; for the frame load above it was the page that contains the frame.
    EXPECT_EQ(click.mainDocumentURL, target);

    // Refused: a round trip through the page later, nothing started and the page stayed.
    EXPECT_EQ(evaluate(*webView, "document.title").result, "");
    // The single start is the page's own load, so the refused click began nothing.
    EXPECT_EQ(navigation->count("start"), 1u);
    EXPECT_EQ(webView->URL(), page);
}

// Logs each dialog as one line of text, then posts its answer to the main queue, so the page's
// script stays blocked until the run loop turns again.
class DialogAnswerer : public WebViewUIDelegate {
  public:
    // Answers in a later turn, as a person would.
    void runJavaScriptAlertPanel(WebView&, const std::string& message,
                                 const std::optional<URL>& frameURL,
                                 std::function<void()> completion) override {
        seen.push_back("alert " + message + " from " +
                       (frameURL ? frameURL->absoluteString() : "?"));
        MainQueue::post(std::move(completion));
    }
    void runJavaScriptConfirmPanel(WebView&, const std::string& message, const std::optional<URL>&,
                                   std::function<void(bool)> completion) override {
        seen.push_back("confirm " + message);
        // The comparison is made now and stored by value, because message is a reference and the
        // posted function runs after this call has returned. "sure?" gives true, and other texts
        // such as "really?" give false.
        MainQueue::post([completion, yes = message == "sure?"] { completion(yes); });
    }
    void runJavaScriptTextInputPanel(
        WebView&, const std::string& prompt, const std::string& defaultText,
        const std::optional<URL>&,
        std::function<void(const std::optional<std::string>&)> completion) override {
        seen.push_back("prompt " + prompt + " [" + defaultText + "]");
        // Stays empty for prompts other than "name?", which stands for a cancelled prompt: the
        // page's prompt() then returns null.
        std::optional<std::string> answer;
        if (prompt == "name?") {
            answer = defaultText + " typed";
        }
        MainQueue::post([completion, answer] { completion(answer); });
    }
    std::vector<std::string> seen;
};

TEST_F(WebKitWebViewTest, AlertConfirmAndPromptWaitForTheUIDelegatesAnswers) {
    auto dialogs = std::make_shared<DialogAnswerer>();
    auto webView = makeWebView();
    ASSERT_TRUE(webView);
    webView->setUIDelegate(dialogs);
    const URL page = URL::fileURLWithPath(folder.write("dialogs.html", "<p>dialogs</p>"));
    ASSERT_TRUE(load(*webView, [&] { webView->loadRequest(URLRequest(page)); }));

    // One script opens six dialogs, each blocking until answered, so the array and the log are
    // both in call order. alert() returns undefined, which becomes null inside the array, and
    // 'Ada' comes back as "Ada typed".
    const Evaluation answers =
        evaluate(*webView,
                 "[alert('hello'), confirm('sure?'), confirm('really?'), prompt('name?', 'Ada'), "
                 "prompt('skip?', 'x'), prompt('empty default?')]");
    EXPECT_FALSE(answers.error) << answers.error.value_or("");
    EXPECT_EQ(answers.result, Json::parse(R"([null, true, false, "Ada typed", null, null])"));
    // The last prompt passes no default text, which reaches the delegate as an empty string and
    // leaves the brackets empty.
    EXPECT_EQ(dialogs->seen,
              (std::vector<std::string>{"alert hello from " + page.absoluteString(),
                                        "confirm sure?", "confirm really?", "prompt name? [Ada]",
                                        "prompt skip? [x]", "prompt empty default? []"}));
}

// Serves a few fixed paths of the "app" scheme and keeps "/slow" requests unanswered.
class AppSchemeHandler : public URLSchemeHandler {
  public:
    // A successful answer follows a fixed order: response, then data, then finish. The broken path
    // reports its error with no response before it, so a navigation there fails while still
    // provisional.
    void startURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        const std::string path = task->request().url.path();
        started.push_back(path);
        // Captures by reference, which is fine because it is only called before this method
        // returns.
        auto send = [&](int status, std::map<std::string, std::string> headers, std::string body) {
            task->didReceiveResponse(
                URLSchemeResponse{status, std::move(headers), std::nullopt, std::nullopt});
            task->didReceiveData(Bytes(body.begin(), body.end()));
            task->didFinish();
        };
        if (path == "/index.html") {
            send(200, {{"Content-Type", "text/html"}}, "<title>app page</title>");
        } else if (path == "/data.json") {
            send(201, {{"Content-Type", "application/json"}, {"X-Answer", "42"}}, R"({"ok":true})");
        } else if (path == "/media.bin") {
            // Here the type and length travel in the response's own fields instead of a header
            // map, and the body is passed on as the shared mapped data, with no copy made here.
            URLSchemeResponse response;
            response.mimeType = "application/octet-stream";
            response.expectedContentLength = media->size();
            task->didReceiveResponse(response);
            task->didReceiveData(media);
            task->didFinish();
        } else if (path == "/slow") {
            // Holding the task without responding keeps the request pending and lets the test use
            // the task after it was stopped.
            slow = task;
        } else if (path == "/broken") {
            task->didFailWithError("The disk went away");
        } else {
            send(404, {{"Content-Type", "text/css"}, {"Cache-Control", "no-cache"}}, "");
        }
    }
    void stopURLSchemeTask(WebView&, const std::shared_ptr<URLSchemeTask>& task) override {
        stopped.push_back(task->request().url.path());
    }

    // Has to be set before "/media.bin" is requested, since that branch reads its size without a
    // null check.
    std::shared_ptr<const ResourceData> media;
    std::vector<std::string> started;
    std::vector<std::string> stopped;
    std::shared_ptr<URLSchemeTask> slow;
};

// Tests based on this begin with the index page already loaded, so one finish is on record before
// their bodies run.
class SchemeTest : public WebKitWebViewTest {
  protected:
    void SetUp() override {
        WebKitWebViewTest::SetUp();
        // Bytes that tell positions apart, mapped from a file as media would be.
        std::string content(3 * 1024 * 1024 + 7, '\0');
        // i * 7 alone would repeat every 256 bytes; adding i / 251 shifts the pattern, so byte 0
        // is 0 but byte 256 is (1792 + 1) & 255 = 1. A chunk that is lost, repeated or misplaced
        // therefore shows up as wrong values.
        for (std::size_t i = 0; i < content.size(); ++i) {
            content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        }
        handler->media = ResourceData::withContentsOfFile(folder.write("media.bin", content),
                                                          ResourceData::Reading::MappedIfPossible);
        // MappedIfPossible permits an unmapped result, and that would leave the mapped path
        // untested, so mapping is made a precondition.
        ASSERT_TRUE(handler->media && handler->media->isMapped());
        configuration.urlSchemeHandlers["app"] = handler;
        configuration.scriptMessageHandlers["report"] = reports;
        webView = makeWebView(configuration);
        ASSERT_TRUE(webView);
        ASSERT_TRUE(load(*webView, [&] {
            webView->loadRequest(URLRequest(url("app://localhost/index.html")));
        }));
    }

    // Runs script that posts one report, and returns it.
    Json report(const std::string& script) {
        // Taken before the script runs, because a report may arrive before the evaluation's own
        // answer does.
        const std::size_t before = reports->messages.size();
        const Evaluation started = evaluate(*webView, script);
        EXPECT_FALSE(started.error) << started.error.value_or("");
        EXPECT_TRUE(
            RunLoop::runUntil([&] { return reports->messages.size() > before; }, kPatience));
        // Returns the newest report, or null after a timeout, so the caller's comparison fails
        // instead of reading an empty list.
        return reports->messages.size() > before ? reports->messages.back().body : Json();
    }

    std::shared_ptr<AppSchemeHandler> handler = std::make_shared<AppSchemeHandler>();
    std::shared_ptr<MessageCollector> reports = std::make_shared<MessageCollector>();
    WebViewConfiguration configuration;
    std::shared_ptr<WebView> webView;
};

TEST_F(SchemeTest, AnswersCarryTheirStatusHeadersAndBody) {
    EXPECT_TRUE(hasTitle(*webView, "app page"));
    EXPECT_EQ(webView->URL(), url("app://localhost/index.html"));

    // Promise.all keeps the order of the requests, whichever finishes first, and an absent header
    // reads as null. A rejection is posted through the same channel, so it appears in the
    // comparison rather than as a timeout. The closing true gives the evaluation a plain value in
    // place of a promise.
    const Json answers = report(R"(
        Promise.all(['/data.json', '/missing.css'].map(path => fetch(path).then(r => r.text().then(
            text => [r.status, r.headers.get('Content-Type'), r.headers.get('X-Answer'),
                     r.headers.get('Cache-Control'), text]))))
          .then(all => window.webkit.messageHandlers.report.postMessage(all),
                e => window.webkit.messageHandlers.report.postMessage(String(e)));
        true)");
    EXPECT_EQ(answers, Json::parse(R"([[201, "application/json", "42", null, "{\"ok\":true}"],
                                       [404, "text/css", null, "no-cache", ""]])"));
}

TEST_F(SchemeTest, AFailedTaskFailsTheNavigationWithItsText) {
    EXPECT_FALSE(
        load(*webView, [&] { webView->loadRequest(URLRequest(url("app://localhost/broken"))); }));
    EXPECT_EQ(navigation->events.back(), "fail provisional: The disk went away");
    // The one finish comes from the index page loaded during set-up; the failed load must not add
    // another.
    EXPECT_EQ(navigation->count("finish"), 1u);
}

TEST_F(SchemeTest, ALargeMappedBodyArrivesWholeWithItsExactLength) {
    // The page recomputes the pattern, with Math.floor matching the integer division used to build
    // it, and counts differing bytes. lengthComputable and total check that the announced length
    // reached the page, separately from the number of bytes received.
    const Json answer = report(R"(
        (function () {
          var request = new XMLHttpRequest();
          request.open('GET', '/media.bin');
          request.responseType = 'arraybuffer';
          request.onload = function (event) {
            var bytes = new Uint8Array(request.response), wrong = 0;
            for (var i = 0; i < bytes.length; i++) {
              if (bytes[i] !== ((i * 7 + Math.floor(i / 251)) & 255)) wrong++;
            }
            window.webkit.messageHandlers.report.postMessage(
                [request.status, event.lengthComputable, event.total, bytes.length, wrong]);
          };
          request.onerror = function () { window.webkit.messageHandlers.report.postMessage('error'); };
          request.send();
          return true;
        })())");
    const auto size = static_cast<std::int64_t>(handler->media->size());
    // The size is 3 * 1048576 + 7 = 3145735, reported both as the announced total and as the
    // received length, with no wrong bytes. The handler sets no status for this path, yet the page
    // must see 200.
    EXPECT_EQ(answer, Json::array({200, true, size, size, 0}));
}

TEST_F(SchemeTest, ATaskTheEngineStopsIsToldAndIgnoresLaterAnswers) {
    // The empty catch absorbs the rejection when the request is cut off, and the trailing true
    // lets the evaluation answer while the fetch is still pending.
    evaluate(*webView, "fetch('/slow').catch(() => {}); true");
    ASSERT_TRUE(RunLoop::runUntil([&] { return handler->slow != nullptr; }, kPatience));
    EXPECT_TRUE(handler->stopped.empty());

    // The page goes away; its pending request with it.
    ASSERT_TRUE(load(*webView, [&] { webView->loadHTMLString("<p>elsewhere</p>", std::nullopt); }));
    // Waits separately, because the notice of the stop need not have arrived by the time the new
    // page finishes.
    ASSERT_TRUE(RunLoop::runUntil([&] { return !handler->stopped.empty(); }, kPatience));
    EXPECT_EQ(handler->stopped, std::vector<std::string>{"/slow"});
    EXPECT_TRUE(handler->slow->isStopped());

    // A handler may still be working when it is told to stop, so late calls must have no effect:
    // three bytes are offered and the received length remains 0.
    handler->slow->didReceiveResponse(URLSchemeResponse{});
    handler->slow->didReceiveData(Bytes{1, 2, 3});
    handler->slow->didFinish();
    EXPECT_TRUE(handler->slow->isStopped());
    EXPECT_EQ(handler->slow->receivedLength(), 0u);
    EXPECT_EQ(evaluate(*webView, "document.body.textContent").result, "elsewhere");
}

// Plays both answers to window.open: null refuses, and a new web view accepts. The action is
// recorded either way.
class PopUpDelegate : public WebViewUIDelegate {
  public:
    std::shared_ptr<WebView> createWebView(WebView&, const WebViewConfiguration& configuration,
                                           const NavigationAction& action) override {
        actions.push_back(action);
        if (!allow) {
            return nullptr;
        }
        // Built from the configuration passed in, not from one of its own, and kept in popUp so
        // the test can inspect the new view after this call.
        popUp = WebView::create(Rect{{0, 0}, {200, 100}}, configuration);
        return popUp;
    }
    bool allow = false;
    std::vector<NavigationAction> actions;
    std::shared_ptr<WebView> popUp;
};

TEST_F(WebKitWebViewTest, WindowOpenAsksTheUIDelegateWhichMayRefuseOrGiveAWebView) {
    auto popUps = std::make_shared<PopUpDelegate>();
    auto webView = makeWebView();
    ASSERT_TRUE(webView);
    webView->setUIDelegate(popUps);
    const URL opened = URL::fileURLWithPath(folder.write("opened.html", "<title>pop-up</title>"));
    const URL page = URL::fileURLWithPath(folder.write("opener.html", "<p>opener</p>"));
    ASSERT_TRUE(load(*webView, [&] { webView->loadRequest(URLRequest(page)); }));

    // The comparison with null happens inside the page because a window object is not a value to
    // bring back as JSON.
    EXPECT_EQ(evaluate(*webView, "window.open('opened.html') === null").result, true);
    ASSERT_EQ(popUps->actions.size(), 1u);
    EXPECT_EQ(popUps->actions[0].request.url, opened);
    // The request is for a new window, so the opener's main frame is not its target.
    EXPECT_FALSE(popUps->actions[0].targetIsMainFrame);

    popUps->allow = true;
    EXPECT_EQ(evaluate(*webView, "window.open('opened.html') !== null").result, true);
    ASSERT_TRUE(popUps->popUp);
    // The pop-up has no navigation recorder, so load() cannot follow it; its title shows that the
    // page arrived, and only then is the URL checked.
    ASSERT_TRUE(hasTitle(*popUps->popUp, "pop-up"));
    EXPECT_EQ(popUps->popUp->URL(), opened);
}

}  // namespace
}  // namespace vellora::platform
