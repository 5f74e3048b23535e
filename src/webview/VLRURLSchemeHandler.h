#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/web/URLSchemeHandler.h"

namespace vellora {

class VLRPlugin;
class VLRViewController;

// Answers the web view's requests for the bundle's custom scheme from the www folder,
// with the start page for paths without an extension and device files under
// "/_app_file_". Plug-ins may answer single requests themselves. Main thread only.
class VLRURLSchemeHandler : public platform::URLSchemeHandler {
  public:
    // initWithVC: — held weakly: the controller owns the engine that owns this handler.
    explicit VLRURLSchemeHandler(std::weak_ptr<VLRViewController> viewController);

    void startURLSchemeTask(platform::WebView& webView,
                            const std::shared_ptr<platform::URLSchemeTask>& task) override;
    void stopURLSchemeTask(platform::WebView& webView,
                           const std::shared_ptr<platform::URLSchemeTask>& task) override;

    // "text/html" for no extension, the registry's type, else "application/octet-stream".
    static std::string getMimeType(std::string_view extension);
    static bool isMediaExtension(std::string_view extension);

  private:
    std::weak_ptr<VLRViewController> viewController_;
    std::weak_ptr<VLRPlugin> schemePlugin_;
};

}  // namespace vellora
