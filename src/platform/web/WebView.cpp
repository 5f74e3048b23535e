/*
 * Sits between a page engine and the application: public calls go down to backend_, and the engine
 * calls back up through the WebViewBackendClient overrides. Those overrides lock a weakly held
 * delegate and pass the event on; a question with no delegate to ask gets a default answer at
 * once. A question that does reach a delegate is wrapped by exactlyOnce, so the engine is answered
 * even when the delegate drops the callback. Custom URL schemes and script messages are routed by
 * name through the handler maps in configuration_. The backend is attached after construction, so
 * create() must have finished before a member that uses backend_ is called.
 */
#include "platform/web/WebView.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <type_traits>
#include <utility>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunGuarded.h"
#include "platform/foundation/Log.h"
#include "platform/web/ScriptedWebViewBackend.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebKitWebViewBackend.h"

namespace vellora::platform {
namespace {

// A function-local static is built on first use, so setting a factory does not depend on the order
// in which other statics are initialised. An empty factory stands for the WebKit one.
WebView::BackendFactory& currentFactory() {
    static WebView::BackendFactory factory;
    return factory;
}

// Bytes outside A to Z pass through unchanged, so "HTTPS" gives "https" and "my-app" stays as it
// is.
std::string lowercase(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   // ASCII only: std::tolower follows the user's locale ("I" under Turkish).
                   [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
    return lower;
}

// RFC 3986: a letter, then letters, digits, "+", "-" and ".".
bool isSchemeName(std::string_view scheme) {
    // The empty check must come first because front() needs a character. The cast matters too:
    // std::isalpha is undefined for negative char values. "my-app" passes; "2app" and "" do not.
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme.front()))) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

// Shared by every copy of a completion: the first call goes through, later ones are
// ignored, and when the last copy goes away unanswered the fallback answers instead.
template <typename... Args>
struct OnceState {
    std::function<void(Args...)> target;
    // Takes no arguments, so whoever builds the wrapper binds the default answer into it, such as
    // false for a refused question.
    std::function<void()> fallback;
    bool done = false;

    // Destructors are noexcept by default, so an exception escaping from here would end the
    // process; the fallback therefore goes through runGuarded.
    ~OnceState() {
        if (!done && fallback) {
            runGuarded("web view completion", fallback);
        }
    }
};

// type_identity_t keeps the first parameter out of template deduction, which lets callers pass a
// lambda and name the arguments themselves, as in exactlyOnce<bool>. If the result is called with
// true and then false, the target sees true alone. If it is never called, the fallback runs when
// the last copy is destroyed.
template <typename... Args>
std::function<void(Args...)> exactlyOnce(std::type_identity_t<std::function<void(Args...)>> target,
                                         std::function<void()> fallback) {
    // std::function may be copied freely, so the flag lives in shared state; a flag held in the
    // lambda itself would let each copy answer once.
    auto state = std::make_shared<OnceState<Args...>>();
    state->target = std::move(target);
    state->fallback = std::move(fallback);
    return [state](Args... args) {
        if (state->done) {
            return;
        }
        // Set before the call, so a target that calls the wrapper again is ignored, and a target
        // that throws is not followed by the fallback.
        state->done = true;
        // Moving the target out releases what it captured as soon as the answer is given, even if
        // the delegate keeps its copy of the wrapper for longer.
        const auto answer = std::move(state->target);
        answer(args...);
    };
}

bool isLive(const URLSchemeTask& task) {
    return task.state() == URLSchemeTask::State::Started ||
           task.state() == URLSchemeTask::State::Responded;
}

// Rebuilds the scheme map with lowercase keys, the form handlerForTask looks up. "My-App" is
// stored as "my-app", while "HTTPS" is logged and left out because the engine loads it itself. Of
// two names that differ only in case, the one visited last stays.
WebViewConfiguration withUsableSchemes(const WebViewConfiguration& configuration) {
    WebViewConfiguration usable = configuration;
    usable.urlSchemeHandlers.clear();
    for (const auto& [scheme, handler] : configuration.urlSchemeHandlers) {
        if (!handler) {
            continue;
        }
        if (!isSchemeName(scheme) || WebView::handlesURLScheme(scheme)) {
            Log::format("WebView: no handler can serve the URL scheme \"{}\"", scheme);
            continue;
        }
        usable.urlSchemeHandlers[lowercase(scheme)] = handler;
    }
    return usable;
}

}  // namespace

std::shared_ptr<WebView> WebView::create(Rect frame, const WebViewConfiguration& configuration) {
    // Works on a copy, so a factory that calls setBackendFactory while it runs does not destroy
    // itself.
    const BackendFactory factory = currentFactory() ? currentFactory() : webKitBackendFactory();
    auto webView = std::make_shared<WebView>(ConstructionToken(), frame, configuration);
    // The client base is private, so this conversion compiles only inside the class.
    WebViewBackendClient& client = *webView;
    // The backend gets the filtered configuration, not the caller's. backend_ is still null while
    // the factory runs, so a client callback made in that time must not lead to code that uses it.
    webView->backend_ = factory(client, webView->configuration_);
    if (!webView->backend_) {
        return nullptr;
    }
    return webView;
}

// Affects later create() calls; web views that exist keep the backend they have.
void WebView::setBackendFactory(BackendFactory factory) {
    currentFactory() = std::move(factory);
}

WebView::BackendFactory WebView::webKitBackendFactory() {
    return [](WebViewBackendClient& client,
              const WebViewConfiguration& configuration) -> std::unique_ptr<WebViewBackend> {
        // Checked each time a web view is made, not when the factory is handed out, because the
        // WebKit backend requires GTK to be running.
        if (!webKitAvailable()) {
            return nullptr;
        }
        return std::make_unique<WebKitWebViewBackend>(client, configuration);
    };
}

WebView::BackendFactory WebView::scriptedBackendFactory() {
    return [](WebViewBackendClient& client, const WebViewConfiguration& configuration) {
        return std::make_unique<ScriptedWebViewBackend>(client, configuration);
    };
}

bool WebView::webKitAvailable() {
    return WebKitWebViewBackend::available();
}

// With a factory set, true is no promise: the factory may still return null, and create() then
// returns null as well.
bool WebView::canCreate() {
    return currentFactory() ? true : webKitAvailable();
}

bool WebView::handlesURLScheme(std::string_view scheme) {
    // Entries must be lowercase, since they are compared with the lowercased argument.
    static constexpr std::array<std::string_view, 9> kEngineSchemes = {
        "http", "https", "file", "data", "blob", "about", "javascript", "ws", "wss"};
    const std::string lower = lowercase(scheme);
    return std::find(kEngineSchemes.begin(), kEngineSchemes.end(), lower) != kEngineSchemes.end();
}

// Leaves backend_ null for create() to fill. The user agent, inspectable flag and font size are
// copied into fields of their own so that the setters can tell whether a value really changes.
WebView::WebView(ConstructionToken, Rect frame, const WebViewConfiguration& configuration)
    : View(frame),
      configuration_(withUsableSchemes(configuration)),
      customUserAgent_(configuration.customUserAgent),
      inspectable_(configuration.inspectable),
      minimumFontSize_(configuration.minimumFontSize) {
}

WebView::~WebView() {
    // Handlers hear that their unanswered tasks will never be wanted.
    for (const auto& weakTask : liveTasks_) {
        // The list holds weak references, so a task that is already gone is skipped.
        if (auto task = weakTask.lock()) {
            runGuarded("web view destruction", [&] { stopURLSchemeTask(task); });
        }
    }
    // Done by hand while the other members still exist. Left to the implicit order, liveTasks_ and
    // the delegates, declared after backend_, would be destroyed before it, and a callback from
    // the closing backend would touch dead members.
    backend_.reset();
}

std::optional<std::uint64_t> WebView::loadRequest(const URLRequest& request) {
    if (request.url.scheme().empty()) {
        Log::format("WebView: cannot load the relative URL \"{}\"", request.url.absoluteString());
        return std::nullopt;
    }
    if (!backend_->loadRequest(request)) {
        return std::nullopt;
    }
    // Only accepted requests use up a number: accepted, refused, accepted gives 1, nothing, 2.
    return ++lastNavigation_;
}

void WebView::loadHTMLString(const std::string& html, const std::optional<platform::URL>& baseURL) {
    backend_->loadHTMLString(html, baseURL);
}

void WebView::evaluateJavaScript(const std::string& script, ScriptCompletion completion) {
    // Calling an empty std::function throws, so the backend is given a callable one in its place.
    if (!completion) {
        completion = [](const Json&, const std::optional<std::string>&) {};
    }
    backend_->evaluateJavaScript(script, std::move(completion));
}

std::optional<URL> WebView::documentURL() const {
    return backend_->committedURL();
}

std::optional<URL> WebView::URL() const {
    return backend_->currentURL();
}

std::optional<std::string> WebView::title() const {
    return backend_->title();
}

bool WebView::isLoading() const {
    return backend_->isLoading();
}

void WebView::reload() {
    backend_->reload();
}

void WebView::stopLoading() {
    backend_->stopLoading();
}

// An empty optional removes the custom agent. The application name goes along because the backend
// call takes both parts together.
void WebView::setCustomUserAgent(const std::optional<std::string>& userAgent) {
    if (customUserAgent_ == userAgent) {
        return;
    }
    customUserAgent_ = userAgent;
    backend_->setUserAgent(customUserAgent_, configuration_.applicationNameForUserAgent);
}

void WebView::setInspectable(bool inspectable) {
    if (inspectable_ == inspectable) {
        return;
    }
    inspectable_ = inspectable;
    backend_->setInspectable(inspectable);
}

void WebView::showInspector() {
    // Recorded here so that a later setInspectable(false) counts as a change and reaches the
    // backend.
    inspectable_ = true;
    backend_->showInspector();
}

void WebView::setMinimumFontSize(double size) {
    // Written as a negated comparison so that NaN is refused too; size < 0 would let it through.
    // Zero is accepted.
    if (!(size >= 0) || minimumFontSize_ == size) {
        return;
    }
    minimumFontSize_ = size;
    backend_->setMinimumFontSize(size);
}

void WebView::setAllowsBackForwardNavigationGestures(bool allows) {
    if (backForwardGestures_ == allows) {
        return;
    }
    backForwardGestures_ = allows;
    backend_->setAllowsBackForwardNavigationGestures(allows);
}

bool WebView::addScriptMessageHandler(const std::string& name,
                                      std::shared_ptr<ScriptMessageHandler> handler) {
    if (!handler) {
        return false;
    }
    if (configuration_.scriptMessageHandlers.contains(name)) {
        Log::format("WebView: the script message handler \"{}\" is already in place", name);
        return false;
    }
    if (!backend_->addScriptMessageHandler(name)) {
        Log::format("WebView: the script message handler \"{}\" could not be registered", name);
        return false;
    }
    // Stored only after the backend has accepted the name, so a refused registration leaves the
    // map unchanged and the name can be tried again.
    configuration_.scriptMessageHandlers[name] = std::move(handler);
    return true;
}

void WebView::didReceiveScriptMessage(const ScriptMessage& message) {
    const auto found = configuration_.scriptMessageHandlers.find(message.name);
    if (found == configuration_.scriptMessageHandlers.end() || !found->second) {
        return;
    }
    // This copy keeps the handler alive until its call returns, whatever the call does to the web
    // view that holds it.
    const std::shared_ptr<ScriptMessageHandler> handler = found->second;
    handler->didReceiveScriptMessage(*this, message);
}

void WebView::decidePolicyForNavigationAction(const NavigationAction& given,
                                              std::function<void(bool)> decide) {
    // Deciders read the main document from the request, as they do for any request.
    NavigationAction action = given;
    if (!action.request.mainDocumentURL) {
        action.request.mainDocumentURL = action.mainDocumentURL;
    }
    const auto delegate = navigationDelegate_.lock();
    if (!delegate) {
        // Without a delegate, navigations are allowed, unlike permissions and confirm panels,
        // which are refused.
        decide(true);
        return;
    }
    // Both lambdas below need the callback, so it is moved into shared storage that each of them
    // can reach.
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(decide));
    // The URL is captured as a string because the delegate may hold the handler long after the
    // local action is gone.
    auto handler = exactlyOnce<bool>([answer](bool allow) { (*answer)(allow); },
                                     [answer, url = action.request.url.absoluteString()] {
                                         Log::format(
                                             "WebView: the navigation to {} was never "
                                             "decided; it is cancelled",
                                             url);
                                         (*answer)(false);
                                     });
    delegate->decidePolicyForNavigationAction(*this, action, std::move(handler));
}

// Locking yields a strong reference that keeps the delegate alive during the call. With no
// delegate the event is dropped; the other navigation events work the same way.
void WebView::didStartProvisionalNavigation() {
    if (const auto delegate = navigationDelegate_.lock()) {
        delegate->didStartProvisionalNavigation(*this);
    }
}

void WebView::didFinishNavigation() {
    if (const auto delegate = navigationDelegate_.lock()) {
        delegate->didFinishNavigation(*this);
    }
}

void WebView::didFailProvisionalNavigation(const WebViewError& error) {
    if (const auto delegate = navigationDelegate_.lock()) {
        delegate->didFailProvisionalNavigation(*this, error);
    }
}

void WebView::didFailNavigation(const WebViewError& error) {
    if (const auto delegate = navigationDelegate_.lock()) {
        delegate->didFailNavigation(*this, error);
    }
}

void WebView::webContentProcessDidTerminate() {
    if (const auto delegate = navigationDelegate_.lock()) {
        delegate->webContentProcessDidTerminate(*this);
    }
}

void WebView::runJavaScriptAlertPanel(const std::string& message,
                                      const std::optional<platform::URL>& frameURL,
                                      std::function<void()> completion) {
    const auto delegate = uiDelegate_.lock();
    if (!delegate) {
        completion();
        return;
    }
    auto answer = std::make_shared<std::function<void()>>(std::move(completion));
    // An alert has no result to choose, so the answer and the fallback do the same thing: report
    // that the panel is finished.
    delegate->runJavaScriptAlertPanel(
        *this, message, frameURL,
        exactlyOnce<>([answer] { (*answer)(); }, [answer] { (*answer)(); }));
}

void WebView::runJavaScriptConfirmPanel(const std::string& message,
                                        const std::optional<platform::URL>& frameURL,
                                        std::function<void(bool)> completion) {
    const auto delegate = uiDelegate_.lock();
    if (!delegate) {
        // Nobody can confirm, so the page gets the same answer as for a dropped callback: false.
        completion(false);
        return;
    }
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(completion));
    delegate->runJavaScriptConfirmPanel(
        *this, message, frameURL,
        exactlyOnce<bool>([answer](bool confirmed) { (*answer)(confirmed); },
                          [answer] { (*answer)(false); }));
}

void WebView::runJavaScriptTextInputPanel(
    const std::string& prompt, const std::string& defaultText,
    const std::optional<platform::URL>& frameURL,
    std::function<void(const std::optional<std::string>&)> completion) {
    const auto delegate = uiDelegate_.lock();
    if (!delegate) {
        // No text at all, which is distinct from an empty string that was entered.
        completion(std::nullopt);
        return;
    }
    auto answer = std::make_shared<std::function<void(const std::optional<std::string>&)>>(
        std::move(completion));
    delegate->runJavaScriptTextInputPanel(
        *this, prompt, defaultText, frameURL,
        exactlyOnce<const std::optional<std::string>&>(
            [answer](const std::optional<std::string>& text) { (*answer)(text); },
            [answer] { (*answer)(std::nullopt); }));
}

std::shared_ptr<WebView> WebView::createWebView(const NavigationAction& action) {
    const auto delegate = uiDelegate_.lock();
    if (!delegate) {
        return nullptr;
    }
    // Copies the current configuration, so script message handlers added after creation are
    // included as well.
    WebViewConfiguration popup = configuration_;
    // shared_from_this() needs a web view owned by a shared_ptr, which create() provides, and it
    // yields a base type, hence the cast.
    popup.relatedWebView = std::static_pointer_cast<WebView>(shared_from_this());
    return delegate->createWebView(*this, popup, action);
}

void WebView::webViewDidClose() {
    if (const auto delegate = uiDelegate_.lock()) {
        delegate->webViewDidClose(*this);
    }
}

// Refusal is the default: no delegate, or a delegate that drops the callback, gives false.
void WebView::requestPermission(PermissionKind kind, const std::optional<platform::URL>& pageURL,
                                std::function<void(bool)> decide) {
    const auto delegate = uiDelegate_.lock();
    if (!delegate) {
        decide(false);
        return;
    }
    auto answer = std::make_shared<std::function<void(bool)>>(std::move(decide));
    delegate->requestPermission(*this, kind, pageURL,
                                exactlyOnce<bool>([answer](bool allowed) { (*answer)(allowed); },
                                                  [answer] { (*answer)(false); }));
}

// Lowercases the scheme to match the stored keys, so a URL with "My-App" finds the handler under
// "my-app". Returns null when no handler has the scheme.
std::shared_ptr<URLSchemeHandler> WebView::handlerForTask(const URLSchemeTask& task) const {
    const auto found =
        configuration_.urlSchemeHandlers.find(lowercase(task.request().url.scheme()));
    return found == configuration_.urlSchemeHandlers.end() ? nullptr : found->second;
}

bool WebView::startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) {
    const auto handler = handlerForTask(*task);
    if (!handler) {
        return false;
    }
    // Finished and destroyed tasks are swept out on each start, which keeps the list from growing
    // with every resource a page loads.
    std::erase_if(liveTasks_, [](const std::weak_ptr<URLSchemeTask>& weak) {
        const auto live = weak.lock();
        return !live || !isLive(*live);
    });
    // Recorded before the handler runs, so the destructor can still find the task if the handler
    // throws or answers later.
    liveTasks_.push_back(task);
    handler->startURLSchemeTask(*this, task);
    return true;
}

void WebView::stopURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) {
    // An answered task has nothing left to stop, and a handler hears of a stop only once.
    if (!isLive(*task)) {
        return;
    }
    // Stopped before the handler is told, so the handler finds the task already in its final
    // state.
    task->stop();
    if (const auto handler = handlerForTask(*task)) {
        handler->stopURLSchemeTask(*this, task);
    }
}

// Default for backends that do not override it: reports true without asking an engine. Posting to
// the main queue keeps the callback from running inside this call, so callers can finish their own
// work first.
void WebViewBackend::whenPainted(std::function<void(bool painted)> done) {
    MainQueue::post(
        [done = std::move(done)] { runGuarded("a painted page", [&] { done(true); }); });
}

}  // namespace vellora::platform
