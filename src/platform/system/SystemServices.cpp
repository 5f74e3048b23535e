/*
 * Answers each question from a fixed test value if one is set, and otherwise asks the desktop anew
 * on every call, so a newly installed program is noticed without a restart.
 */
#include "platform/system/SystemServices.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

namespace vellora::platform {
namespace {

// An empty value means the real query is used, so passing nullopt to a setter brings it back.
std::optional<bool> gMail;
std::optional<bool> gPrint;
std::optional<bool> gExport;

}  // namespace

bool SystemServices::canSendMail() {
    if (gMail) {
        return *gMail;
    }
    gchar* path = g_find_program_in_path("xdg-email");
    const bool found = path != nullptr;
    g_free(path);
    return found;
}

bool SystemServices::canPrint() {
    if (gPrint) {
        return *gPrint;
    }
    // Without GTK initialized, the display is not asked for.
    return gtk_is_initialized() && gdk_display_get_default() != nullptr;
}

bool SystemServices::canExportPdf() {
    if (gExport) {
        return *gExport;
    }
    GList* apps = g_app_info_get_all_for_type("application/pdf");
    const bool found = apps != nullptr;
    // The list and a reference to each entry belong to the caller; an empty list is null.
    g_list_free_full(apps, g_object_unref);
    return found;
}

void SystemServices::setCanSendMailForTesting(std::optional<bool> answer) {
    gMail = answer;
}

void SystemServices::setCanPrintForTesting(std::optional<bool> answer) {
    gPrint = answer;
}

void SystemServices::setCanExportPdfForTesting(std::optional<bool> answer) {
    gExport = answer;
}

}  // namespace vellora::platform
