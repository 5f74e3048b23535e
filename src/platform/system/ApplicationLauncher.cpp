/*
 * Hands local files to desktop applications through GIO and answers what a caller asks beforehand:
 * a file's type, whether it should be refused, and whether an application is installed. openFile
 * uses the replacement opener when one is set, otherwise desktopOpener, which launches the default
 * application or shows GTK's chooser. Both desktop routes post the completion to the main queue
 * instead of calling it directly. openFile works from the content type in the request and does not
 * consult refusalFor, so those questions come first. The two test replacements live in
 * function-local statics without a lock.
 */
#include "platform/system/ApplicationLauncher.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunGuarded.h"
#include "platform/foundation/Log.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"

namespace vellora::platform {
namespace {

// An empty function here means the real desktop is used.
ApplicationLauncher::FileOpener& fileOpener() {
    static ApplicationLauncher::FileOpener opener;
    return opener;
}

// Unset means the real registry is asked; a set but empty list means nothing is installed.
std::optional<std::vector<std::string>>& installedForTesting() {
    static std::optional<std::vector<std::string>> ids;
    return ids;
}

std::string withDesktopSuffix(std::string_view id) {
    std::string name(id);
    // The length test keeps size() - 8 from wrapping on short ids. "org.example.App" gains the
    // suffix, "org.example.App.desktop" stays as it is.
    if (name.size() < 8 || name.compare(name.size() - 8, 8, ".desktop") != 0) {
        name += ".desktop";
    }
    return name;
}

// Borrows app; the caller still releases it. A failure is logged and returned, never thrown.
bool launch(GAppInfo* app, const std::filesystem::path& file) {
    GFile* gfile = g_file_new_for_path(file.c_str());
    GList* files = g_list_append(nullptr, gfile);
    GAppLaunchContext* context = nullptr;
    // Without GTK or a display the context stays null, which GIO accepts, so a launch does not
    // depend on a window system being up.
    if (gtk_is_initialized() && gdk_display_get_default() != nullptr) {
        context =
            G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gdk_display_get_default()));
    }
    GError* error = nullptr;
    const bool launched = g_app_info_launch(app, files, context, &error) != FALSE;
    if (!launched) {
        Log::format("ApplicationLauncher: {} could not open the file: {}", g_app_info_get_name(app),
                    error != nullptr ? error->message : "");
        g_clear_error(&error);
    }
    if (context != nullptr) {
        g_object_unref(context);
    }
    // Frees only the list links, so the file object needs its own unref.
    g_list_free(files);
    g_object_unref(gfile);
    return launched;
}

bool hasApplicationFor(const std::string& contentType) {
    GList* apps = g_app_info_get_all_for_type(contentType.c_str());
    // GLib represents an empty list as a null pointer.
    const bool found = apps != nullptr;
    g_list_free_full(apps, g_object_unref);
    return found;
}

// Carries the request across the life of the dialog. The signal connection holds it as a raw
// pointer until onChooserResponse takes it over.
struct Choosing {
    std::filesystem::path file;
    std::function<void()> done;
};

// Takes ownership of the Choosing, so it must run only once per dialog; it destroys the dialog
// itself. Cancelling or closing launches nothing but still leads to done.
void onChooserResponse(GtkDialog* dialog, int response, gpointer data) {
    std::unique_ptr<Choosing> choosing(static_cast<Choosing*>(data));
    runGuarded("the application chooser", [&] {
        if (response == GTK_RESPONSE_OK) {
            // Null when no application is selected; otherwise a new reference, released after the
            // launch.
            if (GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog))) {
                launch(app, choosing->file);
                g_object_unref(app);
            }
        }
    });
    gtk_window_destroy(GTK_WINDOW(dialog));
    MainQueue::post(std::move(choosing->done));
}

// Moves done only on paths that return true, so a false result means it was neither run nor
// queued.
bool desktopOpener(const ApplicationLauncher::FileRequest& request, std::function<void()> done) {
    // Applies to the chooser as well, so no dialog appears for a type without applications.
    if (request.contentType.empty() || !hasApplicationFor(request.contentType)) {
        return false;
    }
    if (!request.chooseApplication) {
        // FALSE also admits applications that take only local paths and not URIs.
        GAppInfo* app = g_app_info_get_default_for_type(request.contentType.c_str(), FALSE);
        if (app == nullptr) {
            return false;
        }
        const bool launched = launch(app, request.file);
        g_object_unref(app);
        if (launched) {
            MainQueue::post(std::move(done));
        }
        return launched;
    }
    // Only the chooser needs a display; the default application can be launched without one.
    if (!gtk_is_initialized() || gdk_display_get_default() == nullptr) {
        return false;
    }
    // Stays null when there is no key window or it has no GTK mirror; the dialog then opens
    // without a parent.
    GtkWindow* parent = nullptr;
    if (const auto window = Application::shared().keyWindow()) {
        if (GtkWindowMirror* mirror = GtkPresenter::shared().mirrorFor(*window)) {
            parent = mirror->gtkWindow();
        }
    }
    GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(parent, GTK_DIALOG_MODAL,
                                                                    request.contentType.c_str());
    auto* choosing = new Choosing{request.file, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(onChooserResponse), choosing);
    gtk_window_present(GTK_WINDOW(dialog));
    return true;
}

}  // namespace

bool ApplicationLauncher::openFile(const FileRequest& request, std::function<void()> done) {
    // Openers can then post or call done without testing it; calling an empty std::function would
    // throw.
    if (!done) {
        done = [] {};
    }
    const FileOpener& opener = fileOpener();
    return opener ? opener(request, std::move(done)) : desktopOpener(request, std::move(done));
}

void ApplicationLauncher::setFileOpener(FileOpener opener) {
    fileOpener() = std::move(opener);
}

std::string ApplicationLauncher::contentTypeForMimeType(std::string_view mimeType) {
    if (mimeType.empty()) {
        return {};
    }
    const std::string mime(mimeType);
    gchar* type = g_content_type_from_mime_type(mime.c_str());
    // Falls back to the MIME type itself when GIO has no content type for it.
    std::string result = type != nullptr ? type : mime;
    g_free(type);
    return result;
}

std::string ApplicationLauncher::contentTypeOfFile(const std::filesystem::path& file,
                                                   std::string_view claimedType) {
    std::vector<guchar> head(4096);
    // Stays 0 when the file cannot be opened or is empty, and the guess then rests on the name
    // alone.
    std::size_t length = 0;
    if (FILE* stream = std::fopen(file.c_str(), "rb")) {
        length = std::fread(head.data(), 1, head.size(), stream);
        std::fclose(stream);
    }
    gboolean uncertain = FALSE;
    gchar* guessed = g_content_type_guess(file.filename().c_str(), head.data(), length, &uncertain);
    std::string result(guessed != nullptr ? guessed : "");
    const std::string claimed(claimedType);
    // A claim wins over an uncertain guess or a related one. With a certain guess of
    // application/pdf, a claim of image/png is unrelated and the result stays application/pdf.
    if (!claimed.empty() && guessed != nullptr &&
        (uncertain || g_content_type_equals(guessed, claimed.c_str()) ||
         g_content_type_is_a(guessed, claimed.c_str()) ||
         g_content_type_is_a(claimed.c_str(), guessed))) {
        result = claimed;
    }
    g_free(guessed);
    // The claim is also the answer when GIO gives no guess; it may itself be empty.
    return result.empty() ? claimed : result;
}

// Checks the type, then the file name, then the permissions, and returns the first reason found.
std::optional<std::string> ApplicationLauncher::refusalFor(const std::filesystem::path& file,
                                                           std::string_view contentType) {
    const std::string type(contentType);
    if (type.starts_with("x-scheme-handler/")) {
        return "a URL scheme handler type";
    }
    static constexpr const char* kRunnable[] = {
        "application/x-desktop",
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-shellscript",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/vnd.microsoft.portable-executable",
        "application/x-pie-executable",
        "application/x-java-archive",
        "application/x-perl",
        "text/x-python",
        "application/x-python",
        "application/x-ruby",
        "application/x-csh",
        "application/x-sh",
    };
    for (const char* runnable : kRunnable) {
        // The subtype test catches types derived from a listed one. An empty type matches nothing
        // here and leaves the decision to the name and permissions.
        if (!type.empty() && (type == runnable || g_content_type_is_a(type.c_str(), runnable))) {
            return "a program or script (" + type + ")";
        }
    }
    // Lower-cased so that "App.DESKTOP" matches too. The unsigned char parameter matters because
    // tolower is undefined for negative values.
    std::string extension = file.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".desktop") {
        return "a launcher";
    }
    std::error_code error;
    const auto permissions = std::filesystem::status(file, error).permissions();
    using std::filesystem::perms;
    // The error must be tested first: a failed status reports unknown permissions, whose bits
    // include the execute bits. Symbolic links are followed, so the target's permissions count.
    if (!error && (permissions & (perms::owner_exec | perms::group_exec | perms::others_exec)) !=
                      perms::none) {
        return "marked executable";
    }
    return std::nullopt;
}

bool ApplicationLauncher::isApplicationInstalled(std::string_view applicationId) {
    if (applicationId.empty()) {
        return false;
    }
    const std::string wanted = withDesktopSuffix(applicationId);
    if (const auto& fixed = installedForTesting()) {
        // Both sides get the suffix, so a test may list ids in either form.
        return std::any_of(fixed->begin(), fixed->end(),
                           [&](const std::string& id) { return withDesktopSuffix(id) == wanted; });
    }
    GList* apps = g_app_info_get_all();
    bool found = false;
    for (GList* item = apps; item != nullptr && !found; item = item->next) {
        const char* id = g_app_info_get_id(G_APP_INFO(item->data));
        // An application may have no id. The comparison is exact, including case.
        found = id != nullptr && wanted == id;
    }
    g_list_free_full(apps, g_object_unref);
    return found;
}

void ApplicationLauncher::setInstalledApplicationsForTesting(
    std::optional<std::vector<std::string>> ids) {
    installedForTesting() = std::move(ids);
}

}  // namespace vellora::platform
