/*
 * Maps a web view request to at most one file and leaves the whole answer, a 404 included, to
 * VLRSchemeFileResponder. The answer is complete before startURLSchemeTask returns, so stopping a
 * task has nothing to cancel.
 */
#include "webview/KSTAssetHandler.h"

#include <optional>

#include "platform/foundation/Log.h"
#include "platform/web/URLSchemeTask.h"
#include "shell/VLRPreferences.h"
#include "webview/VLRSchemeFileResponder.h"

namespace vellora {

namespace fs = std::filesystem;

// Lowercased once here because requests are compared in lower case; a stored "App" would otherwise
// match no request.
KSTAssetHandler::KSTAssetHandler(fs::path basePath, std::string scheme)
    : basePath_(std::move(basePath)), scheme_(vlr_lowercase(scheme)) {
}

std::string KSTAssetHandler::getMimeType(std::string_view extension) {
    return VLRSchemeFileResponder::getMimeType(extension);
}

bool KSTAssetHandler::isMediaExtension(std::string_view extension) {
    return VLRSchemeFileResponder::isMediaExtension(extension);
}

void KSTAssetHandler::startURLSchemeTask(platform::WebView&,
                                         const std::shared_ptr<platform::URLSchemeTask>& task) {
    const platform::URL& url = task->request().url;
    const std::string path = url.path();
    const std::string extension = url.pathExtension();
    std::optional<fs::path> file;
    // With another scheme, file stays empty and the answer is a 404. Device paths are tested
    // first, so one without an extension is not replaced by the index page. In the served folder
    // "/about" becomes "/index.html", while a missing "/a.png" stays a 404.
    if (vlr_lowercase(url.scheme()) == scheme_) {
        if (VLRSchemeFileResponder::isAppFilePath(path)) {
            file = VLRSchemeFileResponder::appFile(path);
        } else {
            // Never outside the served folder, however the path is spelled.
            file = VLRSchemeFileResponder::fileInside(
                basePath_, path.empty() || extension.empty() ? "/index.html" : path);
        }
    }
    // No extension means the index page, which is HTML.
    VLRSchemeFileResponder::respond(*task, file, extension);
}

void KSTAssetHandler::stopURLSchemeTask(platform::WebView&,
                                        const std::shared_ptr<platform::URLSchemeTask>&) {
    platform::Log::write(platform::LogLevel::Info, "stop");
}

}  // namespace vellora
