/*
 * Gives plug-ins their common behaviour: application notifications become virtual hook calls,
 * script actions run through the subclass's action table, and replies go out through the command
 * delegate. The engine, view controller and delegate are held weakly, so each use locks the
 * pointer first and copes with its being gone. Subscribing calls shared_from_this, so a shared_ptr
 * must own the plug-in before initWithWebViewEngine runs.
 */
#include "shell/VLRPlugin.h"

#include <fmt/format.h>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/ApplicationNotifications.h"
#include "shell/VLRCommandDelegate.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginResult.h"
#include "shell/VLRWebViewEngineProtocol.h"

namespace vellora {

// Namespace-scope constants are private to their source by default; the extern declarations in the
// header are what make these visible to other sources.
const char VLRPageDidLoadNotification[] = "VLRPageDidLoadNotification";
const char VLRPluginHandleOpenURLNotification[] = "VLRPluginHandleOpenURLNotification";
const char VLRPluginHandleOpenURLWithAppSourceAndAnnotationNotification[] =
    "VLRPluginHandleOpenURLWithAppSourceAndAnnotationNotification";
const char VLRPluginResetNotification[] = "VLRPluginResetNotification";
const char VLRViewWillAppearNotification[] = "VLRViewWillAppearNotification";
const char VLRViewDidAppearNotification[] = "VLRViewDidAppearNotification";
const char VLRViewWillDisappearNotification[] = "VLRViewWillDisappearNotification";
const char VLRViewDidDisappearNotification[] = "VLRViewDidDisappearNotification";
const char VLRViewWillLayoutSubviewsNotification[] = "VLRViewWillLayoutSubviewsNotification";
const char VLRViewDidLayoutSubviewsNotification[] = "VLRViewDidLayoutSubviewsNotification";
const char VLRViewWillTransitionToSizeNotification[] = "VLRViewWillTransitionToSizeNotification";

void VLRPlugin::initWithWebViewEngine(const std::shared_ptr<VLRWebViewEngineProtocol>& engine) {
    webViewEngine_ = engine;
    auto& center = platform::NotificationCenter::defaultCenter();
    // Throws std::bad_weak_ptr when no shared_ptr owns the object yet, which also rules out
    // calling this from a constructor.
    const std::weak_ptr<const void> owner = shared_from_this();
    // Builds an observer from a hook. It captures a weak pointer, so a subscription does not keep
    // the plug-in alive, and the lock holds the object for the length of the call. The hook is a
    // pointer to a virtual member, so a subclass's override is what runs.
    const auto call =
        [weakSelf = weak_from_this()](void (VLRPlugin::*hook)(const platform::Notification&)) {
            return [weakSelf, hook](const platform::Notification& notification) {
                if (auto self = weakSelf.lock()) {
                    ((*self).*hook)(notification);
                }
            };
        };
    // The same for hooks that take no notification.
    const auto callPlain = [weakSelf = weak_from_this()](void (VLRPlugin::*hook)()) {
        return [weakSelf, hook](const platform::Notification&) {
            if (auto self = weakSelf.lock()) {
                ((*self).*hook)();
            }
        };
    };
    center.addObserver(owner, platform::UIApplicationWillTerminateNotification, nullptr,
                       callPlain(&VLRPlugin::onAppTerminate));
    center.addObserver(owner, platform::UIApplicationDidReceiveMemoryWarningNotification, nullptr,
                       callPlain(&VLRPlugin::onMemoryWarning));
    center.addObserver(owner, VLRPluginHandleOpenURLNotification, nullptr,
                       call(&VLRPlugin::handleOpenURL));
    center.addObserver(owner, VLRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr,
                       call(&VLRPlugin::handleOpenURLWithApplicationSourceAndAnnotation));
    // Only resets of the web view this plug-in was made for.
    const auto webView = engine ? engine->engineWebView() : nullptr;
    // Without an engine the web view is null, and this subscription is made with the same null
    // object as the ones above.
    center.addObserver(owner, VLRPluginResetNotification, webView.get(),
                       callPlain(&VLRPlugin::onReset));
}

// Leaves the engine pointer alone. Once the delegate is cleared, reply sends nothing, so an
// override with a last answer to give must send it before calling this.
void VLRPlugin::dispose() {
    viewController_.reset();
    commandDelegate_.reset();
}

std::string VLRPlugin::pluginLocalizedString(std::string_view key) const {
    // "<class>.bundle" is a folder; the bundle's resource lookup finds files only.
    const auto bundle = platform::Bundle::bundleWithPath(
        platform::Bundle::mainBundle().bundlePath() / (className_ + ".bundle"));
    // Without the bundle the key itself serves as the text, so callers get a string either way.
    if (!bundle) {
        return std::string(key);
    }
    return bundle->localizedStringForKey(key, "", "");
}

// Searches the main bundle with the folder as part of the name: class Foo and name "icon.png" look
// up "Foo.bundle/icon.png".
std::optional<std::string> VLRPlugin::pluginImageResource(std::string_view name) const {
    return platform::Bundle::mainBundle().pathForResource(
        fmt::format("{}.bundle/{}", className_, name), "", "");
}

std::shared_ptr<platform::View> VLRPlugin::webView() const {
    // The local pointer keeps the engine alive while its view is fetched.
    auto engine = webViewEngine();
    return engine ? engine->engineWebView() : nullptr;
}

bool VLRPlugin::performAction(std::string_view action, const VLRInvokedUrlCommand& command) {
    const auto* invoker = actionTable().find(action);
    if (invoker == nullptr) {
        // False means that the table has no such action; it says nothing about whether an action
        // that ran succeeded.
        return false;
    }
    (*invoker)(*this, command);
    return true;
}

// The empty table is static because a reference to it is returned. A class that does not override
// this has no script actions, so hasAction is false for every name.
const VLRActionTable& VLRPlugin::actionTable() const {
    static const VLRActionTable none;
    return none;
}

void VLRPlugin::reply(const VLRInvokedUrlCommand& command, const VLRPluginResult& result) const {
    // The delegate is locked once and held through the send, so it cannot vanish between the test
    // and the call.
    if (const auto delegate = commandDelegate(); delegate && command.callbackId()) {
        delegate->sendPluginResult(result, *command.callbackId());
    }
}

}  // namespace vellora
