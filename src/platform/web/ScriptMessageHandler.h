#pragma once

#include "platform/web/ScriptMessage.h"

namespace vellora::platform {

class WebView;

// Receives the messages a page posts under one handler name, on the main thread.
class ScriptMessageHandler {
  public:
    virtual ~ScriptMessageHandler() = default;
    virtual void didReceiveScriptMessage(WebView& webView, const ScriptMessage& message) = 0;
};

}  // namespace vellora::platform
