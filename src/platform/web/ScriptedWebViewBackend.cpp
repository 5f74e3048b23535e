/*
 * Stands in for a web engine by keeping plain state and forwarding simulated page events to the
 * client. Calls from the web view are recorded or change a field; calls from the test update the
 * URL and loading flag where needed and then go out through client_. Evaluations wait in a
 * first-in, first-out queue unless a responder is set. Results that may arrive later are written
 * into shared objects that the caller can keep looking at.
 */
#include "platform/web/ScriptedWebViewBackend.h"

#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/web/WebView.h"

namespace vellora::platform {

// The client is held by reference and must outlive this object.
ScriptedWebViewBackend::ScriptedWebViewBackend(WebViewBackendClient& client,
                                               const WebViewConfiguration& configuration)
    : client_(client),
      applicationName_(configuration.applicationNameForUserAgent),
      inspectable_(configuration.inspectable),
      minimumFontSize_(configuration.minimumFontSize) {
    setUserAgent(configuration.customUserAgent, configuration.applicationNameForUserAgent);
}

ScriptedWebViewBackend::~ScriptedWebViewBackend() {
    // Every completion runs once, as an engine's would when its view goes away.
    for (auto& completion : pendingEvaluations_) {
        // Posted rather than called here, so no completion runs while the object is half
        // destroyed. The lambda owns the completion and does not capture this.
        MainQueue::post([completion = std::move(completion)] {
            completion(Json(), std::string("The web view was closed"));
        });
    }
}

ScriptedWebViewBackend* ScriptedWebViewBackend::of(WebView& webView) {
    return dynamic_cast<ScriptedWebViewBackend*>(&webView.backend());
}

// Only the request and the URL are recorded. isLoading() stays as it was until
// startProvisionalNavigation() is called.
bool ScriptedWebViewBackend::loadRequest(const URLRequest& request) {
    loadedRequests_.push_back(request);
    url_ = request.url;
    return true;
}

void ScriptedWebViewBackend::loadHTMLString(const std::string& html,
                                            const std::optional<URL>& baseURL) {
    loadedHTML_.push_back(HTMLLoad{html, baseURL});
    url_ = baseURL ? baseURL : URL::URLWithString("about:blank");
}

void ScriptedWebViewBackend::evaluateJavaScript(const std::string& script,
                                                ScriptCompletion completion) {
    evaluatedScripts_.push_back(script);
    if (responder_) {
        // The responder runs now, while the lambda is being built; only the delivery of its result
        // waits for the main queue. Evaluations queued before a responder was set stay in the
        // queue and still need answerEvaluation() or failEvaluation().
        MainQueue::post([completion = std::move(completion), result = responder_(script)] {
            completion(result, std::nullopt);
        });
        return;
    }
    pendingEvaluations_.push_back(std::move(completion));
}

void ScriptedWebViewBackend::stopLoading() {
    ++stopLoadingCount_;
    loading_ = false;
}

// A custom user agent replaces the whole string and the application name is then left out of it.
// With only the name "Shell" the result is "ScriptedWebView Shell".
void ScriptedWebViewBackend::setUserAgent(const std::optional<std::string>& customUserAgent,
                                          const std::optional<std::string>& applicationName) {
    applicationName_ = applicationName;
    if (customUserAgent) {
        userAgent_ = *customUserAgent;
    } else if (applicationName) {
        userAgent_ = std::string(kDefaultUserAgent) + " " + *applicationName;
    } else {
        userAgent_ = kDefaultUserAgent;
    }
}

bool ScriptedWebViewBackend::answerEvaluation(const Json& result) {
    if (pendingEvaluations_.empty()) {
        return false;
    }
    // Taken off the queue before it is called, because a completion may evaluate another script or
    // answer the next one; either then sees a queue without this entry.
    const ScriptCompletion completion = std::move(pendingEvaluations_.front());
    pendingEvaluations_.pop_front();
    completion(result, std::nullopt);
    return true;
}

bool ScriptedWebViewBackend::failEvaluation(const std::string& error) {
    if (pendingEvaluations_.empty()) {
        return false;
    }
    const ScriptCompletion completion = std::move(pendingEvaluations_.front());
    pendingEvaluations_.pop_front();
    // A failure is told by the error text; the result beside it is an empty Json.
    completion(Json(), error);
    return true;
}

bool ScriptedWebViewBackend::postMessage(const std::string& name, const Json& body,
                                         std::shared_ptr<ScriptMessageReply> reply) {
    const auto& configuration = client_.webView().configuration();
    if (configuration.scriptMessageHandlers.find(name) ==
        configuration.scriptMessageHandlers.end()) {
        return false;
    }
    // A handler registered without replies gets a null reply, so an object the test passed in
    // stays unanswered.
    if (!configuration.replyingScriptMessageHandlers.contains(name)) {
        reply = nullptr;
    }
    client_.didReceiveScriptMessage(ScriptMessage{name, body, std::move(reply), url_});
    return true;
}

std::shared_ptr<const ScriptedWebViewBackend::PolicyRequest>
ScriptedWebViewBackend::requestNavigation(const NavigationAction& action) {
    auto request = std::make_shared<PolicyRequest>(PolicyRequest{action, std::nullopt});
    // The callback shares ownership of the request, so a decision made after the caller has let go
    // of it still has somewhere to be written.
    client_.decidePolicyForNavigationAction(action,
                                            [request](bool allow) { request->decision = allow; });
    return request;
}

// The URL and the flag change before the client is told, so a delegate that asks the web view
// during the callback sees the new page loading. The finishing and failing calls below clear the
// flag first for the same reason, and leave the URL alone.
void ScriptedWebViewBackend::startProvisionalNavigation(const URL& url) {
    url_ = url;
    loading_ = true;
    client_.didStartProvisionalNavigation();
}

void ScriptedWebViewBackend::finishNavigation() {
    loading_ = false;
    client_.didFinishNavigation();
}

void ScriptedWebViewBackend::failProvisionalNavigation(const WebViewError& error) {
    loading_ = false;
    client_.didFailProvisionalNavigation(error);
}

void ScriptedWebViewBackend::failNavigation(const WebViewError& error) {
    loading_ = false;
    client_.didFailNavigation(error);
}

void ScriptedWebViewBackend::terminateWebContentProcess() {
    loading_ = false;
    client_.webContentProcessDidTerminate();
}

std::shared_ptr<const ScriptedWebViewBackend::DialogResult> ScriptedWebViewBackend::runAlert(
    const std::string& message) {
    auto result = std::make_shared<DialogResult>();
    client_.runJavaScriptAlertPanel(message, url_, [result] { result->answered = true; });
    return result;
}

std::shared_ptr<const ScriptedWebViewBackend::DialogResult> ScriptedWebViewBackend::runConfirm(
    const std::string& message) {
    auto result = std::make_shared<DialogResult>();
    // answered tells a refusal from a dialog still open, since confirmed is false in both cases.
    client_.runJavaScriptConfirmPanel(message, url_, [result](bool confirmed) {
        result->answered = true;
        result->confirmed = confirmed;
    });
    return result;
}

std::shared_ptr<const ScriptedWebViewBackend::DialogResult> ScriptedWebViewBackend::runPrompt(
    const std::string& message, const std::string& defaultText) {
    auto result = std::make_shared<DialogResult>();
    // Here answered with an empty text means the prompt closed without one, while not answered
    // means it is still waiting.
    client_.runJavaScriptTextInputPanel(message, defaultText, url_,
                                        [result](const std::optional<std::string>& text) {
                                            result->answered = true;
                                            result->text = text;
                                        });
    return result;
}

std::shared_ptr<WebView> ScriptedWebViewBackend::openWindow(const NavigationAction& action) {
    return client_.createWebView(action);
}

void ScriptedWebViewBackend::closeWindow() {
    client_.webViewDidClose();
}

std::shared_ptr<URLSchemeTask> ScriptedWebViewBackend::startSchemeTask(const URLRequest& request) {
    // No engine waits for the outcome, so both completion functions are empty and the test reads
    // the task's state, response and data instead.
    auto task = std::make_shared<URLSchemeTask>(request, URLSchemeTask::Completion{});
    if (!client_.startURLSchemeTask(task)) {
        return nullptr;
    }
    return task;
}

void ScriptedWebViewBackend::stopSchemeTask(const std::shared_ptr<URLSchemeTask>& task) {
    client_.stopURLSchemeTask(task);
}

}  // namespace vellora::platform
