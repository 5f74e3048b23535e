#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "shell/VLRCommandDelegate.h"
#include "shell/VLRPluginResult.h"

namespace vellora::test {

// A command delegate without a page: background work runs at once on the calling
// thread, and each result is kept under its callback id, so a plug-in's replies can be
// read back right after the call.
class RecordingCommandDelegate : public VLRCommandDelegate {
  public:
    std::optional<std::string> pathForResource(std::string_view) override { return std::nullopt; }
    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view) override { return nullptr; }
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        replies.insert_or_assign(std::string(callbackId), result);
    }
    void evalJs(const std::string&) override {}
    void evalJs(const std::string&, bool) override {}
    void runInBackground(std::function<void()> block) override { block(); }
    Json settings() override { return Json::object(); }
    VLRUrlTransformer urlTransformer() const override { return transformer; }
    void setUrlTransformer(VLRUrlTransformer t) override { transformer = std::move(t); }

    std::map<std::string, VLRPluginResult> replies;
    VLRUrlTransformer transformer;
};

}  // namespace vellora::test
