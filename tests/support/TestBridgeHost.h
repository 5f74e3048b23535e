/*
 * Gives the command queue and delegate a host to work with: make() creates the host, then passes
 * it to both, and the overridden getters hand out these parts and the scripted engine. Plug-ins
 * enter through addPlugin and are found again by getCommandInstance, both under a lowercased
 * service name. The members are public, so a test can reach the queue or engine directly, or
 * change the settings.
 */
#pragma once

#include <map>
#include <memory>
#include <string>

#include "ScriptedWebViewEngine.h"
#include "shell/VLRBridgeHost.h"
#include "shell/VLRCommandDelegateImpl.h"
#include "shell/VLRCommandQueue.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPreferences.h"

namespace vellora::test {

// A view controller stand-in owning a queue, a delegate, a scripted engine and
// plug-ins registered by service name, wired the way the real controller wires them.
class TestBridgeHost : public VLRBridgeHost, public std::enable_shared_from_this<TestBridgeHost> {
  public:
    static std::shared_ptr<TestBridgeHost> make() {
        // The host has to be held by a shared_ptr first, because the queue and delegate take it in
        // their constructors.
        auto host = std::make_shared<TestBridgeHost>();
        host->queue = std::make_shared<VLRCommandQueue>(host);
        host->delegate = std::make_shared<VLRCommandDelegateImpl>(host);
        host->engine = std::make_shared<ScriptedWebViewEngine>();
        return host;
    }

    void addPlugin(const std::string& service, std::shared_ptr<VLRPlugin> plugin) {
        plugin->setCommandDelegate(delegate);
        // "Echo" and "echo" share one entry, so a later plug-in under either name replaces the
        // earlier one.
        plugins[lower(service)] = std::move(plugin);
    }

    std::shared_ptr<VLRPlugin> getCommandInstance(std::string_view name) override {
        const auto it = plugins.find(lower(std::string(name)));
        return it == plugins.end() ? nullptr : it->second;
    }
    std::shared_ptr<VLRCommandDelegate> commandDelegate() override { return delegate; }
    std::shared_ptr<VLRCommandQueue> commandQueue() override { return queue; }
    std::shared_ptr<VLRWebViewEngineProtocol> webViewEngine() override { return engine; }
    std::string wwwFolderName() const override { return "www"; }
    Json settings() const override { return settingsValue; }

    std::shared_ptr<VLRCommandQueue> queue;
    std::shared_ptr<VLRCommandDelegateImpl> delegate;
    std::shared_ptr<ScriptedWebViewEngine> engine;
    std::map<std::string, std::shared_ptr<VLRPlugin>> plugins;
    Json settingsValue = Json::object();

  private:
    static std::string lower(const std::string& text) { return vlr_lowercase(text); }
};

}  // namespace vellora::test
