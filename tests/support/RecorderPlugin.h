#pragma once

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPlugin.h"

namespace vellora::test {

// A plug-in whose actions record what ran, take time, throw or re-enter, so
// tests can watch the queue from the plug-in's side.
class RecorderPlugin : public VLRPlugin {
  public:
    // Records the first argument.
    void record(const VLRInvokedUrlCommand& command) {
        recorded.push_back(command.argumentAtIndex(0).dump());
    }
    // Takes the first argument's number of milliseconds.
    void slow(const VLRInvokedUrlCommand& command) {
        std::this_thread::sleep_for(
            std::chrono::milliseconds(command.argumentAtIndex(0, 0).get<int>()));
        recorded.push_back("slow");
    }
    void raise(const VLRInvokedUrlCommand&) { throw std::runtime_error("plug-in failure"); }
    // Runs the hook given by the test (for calls back into the bridge).
    void hook(const VLRInvokedUrlCommand& command) {
        if (onHook) {
            onHook(command);
        }
    }

    std::vector<std::string> recorded;
    std::function<void(const VLRInvokedUrlCommand&)> onHook;

  protected:
    const VLRActionTable& actionTable() const override {
        static const auto table = VLRActionTable::of<RecorderPlugin>({
            {"record", &RecorderPlugin::record},
            {"slow", &RecorderPlugin::slow},
            {"raise", &RecorderPlugin::raise},
            {"hook", &RecorderPlugin::hook},
        });
        return table;
    }
};

}  // namespace vellora::test
