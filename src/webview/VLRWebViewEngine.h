#pragma once

#include <any>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Json.h"
#include "platform/web/ScriptMessageHandler.h"
#include "platform/web/WebViewConfiguration.h"
#include "platform/web/WebViewNavigationDelegate.h"
#include "platform/web/WebViewUIDelegate.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRWebViewEngineProtocol.h"
#include "webview/VLRBridgeAccess.h"

namespace vellora {

namespace platform {
class URLSchemeHandler;
class WebView;
}  // namespace platform

class VLRWebViewUIDelegate;

// Info keys of updateWithInfo().
extern const char kVLRWebViewEngineScriptMessageHandlers[];
extern const char kVLRWebViewEngineWKNavigationDelegate[];
extern const char kVLRWebViewEngineWKUIDelegate[];
extern const char kVLRWebViewEngineWebViewPreferences[];

// The built-in engine: the platform web view built from the preferences, serving the
// application from file URLs or from a custom scheme, handing the page's messages to
// the command queue, letting plug-ins veto navigations, reporting page events to the
// plug-ins and reloading the page when its content is lost. Main thread only.
class VLRWebViewEngine : public VLRPlugin,
                         public VLRWebViewEngineProtocol,
                         public platform::ScriptMessageHandler,
                         public platform::WebViewNavigationDelegate {
  public:
    VLRWebViewEngine() = default;
    ~VLRWebViewEngine() override;

    // VLRWebViewEngineProtocol
    bool initWithFrame(const platform::Rect& frame) override;
    std::optional<std::uint64_t> loadRequest(const platform::URLRequest& request) override;
    void loadHTMLString(const std::string& html,
                        const std::optional<platform::URL>& baseURL) override;
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    std::optional<platform::URL> URL() const override;
    bool canLoadRequest(const platform::URLRequest& request) override;
    void updateWithInfo(const std::map<std::string, std::any>& info) override;
    std::shared_ptr<platform::View> engineWebView() const override { return engineWebView_; }
    std::optional<VLRBridgeGrant> bridgeGrantForCurrentDocument() const override;

    // Who may call the plug-ins, as config.xml and the application's scheme say.
    const VLRBridgeAccess& bridgeAccess() const { return bridgeAccess_; }

    // VLRPlugin: builds the real web view.
    void pluginInitialize() override;

    virtual platform::WebViewConfiguration createConfigurationFromSettings(
        const Json& settings) const;
    virtual void updateSettings(const Json& settings);

    // platform::ScriptMessageHandler
    void didReceiveScriptMessage(platform::WebView& webView,
                                 const platform::ScriptMessage& message) override;

    // platform::WebViewNavigationDelegate
    void decidePolicyForNavigationAction(platform::WebView& webView,
                                         const platform::NavigationAction& action,
                                         DecisionHandler decisionHandler) override;
    void didStartProvisionalNavigation(platform::WebView& webView) override;
    void didFinishNavigation(platform::WebView& webView) override;
    void didFailProvisionalNavigation(platform::WebView& webView,
                                      const platform::WebViewError& error) override;
    void didFailNavigation(platform::WebView& webView,
                           const platform::WebViewError& error) override;
    void webContentProcessDidTerminate(platform::WebView& webView) override;

    void onAppWillEnterForeground();
    // True when the page's content is gone: no URL, or its web process ended.
    bool shouldReloadWebView() const;
    static bool shouldReloadWebView(const std::optional<platform::URL>& url,
                                    bool webContentProcessTerminated);
    static bool defaultResourcePolicyForURL(const platform::URL& url);

    // Script action: argument 0 switches the back/forward swipe gestures.
    void allowsBackForwardNavigationGestures(const VLRInvokedUrlCommand& command);

    bool vlrIsFileScheme() const { return vlrIsFileScheme_; }
    // The custom scheme, "://" and the host; nothing with file URLs.
    const std::optional<std::string>& assetsURL() const { return assetsURL_; }
    std::shared_ptr<VLRWebViewUIDelegate> uiDelegate() const { return uiDelegate_; }
    std::shared_ptr<platform::URLSchemeHandler> schemeHandler() const { return schemeHandler_; }
    // The engine's web view once built, or null while it is a placeholder.
    std::shared_ptr<platform::WebView> webKitView() const;
    std::optional<std::filesystem::path> fileForURL(const platform::URL& url) const override;

  protected:
    const VLRActionTable& actionTable() const override;

    // What the other engine changes of this one's behaviour.
    // The class name that starts this engine's log lines.
    virtual const char* engineName() const { return "VLRWebViewEngine"; }
    // The URL text the start page's file URL becomes.
    virtual std::string startPageURLText(const std::string& startPage) const;
    // The folder the application's scheme serves.
    virtual std::filesystem::path servedFolder() const;
    // An allowed navigation that the system opens instead; true when it took it.
    virtual bool openWithSystem(const platform::URL& url) {
        (void)url;
        return false;
    }

    // Steps both engines take to build their web view.
    // The page's messages under that name reach this engine through a weak link.
    void addMessageHandler(platform::WebViewConfiguration& configuration, const std::string& name);
    // Reads who may call the plug-ins, once the application's own origin is known, and
    // tells the opted-in origins.
    void readBridgeAccess();
    // The view controller's delegate roles, when it takes them; the engine's otherwise.
    // The web view becomes engineWebView().
    void adoptWebView(const std::shared_ptr<platform::WebView>& webView);
    // Reloads a lost page when the application comes back to the foreground.
    void observeForeground();
    static std::string bundleDisplayName();
    // A text setting, or nothing when absent or not text.
    static std::optional<std::string> textSetting(const Json& settings, std::string_view key);
    // "OverrideUserAgent" (the whole text) or else "AppendUserAgent" (after the default).
    static void applyUserAgentSettings(const Json& settings,
                                       platform::WebViewConfiguration& configuration);
    // A script string literal of the text, whatever it holds.
    static std::string scriptLiteral(const std::string& text);

    bool vlrIsFileScheme_ = true;
    std::shared_ptr<platform::View> engineWebView_;
    std::shared_ptr<VLRWebViewUIDelegate> uiDelegate_;
    std::optional<std::string> assetsURL_;

  private:
    void loadErrorPage(platform::WebView& webView, const platform::WebViewError& error);
    std::optional<platform::URL> translatedFileURL(const platform::URL& fileURL) const;

    std::shared_ptr<platform::URLSchemeHandler> schemeHandler_;
    VLRBridgeAccess bridgeAccess_;
    // The last document whose messages were refused, told once.
    std::optional<std::string> refusedDocument_;
    // Delegates handed in through updateWithInfo(); the web view holds them weakly.
    std::shared_ptr<platform::WebViewNavigationDelegate> externalNavigationDelegate_;
    std::shared_ptr<platform::WebViewUIDelegate> externalUIDelegate_;
    // Error pages loaded since a page last finished loading.
    int errorPageAttempts_ = 0;
    // The URL a text given to loadHTMLString loads at, until its navigation is decided:
    // the shell's own page (a start page that is missing) passes every filter.
    std::optional<std::string> ownHTMLLoad_;
    // Set when the web process ends, cleared when a page finishes loading.
    bool webContentProcessTerminated_ = false;
    // Reloads after a web process ended, within the crash window.
    std::vector<std::chrono::steady_clock::time_point> crashReloads_;
    bool crashReloadsStopped_ = false;
};

}  // namespace vellora
