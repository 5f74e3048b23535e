#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/Json.h"

namespace vellora {

// What the shell needs of a web view engine. The bridge needs script evaluation
// only; the engines add loading and the rest.
class VLRWebViewEngineProtocol {
  public:
    // Receives the evaluation's result value, or an error text.
    using ScriptCompletion =
        std::function<void(const Json& result, const std::optional<std::string>& error)>;

    virtual ~VLRWebViewEngineProtocol() = default;

    // Main thread only; the completion also runs on the main thread.
    virtual void evaluateJavaScript(const std::string& script, ScriptCompletion completion) = 0;
};

}  // namespace vellora
