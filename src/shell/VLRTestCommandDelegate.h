#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/VLRCommandDelegate.h"
#include "shell/VLRPluginResult.h"

namespace vellora {

// A command delegate for a plug-in's unit tests, without a page: background work runs at
// once on the calling thread, and each result is kept under its callback id, so a test
// reads a plug-in's replies right after the call.
class VLRTestCommandDelegate : public VLRCommandDelegate {
  public:
    std::optional<std::string> pathForResource(std::string_view) override { return std::nullopt; }
    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view) override { return nullptr; }
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        results.insert_or_assign(std::string(callbackId), result);
    }
    void evalJs(const std::string& js) override { scripts.push_back(js); }
    void evalJs(const std::string& js, bool) override { scripts.push_back(js); }
    void runInBackground(std::function<void()> block) override { block(); }
    Json settings() override { return preferences; }
    VLRUrlTransformer urlTransformer() const override { return transformer; }
    void setUrlTransformer(VLRUrlTransformer t) override { transformer = std::move(t); }

    std::map<std::string, VLRPluginResult> results;
    std::vector<std::string> scripts;
    Json preferences = Json::object();
    VLRUrlTransformer transformer;
};

}  // namespace vellora
