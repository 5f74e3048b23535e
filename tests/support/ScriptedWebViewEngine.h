#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora::test {

// A web view engine stand-in: records every evaluated script and answers with a
// scripted result in a later main-loop turn, as a real engine answers asynchronously.
class ScriptedWebViewEngine : public VLRWebViewEngineProtocol {
  public:
    using Responder = std::function<Json(const std::string& script)>;

    void evaluateJavaScript(const std::string& script, ScriptCompletion completion) override {
        ++evaluations;
        lastScriptLength = script.size();
        if (!recordAndAnswer) {
            return;
        }
        evaluated.push_back(script);
        Json result = responder ? responder(script) : Json();
        if (completion) {
            platform::MainQueue::post(
                [completion = std::move(completion), result = std::move(result)] {
                    completion(result, std::nullopt);
                });
        }
    }

    std::vector<std::string> evaluated;
    Responder responder;
    // Benchmarks turn this off to measure the bridge alone, not the stand-in.
    bool recordAndAnswer = true;
    std::size_t evaluations = 0;
    std::size_t lastScriptLength = 0;
};

}  // namespace vellora::test
