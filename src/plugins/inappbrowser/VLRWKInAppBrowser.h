#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/RegularExpression.h"
#include "platform/foundation/URL.h"
#include "platform/web/NavigationAction.h"
#include "platform/web/ScriptMessage.h"
#include "platform/web/WebViewError.h"
#include "platform/web/WebViewNavigationDelegate.h"
#include "plugins/inappbrowser/VLRInAppBrowserOptions.h"
#include "shell/VLRCommandStatus.h"
#include "shell/VLRPlugin.h"

namespace vellora {

class VLRInAppBrowserNavigationController;
class VLRPluginResult;
class VLRWKInAppBrowserViewController;

// Opens a URL in a second web view presented over the application ("_blank" and any
// other target), in the main web view ("_self") or with the desktop's browser
// ("_system"). Script hears the browser's events on the callback of its "open" and may
// inject script and style into the browser's page. At most one browser at a time.
class VLRWKInAppBrowser : public VLRPlugin {
  public:
    // Pages of this host are always handed to the desktop.
    static constexpr const char* kAppStoreHost = "flathub.org";

    void pluginInitialize() override;
    void onReset() override;

    // Actions.
    void open(const VLRInvokedUrlCommand& command);
    void close(const VLRInvokedUrlCommand& command);
    void show(const VLRInvokedUrlCommand& command);
    void hide(const VLRInvokedUrlCommand& command);
    void loadAfterBeforeload(const VLRInvokedUrlCommand& command);
    void injectScriptCode(const VLRInvokedUrlCommand& command);
    void injectScriptFile(const VLRInvokedUrlCommand& command);
    void injectStyleCode(const VLRInvokedUrlCommand& command);
    void injectStyleFile(const VLRInvokedUrlCommand& command);

    // The browser view controller's navigation delegate.
    void decidePolicyForNavigationAction(
        platform::WebView& webView, const platform::NavigationAction& action,
        platform::WebViewNavigationDelegate::DecisionHandler decisionHandler);
    void didStartProvisionalNavigation(platform::WebView& webView);
    void didFinishNavigation(platform::WebView& webView);
    void didFailNavigation(platform::WebView& webView, const platform::WebViewError& error);
    void didReceiveScriptMessage(const platform::ScriptMessage& message);
    void browserExit();

    // Internal operations.
    void openInInAppBrowser(const platform::URL& url, const std::string& options);
    void openInVelloraWebView(const platform::URL& url, const std::string& options);
    void openInSystem(const platform::URL& url);
    void show(bool withNoAnimate);
    void injectDeferredObject(const std::string& source, const std::string& jsWrapper,
                              const VLRInvokedUrlCommand& command);
    void evaluateJavaScript(const std::string& script,
                            std::function<void(const std::optional<std::string>& error)> done);
    bool isSystemUrl(const platform::URL& url) const;
    bool isValidCallbackId(const std::string& callbackId);

    // State, for the view controller and tests.
    std::shared_ptr<VLRWKInAppBrowserViewController> inAppBrowserViewController;
    std::optional<std::string> callbackId;
    const std::string& beforeload() const { return beforeload_; }
    bool waitForBeforeload() const { return waitForBeforeload_; }
    // The navigation controller the browser is presented in, while there is one.
    std::shared_ptr<VLRInAppBrowserNavigationController> navigationController() const {
        return navigationController_;
    }

    // How long a browser that "open" shows waits for its page to start loading before it
    // is presented anyway.
    static void setPresentationHold(std::chrono::milliseconds hold);
    static std::chrono::milliseconds presentationHold();

    // Script that may run in the browser's page only.
    static const char* const kBootstrapScript;

  protected:
    const VLRActionTable& actionTable() const override;

  private:
    void sendEvent(const Json& event, VLRCommandStatus status, bool keepCallback = true);
    void replyDone(const VLRInvokedUrlCommand& command);
    void refuseURL(const std::string& url);
    // Nothing when the URL may not be loaded: it does not parse, runs script, or names a
    // file outside the application's bundle and sandbox.
    std::optional<platform::URL> loadableURL(const std::string& text) const;
    static bool mayLoad(const platform::URL& url);
    std::string eventURL() const;
    void closeBrowser();
    void presentHeld();

    std::optional<platform::RegularExpression> callbackIdPattern_;
    std::string beforeload_;
    bool waitForBeforeload_ = false;
    bool shown_ = false;
    std::shared_ptr<VLRInAppBrowserNavigationController> navigationController_;
    // Set by "open" until the browser's page starts loading: its presentation waits for
    // that (heldPresentation_), at most presentationHold().
    bool holdPresentation_ = false;
    std::function<void()> heldPresentation_;
    // Injections whose reply the browser's page may still send, by callback id.
    std::set<std::string> pendingInjections_;
};

}  // namespace vellora
