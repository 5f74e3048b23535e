/*
 * Shows a title and an optional body on the desktop through one GApplication, made and registered
 * by the first send. Later sends reuse the outcome of that first attempt, a failure included, so a
 * session bus that appears afterwards goes unnoticed.
 */
#include "platform/system/DesktopNotification.h"

#include <gio/gio.h>

#include <string>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"

namespace vellora::platform {
namespace {

// The application as the desktop knows it, registered on the session bus once; null
// when that is not possible here.
GApplication* desktopApplication() {
    static GApplication* const application = []() -> GApplication* {
        const std::string id = Bundle::mainBundle().bundleIdentifier();
        if (!g_application_id_is_valid(id.c_str())) {
            Log::format("Notifications: \"{}\" cannot name a desktop application; none is shown",
                        id);
            return nullptr;
        }
        // Non-unique, so a second process with the same identifier registers as itself instead of
        // becoming a remote of the first.
        GApplication* made = g_application_new(id.c_str(), G_APPLICATION_NON_UNIQUE);
        GError* error = nullptr;
        if (g_application_register(made, nullptr, &error) == FALSE) {
            Log::format("Notifications: the desktop cannot be reached: {}",
                        error != nullptr ? error->message : "unknown error");
            g_clear_error(&error);
            g_object_unref(made);
            return nullptr;
        }
        return made;
    }();
    return application;
}

}  // namespace

bool DesktopNotification::send(std::uint64_t id, const std::string& title,
                               const std::string& body) {
    GApplication* application = desktopApplication();
    if (application == nullptr) {
        return false;
    }
    GNotification* notification = g_notification_new(title.c_str());
    if (!body.empty()) {
        g_notification_set_body(notification, body.c_str());
    }
    // Id 7 becomes "web-7"; sending again under the same id replaces the notification still shown.
    const std::string name = "web-" + std::to_string(id);
    // This call reports no result, so true from send means handed over, not seen.
    g_application_send_notification(application, name.c_str(), notification);
    g_object_unref(notification);
    return true;
}

}  // namespace vellora::platform
