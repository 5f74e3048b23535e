/*
 * Refuses each request for a new window by answering with a null web view.
 */
#include "webview/VLRWKWebViewUIDelegate.h"

namespace vellora {

std::shared_ptr<platform::WebView> VLRWKWebViewUIDelegate::createWebView(
    platform::WebView&, const platform::WebViewConfiguration&, const platform::NavigationAction&) {
    return nullptr;
}

}  // namespace vellora
