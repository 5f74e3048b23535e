#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vellora::platform {

class WebView;

// WebDriver sessions (WebKit's WebKitWebDriver) in this process. Off unless enabled before
// the first web view is made: then every web view is made controllable by automation, and
// a session the driver starts drives the web view the provider gives.
class WebAutomation {
  public:
    using WebViewProvider = std::function<std::shared_ptr<WebView>()>;

    // The driver is told the program is "vellora" of the version ("6.2.0").
    static void enable(WebViewProvider provider, std::string version);
    static bool isEnabled();

    // For the web view backend: lets the process's web context accept sessions.
    static void attachToContext(void* webKitWebContext);
};

}  // namespace vellora::platform
