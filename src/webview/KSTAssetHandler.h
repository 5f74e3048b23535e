#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/web/URLSchemeHandler.h"

namespace vellora {

// Answers the alternative engine's scheme from one folder, the bundle's www or a snapshot
// of the web application, which may be switched between requests. Paths without an
// extension get the folder's "/index.html"; device files come under "/_app_file_". Each
// request reads the folder as it is when the request starts. Main thread only.
class KSTAssetHandler : public platform::URLSchemeHandler {
  public:
    // initWithBasePath:andScheme:
    KSTAssetHandler(std::filesystem::path basePath, std::string scheme);

    void setAssetPath(std::filesystem::path basePath) { basePath_ = std::move(basePath); }
    const std::filesystem::path& basePath() const { return basePath_; }
    const std::string& scheme() const { return scheme_; }

    void startURLSchemeTask(platform::WebView& webView,
                            const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void stopURLSchemeTask(platform::WebView& webView,
                           const std::shared_ptr<platform::URLSchemeTask>& task) override;

    static std::string getMimeType(std::string_view extension);
    static bool isMediaExtension(std::string_view extension);

  private:
    std::filesystem::path basePath_;
    std::string scheme_;
};

}  // namespace vellora
