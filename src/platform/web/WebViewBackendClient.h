#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/web/NavigationAction.h"
#include "platform/web/PermissionKind.h"
#include "platform/web/ScriptMessage.h"
#include "platform/web/WebViewError.h"

namespace vellora::platform {

class URLSchemeTask;
class WebView;

// What a web view backend reports to the web view that owns it. The web view turns each
// report into a delegate or handler call, with the defaults and the exactly-once rules
// of those interfaces; a backend gets every completion called exactly once. Main thread.
class WebViewBackendClient {
  public:
    virtual WebView& webView() = 0;

    virtual void didReceiveScriptMessage(const ScriptMessage& message) = 0;
    virtual void decidePolicyForNavigationAction(const NavigationAction& action,
                                                 std::function<void(bool allow)> decide) = 0;
    virtual void didStartProvisionalNavigation() = 0;
    virtual void didFinishNavigation() = 0;
    virtual void didFailProvisionalNavigation(const WebViewError& error) = 0;
    virtual void didFailNavigation(const WebViewError& error) = 0;
    virtual void webContentProcessDidTerminate() = 0;

    virtual void runJavaScriptAlertPanel(const std::string& message,
                                         const std::optional<URL>& frameURL,
                                         std::function<void()> completion) = 0;
    virtual void runJavaScriptConfirmPanel(const std::string& message,
                                           const std::optional<URL>& frameURL,
                                           std::function<void(bool)> completion) = 0;
    virtual void runJavaScriptTextInputPanel(
        const std::string& prompt, const std::string& defaultText,
        const std::optional<URL>& frameURL,
        std::function<void(const std::optional<std::string>&)> completion) = 0;
    // A web view to open the pop-up in, or nothing.
    virtual std::shared_ptr<WebView> createWebView(const NavigationAction& action) = 0;
    virtual void webViewDidClose() = 0;
    // The decision runs exactly once; a request nobody answers is denied.
    virtual void requestPermission(PermissionKind kind, const std::optional<URL>& pageURL,
                                   std::function<void(bool allowed)> decide) = 0;

    // False when the web view has no handler for the task's scheme.
    virtual bool startURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) = 0;
    virtual void stopURLSchemeTask(const std::shared_ptr<URLSchemeTask>& task) = 0;

  protected:
    ~WebViewBackendClient() = default;
};

}  // namespace vellora::platform
