#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"

namespace vellora::platform {

// The engine behind a WebView: WebKitWebViewBackend for real pages, ScriptedWebViewBackend
// for tests of callers. The web view keeps the state callers read back (flags, user
// agent); a backend only applies it. Main thread only.
class WebViewBackend {
  public:
    using ScriptCompletion =
        std::function<void(const Json& result, const std::optional<std::string>& error)>;

    virtual ~WebViewBackend() = default;

    // False when the engine cannot load such a request; nothing happened then.
    virtual bool loadRequest(const URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) = 0;
    // The completion runs exactly once, in a later main-loop turn.
    virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;
    virtual std::optional<URL> currentURL() const = 0;
    // The URL of the document the view shows: during a load, still the previous one.
    virtual std::optional<URL> committedURL() const { return currentURL(); }
    virtual std::optional<std::string> title() const = 0;
    virtual bool isLoading() const = 0;
    virtual void reload() = 0;
    virtual void stopLoading() = 0;
    // The page's session history; engines without one have none.
    virtual bool canGoBack() const { return false; }
    virtual bool canGoForward() const { return false; }
    virtual void goBack() {}
    virtual void goForward() {}

    // A custom user agent replaces the engine's default; otherwise an application name,
    // when given, is appended to the default after a space.
    virtual void setUserAgent(const std::optional<std::string>& customUserAgent,
                              const std::optional<std::string>& applicationName) = 0;
    virtual void setInspectable(bool inspectable) = 0;
    // Opens the web inspector on the page (attached, or in a window of its own).
    virtual void showInspector() = 0;
    virtual void setAllowsBackForwardNavigationGestures(bool allows) = 0;
    virtual void setMinimumFontSize(double size) = 0;
    // The page gets window.webkit.messageHandlers.<name> from its next script on; false
    // when the engine refuses the name.
    virtual bool addScriptMessageHandler(const std::string& name) = 0;

    // The toolkit widget a presenter embeds (a GtkWidget*), or null when there is none.
    virtual void* nativeWidget() const { return nullptr; }

    // Calls back once, in a later turn, when the engine has rendered the visible page as
    // it stands now (true), or cannot tell (false). Engines that draw nothing answer true.
    virtual void whenPainted(std::function<void(bool painted)> done);
};

}  // namespace vellora::platform
