#pragma once

#include <optional>

#include "platform/foundation/URL.h"
#include "shell/VLRPlugin.h"

namespace vellora {

// Hands URLs the application was opened with to the page's global handleOpenURL,
// once the page has loaded and its bridge is ready.
class VLRHandleOpenURL : public VLRPlugin {
  public:
    void pluginInitialize() override;

    void applicationLaunchedWithUrl(const platform::Notification& notification);
    void applicationPageDidLoad(const platform::Notification& notification);
    void processOpenUrl(const platform::URL& url, bool pageLoaded);

    const std::optional<platform::URL>& url() const { return url_; }
    bool pageLoaded() const { return pageLoaded_; }

  private:
    std::optional<platform::URL> url_;
    bool pageLoaded_ = false;
};

}  // namespace vellora
