#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.h"
#include "platform/web/NavigationAction.h"
#include "platform/web/PermissionKind.h"
#include "platform/web/WebViewConfiguration.h"

namespace vellora::platform {

class WebView;

// Shows what a page asks the user (alert, confirm, prompt) and makes its pop-up windows.
// The page waits until the completion runs; run it exactly once, now or later. A
// completion dropped without an answer gives the default: alert done, confirm false,
// prompt no text. Every operation has that default, so a delegate overrides what it
// needs. Main thread only.
class WebViewUIDelegate {
  public:
    virtual ~WebViewUIDelegate() = default;

    virtual void runJavaScriptAlertPanel(WebView& webView, const std::string& message,
                                         const std::optional<URL>& frameURL,
                                         std::function<void()> completion) {
        (void)webView;
        (void)message;
        (void)frameURL;
        completion();
    }
    virtual void runJavaScriptConfirmPanel(WebView& webView, const std::string& message,
                                           const std::optional<URL>& frameURL,
                                           std::function<void(bool confirmed)> completion) {
        (void)webView;
        (void)message;
        (void)frameURL;
        completion(false);
    }
    // No text (not an empty text) means the user cancelled.
    virtual void runJavaScriptTextInputPanel(
        WebView& webView, const std::string& prompt, const std::string& defaultText,
        const std::optional<URL>& frameURL,
        std::function<void(const std::optional<std::string>& text)> completion) {
        (void)webView;
        (void)prompt;
        (void)defaultText;
        (void)frameURL;
        completion(std::nullopt);
    }
    // A page opens a window (window.open, a link with a target). Return a web view created
    // with the given configuration (it carries the opener) to show the pop-up in, or
    // nothing to refuse. The caller keeps the new web view alive.
    virtual std::shared_ptr<WebView> createWebView(WebView& webView,
                                                   const WebViewConfiguration& configuration,
                                                   const NavigationAction& action) {
        (void)webView;
        (void)configuration;
        (void)action;
        return nullptr;
    }
    // The page closed its own window (window.close).
    virtual void webViewDidClose(WebView& webView) { (void)webView; }
    // The page (at that URL) asks to use something of the user's; decide once, now or
    // later. Denied by default.
    virtual void requestPermission(WebView& webView, PermissionKind kind,
                                   const std::optional<URL>& pageURL,
                                   std::function<void(bool allowed)> decide) {
        (void)webView;
        (void)kind;
        (void)pageURL;
        decide(false);
    }
};

}  // namespace vellora::platform
