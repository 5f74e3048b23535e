#pragma once

#include <webkit/webkit.h>

#include <string>

#include "platform/web/ScriptMessageReply.h"

namespace vellora::platform {

// The engine's reply to one posted message. The text is created in the script context
// the message came from, which the reply keeps alive until it is answered or dropped.
class WebKitScriptMessageReply : public ScriptMessageReply {
  public:
    WebKitScriptMessageReply(::WebKitScriptMessageReply* reply, JSCContext* context);
    ~WebKitScriptMessageReply() override;
    WebKitScriptMessageReply(const WebKitScriptMessageReply&) = delete;
    WebKitScriptMessageReply& operator=(const WebKitScriptMessageReply&) = delete;

    void answer(std::string text) override;

  private:
    ::WebKitScriptMessageReply* reply_;
    JSCContext* context_;
};

}  // namespace vellora::platform
