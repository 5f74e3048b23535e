// The vellora command: runs an application bundle.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/AppDelegate.h"
#include "app/ExitAfterOption.h"
#include "app/PluginClasses.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRViewController.h"

namespace {

using namespace vellora;

constexpr char kVersion[] = "0.1.0";

constexpr char kUsage[] =
    "usage: vellora run BUNDLE [--home DIR] [--device phone|tablet|desktop]\n"
    "                          [--exit-after SECONDS] [--screenshot FILE.png] [--exit-on-load]\n"
    "       vellora photos add BUNDLE FILE... [--home DIR]\n"
    "       vellora --help\n"
    "       vellora --version\n"
    "\n"
    "Runs the application bundle BUNDLE (a folder with Info.plist, config.xml and www/).\n"
    "  --home DIR            the application's sandbox home (default: under "
    "$XDG_DATA_HOME/vellora)\n"
    "  --device NAME         the device to simulate: phone (default), tablet or desktop\n"
    "  --exit-after SECONDS  terminate the application after that many seconds\n"
    "  --screenshot FILE     write a PNG of the window once the first page has loaded and\n"
    "                        the launch screen is gone, then end the run\n"
    "  --exit-on-load        print \"vellora: first page loaded\" once the first page has\n"
    "                        loaded, then end the run (for timing the start-up)\n";

struct Options {
    std::filesystem::path bundle;
    std::optional<std::filesystem::path> home;
    std::string device = "phone";
    std::optional<double> exitAfter;
    std::optional<std::filesystem::path> screenshot;
    bool exitOnLoad = false;
};

int usageError(const std::string& message) {
    std::cerr << "vellora: " << message << "\n\n" << kUsage;
    return 2;
}

// Puts pictures and videos into an application's photo library.
int addPhotos(const std::vector<std::string>& args) {
    std::optional<std::filesystem::path> home;
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--home" && i + 1 < args.size()) {
            home = args[++i];
        } else {
            rest.push_back(args[i]);
        }
    }
    if (rest.size() < 2) {
        return usageError("photos add needs a BUNDLE and at least one FILE");
    }
    platform::Bundle::setMainBundlePath(rest[0]);
    platform::Sandbox::setCurrent(
        home ? *home
             : platform::Sandbox::defaultHome(platform::Bundle::mainBundle().bundleIdentifier()));
    int status = 0;
    platform::PhotoLibrary library;
    for (std::size_t i = 1; i < rest.size(); ++i) {
        std::string error;
        if (const auto asset = library.addFile(rest[i], &error)) {
            std::cout << asset->assetURL() << '\n';
        } else {
            std::cerr << "vellora: " << rest[i] << ": " << error << '\n';
            status = 1;
        }
    }
    return status;
}

int run(const Options& options) {
    std::error_code error;
    if (!std::filesystem::is_directory(options.bundle, error)) {
        std::cerr << "vellora: " << options.bundle.string() << " is not a bundle folder\n";
        return 1;
    }
    const auto profile = platform::DeviceProfile::named(options.device);
    if (!profile) {
        return usageError("unknown device '" + options.device + "'");
    }
    platform::Bundle::setMainBundlePath(options.bundle);
    platform::Sandbox::setCurrent(
        options.home
            ? *options.home
            : platform::Sandbox::defaultHome(platform::Bundle::mainBundle().bundleIdentifier()));
    platform::Screen::main().setProfile(*profile);
    registerPluginClasses();

    AppDelegate delegate;
    delegate.didFinishLaunchingWithOptions(Json::object());
    auto& application = platform::Application::shared();
    application.simulateBecomeActive();

    if (!delegate.viewController->webViewEngine()) {
        std::cerr << "vellora: the start-up ran, but this build has no web view engine yet, so "
                     "the page cannot be shown.\n";
        application.simulateTerminate();
        return 1;
    }

    if (!platform::GtkPresenter::shared().start()) {
        std::cerr << "vellora: no display to show the application on (try xvfb-run)\n";
        application.simulateTerminate();
        return 1;
    }
    int status = 0;
    int settledTicks = 0;
    std::unique_ptr<platform::Timer> screenshotTimer;
    if (options.screenshot) {
        // Once the page has loaded, wait for the launch screen to be gone, then take the picture.
        auto owner = std::make_shared<int>(0);
        platform::NotificationCenter::defaultCenter().addObserver(
            owner, VLRPageDidLoadNotification, nullptr, [&, owner](const platform::Notification&) {
                screenshotTimer =
                    std::make_unique<platform::Timer>(std::chrono::milliseconds(100), true, [&] {
                        // The launch screen fully gone, then a few frames for the page to paint.
                        const auto launchView = delegate.viewController->launchView();
                        if (launchView &&
                            (launchView->alpha() > 0 ||
                             launchView->activeAnimation(platform::AnimatedProperty::Alpha))) {
                            return;
                        }
                        if (++settledTicks < 5) {
                            return;
                        }
                        std::string reason;
                        if (platform::GtkPresenter::shared().writeScreenshot(
                                *delegate.window, *options.screenshot, &reason)) {
                            std::cerr << "vellora: screenshot written to "
                                      << options.screenshot->string() << '\n';
                        } else {
                            std::cerr << "vellora: no screenshot: " << reason << "\n";
                            status = 1;
                        }
                        screenshotTimer->invalidate();
                        platform::RunLoop::quit();
                    });
            });
    }
    if (options.exitOnLoad) {
        auto owner = std::make_shared<int>(0);
        platform::NotificationCenter::defaultCenter().addObserver(
            owner, VLRPageDidLoadNotification, nullptr, [owner](const platform::Notification&) {
                std::cout << "vellora: first page loaded" << std::endl;
                platform::RunLoop::quit();
            });
    }
    std::unique_ptr<platform::Timer> exitTimer;
    if (options.exitAfter) {
        exitTimer = std::make_unique<platform::Timer>(
            std::chrono::milliseconds(static_cast<long long>(*options.exitAfter * 1000)), false,
            [] { platform::RunLoop::quit(); });
    }
    platform::RunLoop::quitOnTerminationSignals();
    platform::RunLoop::run();
    application.simulateTerminate();
    platform::GtkPresenter::shared().stop();
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        return usageError("no command given");
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::cout << kUsage;
        return 0;
    }
    if (args[0] == "--version") {
        std::cout << "vellora " << kVersion << '\n';
        return 0;
    }
    if (args[0] == "photos" && args.size() >= 2 && args[1] == "add") {
        return addPhotos(std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (args[0] != "run") {
        return usageError("unknown command '" + args[0] + "'");
    }
    Options options;
    bool haveBundle = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--home" && hasValue) {
            options.home = args[++i];
        } else if (arg == "--device" && hasValue) {
            options.device = args[++i];
        } else if (arg == "--exit-after" && hasValue) {
            const auto seconds = parseExitAfterSeconds(args[++i]);
            if (!seconds) {
                return usageError("--exit-after takes a number of seconds");
            }
            options.exitAfter = *seconds;
        } else if (arg == "--exit-on-load") {
            options.exitOnLoad = true;
        } else if (arg == "--screenshot" && hasValue) {
            options.screenshot = args[++i];
        } else if (!arg.starts_with("--") && !haveBundle) {
            options.bundle = arg;
            haveBundle = true;
        } else {
            return usageError("unexpected argument '" + arg + "'");
        }
    }
    if (!haveBundle) {
        return usageError("run needs a BUNDLE folder");
    }
    return run(options);
}
