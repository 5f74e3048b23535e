/*
 * Finds start-up mistakes in two stages: forBundle compares the configuration with the files and
 * the registered classes and returns its lines, while checkFirstPage waits for a page-load
 * notification, asks the page by script whether the bridge is there and logs the answer itself.
 * Plug-in classes must be registered and loaded before forBundle runs, or it reports ones that do
 * exist.
 */
#include "app/StartupAdvice.h"

#include <fmt/format.h>

#include <memory>
#include <system_error>

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPluginClasses.h"
#include "shell/VLRViewController.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {

namespace fs = std::filesystem;

std::vector<std::string> StartupAdvice::forBundle(const fs::path& bundle,
                                                  const AppBundleFacts& facts) {
    std::vector<std::string> lines;
    const std::string startPage = VLRViewController::startPageInsideWww(facts.startPage);
    // Remote start pages and ones with a query or fragment are the shell's to judge.
    if (startPage.find("://") == std::string::npos) {
        // "index.html?x=1#top" is looked up as index.html; with neither mark, find_first_of gives
        // npos and the whole string is kept.
        const std::string path = startPage.substr(0, startPage.find_first_of("?#"));
        std::error_code error;
        // The error_code overload returns false instead of throwing, so a path that cannot be
        // examined is reported as missing, and so is a folder.
        if (!fs::is_regular_file(bundle / "www" / path, error)) {
            lines.push_back(fmt::format(
                "vellora: the start page www/{} is missing: add it, or point config.xml's "
                "<content src=\"...\"> at the page the application starts with",
                path));
        }
    }
    for (const auto& [service, className] : facts.plugins) {
        if (!VLRPluginClasses::exists(className)) {
            lines.push_back(fmt::format(
                "vellora: config.xml gives the service \"{}\" the plug-in class \"{}\", which "
                "this build does not have and no plugins/{}.so brings; calls to {} fail with "
                "\"Class not found\" until the class name is fixed, the plug-in is added or "
                "the <feature> removed",
                service, className, className, service));
        }
    }
    return lines;
}

std::string StartupAdvice::missingBridgeLine(const std::string& pageURL) {
    return fmt::format(
        "vellora: the page {} did not load vellora.js, so it cannot reach the plug-ins: add "
        "<script src=\"vellora.js\"></script> to its <head>, before the page's own scripts",
        pageURL);
}

// The observer keeps a plain reference to the controller, so the controller must outlive the
// owner. The flag is shared so that copies of the callback agree on whether the check has been
// used.
void StartupAdvice::checkFirstPage(VLRViewController& controller, std::weak_ptr<const void> owner) {
    auto checked = std::make_shared<bool>(false);
    platform::NotificationCenter::defaultCenter().addObserver(
        std::move(owner), VLRPageDidLoadNotification, nullptr,
        [&controller, checked](const platform::Notification&) {
            if (*checked) {
                return;
            }
            *checked = true;
            const auto engine = controller.webViewEngine();
            if (!engine) {
                return;
            }
            const auto url = engine->URL();
            const std::string page = url ? url->absoluteString() : std::string();
            // A missing URL became an empty string above. Such pages, like about: and data: ones,
            // are passed over, and the check is already spent by then.
            if (page.empty() || page.starts_with("about:") || page.starts_with("data:")) {
                return;
            }
            // The null test is needed because typeof null is also 'object'. The page's address is
            // captured by value, since the answer may arrive after this callback has returned.
            engine->evaluateJavaScript(
                "typeof window.vellora === 'object' && window.vellora !== null && "
                "typeof window.vellora.exec === 'function'",
                [page](const Json& result, const std::optional<std::string>& error) {
                    // Only a definite false warns; a script error or another type proves nothing
                    // about the bridge. is_boolean must come before get<bool>, which throws on
                    // other types.
                    if (!error && result.is_boolean() && !result.get<bool>()) {
                        platform::Log::write(platform::LogLevel::Warning, missingBridgeLine(page));
                    }
                });
        });
}

}  // namespace vellora
