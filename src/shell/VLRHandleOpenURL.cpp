/*
 * Passes opened URLs to the page as script, whichever comes first, the URL or the page load. Two
 * notifications drive it: one delivers a URL, the other marks the page as loaded. A URL that
 * arrives early is held and sent at page load; a later one is sent at once.
 */
#include "shell/VLRHandleOpenURL.h"

#include <fmt/format.h>

#include "platform/foundation/NotificationCenter.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {

void VLRHandleOpenURL::pluginInitialize() {
    auto& center = platform::NotificationCenter::defaultCenter();
    // The object must already be owned by a shared pointer here, since shared_from_this throws
    // otherwise. The callbacks capture only a weak pointer, so they do not keep the plug-in alive.
    const std::weak_ptr<const void> owner = shared_from_this();
    const auto self = std::static_pointer_cast<VLRHandleOpenURL>(shared_from_this());
    const std::weak_ptr<VLRHandleOpenURL> weakSelf = self;
    center.addObserver(owner, VLRPluginHandleOpenURLNotification, nullptr,
                       [weakSelf](const platform::Notification& n) {
                           if (auto s = weakSelf.lock()) {
                               s->applicationLaunchedWithUrl(n);
                           }
                       });
    center.addObserver(owner, VLRPageDidLoadNotification, nullptr,
                       [weakSelf](const platform::Notification& n) {
                           if (auto s = weakSelf.lock()) {
                               s->applicationPageDidLoad(n);
                           }
                       });
}

void VLRHandleOpenURL::applicationLaunchedWithUrl(const platform::Notification& notification) {
    // The pointer form of any_cast yields null for a payload of another type instead of throwing,
    // so such a notification is ignored.
    const auto* url = std::any_cast<platform::URL>(&notification.payload);
    if (url == nullptr) {
        return;
    }
    // Only the most recent URL waits for the page.
    url_ = *url;
    if (pageLoaded_) {
        processOpenUrl(*url_, true);
        url_.reset();
    }
}

void VLRHandleOpenURL::applicationPageDidLoad(const platform::Notification&) {
    pageLoaded_ = true;
    if (url_) {
        processOpenUrl(*url_, true);
        // Clearing the URL keeps a second page load from delivering it again.
        url_.reset();
    }
}

void VLRHandleOpenURL::processOpenUrl(const platform::URL& url, bool) {
    auto engine = webViewEngine();
    if (!engine) {
        return;
    }
    // The URL goes in as a JSON string literal, so no character of it can end
    // the string and run as script.
    const std::string literal = Json(url.absoluteString()).dump();
    // Doubled braces are fmt escapes for literal ones; the single pair takes the literal. The
    // typeof test lets a page that defines no handleOpenURL ignore the event without a script
    // error.
    engine->evaluateJavaScript(
        fmt::format("document.addEventListener('deviceready',function(){{if (typeof handleOpenURL "
                    "=== 'function') {{ handleOpenURL({});}}}});",
                    literal),
        nullptr);
}

}  // namespace vellora
