#pragma once

#include <any>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLRequest.h"
#include "platform/ui/Geometry.h"
#include "shell/VLRBridgeGrant.h"

namespace vellora {

namespace platform {
class View;
}

// The interface every web view engine implements. Main thread only.
class VLRWebViewEngineProtocol {
  public:
    // Receives the evaluation's result value, or an error text.
    using ScriptCompletion =
        std::function<void(const Json& result, const std::optional<std::string>& error)>;

    virtual ~VLRWebViewEngineProtocol() = default;

    // Prepares a placeholder web view of that frame; false when no web view can be made.
    virtual bool initWithFrame(const platform::Rect& frame) = 0;
    // Starts loading; a navigation token, or nothing when the load did not start.
    virtual std::optional<std::uint64_t> loadRequest(const platform::URLRequest& request) = 0;
    virtual void loadHTMLString(const std::string& html,
                                const std::optional<platform::URL>& baseURL) = 0;
    // The completion, when given, runs on the main thread.
    virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;
    // The page's current URL.
    virtual std::optional<platform::URL> URL() const = 0;
    virtual bool canLoadRequest(const platform::URLRequest& request) = 0;
    // Handlers, delegates and preferences by key, for plug-ins that extend the engine.
    virtual void updateWithInfo(const std::map<std::string, std::any>& info) { (void)info; }
    virtual std::shared_ptr<platform::View> engineWebView() const = 0;
    // What the document the web view shows now may call; nothing when it may call no
    // plug-in (another origin than the application's own that it did not opt in).
    virtual std::optional<VLRBridgeGrant> bridgeGrantForCurrentDocument() const = 0;
    // The file the engine serves for a URL of the application's own scheme, as the page
    // would get it; nothing for other URLs, and for paths that name no file it serves.
    virtual std::optional<std::filesystem::path> fileForURL(const platform::URL& url) const {
        (void)url;
        return std::nullopt;
    }
};

}  // namespace vellora
