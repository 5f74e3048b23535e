#include "webview/VLRURLSchemeHandler.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/web/ResourceData.h"
#include "platform/web/URLSchemeTask.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRPreferences.h"
#include "shell/VLRSchemeTaskOverride.h"
#include "shell/VLRViewController.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

constexpr char kAppFilePrefix[] = "/_app_file_";

// The canonical form of a path when it lies inside one of the folders, else nothing.
std::optional<fs::path> inside(const fs::path& candidate, std::initializer_list<fs::path> folders) {
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(candidate, error);
    if (error) {
        return std::nullopt;
    }
    for (const auto& folder : folders) {
        const fs::path root = fs::weakly_canonical(folder, error);
        if (error) {
            continue;
        }
        const auto mismatch =
            std::mismatch(root.begin(), root.end(), resolved.begin(), resolved.end());
        if (mismatch.first == root.end()) {
            return resolved;
        }
    }
    return std::nullopt;
}

std::string removingAll(std::string text, std::string_view part) {
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) {
        text.erase(at, part.size());
    }
    return text;
}

// The start page's file: its path part, without the query and fragment it may carry.
std::string startPageFile(const std::string& startPage) {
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
    if (extension.empty()) {
        return "text/html";
    }
    return platform::MimeTypes::mimeTypeForExtension(extension).value_or(
        "application/octet-stream");
}

bool VLRURLSchemeHandler::isMediaExtension(std::string_view extension) {
    static constexpr std::array<std::string_view, 11> kMedia = {
        "m4v", "mov", "mp4", "aac", "ac3", "aiff", "au", "flac", "m4a", "mp3", "wav"};
    const std::string lower = vlr_lowercase(extension);
    return std::find(kMedia.begin(), kMedia.end(), lower) != kMedia.end();
}

void VLRURLSchemeHandler::startURLSchemeTask(platform::WebView&,
                                             const std::shared_ptr<platform::URLSchemeTask>& task) {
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
        schemePlugin_ = plugin;
        auto* override = dynamic_cast<VLRSchemeTaskOverride*>(plugin.get());
        if (override != nullptr && override->overrideSchemeTask(task)) {
            return;
        }
    }

    const platform::URL& url = task->request().url;
    const std::string extension = url.pathExtension();
    std::optional<fs::path> file;
    if (viewController->appScheme() && url.scheme() == *viewController->appScheme()) {
        const std::string path = url.path();
        if (path.rfind(kAppFilePrefix, 0) == 0) {
            // Device files, bounded by the application's sandbox rule (no operating-system
            // sandbox does it on Linux).
            file = platform::SandboxAccess::resolve(removingAll(path, kAppFilePrefix));
            if (file && !platform::SandboxAccess::current().mayRead(*file)) {
                file.reset();
            }
        } else if (path.empty() || extension.empty()) {
            file = inside(base / startPageFile(viewController->startPage()), {base});
        } else {
            // The decoded path may hold ".." segments; they never leave the www folder.
            file = inside(base / fs::path(path).relative_path(), {base});
        }
    }

    const bool media = isMediaExtension(extension);
    std::shared_ptr<const platform::ResourceData> data;
    if (file) {
        data = platform::ResourceData::withContentsOfFile(
            *file, media ? platform::ResourceData::Reading::MappedIfPossible
                         : platform::ResourceData::Reading::Ordinary);
    }
    const std::string mimeType = getMimeType(extension);
    if (data && media) {
        task->didReceiveResponse(platform::URLSchemeResponse{200, {}, mimeType, data->size()});
    } else {
        task->didReceiveResponse(
            platform::URLSchemeResponse{data ? 200 : 404,
                                        {{"Content-Type", mimeType}, {"Cache-Control", "no-cache"}},
                                        mimeType,
                                        std::nullopt});
    }
    if (data) {
        task->didReceiveData(data);
    }
    task->didFinish();
}

void VLRURLSchemeHandler::stopURLSchemeTask(platform::WebView&,
                                            const std::shared_ptr<platform::URLSchemeTask>& task) {
    const auto plugin = schemePlugin_.lock();
    if (auto* override = dynamic_cast<VLRSchemeTaskOverride*>(plugin.get())) {
        override->stopSchemeTask(task);
    }
}

}  // namespace vellora
