/*
 * Locks the weak reference for each message, which also keeps the receiver alive until its handler
 * returns.
 */
#include "webview/VLRWebViewWeakScriptMessageHandler.h"

namespace vellora {

void VLRWebViewWeakScriptMessageHandler::didReceiveScriptMessage(
    platform::WebView& webView, const platform::ScriptMessage& message) {
    if (const auto handler = scriptMessageHandler_.lock()) {
        handler->didReceiveScriptMessage(webView, message);
    }
}

}  // namespace vellora
