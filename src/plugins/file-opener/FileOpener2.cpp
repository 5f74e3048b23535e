/*
 * Turns a file named by a page into a request to the desktop's application launcher and reports
 * the outcome to the script. open and showOpenWithDialog differ in the preview flag and the anchor
 * rectangle they pass; both end in openFile, which resolves the text to a file URL, checks path
 * and type, and then launches. Failures are answered right away, success from the launcher's
 * callback. localFile_ is overwritten by each openFile call.
 */
#include "plugins/file-opener/FileOpener2.h"

#include <filesystem>
#include <system_error>

#include "platform/foundation/Log.h"
#include "platform/foundation/MimeTypes.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/foundation/URL.h"
#include "platform/system/ApplicationLauncher.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRViewController.h"

namespace vellora {
namespace {

namespace fs = std::filesystem;

// The status is the text "9" here, while appIsInstalled puts a number under the same key, so
// scripts see two kinds of value.
Json errorOf(const char* message) {
    return Json{{"status", "9"}, {"message", message}};
}

// The file a page names: a path or a file URL, either of them percent-encoded or not.
std::optional<platform::URL> fileURLOf(const std::string& text) {
    // Text that decoding leaves unchanged counts as not encoded. "/tmp/a b.txt" stays the same and
    // is taken as a plain path; "/tmp/a%20b.txt" changes, so it is parsed as it stands, since
    // encoding it again would turn %20 into %2520. Text that yields no decoded form takes the
    // second way too.
    const auto decoded = platform::URL::stringByRemovingPercentEncoding(text);
    if (decoded && *decoded == text) {
        platform::Log::write(platform::LogLevel::Info,
                             "Path parameter not encoded. Building file URL encoding it...");
        std::string path = text;
        for (auto at = path.find("file://"); at != std::string::npos; at = path.find("file://")) {
            path.erase(at, 7);
        }
        // A relative path would name a file of the shell's working folder, not the app's.
        if (path.empty() || path.front() != '/') {
            return std::nullopt;
        }
        return platform::URL::fileURLWithPath(path);
    }
    platform::Log::write(
        platform::LogLevel::Info,
        "Path parameter already encoded. Building file URL without encoding it...");
    auto url = platform::URL::URLWithString(text);
    // An encoded absolute path such as "/tmp/a%20b.txt" has no scheme and must pass; a URL with a
    // scheme other than that of files is refused.
    if (!url || !(url->isFileURL() || url->scheme().empty())) {
        return std::nullopt;
    }
    return url;
}

// Takes the anchor from the fourth argument, a [width, height] pair placed at the origin: [200,
// 100] gives a rectangle 200 wide and 100 high. With fewer than four arguments the whole view is
// used; a fourth argument of another shape gives a default rectangle.
platform::Rect anchorOf(const VLRInvokedUrlCommand& command, platform::Rect wholeView) {
    const Json& arguments = command.arguments();
    if (!arguments.is_array() || arguments.size() < 4) {
        return wholeView;
    }
    const Json& size = arguments[3];
    if (size.is_array() && size.size() >= 2 && size[0].is_number() && size[1].is_number()) {
        return platform::Rect{{0, 0}, {size[0].get<double>(), size[1].get<double>()}};
    }
    return platform::Rect{};
}

}  // namespace

const VLRActionTable& FileOpener2::actionTable() const {
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid.
    static const auto table = VLRActionTable::of<FileOpener2>({
        {"open", &FileOpener2::open},
        {"showOpenWithDialog", &FileOpener2::showOpenWithDialog},
        {"appIsInstalled", &FileOpener2::appIsInstalled},
        {"uninstall", &FileOpener2::uninstall},
    });
    return table;
}

void FileOpener2::open(const VLRInvokedUrlCommand& command) {
    // Only a boolean false turns the preview off. A missing argument, 0 or the text "false" all
    // leave it on.
    const Json preview = command.argumentAtIndex(2, Json(true));
    platform::Rect wholeView;
    if (const auto controller = viewController()) {
        wholeView = controller->view()->bounds();
    }
    openFile(command, !preview.is_boolean() || preview.get<bool>(), anchorOf(command, wholeView));
}

void FileOpener2::showOpenWithDialog(const VLRInvokedUrlCommand& command) {
    platform::Rect wholeView;
    if (const auto controller = viewController()) {
        wholeView = controller->view()->bounds();
    }
    openFile(command, false, wholeView);
}

void FileOpener2::openFile(const VLRInvokedUrlCommand& command, bool preview,
                           platform::Rect anchor) {
    const Json fileArgument = command.argumentAtIndex(0, Json(""), VLRArgumentClass::String);
    const std::string text = fileArgument.get<std::string>();
    const std::string mimeType =
        command.argumentAtIndex(1, Json(""), VLRArgumentClass::String).get<std::string>();

    // A MIME type from the page wins over the file name. Without one, the text after the last dot
    // is looked up, "pdf" for "report.pdf"; with neither, the type stays empty and the content
    // check below starts from no claim.
    std::string contentType;
    if (!mimeType.empty()) {
        contentType = platform::ApplicationLauncher::contentTypeForMimeType(mimeType);
    } else if (const auto dot = text.rfind('.'); dot != std::string::npos) {
        contentType =
            platform::MimeTypes::typeIdentifierForExtension(text.substr(dot + 1)).value_or("");
    }

    const auto url = fileURLOf(text);
    // Set before the checks, so localFile() also returns a path that was refused afterwards, and
    // empty text when no URL could be built.
    localFile_ = url ? url->path() : std::string();
    if (url) {
        platform::Log::write(platform::LogLevel::Info,
                             "looking for file at " + url->absoluteString());
    }
    // Selects the overload of exists that does not throw: a file system error then ends in the
    // same reply as a missing file.
    std::error_code error;
    // Files outside what the application may read do not exist for it.
    if (localFile_.empty() || !fs::exists(localFile_, error) ||
        !platform::SandboxAccess::current().mayRead(localFile_)) {
        reply(command, VLRPluginResult::resultWithStatusMessageAsDictionary(
                           VLRCommandStatus::Error, errorOf("File does not exist")));
        return;
    }
    // The page's word on the type counts only where the content agrees with it; what
    // would run instead of being shown is never handed over.
    const std::string claimedType = contentType;
    contentType = platform::ApplicationLauncher::contentTypeOfFile(localFile_, claimedType);
    // Both the claimed type and the one derived from the content must pass; a refusal of either
    // ends the call before anything is launched.
    for (const std::string& type : {claimedType, contentType}) {
        if (const auto refusal = platform::ApplicationLauncher::refusalFor(localFile_, type)) {
            platform::Log::format("FileOpener2: {} is not handed to another application: {}",
                                  localFile_, *refusal);
            reply(command, VLRPluginResult::resultWithStatusMessageAsDictionary(
                               VLRCommandStatus::Error,
                               errorOf("This kind of file is not opened with other applications")));
            return;
        }
    }
    platform::ApplicationLauncher::FileRequest request;
    request.file = localFile_;
    request.contentType = contentType;
    request.chooseApplication = !preview;
    request.anchor = anchor;
    // Each call hears its own end, also when a later call came first.
    const bool shown =
        platform::ApplicationLauncher::openFile(request, [weakSelf = weak_from_this(), command] {
            // The weak pointer keeps a pending launch from holding the plug-in alive; if the
            // plug-in is gone by then, no reply is sent. The command is captured by copy because
            // the caller's reference may have ended.
            if (auto self = std::static_pointer_cast<FileOpener2>(weakSelf.lock())) {
                self->reply(command, VLRPluginResult::resultWithStatusMessageAsString(
                                         VLRCommandStatus::OK, ""));
            }
        });
    // One reply per call relies on the callback staying silent when openFile returns false.
    if (!shown) {
        reply(command, VLRPluginResult::resultWithStatusMessageAsDictionary(
                           VLRCommandStatus::Error, errorOf("Could not handle UTI")));
    }
}

void FileOpener2::appIsInstalled(const VLRInvokedUrlCommand& command) {
    const std::string id =
        command.argumentAtIndex(0, Json(""), VLRArgumentClass::String).get<std::string>();
    // A missing application is a valid answer, not a failure: the result status is OK and only the
    // number in the dictionary differs.
    const bool installed = platform::ApplicationLauncher::isApplicationInstalled(id);
    reply(command, VLRPluginResult::resultWithStatusMessageAsDictionary(
                       VLRCommandStatus::OK, Json{{"status", installed ? 1 : 0}}));
}

void FileOpener2::uninstall(const VLRInvokedUrlCommand& command) {
    reply(command,
          VLRPluginResult::resultWithStatusMessageAsDictionary(
              VLRCommandStatus::Error, errorOf("Uninstalling applications is not supported")));
}

}  // namespace vellora
