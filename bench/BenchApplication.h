/*
 * Starts a whole application inside the benchmark process and lets a benchmark drive its plug-ins
 * directly. The constructor writes a bundle under the given root, launches the delegate and turns
 * the main loop until the page has loaded, so a constructed object is ready for use. Asking for a
 * plug-in by service name redirects its replies to one shared recorder; call() then sends it a
 * command and returns the callback id to look up there. The bundle path, sandbox and presenter are
 * reached through static calls, so they belong to the process and not to one object.
 */
#pragma once

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "RecordingCommandDelegate.h"
#include "app/AppDelegate.h"
#include "app/PluginClasses.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/ui/Application.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRViewController.h"

namespace vellora::bench {

// Missing parent folders are created first, so a nested path such as www/index.html can be named
// straight away. An existing file is replaced, and a stream in a failed state becomes an exception
// naming the path.
inline void writeFile(const std::filesystem::path& path, const std::string& content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// Every reply a plug-in sends, in order, as script would receive them.
class ReplyRecorder : public test::RecordingCommandDelegate {
  public:
    // The callback id is copied because a string_view does not own its text. answered() reads the
    // inherited replies, so the call to the base class must stay.
    void sendPluginResult(const VLRPluginResult& result, std::string_view callbackId) override {
        sent.emplace_back(std::string(callbackId), result.message());
        RecordingCommandDelegate::sendPluginResult(result, callbackId);
    }
    // Whether an event object of the type was sent.
    bool heardEvent(const std::string& type) const {
        // The object check comes first because value() works on JSON objects alone. An object
        // without a type counts as having an empty one.
        return std::any_of(sent.begin(), sent.end(), [&](const auto& entry) {
            return entry.second.is_object() && entry.second.value("type", "") == type;
        });
    }
    bool answered(const std::string& callbackId) const { return replies.count(callbackId) > 0; }
    // Both records are emptied together, so heardEvent() and answered() cover the same stretch of
    // replies.
    void clear() {
        sent.clear();
        replies.clear();
    }

    std::vector<std::pair<std::string, Json>> sent;
};

// A running application in this process, started as `vellora run` starts one: a bundle
// with the given features, the presenter's window on the display, the main web view
// with its page loaded. The plug-ins asked for reply to a recorder instead of the page.
class BenchApplication {
  public:
    // The features text goes into config.xml as it stands, so it must consist of complete XML
    // elements or be empty. Throws if the presenter does not start or the page is not loaded
    // within 20 seconds.
    BenchApplication(const std::filesystem::path& root, const std::string& features,
                     const std::string& indexPage) {
        const auto bundle = root / "bundle";
        writeFile(bundle / "Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>org.tulvek.vellora.bench</string>"
                  "<key>CFBundleDisplayName</key><string>Vellora Bench</string>"
                  "</dict></plist>");
        writeFile(bundle / "config.xml",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<widget id=\"org.tulvek.vellora.bench\" version=\"0.1.0\">\n"
                  "    <content src=\"index.html\" />\n" +
                      features +
                      "    <feature name=\"IntentAndNavigationFilter\"><param "
                      "name=\"ios-package\" value=\"VLRIntentAndNavigationFilter\" "
                      "onload=\"true\" /></feature>\n"
                      "</widget>\n");
        writeFile(bundle / "www" / "index.html", indexPage);
        platform::Bundle::setMainBundlePath(bundle);
        platform::Sandbox::setCurrent(root / "home");
        if (!platform::GtkPresenter::shared().start()) {
            throw std::runtime_error("the presenter did not start");
        }
        // Classes are registered before the launch because config.xml names them only as strings.
        registerPluginClasses();

        // The observer holds its own share of the flag, so its callback does not depend on this
        // stack frame.
        auto loaded = std::make_shared<bool>(false);
        auto& notifications = platform::NotificationCenter::defaultCenter();
        // Observing starts before the launch so that an early notification is not missed; the wait
        // below would then end at once.
        notifications.addObserver(owner_, VLRPageDidLoadNotification, nullptr,
                                  [loaded](const platform::Notification&) { *loaded = true; });
        delegate_.didFinishLaunchingWithOptions(Json::object());
        platform::Application::shared().simulateBecomeActive();
        // The outcome is kept rather than tested here, so that the observer is removed after a
        // timeout too.
        const bool pageLoaded =
            platform::RunLoop::runUntil([&] { return *loaded; }, std::chrono::seconds(20));
        notifications.removeObserver(owner_.get());
        if (!pageLoaded) {
            throw std::runtime_error("the application's page never loaded");
        }
    }
    BenchApplication(const BenchApplication&) = delete;
    BenchApplication& operator=(const BenchApplication&) = delete;

    // The body runs before the members are destroyed, so the presenter stops while the delegate
    // still exists.
    ~BenchApplication() { platform::GtkPresenter::shared().stop(); }

    // The plug-in of the service, replying to the recorder from now on.
    template <typename Plugin>
    std::shared_ptr<Plugin> plugin(const std::string& service) {
        // The cast gives null both for a missing plug-in and for one of another class, so either
        // ends in the same exception.
        auto found = std::dynamic_pointer_cast<Plugin>(
            delegate_.viewController->getCommandInstance(service));
        if (!found) {
            throw std::runtime_error("no plug-in for " + service);
        }
        found->setCommandDelegate(recorder_);
        return found;
    }

    // Runs the action as a call from script would, under a fresh callback id (returned).
    std::string call(VLRPlugin& plugin, const std::string& service, const std::string& action,
                     Json arguments) {
        // The counter is shared by all services: a first call to File gets "File1", and a
        // following call to Echo gets "Echo2".
        std::string callbackId = service + std::to_string(++calls_);
        plugin.performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), callbackId, service, action));
        return callbackId;
    }

    ReplyRecorder& recorder() { return *recorder_; }
    VLRViewController& mainController() { return *delegate_.viewController; }

    // Nothing presented over the main view, and no presentation under way.
    bool settledWithNothingPresented() {
        return mainController().presentedViewController() == nullptr &&
               !mainController().isTransitioning();
    }

  private:
    AppDelegate delegate_;
    std::shared_ptr<ReplyRecorder> recorder_ = std::make_shared<ReplyRecorder>();
    // Serves as the observer's identity through its address; the number it holds is not read.
    std::shared_ptr<int> owner_ = std::make_shared<int>(0);
    int calls_ = 0;
};

}  // namespace vellora::bench
