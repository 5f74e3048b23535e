#pragma once

#include <memory>
#include <optional>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"

namespace vellora {

namespace platform {
class Window;
}
class VLRViewController;

// Starts the application: its window with the main view controller as root, and
// the handling of URLs the application is opened with.
class VLRAppDelegate {
  public:
    virtual ~VLRAppDelegate() = default;

    // application:didFinishLaunchingWithOptions:
    virtual bool didFinishLaunchingWithOptions(const Json& launchOptions);
    // application:openURL:options: — posts the two open-URL notifications.
    bool openURL(const std::optional<platform::URL>& url, const Json& options);
    // application:supportedInterfaceOrientationsForWindow: — all four.
    unsigned supportedInterfaceOrientationsForWindow(const platform::Window* window) const;

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<VLRViewController> viewController;
};

}  // namespace vellora
