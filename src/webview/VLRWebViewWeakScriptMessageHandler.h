#pragma once

#include <memory>

#include "platform/web/ScriptMessageHandler.h"

namespace vellora {

// Stands between a web view and the object that hears its script messages, so the
// web view's registration does not keep that object alive. Messages arriving after
// the object is gone are dropped.
class VLRWebViewWeakScriptMessageHandler : public platform::ScriptMessageHandler {
  public:
    explicit VLRWebViewWeakScriptMessageHandler(
        std::weak_ptr<platform::ScriptMessageHandler> scriptMessageHandler)
        : scriptMessageHandler_(std::move(scriptMessageHandler)) {}

    void didReceiveScriptMessage(platform::WebView& webView,
                                 const platform::ScriptMessage& message) override;

    std::shared_ptr<platform::ScriptMessageHandler> scriptMessageHandler() const {
        return scriptMessageHandler_.lock();
    }

  private:
    std::weak_ptr<platform::ScriptMessageHandler> scriptMessageHandler_;
};

}  // namespace vellora
