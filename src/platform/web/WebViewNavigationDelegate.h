#pragma once

#include <functional>

#include "platform/web/NavigationAction.h"
#include "platform/web/WebViewError.h"

namespace vellora::platform {

class WebView;

// Hears a web view's navigations and decides whether they may happen. Every operation has
// a default, so a delegate overrides what it needs. Main thread only.
class WebViewNavigationDelegate {
  public:
    // Call it once, now or later: true lets the navigation go on, false cancels it. A
    // handler dropped without an answer cancels the navigation.
    using DecisionHandler = std::function<void(bool allow)>;

    virtual ~WebViewNavigationDelegate() = default;

    virtual void decidePolicyForNavigationAction(WebView& webView, const NavigationAction& action,
                                                 DecisionHandler decisionHandler) {
        (void)webView;
        (void)action;
        decisionHandler(true);
    }
    // A main-frame load began (before the server answered).
    virtual void didStartProvisionalNavigation(WebView& webView) { (void)webView; }
    // The main frame and its subresources finished loading.
    virtual void didFinishNavigation(WebView& webView) { (void)webView; }
    // The load failed before the page was committed.
    virtual void didFailProvisionalNavigation(WebView& webView, const WebViewError& error) {
        (void)webView;
        (void)error;
    }
    // The load failed after the page was committed.
    virtual void didFailNavigation(WebView& webView, const WebViewError& error) {
        (void)webView;
        (void)error;
    }
    // The process that ran the page ended; the page is gone until a reload.
    virtual void webContentProcessDidTerminate(WebView& webView) { (void)webView; }
};

}  // namespace vellora::platform
