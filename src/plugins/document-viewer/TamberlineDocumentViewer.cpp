#include "plugins/document-viewer/TamberlineDocumentViewer.h"

#include <cmath>
#include <limits>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/SandboxAccess.h"
#include "platform/foundation/URL.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRViewController.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {
namespace {

using platform::Json;

constexpr int kErrorNoURL = 1;
constexpr int kErrorNoFile = 2;
constexpr int kErrorNeedsPassword = 3;

Json statusMessage(int status) {
    return Json{{"status", status}};
}

// The argument dictionary; anything else reads as empty.
Json argumentDictionary(const VLRInvokedUrlCommand& command) {
    Json arguments = command.argumentAtIndex(0);
    return arguments.is_object() ? arguments : Json::object();
}

// A missing key and a value of another type both give an empty string, so callers need only one
// emptiness test.
std::string stringArgument(const Json& arguments, const char* key) {
    const auto it = arguments.find(key);
    return it != arguments.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "page" as an integer: a number (truncated) or a decimal text; anything else is none.
std::optional<std::int64_t> pageOption(const Json& options) {
    if (!options.is_object()) {
        return std::nullopt;
    }
    const auto it = options.find("page");
    if (it == options.end()) {
        return std::nullopt;
    }
    if (it->is_number_integer()) {
        return it->get<std::int64_t>();
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        // The limit lies just under 2^63 (about 9.22e18), because casting a double outside the
        // range of int64 is undefined. Within it the cast drops the fraction: 3.9 gives 3 and -0.5
        // gives 0.
        if (!std::isfinite(value) || std::fabs(value) >= 9.0e18) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(value);
    }
    if (it->is_string()) {
        const std::string& text = it->get_ref<const std::string&>();
        std::size_t used = 0;
        // stoll throws invalid_argument for text without a leading number and out_of_range for one
        // too large. Both end as no page, so the exception never reaches the command handler.
        try {
            return std::stoll(text, &used);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// Only a real JSON true at autoClose.onPause turns this on. The text "true", the number 1 or a
// missing group all count as off.
bool autoCloseOption(const Json& options) {
    if (!options.is_object()) {
        return false;
    }
    const auto group = options.find("autoClose");
    if (group == options.end() || !group->is_object()) {
        return false;
    }
    const auto flag = group->find("onPause");
    return flag != group->end() && flag->is_boolean() && flag->get<bool>();
}

}  // namespace

const VLRActionTable& TamberlineDocumentViewer::actionTable() const {
    // Built on the first call and then shared by all instances. The strings are the action names
    // matched to member functions, so renaming one changes what callers must send.
    static const auto table = VLRActionTable::of<TamberlineDocumentViewer>({
        {"getSupportInfo", &TamberlineDocumentViewer::getSupportInfo},
        {"canViewDocument", &TamberlineDocumentViewer::canViewDocument},
        {"viewDocument", &TamberlineDocumentViewer::viewDocument},
        {"appPaused", &TamberlineDocumentViewer::appPaused},
        {"appResumed", &TamberlineDocumentViewer::appResumed},
        {"close", &TamberlineDocumentViewer::close},
    });
    return table;
}

void TamberlineDocumentViewer::replyStatus(const VLRInvokedUrlCommand& command, int status) {
    reply(command, VLRPluginResult::resultWithStatusMessageAsDictionary(VLRCommandStatus::OK,
                                                                        statusMessage(status)));
}

std::optional<std::filesystem::path> TamberlineDocumentViewer::documentPath(
    const std::string& url) const {
    const std::string text = platform::URL::stringByEncodingWebURL(url);
    std::optional<platform::URL> absolute;
    const auto engine = webViewEngine();
    const auto base = engine ? engine->URL() : std::nullopt;
    if (base) {
        absolute = platform::URL::URLWithStringRelativeToURL(text, *base);
    } else {
        absolute = platform::URL::URLWithString(text);
    }
    if (!absolute) {
        return std::nullopt;
    }
    // A URL of the application's own scheme names the file its page would get there.
    std::string path;
    if (const auto served = engine ? engine->fileForURL(*absolute) : std::nullopt) {
        path = served->string();
    } else if (absolute->isFileURL()) {
        path = absolute->path();
    }
    if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
        return std::nullopt;
    }
    // A page reaches only what the application may read: its sandbox and its bundle.
    std::error_code error;
    if (!std::filesystem::exists(path, error) ||
        !platform::SandboxAccess::current().mayRead(path)) {
        return std::nullopt;
    }
    return std::filesystem::path(path);
}

void TamberlineDocumentViewer::getSupportInfo(const VLRInvokedUrlCommand& command) {
    reply(command, VLRPluginResult::resultWithStatusMessageAsDictionary(
                       VLRCommandStatus::OK, Json{{"supported", Json::array({kContentType})}}));
}

void TamberlineDocumentViewer::canViewDocument(const VLRInvokedUrlCommand& command) {
    const Json arguments = argumentDictionary(command);
    const std::string url = stringArgument(arguments, "url");
    const std::string contentType = stringArgument(arguments, "contentType");
    if (url.empty() || contentType.empty() || contentType != kContentType) {
        replyStatus(command, 0);
        return;
    }
    const auto path = documentPath(url);
    if (!path) {
        replyStatus(command, 0);
        return;
    }
    platform::Log::info("[pdfviewer] path: {}", path->string());
    if (ReaderDocument::withDocumentFilePath(path->string(), std::nullopt)) {
        replyStatus(command, 1);
    } else {
        reply(command, VLRPluginResult::resultWithStatus(VLRCommandStatus::NoResult));
    }
}

// Turns the page's list into compiled handlers and keeps its order, which matters because
// linkTapped stops at the first match. An entry that cannot be used is logged and skipped, so one
// bad pattern does not cost the page its other handlers. A value that is not an array gives an
// empty list.
std::vector<TDVLinkHandlerInfo> TamberlineDocumentViewer::linkHandlersFrom(const Json& list) {
    std::vector<TDVLinkHandlerInfo> handlers;
    if (!list.is_array()) {
        return handlers;
    }
    for (const auto& entry : list) {
        const auto pattern = entry.is_object() ? entry.find("pattern") : entry.end();
        if (!entry.is_object() || pattern == entry.end() || !pattern->is_string()) {
            platform::Log::format("[pdfviewer] link handler without a pattern skipped");
            continue;
        }
        std::string error;
        auto regex = platform::RegularExpression::regularExpressionWithPattern(
            pattern->get_ref<const std::string&>(), 0, &error);
        if (!regex) {
            platform::Log::format("[pdfviewer] link handler pattern does not compile: {} ({})",
                                  pattern->get_ref<const std::string&>(), error);
            continue;
        }
        const auto close = entry.find("close");
        const bool shouldClose = close != entry.end() && close->is_boolean() && close->get<bool>();
        handlers.push_back(TDVLinkHandlerInfo{shouldClose, std::move(*regex)});
    }
    return handlers;
}

void TamberlineDocumentViewer::viewDocument(const VLRInvokedUrlCommand& command) {
    const Json arguments = argumentDictionary(command);
    const std::string url = stringArgument(arguments, "url");
    if (url.empty()) {
        reply(command, VLRPluginResult::resultWithStatusMessageToErrorObject(
                           VLRCommandStatus::Error, kErrorNoURL));
        return;
    }
    const auto path = documentPath(url);
    if (!path) {
        reply(command, VLRPluginResult::resultWithStatusMessageToErrorObject(
                           VLRCommandStatus::Error, kErrorNoFile));
        return;
    }
    platform::Log::info("[pdfviewer] path: {}", path->string());
    const auto password = arguments.find("password");
    const std::optional<std::string> given =
        password != arguments.end() && password->is_string()
            ? std::optional<std::string>(password->get<std::string>())
            : std::nullopt;
    const auto document = ReaderDocument::withDocumentFilePath(path->string(), given);
    if (!document || !document->pdfDocumentRef()) {
        if (ReaderDocument::needsPassword(*path)) {
            // A locked PDF is a PDF: the page hears what it takes to open it.
            reply(command,
                  VLRPluginResult(VLRCommandStatus::Error,
                                  Json{{"code", kErrorNeedsPassword},
                                       {"message", given && !given->empty()
                                                       ? "The password does not open the document."
                                                       : "The document needs a password."}}));
            return;
        }
        reply(command, VLRPluginResult::resultWithStatus(VLRCommandStatus::NoResult));
        return;
    }
    const auto found = arguments.find("options");
    const Json options = found != arguments.end() && found->is_object() ? *found : Json();
    platform::Log::info("[pdfviewer] options: {}", options.is_null() ? "(null)" : options.dump());

    const auto presenter = viewController();
    if (!presenter) {
        reply(command, VLRPluginResult::resultWithStatus(VLRCommandStatus::NoResult));
        return;
    }
    // A viewer still open is closed first, so its callback hears its closing and the
    // new viewer is the one on screen.
    if (readerViewController_) {
        readerViewController_->closeDocument();
    }

    const auto handlersFound = arguments.find("linkHandlers");
    auto handlers = linkHandlersFrom(handlersFound != arguments.end() ? *handlersFound : Json());
    const std::string callbackId = command.callbackId().value_or("");
    std::weak_ptr<VLRPlugin> weak = weak_from_this();
    auto viewer = TDVReaderViewController::initWithReaderDocument(
        document, options,
        [weak, callbackId, handlers = std::move(handlers)](const std::string& linkText,
                                                           std::function<void()> defaultAction) {
            const auto self = std::static_pointer_cast<TamberlineDocumentViewer>(weak.lock());
            if (!self) {
                defaultAction();
                return;
            }
            self->linkTapped(callbackId, handlers, linkText, defaultAction);
        });
    readerViewController_ = viewer;
    viewer->delegate = std::dynamic_pointer_cast<ReaderViewControllerDelegate>(shared_from_this());
    viewer->setModalTransitionStyle(platform::ViewController::ModalTransitionStyle::CrossDissolve);

    if (const auto page = pageOption(options); page && *page > 0) {
        platform::Log::info("[pdfviewer] page: {}", *page);
        document->setPageNumber(*page);
    }
    autoCloseOnPause_ = autoCloseOption(options);
    presenter->presentViewController(viewer, true);

    auto result = VLRPluginResult::resultWithStatusMessageAsDictionary(VLRCommandStatus::OK,
                                                                       statusMessage(1));
    result.setKeepCallback(true);
    reply(command, result);
    tmpCommandCallbackID_ = command.callbackId();
}

void TamberlineDocumentViewer::linkTapped(const std::string& callbackId,
                                          const std::vector<TDVLinkHandlerInfo>& handlers,
                                          const std::string& linkText,
                                          const std::function<void()>& defaultAction) {
    // The first matching handler takes the link, and later ones are not tried. With patterns "a"
    // and "ab", a link "abc" that both match is reported for "a" alone. The default action runs
    // only if no handler matches.
    for (const auto& handler : handlers) {
        if (!handler.regex.matches(linkText)) {
            continue;
        }
        if (const auto delegate = commandDelegate(); delegate && !callbackId.empty()) {
            auto result = VLRPluginResult::resultWithStatusMessageAsDictionary(
                VLRCommandStatus::OK,
                Json{{"status", 2}, {"linkPattern", handler.regex.pattern()}, {"link", linkText}});
            result.setKeepCallback(true);
            delegate->sendPluginResult(result, callbackId);
        }
        // Closing comes after the status 2 message, so the page hears about the link before the
        // closing status 0.
        if (handler.shouldClose && readerViewController_) {
            readerViewController_->closeDocument();
        }
        return;
    }
    defaultAction();
}

void TamberlineDocumentViewer::dismissReaderViewController(ReaderViewController& reader) {
    // Only the viewer on screen reports to the open callback.
    if (readerViewController_.get() != &reader) {
        return;
    }
    if (const auto presenter = viewController(); presenter) {
        presenter->dismissViewControllerAnimated(true);
    }
    // This may drop the last reference to the viewer, so reader must not be used below this point.
    readerViewController_.reset();
    autoCloseOnPause_ = false;
    // The id is taken out before the message is sent, so a viewer's closing is reported once. This
    // result does not ask to keep the callback, unlike the earlier ones.
    const auto callbackId = std::exchange(tmpCommandCallbackID_, std::nullopt);
    if (const auto delegate = commandDelegate(); delegate && callbackId) {
        delegate->sendPluginResult(VLRPluginResult::resultWithStatusMessageAsDictionary(
                                       VLRCommandStatus::OK, statusMessage(0)),
                                   *callbackId);
    }
}

void TamberlineDocumentViewer::onReset() {
    tmpCommandCallbackID_.reset();
    if (readerViewController_) {
        readerViewController_->closeDocument();
    }
}

void TamberlineDocumentViewer::appPaused(const VLRInvokedUrlCommand& command) {
    // Closes only a viewer opened with autoClose.onPause. The command itself is answered with
    // status 1 either way.
    if (readerViewController_ && autoCloseOnPause_) {
        readerViewController_->closeDocument();
    }
    replyStatus(command, 1);
}

void TamberlineDocumentViewer::appResumed(const VLRInvokedUrlCommand& command) {
    replyStatus(command, 1);
}

// Closing with no viewer open is not an error: the answer is status 1 as well.
void TamberlineDocumentViewer::close(const VLRInvokedUrlCommand& command) {
    if (readerViewController_) {
        readerViewController_->closeDocument();
    }
    replyStatus(command, 1);
}

}  // namespace vellora
