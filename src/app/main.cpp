// The vellora command: runs an application bundle.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/AppBundleCheck.h"
#include "app/AppCreator.h"
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "app/DebPackager.h"
#include "app/FlatpakManifest.h"
#include "app/PluginClasses.h"
#include "app/PluginCreator.h"
#include "app/RpmPackager.h"
#include "app/SimulatorControl.h"
#include "app/StartupAdvice.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FolderWatcher.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URL.h"
#include "platform/net/Reachability.h"
#include "platform/system/ControlChannel.h"
#include "platform/system/InstanceChannel.h"
#include "platform/system/PhotoLibrary.h"
#include "platform/ui/Application.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Screen.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/web/WebAutomation.h"
#include "platform/web/WebView.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPluginLoader.h"
#include "shell/VLRVersion.h"
#include "shell/VLRViewController.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace {

using namespace vellora;

// How long --screenshot waits for the page when --exit-after does not say.
constexpr double kScreenshotPatienceSeconds = 60;

// Exit status 2 stands for a command line that cannot be used, as with an unknown device in run();
// work that was tried and failed gives 1.
int usageError(const CommandLine& command) {
    std::cerr << "vellora: " << command.error << "\n\n" << usageText(command.usage);
    return 2;
}

// Checks the bundle, then makes it the main bundle with its sandbox home. Nothing, with
// the reason printed, when it cannot run.
std::optional<AppBundleFacts> openBundle(const std::filesystem::path& bundle,
                                         const std::optional<std::filesystem::path>& home) {
    std::string error;
    auto facts = checkAppBundle(bundle, &error);
    if (!facts) {
        std::cerr << "vellora: " << error << '\n';
        return std::nullopt;
    }
    for (const auto& line : facts->notes) {
        platform::Log::write(line);
    }
    for (const auto& line : facts->warnings) {
        platform::Log::write(line);
    }
    platform::Bundle::setMainBundlePath(bundle);
    // A home of one's own choosing keeps everything; the default one leaves the HTTP cache
    // where the desktop keeps caches.
    if (home) {
        platform::Sandbox::setCurrent(*home);
    } else {
        platform::Sandbox::setCurrent(platform::Sandbox::defaultHome(facts->identifier),
                                      platform::Sandbox::defaultWebCache(facts->identifier));
    }
    return facts;
}

// Puts pictures and videos into an application's photo library.
int addPhotos(const PhotosOptions& options) {
    if (!openBundle(options.bundle, options.home)) {
        return 1;
    }
    // One bad file does not stop the others. With three files and the second unusable, two asset
    // URLs go to standard output, one message goes to standard error, and the status is 1.
    int status = 0;
    platform::PhotoLibrary library;
    for (const auto& file : options.files) {
        std::string error;
        if (const auto asset = library.addFile(file, &error)) {
            std::cout << asset->assetURL() << '\n';
        } else {
            std::cerr << "vellora: " << file << ": " << error << '\n';
            status = 1;
        }
    }
    return status;
}

// Takes the picture once the first page has loaded, the launch screen is gone and the
// engine has rendered the page, then ends the run.
class ScreenshotTaker {
  public:
    // Holds references to the delegate and to run()'s exit status, and its callbacks capture this.
    // run() therefore declares both before the taker and keeps it until the run loop has ended.
    ScreenshotTaker(AppDelegate& delegate, std::filesystem::path file, int& status)
        : delegate_(delegate), file_(std::move(file)), status_(status) {}

    void pageDidLoad() {
        // The notification comes again when the page reloads; a second timer must not start.
        if (started_) {
            return;
        }
        started_ = true;
        // The launch screen fades through the model's animations; its end is looked for
        // on each turn of a short timer.
        launchWatch_ = std::make_unique<platform::Timer>(std::chrono::milliseconds(50), true,
                                                         [this] { checkLaunchScreen(); });
    }

    bool taken() const { return taken_; }

  private:
    void checkLaunchScreen() {
        const auto launchView = delegate_.viewController->launchView();
        // An alpha of 0 is not enough while an Alpha animation is active, as the view may still be
        // visible on screen. No launch view at all counts as gone.
        if (launchView && (launchView->alpha() > 0 ||
                           launchView->activeAnimation(platform::AnimatedProperty::Alpha))) {
            return;
        }
        // The timer repeats, so without this the next tick, 50 ms later, would start a second
        // picture.
        launchWatch_->invalidate();
        const auto webView =
            std::dynamic_pointer_cast<platform::WebView>(delegate_.viewController->webView());
        // Without a platform web view there is no painting to wait for, and the window is captured
        // as it is.
        if (!webView) {
            write();
            return;
        }
        // The engine renders the page as it stands, then the window shows that frame.
        webView->whenPainted([this](bool) {
            // The flag given to these callbacks is ignored, because write() learns from the
            // presenter whether there is a picture to save.
            platform::GtkPresenter::shared().afterFrames(*delegate_.window, 2,
                                                         [this](bool) { write(); });
        });
    }

    void write() {
        std::string reason;
        auto& presenter = platform::GtkPresenter::shared();
        // As the device would take it: at its scale factor, whatever the window's zoom.
        if (presenter.writeScreenshot(*delegate_.window, file_, &reason,
                                      platform::Screen::main().scale())) {
            std::cerr << "vellora: screenshot written to " << file_.string() << '\n';
        } else if (++attempts_ < kAttempts) {
            // The window may be between a layout and its drawing (a desktop window that
            // just took the monitor's size): the next frame has it.
            presenter.afterFrames(*delegate_.window, 1, [this](bool) { write(); });
            return;
        } else {
            std::cerr << "vellora: no screenshot: " << reason << "\n";
            status_ = 1;
        }
        taken_ = true;
        platform::RunLoop::quit();
    }

    static constexpr int kAttempts = 10;

    AppDelegate& delegate_;
    std::filesystem::path file_;
    int& status_;
    bool started_ = false;
    bool taken_ = false;
    int attempts_ = 0;
    // Kept as a member so that the timer outlives pageDidLoad(). It is invalidated rather than
    // reset in checkLaunchScreen(), which runs inside the timer's own callback.
    std::unique_ptr<platform::Timer> launchWatch_;
};

// Reloads the page when a file under the bundle's www/ changes; a burst of changes
// within 100 ms is one reload.
std::unique_ptr<platform::FolderWatcher> watchForChanges(const std::filesystem::path& bundle,
                                                         AppDelegate& delegate) {
    const auto www = bundle / "www";
    auto watcher = std::make_unique<platform::FolderWatcher>(
        www, std::chrono::milliseconds(100),
        [www, &delegate](const std::vector<std::filesystem::path>& changed) {
            const auto engine = delegate.viewController->webViewEngine();
            if (!engine) {
                return;
            }
            // Needs at least one changed path. For www/js/a.js and two others the line reads
            // "www/js/a.js and 2 more changed".
            const std::string first = changed.front().lexically_relative(www).string();
            platform::Log::write(platform::LogLevel::Console,
                                 changed.size() == 1
                                     ? "vellora: www/" + first + " changed; reloading the page"
                                     : "vellora: www/" + first + " and " +
                                           std::to_string(changed.size() - 1) +
                                           " more changed; reloading the page");
            engine->evaluateJavaScript("location.reload()", {});
        });
    // A folder that cannot be watched is reported but not fatal: the application runs on without
    // reloading.
    if (!watcher->isWatching()) {
        std::cerr << "vellora: cannot watch " << www.string() << " for changes\n";
    }
    return watcher;
}

// Opens the application with a URL the way the desktop would: the opened-URL plug-in
// hands it to the page's handleOpenURL once the page has loaded.
void openWithURL(const std::string& text, const AppBundleFacts& facts, AppDelegate& delegate) {
    const auto url = platform::URL::URLWithString(text);
    if (!url) {
        std::cerr << "vellora: --open-url: '" << text << "' is not a URL\n";
        return;
    }
    // Looks for the plug-in that passes the URL on. Its absence brings a warning only; the URL is
    // still given to the delegate.
    bool heard = false;
    for (const auto& [service, className] : facts.plugins) {
        heard = heard || className == "VLRHandleOpenURL";
    }
    if (!heard) {
        platform::Log::write(platform::LogLevel::Warning,
                             "vellora: --open-url: config.xml has no feature with the class "
                             "VLRHandleOpenURL (onload), so the page will not hear the URL");
    }
    delegate.openURL(url, Json::object());
}

// Sends the words to the running application with the id and prints its answer: 0 when
// it did it, 1 when it refused, 3 when no application with the id answers.
int control(const CtlOptions& options) {
    const auto socket = platform::ControlChannel::socketPathFor(options.identifier);
    if (!socket) {
        std::cerr << "vellora: '" << options.identifier << "' is not an application id\n";
        return 2;
    }
    std::vector<std::string> words = options.words;
    // A file is named for the application as the caller sees it, from where it stands.
    if (words.size() == 2 && words[0] == "photo-library-add" && !words[1].empty()) {
        std::error_code error;
        const auto absolute = std::filesystem::absolute(words[1], error);
        if (!error) {
            words[1] = absolute.string();
        }
    }
    constexpr unsigned kAnswerPatienceSeconds = 10;
    const auto line = platform::ControlChannel::request(*socket, SimulatorControl::encode(words),
                                                        kAnswerPatienceSeconds);
    if (!line) {
        std::cerr << "vellora: no running application with the id " << options.identifier
                  << " answers (start it with vellora run)\n";
        return 3;
    }
    const auto answer = SimulatorControl::decodeAnswer(*line);
    (answer.done ? std::cout : std::cerr)
        << (answer.done ? "" : "vellora: ") << answer.text << '\n';
    return answer.done ? 0 : 1;
}

int run(const RunOptions& options) {
    const auto profile = platform::DeviceProfile::named(options.device);
    if (!profile) {
        std::cerr << "vellora: unknown device '" << options.device
                  << "' (phone, tablet or desktop)\n";
        return 2;
    }
    const auto facts = openBundle(options.bundle, options.home);
    if (!facts) {
        return 1;
    }
    // A second start with a URL hands it to the instance already running with this home.
    const auto instanceSocket =
        platform::InstanceChannel::socketPathFor(platform::Sandbox::current().home());
    if (options.openURL && platform::InstanceChannel::send(instanceSocket, *options.openURL)) {
        std::cout << "vellora: handed " << *options.openURL << " to the running "
                  << facts->displayName << '\n';
        return 0;
    }
    platform::Screen::main().setProfile(*profile);
    platform::Reachability::shared().startMonitoringSystem(options.network);

    // The web view the driver's session drives is the application's, made below.
    AppDelegate* drivenDelegate = nullptr;
    if (options.automation) {
        platform::WebAutomation::enable(
            [&drivenDelegate]() -> std::shared_ptr<platform::WebView> {
                if (drivenDelegate == nullptr || !drivenDelegate->viewController) {
                    return nullptr;
                }
                const auto engine = drivenDelegate->viewController->webViewEngine();
                return engine
                           ? std::dynamic_pointer_cast<platform::WebView>(engine->engineWebView())
                           : nullptr;
            },
            kVelloraVersion);
        platform::Log::write(platform::LogLevel::Console,
                             "vellora: automation is on: WebKit's WebDriver may drive this "
                             "application");
    }

    auto& presenter = platform::GtkPresenter::shared();
    platform::WindowAppearance appearance;
    appearance.title = facts->displayName;
    appearance.applicationId = facts->identifier;
    appearance.iconFile = facts->iconFile;
    appearance.showsControls = options.showsControls;
    presenter.setWindowAppearance(appearance);
    // The window is there before the page loads, so the page has its size from the start.
    if (!presenter.start()) {
        std::cerr << "vellora: no display to show the application on (neither DISPLAY nor "
                     "WAYLAND_DISPLAY names one that opens); without a screen, run it under "
                     "Xvfb: xvfb-run -a vellora run ...\n";
        return 1;
    }
    registerPluginClasses();
    // Classes config.xml names that the program does not have come from the bundle's
    // plug-ins, then the system's.
    const auto pluginFolders = VLRPluginLoader::foldersFor(options.bundle);
    for (const auto& [service, className] : facts->plugins) {
        VLRPluginLoader::loadClass(className, pluginFolders);
    }

    AppDelegate delegate;
    drivenDelegate = &delegate;
    delegate.didFinishLaunchingWithOptions(Json::object());
    auto& application = platform::Application::shared();
    application.simulateBecomeActive();

    if (!delegate.viewController->webViewEngine()) {
        std::cerr << "vellora: the start-up ran, but this build has no web view engine, so "
                     "the page cannot be shown.\n";
        application.simulateTerminate();
        presenter.stop();
        return 1;
    }

    std::unique_ptr<platform::FolderWatcher> watcher;
    if (options.watch) {
        watcher = watchForChanges(options.bundle, delegate);
    }
    if (options.inspect) {
        if (auto webView = std::dynamic_pointer_cast<platform::WebView>(
                delegate.viewController->webViewEngine()->engineWebView())) {
            webView->showInspector();
        }
    }
    if (options.openURL) {
        openWithURL(*options.openURL, *facts, delegate);
    }
    const auto instanceChannel = platform::InstanceChannel::listen(
        instanceSocket,
        [&facts, &delegate](const std::string& url) { openWithURL(url, *facts, delegate); });
    // `vellora ctl <id>` reaches the simulator's controls here.
    std::unique_ptr<platform::ControlChannel> controlChannel;
    if (const auto controlSocket = platform::ControlChannel::socketPathFor(facts->identifier)) {
        controlChannel =
            platform::ControlChannel::listen(*controlSocket, [](const std::string& line) {
                return SimulatorControl::encodeAnswer(
                    SimulatorControl::perform(SimulatorControl::decode(line)));
            });
        if (!controlChannel) {
            platform::Log::write(platform::LogLevel::Warning,
                                 "vellora: another instance of " + facts->identifier +
                                     " has the control socket; vellora ctl reaches that one");
        }
    }
    for (const auto& line : StartupAdvice::forBundle(options.bundle, *facts)) {
        platform::Log::write(platform::LogLevel::Warning, line);
    }
    int status = 0;
    auto owner = std::make_shared<int>(0);
    StartupAdvice::checkFirstPage(*delegate.viewController, owner);
    std::unique_ptr<ScreenshotTaker> screenshot;
    if (options.screenshot) {
        screenshot = std::make_unique<ScreenshotTaker>(delegate, *options.screenshot, status);
        platform::NotificationCenter::defaultCenter().addObserver(
            owner, VLRPageDidLoadNotification, nullptr,
            [taker = screenshot.get()](const platform::Notification&) { taker->pageDidLoad(); });
    }
    if (options.exitOnLoad) {
        platform::NotificationCenter::defaultCenter().addObserver(
            owner, VLRPageDidLoadNotification, nullptr, [](const platform::Notification&) {
                std::cout << "vellora: first page loaded" << std::endl;
                platform::RunLoop::quit();
            });
    }
    // A screenshot that never comes must not keep the run waiting for ever.
    const bool exits = options.exitAfter || options.screenshot;
    const double exitAfter = options.exitAfter.value_or(kScreenshotPatienceSeconds);
    std::unique_ptr<platform::Timer> exitTimer;
    if (exits) {
        exitTimer = std::make_unique<platform::Timer>(
            std::chrono::milliseconds(static_cast<long long>(exitAfter * 1000)), false,
            [] { platform::RunLoop::quit(); });
    }
    platform::RunLoop::quitOnTerminationSignals();
    platform::RunLoop::run();
    if (screenshot && !screenshot->taken()) {
        std::cerr << "vellora: no screenshot: the page was not shown within " << exitAfter
                  << " seconds\n";
        status = 1;
    }
    application.simulateTerminate();
    // Let background work (storage writes) finish while what it uses still exists.
    platform::BackgroundQueue::shared().waitUntilIdle();
    presenter.stop();
    return status;
}

// Makes each package asked for, one after another; the first failure ends it.
int package(const PackageOptions& options) {
    const std::pair<bool, PackageOutcome (*)(const PackageOptions&)> makers[] = {
        {options.deb, DebPackager::package},
        {options.rpm, RpmPackager::package},
        {options.flatpak, FlatpakManifest::write},
    };
    bool warned = false;
    for (const auto& [wanted, make] : makers) {
        if (!wanted) {
            continue;
        }
        const auto outcome = make(options);
        if (!warned) {
            for (const auto& warning : outcome.warnings) {
                std::cerr << warning << '\n';
            }
            warned = !outcome.warnings.empty();
        }
        if (!outcome.made) {
            std::cerr << "vellora: " << outcome.message << '\n';
            return 1;
        }
        std::cout << outcome.message << '\n';
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const CommandLine command = CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc));
    platform::Log::setThreshold(logThresholdFor(command, std::getenv("VELLORA_LOG")));
    switch (command.action) {
        case CommandLine::Action::Help:
        case CommandLine::Action::RunHelp:
        case CommandLine::Action::PhotosHelp:
        case CommandLine::Action::CreateHelp:
        case CommandLine::Action::PackageHelp:
        case CommandLine::Action::CreatePluginHelp:
        case CommandLine::Action::CtlHelp:
            std::cout << usageText(command.action);
            return 0;
        case CommandLine::Action::Version:
            std::cout << "vellora " << kVelloraVersion << '\n';
            return 0;
        case CommandLine::Action::AddPhotos:
            return addPhotos(command.photos);
        case CommandLine::Action::Package:
            return package(command.package);
        case CommandLine::Action::Create: {
            const auto outcome = AppCreator::create(command.create);
            (outcome.created ? std::cout : std::cerr)
                << (outcome.created ? "" : "vellora: ") << outcome.message << '\n';
            return outcome.created ? 0 : 1;
        }
        case CommandLine::Action::CreatePlugin: {
            const auto outcome = PluginCreator::create(command.createPlugin);
            (outcome.created ? std::cout : std::cerr)
                << (outcome.created ? "" : "vellora: ") << outcome.message << '\n';
            return outcome.created ? 0 : 1;
        }
        case CommandLine::Action::Ctl:
            return control(command.ctl);
        case CommandLine::Action::Run:
            return run(command.run);
        case CommandLine::Action::UsageError:
            break;
    }
    return usageError(command);
}
