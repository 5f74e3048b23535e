#pragma once

#include <memory>
#include <string>

#include "webview/VLRWebViewUIDelegate.h"

namespace vellora {

// The alternative engine's dialogs: the built-in engine's alert, confirm and prompt; a
// page's request for a new window opens nothing.
class VLRWKWebViewUIDelegate : public VLRWebViewUIDelegate {
  public:
    explicit VLRWKWebViewUIDelegate(std::string title)
        : VLRWebViewUIDelegate(std::move(title), false) {}

    std::shared_ptr<platform::WebView> createWebView(
        platform::WebView& webView, const platform::WebViewConfiguration& configuration,
        const platform::NavigationAction& action) override;
};

}  // namespace vellora
