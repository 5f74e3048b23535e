#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/ui/View.h"
#include "platform/web/WebViewBackend.h"
#include "platform/web/WebViewBackendClient.h"
#include "platform/web/WebViewConfiguration.h"
#include "platform/web/WebViewNavigationDelegate.h"
#include "platform/web/WebViewUIDelegate.h"

namespace vellora::platform {

// A view of the UI model that shows a web page. The page runs in a backend: WebKitGTK for
// real (a GTK presenter embeds its widget at the model frame), or a scripted stand-in
// that lets tests of callers play the page's part. Every web view of the process shares
// one web context. Delegates are held weakly. Main thread only: every delegate, handler
// and completion runs on the main thread.
class WebView : public View, private WebViewBackendClient {
  public:
    using ScriptCompletion = WebViewBackend::ScriptCompletion;
    using BackendFactory = std::function<std::unique_ptr<WebViewBackend>(
        WebViewBackendClient& client, const WebViewConfiguration& configuration)>;

    // Nothing when the backend cannot be made here (for WebKit: no display).
    static std::shared_ptr<WebView> create(Rect frame, const WebViewConfiguration& configuration);

    // Which backend create() uses from now on; an empty factory restores the WebKit one.
    static void setBackendFactory(BackendFactory factory);
    static BackendFactory webKitBackendFactory();
    static BackendFactory scriptedBackendFactory();
    // Whether WebKit web views can be made here: GTK starts (once) on a display.
    static bool webKitAvailable();
    // Whether create() can make web views here: a backend factory is set, or WebKit's.
    static bool canCreate();
    // True for the schemes the engine loads itself (http, https, file, ...), which no
    // URLSchemeHandler may take; any letter case.
    static bool handlesURLScheme(std::string_view scheme);

    ~WebView() override;

    const WebViewConfiguration& configuration() const { return configuration_; }
    WebViewBackend& backend() { return *backend_; }

    // A navigation number, or nothing when the request cannot be loaded (a relative URL,
    // a method other than GET with WebKit).
    std::optional<std::uint64_t> loadRequest(const URLRequest& request);
    // Without a base URL the page is "about:blank" and cannot reach local files.
    void loadHTMLString(const std::string& html, const std::optional<platform::URL>& baseURL);
    // The completion (may be empty) runs once, in a later turn, with the script's value as
    // Json (strings, numbers, booleans, null for null and undefined, arrays, objects) or an
    // error text (an exception, a value with no JSON form such as a function).
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion);
    std::optional<platform::URL> URL() const;
    // The document shown: while a load has not committed, still the previous one's URL.
    std::optional<platform::URL> documentURL() const;
    // The document's title; it may follow the load's finish by a turn or two.
    std::optional<std::string> title() const;
    bool isLoading() const;
    void reload();
    void stopLoading();
    bool canGoBack() const { return backend_->canGoBack(); }
    bool canGoForward() const { return backend_->canGoForward(); }
    // Nothing happens without a page to go to.
    void goBack() { backend_->goBack(); }
    void goForward() { backend_->goForward(); }

    std::optional<std::string> customUserAgent() const { return customUserAgent_; }
    void setCustomUserAgent(const std::optional<std::string>& userAgent);
    bool isInspectable() const { return inspectable_; }
    void setInspectable(bool inspectable);
    // Makes the page inspectable and opens the inspector on it.
    void showInspector();
    double minimumFontSize() const { return minimumFontSize_; }
    void setMinimumFontSize(double size);
    bool allowsBackForwardNavigationGestures() const { return backForwardGestures_; }
    void setAllowsBackForwardNavigationGestures(bool allows);
    // Kept for callers; the engine here has no link previews.
    bool allowsLinkPreview() const { return allowsLinkPreview_; }
    void setAllowsLinkPreview(bool allows) { allowsLinkPreview_ = allows; }

    std::shared_ptr<WebViewNavigationDelegate> navigationDelegate() const {
        return navigationDelegate_.lock();
    }
    void setNavigationDelegate(std::weak_ptr<WebViewNavigationDelegate> delegate) {
        navigationDelegate_ = std::move(delegate);
    }
    std::shared_ptr<WebViewUIDelegate> uiDelegate() const { return uiDelegate_.lock(); }
    void setUIDelegate(std::weak_ptr<WebViewUIDelegate> delegate) {
        uiDelegate_ = std::move(delegate);
    }

    // The toolkit widget for a presenter to embed (a GtkWidget*), or null.
    void* nativeWidget() const { return backend_->nativeWidget(); }
    // Calls back once, in a later turn, when the engine has rendered the visible page as
    // it stands now; false when it cannot tell.
    void whenPainted(std::function<void(bool painted)> done) {
        backend_->whenPainted(std::move(done));
    }

    // Adds a named handler to the built web view. False (logged) when the name is taken
    // or the engine refuses it; a handler in place is never replaced.
    bool addScriptMessageHandler(const std::string& name,
                                 std::shared_ptr<ScriptMessageHandler> handler);

    // Only create() makes web views.
    struct ConstructionToken {
      private:
        friend class WebView;
        ConstructionToken() = default;
    };
    WebView(ConstructionToken, Rect frame, const WebViewConfiguration& configuration);

  private:
    // WebViewBackendClient
    WebView& webView() override { return *this; }
    void didReceiveScriptMessage(const ScriptMessage& message) override;
    void decidePolicyForNavigationAction(const NavigationAction& action,
                                         std::function<void(bool)> decide) override;
    void didStartProvisionalNavigation() override;
    void didFinishNavigation() override;
    void didFailProvisionalNavigation(const WebViewError& error) override;
    void didFailNavigation(const WebViewError& error) override;
    void webContentProcessDidTerminate() override;
    void runJavaScriptAlertPanel(const std::string& message,
                                 const std::optional<platform::URL>& frameURL,
                                 std::function<void()> completion) override;
    void runJavaScriptConfirmPanel(const std::string& message,
                                   const std::optional<platform::URL>& frameURL,
                                   std::function<void(bool)> completion) override;
    void runJavaScriptTextInputPanel(
        const std::string& prompt, const std::string& defaultText,
        const std::optional<platform::URL>& frameURL,
        std::function<void(const std::optional<std::string>&)> completion) override;
    std::shared_ptr<WebView> createWebView(const NavigationAction& action) override;
    void webViewDidClose() override;
    void requestPermission(PermissionKind kind, const std::optional<platform::URL>& pageURL,
                           std::function<void(bool allowed)> decide) override;
    bool startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override;
    void stopURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) override;

    std::shared_ptr<URLSchemeHandler> handlerForTask(const URLSchemeTask& task) const;

    WebViewConfiguration configuration_;
    std::unique_ptr<WebViewBackend> backend_;
    std::weak_ptr<WebViewNavigationDelegate> navigationDelegate_;
    std::weak_ptr<WebViewUIDelegate> uiDelegate_;
    std::vector<std::weak_ptr<URLSchemeTask>> liveTasks_;
    std::uint64_t lastNavigation_ = 0;
    std::optional<std::string> customUserAgent_;
    bool inspectable_ = false;
    double minimumFontSize_ = 0;
    bool backForwardGestures_ = false;
    bool allowsLinkPreview_ = true;
};

}  // namespace vellora::platform
