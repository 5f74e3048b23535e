/*
 * Lets a WebDriver session drive the application's own web view. enable() stores a provider and a
 * version in one process-wide state; attachToContext() then connects to the WebKit context, and
 * the signal handlers read that state when a session starts and asks for a view. enable() has to
 * come before attachToContext(), which does nothing otherwise.
 */
#include "platform/web/WebAutomation.h"

#include <webkit/webkit.h>

#include <cstdio>
#include <string>
#include <utility>

#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Log.h"
#include "platform/web/WebView.h"

namespace vellora::platform {

namespace {

struct State {
    bool enabled = false;
    WebAutomation::WebViewProvider provider;
    std::string version;
};

// Built on first use, so it does not depend on the initialization order of other statics.
State& state() {
    static State instance;
    return instance;
}

WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer) {
    const auto webView = state().provider ? state().provider() : nullptr;
    void* widget = webView ? webView->nativeWidget() : nullptr;
    // The provider hands over an untyped pointer, so its GObject type is checked before the cast.
    if (widget == nullptr || !WEBKIT_IS_WEB_VIEW(widget)) {
        Log::error("vellora: the WebDriver session asked for the web view, and there is none");
        return nullptr;
    }
    return WEBKIT_WEB_VIEW(widget);
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "vellora");
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
    // Parts that do not parse keep their zero: "2.5" becomes 2.5.0 and an empty version 0.0.0.
    std::sscanf(state().version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, static_cast<guint64>(major),
                                        static_cast<guint64>(minor), static_cast<guint64>(micro));
    webkit_automation_session_set_application_info(session, info);
    // The session holds its own reference, so this releases only the one made above.
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), nullptr);
    // The application lives as long as the driver's session, as a browser it starts does.
    g_object_weak_ref(
        G_OBJECT(session),
        +[](gpointer, GObject*) {
            // Runs while the session is being disposed of, so nothing here may use it.
            Log::write(LogLevel::Console, "vellora: the WebDriver session ended");
            RunLoop::quit();
        },
        nullptr);
    Log::write(LogLevel::Console, "vellora: a WebDriver session started");
}

}  // namespace

void WebAutomation::enable(WebViewProvider provider, std::string version) {
    state().enabled = true;
    state().version = std::move(version);
    state().provider = std::move(provider);
}

bool WebAutomation::isEnabled() {
    return state().enabled;
}

void WebAutomation::attachToContext(void* webKitWebContext) {
    if (!state().enabled) {
        return;
    }
    auto* context = WEBKIT_WEB_CONTEXT(webKitWebContext);
    webkit_web_context_set_automation_allowed(context, TRUE);
    // Connected without user data: the handler takes everything from state() when the session
    // starts, so a later enable() still changes what it sees.
    g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), nullptr);
}

}  // namespace vellora::platform
