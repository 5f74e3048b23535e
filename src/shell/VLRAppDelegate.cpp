/*
 * Launch puts the view controller into a window as large as the main screen; a URL opened later
 * goes out through the default notification center, so this code calls no receiver by name.
 */
#include "shell/VLRAppDelegate.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/ui/AutoresizingMask.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "shell/VLRPlugin.h"
#include "shell/VLRViewController.h"

namespace vellora {

bool VLRAppDelegate::didFinishLaunchingWithOptions(const Json&) {
    window = std::make_shared<platform::Window>(platform::Screen::main().bounds());
    window->setAutoresizesSubviews(true);
    // A controller assigned before launch is kept; the default one is created only when the field
    // is empty.
    if (!viewController) {
        viewController = VLRViewController::create();
    }
    window->setRootViewController(viewController);
    window->makeKeyAndVisible();
    return true;
}

bool VLRAppDelegate::openURL(const std::optional<platform::URL>& url, const Json& options) {
    if (!url) {
        return false;
    }
    Json info = {{"url", url->absoluteString()}};
    // A key missing from options stays absent from info instead of becoming null.
    for (const char* key : {"sourceApplication", "annotation"}) {
        if (options.is_object() && options.contains(key)) {
            info[key] = options[key];
        }
    }
    auto& center = platform::NotificationCenter::defaultCenter();
    // The first notification carries the bare URL, the second the JSON built above.
    center.postNotification({VLRPluginHandleOpenURLNotification, nullptr, *url, {}});
    center.postNotification(
        {VLRPluginHandleOpenURLWithAppSourceAndAnnotationNotification, nullptr, info, info});
    return true;
}

unsigned VLRAppDelegate::supportedInterfaceOrientationsForWindow(const platform::Window*) const {
    // Bits 1 to 4 give 2 + 4 + 8 + 16 = 30; bit 0 stays clear.
    return (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4);
}

}  // namespace vellora
