/*
 * Answers custom-scheme requests from one of several sources, tried in a fixed order: a plug-in
 * that claims the task, a stored large result, a device file, then the www folder. The first three
 * are settled by the path or the plug-in; what is left is a file lookup whose outcome, found or
 * not, goes to VLRSchemeFileResponder. A later stop is passed to the plug-in remembered from the
 * offering round.
 */
#include "webview/VLRURLSchemeHandler.h"

#include <filesystem>
#include <optional>

#include "platform/foundation/Bundle.h"
#include "platform/web/URLSchemeTask.h"
#include "shell/VLRLargeResults.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRSchemeTaskOverride.h"
#include "shell/VLRViewController.h"
#include "webview/VLRSchemeFileResponder.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// The start page's file: its path part, without the query and fragment it may carry.
std::string startPageFile(const std::string& startPage) {
    // A start page that does not parse as a URL is cut by hand at the first "?" or "#":
    // "index.html?x=1#top" gives "index.html". Without either mark the whole text is kept.
    if (const auto url = platform::URL::URLWithString(startPage)) {
        return url->path();
    }
    return startPage.substr(0, startPage.find_first_of("?#"));
}

}  // namespace

VLRURLSchemeHandler::VLRURLSchemeHandler(std::weak_ptr<VLRViewController> viewController)
    : viewController_(std::move(viewController)) {
}

std::string VLRURLSchemeHandler::getMimeType(std::string_view extension) {
    return VLRSchemeFileResponder::getMimeType(extension);
}

bool VLRURLSchemeHandler::isMediaExtension(std::string_view extension) {
    return VLRSchemeFileResponder::isMediaExtension(extension);
}

void VLRURLSchemeHandler::startURLSchemeTask(platform::WebView&,
                                             const std::shared_ptr<platform::URLSchemeTask>& task) {
    // The controller is held weakly and may be gone; the task is then failed rather than left
    // without an end.
    const auto viewController = viewController_.lock();
    if (!viewController) {
        task->didFailWithError("The application is gone.");
        return;
    }
    const fs::path bundle = platform::Bundle::mainBundle().bundlePath();
    const fs::path base = bundle / viewController->wwwFolderName();

    // Plug-ins first; the last one offered hears a later stop.
    const auto plugins = viewController->pluginObjects();
    for (const auto& [className, plugin] : plugins) {
        // Remembered before the offer, so the plug-in is already known while it handles the task.
        // When none accepts, the last one in the list stays remembered.
        schemePlugin_ = plugin;
        auto* override = dynamic_cast<VLRSchemeTaskOverride*>(plugin.get());
        if (override != nullptr && override->overrideSchemeTask(task)) {
            return;
        }
    }

    const platform::URL& url = task->request().url;
    if (viewController->appScheme() && url.scheme() == *viewController->appScheme() &&
        url.path().starts_with(VLRLargeResults::kPathPrefix)) {
        // Once fetched, or never there: not found, not the start page.
        if (auto result = VLRLargeResults::shared().take(url.path())) {
            task->didReceiveResponse(platform::URLSchemeResponse{
                200,
                {{"Content-Type", result->contentType}, {"Cache-Control", "no-store"}},
                result->contentType,
                result->data->size()});
            // The data is moved away here, so its size had to be read for the response first.
            task->didReceiveData(std::move(result->data));
            task->didFinish();
        } else {
            VLRSchemeFileResponder::respond(*task, std::nullopt, "");
        }
        return;
    }
    const std::string extension = url.pathExtension();
    std::optional<fs::path> file;
    // For a request of any other scheme file stays empty, which is answered as not found.
    if (viewController->appScheme() && url.scheme() == *viewController->appScheme()) {
        const std::string path = url.path();
        // Tested before the extension rule; otherwise a device file without an extension would be
        // answered with the start page.
        if (VLRSchemeFileResponder::isAppFilePath(path)) {
            file = VLRSchemeFileResponder::appFile(path);
        } else if (path.empty() || extension.empty()) {
            // "/settings/profile" has no extension and gets the start page, so a page that routes
            // by path survives a reload; "/js/app.js" is looked up as a file.
            file = VLRSchemeFileResponder::fileInside(base,
                                                      startPageFile(viewController->startPage()));
        } else {
            // The decoded path may hold ".." segments; they never leave the www folder.
            file = VLRSchemeFileResponder::fileInside(base, path);
        }
    }
    // The extension is the request's, not the file's: a start page served for "/settings" goes out
    // with an empty one, which stands for "text/html".
    VLRSchemeFileResponder::respond(*task, file, extension);
}

void VLRURLSchemeHandler::stopURLSchemeTask(platform::WebView&,
                                            const std::shared_ptr<platform::URLSchemeTask>& task) {
    // With the plug-in gone, or not one that overrides tasks, the cast gives null and the stop is
    // ignored.
    const auto plugin = schemePlugin_.lock();
    if (auto* override = dynamic_cast<VLRSchemeTaskOverride*>(plugin.get())) {
        override->stopSchemeTask(task);
    }
}

}  // namespace vellora
