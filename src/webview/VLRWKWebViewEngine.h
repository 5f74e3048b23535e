#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "webview/VLRWebViewEngine.h"
#include "webview/VLRWebViewProcessPoolFactory.h"
#include "webview/VLRWebViewWeakScriptMessageHandler.h"

namespace vellora {

class KSTAssetHandler;

namespace platform {
class ScrollView;
}

// The alternative engine's companions do exactly what the built-in engine's do.
using VLRWKWeakScriptMessageHandler = VLRWebViewWeakScriptMessageHandler;
using VLRWKProcessPoolFactory = VLRWebViewProcessPoolFactory;

// The alternative engine: the built-in engine's page hosting, always served from a
// custom scheme by a KSTAssetHandler whose folder is the bundle's www or a snapshot, a
// newer build of the web application kept in the library folder. A snapshot made the
// start folder stays so until the native build changes. Main thread only.
class VLRWKWebViewEngine : public VLRWebViewEngine {
  public:
    // Below the library folder: where snapshots are kept, one folder each.
    static constexpr std::string_view kSnapshotsFolder = "NoCloud/kestu_built_snapshots";
    // Keeps every page at its top left unless "ScrollEnabled" is true: the toolkit's web
    // view cannot have its own scrolling switched off, so the page's is stopped as the
    // keyboard plug-in stops it.
    static constexpr std::string_view kNoScrollingScript =
        "(function(){var w=window;w.addEventListener('scroll',function(){"
        "if(w.scrollX!==0||w.scrollY!==0){w.scrollTo(0,0);}});})();";

    void pluginInitialize() override;
    platform::WebViewConfiguration createConfigurationFromSettings(
        const Json& settings) const override;
    void updateSettings(const Json& settings) override;
    void didReceiveScriptMessage(platform::WebView& webView,
                                 const platform::ScriptMessage& message) override;

    // The folder to serve at start: a stored snapshot unless deployment is off or the
    // native build changed, and only when it is usable; the bundle's www otherwise.
    std::filesystem::path getStartPath();
    // True (and the stored snapshot forgotten) when the build versions changed since the
    // last check.
    bool isNewBinary();
    bool isDeployDisabled() const;

    std::optional<std::string> wkPluginScript() const;
    std::optional<std::string> configScript() const;
    std::optional<std::string> autoVellorify() const;

    void handleVelloraMessage(const platform::ScriptMessage& message);
    void handleStopScroll();
    static void recursiveStopScroll(const std::shared_ptr<platform::View>& view);

    // Programmatic focus already shows the simulated keyboard here (the page's focus
    // report does not ask for a user action), so this has nothing to switch on.
    void keyboardDisplayDoesNotRequireUserAction() {}
    // Every text input of the page gets the dark keyboard.
    void setKeyboardAppearanceDark();
    // The web view's scroll position no lower than its content allows once the keyboard
    // has gone.
    static void keyboardWillHide(platform::ScrollView& scrollView);

    // Script actions.
    void getServerBasePath(const VLRInvokedUrlCommand& command);
    void setServerBasePath(const VLRInvokedUrlCommand& command);
    void persistServerBasePath(const VLRInvokedUrlCommand& command);

    // The snapshot folder of that name when it is one: a single folder name, resolving
    // inside the snapshots folder, holding a readable "index.html". The error otherwise.
    static std::optional<std::filesystem::path> snapshotFolder(std::string_view name,
                                                               std::string* error = nullptr);
    static std::filesystem::path snapshotsFolder();

    // The scheme, "://" and the host.
    const std::string& localServer() const { return localServer_; }
    const std::filesystem::path& basePath() const { return basePath_; }
    std::shared_ptr<KSTAssetHandler> handler() const { return handler_; }

  protected:
    const VLRActionTable& actionTable() const override;
    const char* engineName() const override { return "VLRWKWebViewEngine"; }
    std::string startPageURLText(const std::string& startPage) const override;
    std::filesystem::path servedFolder() const override { return basePath_; }
    bool openWithSystem(const platform::URL& url) override;

  private:
    std::filesystem::path bundleWww() const;

    std::filesystem::path basePath_;
    std::shared_ptr<KSTAssetHandler> handler_;
    std::string localServer_;
};

}  // namespace vellora
