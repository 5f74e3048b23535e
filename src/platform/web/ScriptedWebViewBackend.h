#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/web/NavigationAction.h"
#include "platform/web/ScriptMessageReply.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebViewBackend.h"
#include "platform/web/WebViewBackendClient.h"
#include "platform/web/WebViewConfiguration.h"
#include "platform/web/WebViewError.h"

namespace vellora::platform {

class WebView;

// A web view backend without a page, for tests of the web view's callers. It records what
// it is asked to load and evaluate; the test plays the page: it answers evaluations and
// delivers script messages, navigations, load events, dialogs, pop-ups and scheme
// requests, which reach the callers through the web view as a real page's would.
class ScriptedWebViewBackend : public WebViewBackend {
  public:
    // The user agent when none is set, before an application name.
    static constexpr const char* kDefaultUserAgent = "ScriptedWebView";

    struct HTMLLoad {
        std::string html;
        std::optional<URL> baseURL;
    };
    struct PolicyRequest {
        NavigationAction action;
        std::optional<bool> decision;  // empty until the delegate decides
    };
    struct DialogResult {
        bool answered = false;
        bool confirmed = false;           // confirm
        std::optional<std::string> text;  // prompt
    };
    using EvaluationResponder = std::function<Json(const std::string& script)>;

    ScriptedWebViewBackend(WebViewBackendClient& client, const WebViewConfiguration& configuration);
    ~ScriptedWebViewBackend() override;

    // The scripted backend of a web view, or null when it has another one.
    static ScriptedWebViewBackend* of(WebView& webView);

    // WebViewBackend
    bool loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) override;
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    std::optional<URL> currentURL() const override { return url_; }
    std::optional<std::string> title() const override { return title_; }
    bool isLoading() const override { return loading_; }
    void reload() override { ++reloadCount_; }
    void stopLoading() override;
    bool canGoBack() const override { return canGoBack_; }
    bool canGoForward() const override { return canGoForward_; }
    void goBack() override { ++goBackCount_; }
    void goForward() override { ++goForwardCount_; }
    void setUserAgent(const std::optional<std::string>& customUserAgent,
                      const std::optional<std::string>& applicationName) override;
    void setInspectable(bool inspectable) override { inspectable_ = inspectable; }
    void showInspector() override { inspectorShown_ = true; }
    void setAllowsBackForwardNavigationGestures(bool allows) override { gestures_ = allows; }
    void setMinimumFontSize(double size) override { minimumFontSize_ = size; }
    // Any name but the empty one, as the engine takes them.
    bool addScriptMessageHandler(const std::string& name) override { return !name.empty(); }

    // What the web view was asked. loadRequest and loadHTMLString also set the URL
    // ("about:blank" without a base URL), as a page starting to load would.
    const std::vector<URLRequest>& loadedRequests() const { return loadedRequests_; }
    const std::vector<HTMLLoad>& loadedHTML() const { return loadedHTML_; }
    const std::vector<std::string>& evaluatedScripts() const { return evaluatedScripts_; }
    std::size_t pendingEvaluationCount() const { return pendingEvaluations_.size(); }
    int reloadCount() const { return reloadCount_; }
    int stopLoadingCount() const { return stopLoadingCount_; }
    // The user agent the page would see, and the settings as applied.
    const std::string& userAgent() const { return userAgent_; }
    bool inspectable() const { return inspectable_; }
    bool inspectorShown() const { return inspectorShown_; }
    bool allowsBackForwardNavigationGestures() const { return gestures_; }
    double minimumFontSize() const { return minimumFontSize_; }

    // Evaluations. The oldest unanswered one gets the result or the error now; false when
    // none waits. With a responder, every later evaluation is answered by it in a later
    // main-loop turn instead of waiting.
    bool answerEvaluation(const Json& result);
    bool failEvaluation(const std::string& error);
    void setEvaluationResponder(EvaluationResponder responder) {
        responder_ = std::move(responder);
    }

    int goBackCount() const { return goBackCount_; }
    int goForwardCount() const { return goForwardCount_; }
    void setHistory(bool canGoBack, bool canGoForward) {
        canGoBack_ = canGoBack;
        canGoForward_ = canGoForward;
    }

    // The page.
    void setURL(std::optional<URL> url) { url_ = std::move(url); }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    // The page's side of a replying handler: what it was answered, and how often.
    struct RecordedReply : ScriptMessageReply {
        void answer(std::string text) override {
            ++answers;
            if (!text_) {
                text_ = std::move(text);
            }
        }
        const std::optional<std::string>& text() const { return text_; }
        int answers = 0;

      private:
        std::optional<std::string> text_;
    };

    // False when the web view has no handler of that name (the page would find none).
    // The reply travels with the message when the handler was registered to reply, as
    // the page's promise would.
    bool postMessage(const std::string& name, const Json& body,
                     std::shared_ptr<ScriptMessageReply> reply = nullptr);
    // Asks the navigation delegate; the decision lands in the result, now or later.
    std::shared_ptr<const PolicyRequest> requestNavigation(const NavigationAction& action);
    void startProvisionalNavigation(const URL& url);
    void finishNavigation();
    void failProvisionalNavigation(const WebViewError& error);
    void failNavigation(const WebViewError& error);
    void terminateWebContentProcess();
    std::shared_ptr<const DialogResult> runAlert(const std::string& message);
    std::shared_ptr<const DialogResult> runConfirm(const std::string& message);
    std::shared_ptr<const DialogResult> runPrompt(const std::string& message,
                                                  const std::string& defaultText);
    // The web view the UI delegate made for the pop-up, or null when refused.
    std::shared_ptr<WebView> openWindow(const NavigationAction& action);
    void closeWindow();
    // Null when the web view has no handler for the URL's scheme; the handler answers
    // through the task, where the test reads the answer.
    std::shared_ptr<URLSchemeTask> startSchemeTask(const URLRequest& request);
    void stopSchemeTask(const std::shared_ptr<URLSchemeTask>& task);

  private:
    WebViewBackendClient& client_;
    std::optional<std::string> applicationName_;
    std::vector<URLRequest> loadedRequests_;
    std::vector<HTMLLoad> loadedHTML_;
    std::vector<std::string> evaluatedScripts_;
    std::deque<ScriptCompletion> pendingEvaluations_;
    EvaluationResponder responder_;
    std::optional<URL> url_;
    std::optional<std::string> title_;
    bool loading_ = false;
    int reloadCount_ = 0;
    int stopLoadingCount_ = 0;
    bool canGoBack_ = false;
    bool canGoForward_ = false;
    int goBackCount_ = 0;
    int goForwardCount_ = 0;
    std::string userAgent_;
    bool inspectable_ = false;
    bool inspectorShown_ = false;
    bool gestures_ = false;
    double minimumFontSize_ = 0;
};

}  // namespace vellora::platform
