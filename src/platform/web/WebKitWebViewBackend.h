#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/web/WebViewBackend.h"
#include "platform/web/WebViewBackendClient.h"
#include "platform/web/WebViewConfiguration.h"

namespace vellora::platform {

// The real web view, on WebKitGTK 6.0. Every instance shares one web context (one set of
// web processes, one network session). The widget it gives the presenter must be taken
// out of its GTK parent when the web view goes away. Main thread only.
class WebKitWebViewBackend : public WebViewBackend {
  public:
    // Starts GTK once; false when there is no display to start it on.
    static bool available();
    // A folder the web processes may read besides the application's bundle and sandbox
    // home, which they always may; only before the first web view is made.
    static void letWebProcessesRead(const std::filesystem::path& folder);
    // Where downloads that pages start are saved: the user's download folder, unless a
    // folder is set here (nothing restores it).
    static std::filesystem::path downloadFolder();
    static void setDownloadFolder(std::optional<std::filesystem::path> folder);
    // A name for the suggested one that no file in the folder has yet: "name (2).ext".
    static std::filesystem::path freeDownloadPath(const std::filesystem::path& folder,
                                                  const std::string& suggestedName);

    // GTK must be available.
    WebKitWebViewBackend(WebViewBackendClient& client, const WebViewConfiguration& configuration);
    ~WebKitWebViewBackend() override;
    WebKitWebViewBackend(const WebKitWebViewBackend&) = delete;
    WebKitWebViewBackend& operator=(const WebKitWebViewBackend&) = delete;

    bool loadRequest(const URLRequest& request) override;
    void loadHTMLString(const std::string& html, const std::optional<URL>& baseURL) override;
    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override;
    std::optional<URL> currentURL() const override;
    std::optional<URL> committedURL() const override;
    std::optional<std::string> title() const override;
    bool isLoading() const override;
    void reload() override;
    void stopLoading() override;
    bool canGoBack() const override;
    bool canGoForward() const override;
    void goBack() override;
    void goForward() override;
    void setUserAgent(const std::optional<std::string>& customUserAgent,
                      const std::optional<std::string>& applicationName) override;
    void setInspectable(bool inspectable) override;
    void showInspector() override;
    void setAllowsBackForwardNavigationGestures(bool allows) override;
    void setMinimumFontSize(double size) override;
    bool addScriptMessageHandler(const std::string& name) override;
    void* nativeWidget() const override;
    void whenPainted(std::function<void(bool painted)> done) override;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace vellora::platform
