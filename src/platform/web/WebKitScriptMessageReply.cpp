#include "platform/web/WebKitScriptMessageReply.h"

#include "platform/dispatch/MainQueue.h"

namespace vellora::platform {

WebKitScriptMessageReply::WebKitScriptMessageReply(::WebKitScriptMessageReply* reply,
                                                   JSCContext* context)
    : reply_(webkit_script_message_reply_ref(reply)), context_(JSC_CONTEXT(g_object_ref(context))) {
}

WebKitScriptMessageReply::~WebKitScriptMessageReply() {
    // The engine's objects are only touched on the main thread; a holder on another
    // thread may be the last one.
    auto release = [reply = reply_, context = context_] {
        if (reply != nullptr) {
            webkit_script_message_reply_unref(reply);
        }
        g_object_unref(context);
    };
    if (MainQueue::isMainThread()) {
        release();
    } else {
        MainQueue::post(release);
    }
}

void WebKitScriptMessageReply::answer(std::string text) {
    if (reply_ == nullptr) {
        return;
    }
    JSCValue* value = jsc_value_new_string(context_, text.c_str());
    webkit_script_message_reply_return_value(reply_, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply_);
    reply_ = nullptr;
}

}  // namespace vellora::platform
