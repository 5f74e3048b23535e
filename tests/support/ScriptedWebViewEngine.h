#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/ui/View.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora::test {

// A web view engine stand-in: records every load and evaluated script and answers
// evaluations with a scripted result in a later main-loop turn, as a real engine
// answers asynchronously. Its web view is a plain view of the model.
class ScriptedWebViewEngine : public VLRPlugin, public VLRWebViewEngineProtocol {
  public:
    using Responder = std::function<Json(const std::string& script)>;

    ScriptedWebViewEngine() : webView_(std::make_shared<platform::View>()) {}

    bool initWithFrame(const platform::Rect& frame) override {
        webView_->setFrame(frame);
        return makesWebViews;
    }

    std::optional<std::uint64_t> loadRequest(const platform::URLRequest& request) override {
        loadedRequests.push_back(request);
        currentURL = request.url;
        return loadedRequests.size();
    }

    void loadHTMLString(const std::string& html,
                        const std::optional<platform::URL>& baseURL) override {
        loadedHTML.push_back(html);
        currentURL = baseURL;
    }

    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override {
        ++evaluations;
        lastScriptLength = script.size();
        if (!recordAndAnswer) {
            return;
        }
        evaluated.push_back(script);
        Json result = responder ? responder(script) : Json();
        std::optional<std::string> error = failer ? failer(script) : std::nullopt;
        if (completion) {
            platform::MainQueue::post([completion = std::move(completion),
                                       result = std::move(result),
                                       error = std::move(error)] { completion(result, error); });
        }
    }

    std::optional<platform::URL> URL() const override { return currentURL; }
    bool canLoadRequest(const platform::URLRequest&) override { return loadsRequests; }
    std::shared_ptr<platform::View> engineWebView() const override { return webView_; }
    // A test page is the application's own unless the test says otherwise.
    std::optional<VLRBridgeGrant> bridgeGrantForCurrentDocument() const override { return grant; }
    std::optional<VLRBridgeGrant> grant = VLRBridgeGrant::everyPlugin();

    std::vector<std::string> evaluated;
    std::vector<platform::URLRequest> loadedRequests;
    std::vector<std::string> loadedHTML;
    std::optional<platform::URL> currentURL;
    Responder responder;
    // An evaluation error for a script, as a page that cannot run it would give.
    std::function<std::optional<std::string>(const std::string& script)> failer;
    bool makesWebViews = true;
    bool loadsRequests = true;
    // Benchmarks turn this off to measure the bridge alone, not the stand-in.
    bool recordAndAnswer = true;
    std::size_t evaluations = 0;
    std::size_t lastScriptLength = 0;

  private:
    std::shared_ptr<platform::View> webView_;
};

}  // namespace vellora::test
