#pragma once

#include <memory>

namespace vellora::platform {

class URLSchemeTask;
class WebView;

// Answers the requests a web view makes for one custom URL scheme, on the main thread.
class URLSchemeHandler {
  public:
    virtual ~URLSchemeHandler() = default;
    // Answer now or later through the task: one response, data, then finish (or a failure).
    virtual void startURLSchemeTask(WebView& webView,
                                    const std::shared_ptr<URLSchemeTask>& task) = 0;
    // The web view no longer wants the answer (the page went away); calls on the task do
    // nothing from now on. Also called while the web view itself is being destroyed.
    virtual void stopURLSchemeTask(WebView& webView,
                                   const std::shared_ptr<URLSchemeTask>& task) = 0;
};

}  // namespace vellora::platform
