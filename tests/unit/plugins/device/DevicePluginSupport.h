#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "ShellFixture.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/net/Reachability.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "plugins/device/AppVersion.h"
#include "plugins/device/VLRConnection.h"
#include "plugins/device/VLRDevice.h"
#include "plugins/device/VLRStatusBar.h"
#include "shell/VLRCommandQueue.h"

namespace vellora::test {

// What a callback received: status, message (JSON text) and whether it stays.
struct Delivery {
    int status = 0;
    std::string message;
    bool keep = false;
    bool operator==(const Delivery&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Delivery& d) {
    return out << "{" << d.status << ", " << d.message << ", " << (d.keep ? "keep" : "once") << "}";
}

// The device plug-ins under a real view controller in a key window, on a simulated
// profile, with the network at the machine's Wi-Fi and nothing forced.
class DevicePluginTest : public ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        platform::Reachability::shared().resetForTesting({platform::NetworkKind::WiFi, ""});
        VLRPluginClasses::registerClass<VLRDevice>("VLRDevice");
        VLRPluginClasses::registerClass<AppVersion>("AppVersion");
        VLRPluginClasses::registerClass<VLRConnection>("VLRConnection");
        VLRPluginClasses::registerClass<VLRStatusBar>("VLRStatusBar");
    }

    void TearDown() override {
        if (window) {
            window->setHidden(true);
        }
        controller.reset();
        window.reset();
        platform::Reachability::shared().resetForTesting({platform::NetworkKind::WiFi, ""});
        platform::Screen::main().reset();
        ShellFixture::TearDown();
    }

    // Loads the controller with the four plug-ins and these preferences, in a key
    // window of the screen's size.
    void start(const std::string& preferences = "") {
        writeConfig(
            R"(<feature name="Device"><param name="ios-package" value="VLRDevice"/></feature>)"
            R"(<feature name="AppVersion"><param name="ios-package" value="AppVersion"/></feature>)"
            R"(<feature name="NetworkStatus"><param name="ios-package" value="VLRConnection"/></feature>)"
            R"(<feature name="StatusBar"><param name="ios-package" value="VLRStatusBar"/></feature>)" +
            preferences);
        controller = loadController();
        window = std::make_shared<platform::Window>(platform::Screen::main().bounds());
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
    }

    template <typename Plugin>
    std::shared_ptr<Plugin> plugin(const std::string& service) {
        return std::dynamic_pointer_cast<Plugin>(controller->getCommandInstance(service));
    }

    // Runs script's calls, each [callbackId|null, service, action, [args]].
    void run(const Json& entries) {
        controller->commandQueue()->enqueueCommandBatch(entries.dump());
        controller->commandQueue()->executePending();
    }

    // Lets queued deliveries and changes happen.
    static void settle(int turns = 6) {
        for (int i = 0; i < turns; ++i) {
            platform::RunLoop::runOneTurn(false);
        }
    }

    // Everything delivered to the callback since the last forget(), in order.
    std::vector<Delivery> deliveries(const std::string& callbackId) {
        settle();
        std::vector<Delivery> found;
        const std::regex call("nativeCallback\\('" + callbackId + "',([0-9]+),(.*?),([01]), 0\\)");
        for (const auto& script : engineOf(controller).evaluated) {
            for (std::sregex_iterator it(script.begin(), script.end(), call), end; it != end;
                 ++it) {
                found.push_back({std::stoi((*it)[1]), (*it)[2], (*it)[3] == "1"});
            }
        }
        return found;
    }

    // Lets what is on its way arrive, then forgets everything delivered.
    void forget() {
        settle();
        engineOf(controller).evaluated.clear();
    }

    // The single message delivered to a callback, parsed.
    Json replyTo(const std::string& callbackId) {
        const auto found = deliveries(callbackId);
        EXPECT_EQ(found.size(), 1u) << callbackId;
        return found.size() == 1 && found[0].status == 1 ? Json::parse(found[0].message)
                                                         : Json("<no single OK reply>");
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<platform::Window> window;
};

}  // namespace vellora::test
