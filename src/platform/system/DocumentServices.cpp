/*
 * Sends mail, print and open-with requests either to a handler installed by a test or to the
 * desktop through xdg-email and GTK. Both print paths build their operation in preparePrint() and
 * draw through drawPage(), so an exported PDF gets its pages the same way as paper. They differ in
 * ownership: a print dialog may outlive the call, so its state stays on the heap until
 * printDone(), while printToFile() runs to the end and frees its own. gPrinting admits one dialog
 * job at a time and is how dismissPrintDialog() finds it. The application chooser likewise carries
 * its state in the signal data until the response arrives.
 */
#include "platform/system/DocumentServices.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "platform/foundation/Log.h"
#include "platform/foundation/URL.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/ui/Application.h"

namespace vellora::platform {
namespace {

// Shared by the whole process; an empty handler means the real operation runs.
DocumentServices::MailHandler gMailHandler;
DocumentServices::PrintHandler gPrintHandler;
DocumentServices::OpenWithHandler gOpenWithHandler;

// Printing above this resolution only makes bigger bitmaps, not sharper paper.
constexpr double kMaximumPrintDpi = 300;

// The first visible toplevel, used as the parent of dialogs. Null when none is visible, which GTK
// accepts as having no parent.
GtkWindow* parentWindow() {
    GListModel* toplevels = gtk_window_get_toplevels();
    const guint count = g_list_model_get_n_items(toplevels);
    for (guint i = 0; i < count; ++i) {
        auto* widget = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        const bool visible = gtk_widget_get_visible(widget);
        // g_list_model_get_item() returned a new reference. GTK keeps its own for a toplevel
        // window, so the pointer stays usable after this one is dropped.
        g_object_unref(widget);
        if (visible) {
            return GTK_WINDOW(widget);
        }
    }
    return nullptr;
}

// Has no destructor that drops the operation: whoever deletes the state must also unref it.
struct PrintState {
    GtkPrintOperation* operation = nullptr;
    std::shared_ptr<PdfDocument> document;
};

// The one print operation under way, so a second request or a dismissal finds it.
PrintState* gPrinting = nullptr;

void drawPage(GtkPrintOperation*, GtkPrintContext* context, int pageIndex, gpointer data) {
    auto* state = static_cast<PrintState*>(data);
    // Width and height are in points, because preparePrint() sets that unit; the conversion by 72
    // below depends on it.
    const double width = gtk_print_context_get_width(context);
    const double height = gtk_print_context_get_height(context);
    // Size of the bitmap: an area of 612 by 792 points on a 600 dpi printer is capped to 300 dpi,
    // so pixelsPerPoint is 300 / 72 and the bitmap may be up to 2550 by 3300 pixels.
    const double dpi = std::min(gtk_print_context_get_dpi_x(context), kMaximumPrintDpi);
    const double pixelsPerPoint = dpi / 72.0;
    const int pixelWidth = static_cast<int>(std::lround(width * pixelsPerPoint));
    const int pixelHeight = static_cast<int>(std::lround(height * pixelsPerPoint));
    // GTK counts pages from 0, the renderer from 1.
    const auto image =
        state->document->renderPageToFit(pageIndex + 1, pixelWidth, pixelHeight, 1.0);
    if (!image) {
        Log::format("[print] page {} did not render", pageIndex + 1);
        // The page stays blank and the job goes on with the next one.
        return;
    }
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    // The surface uses the image's pixels without copying them, so `image` must outlive it.
    cairo_surface_t* surface =
        cairo_image_surface_create_for_data(image->data(), CAIRO_FORMAT_RGB24, image->pixelWidth(),
                                            image->pixelHeight(), image->stride());
    const double drawnWidth = image->pixelWidth() / pixelsPerPoint;
    const double drawnHeight = image->pixelHeight() / pixelsPerPoint;
    cairo_save(cr);
    // Centres the page in the printable area. An image of 2550 by 1800 pixels at 300 dpi covers
    // 612 by 432 points; in an area 792 high it moves down by (792 - 432) / 2 = 180. The move
    // comes before the scaling because it is measured in points, while the image is then painted
    // in pixels.
    cairo_translate(cr, (width - drawnWidth) / 2, (height - drawnHeight) / 2);
    cairo_scale(cr, 1 / pixelsPerPoint, 1 / pixelsPerPoint);
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Ends a dialog job and frees its state, so it must run once per job. It is reached from the
// "done" signal or directly from runPrint(); neither `state` nor the job's reference to the
// operation may be used afterwards.
void printDone(GtkPrintOperation* operation, GtkPrintOperationResult result, gpointer data) {
    auto* state = static_cast<PrintState*>(data);
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        GError* error = nullptr;
        gtk_print_operation_get_error(operation, &error);
        Log::format("[print] failed: {}", error ? error->message : "unknown");
        g_clear_error(&error);
    }
    if (gPrinting == state) {
        gPrinting = nullptr;
    }
    // Removes the handlers that carry `state`, in case something else still holds the operation
    // after the state is deleted.
    g_signal_handlers_disconnect_by_data(operation, state);
    g_object_unref(operation);
    delete state;
}

// The operation for the job, its pages drawn from the file; null when it does not open.
PrintState* preparePrint(const DocumentServices::PrintJob& job) {
    auto document = PdfDocument::open(job.file);
    // A wrong password is not reported here; the page count below decides whether the job goes on.
    if (document && job.password && !document->isUnlocked()) {
        document->unlockWithPassword(*job.password);
    }
    if (!document || document->pageCount() < 1) {
        Log::format("[print] cannot open {}", job.file.string());
        return nullptr;
    }
    // The caller owns the state and, through it, the one reference to the new operation.
    auto* state = new PrintState{gtk_print_operation_new(), std::move(document)};
    GtkPrintOperation* operation = state->operation;
    GtkPrintSettings* settings = gtk_print_settings_new();
    // Without duplexLongEdge the job is one-sided, not flipped on the short edge.
    gtk_print_settings_set_duplex(
        settings, job.duplexLongEdge ? GTK_PRINT_DUPLEX_HORIZONTAL : GTK_PRINT_DUPLEX_SIMPLEX);
    gtk_print_operation_set_print_settings(operation, settings);
    // The operation holds its own reference to the settings.
    g_object_unref(settings);
    gtk_print_operation_set_job_name(operation, job.jobName.c_str());
    // GTK has to know the number of pages before it asks for the first one to be drawn.
    gtk_print_operation_set_n_pages(operation, state->document->pageCount());
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    // Puts the origin and size of the context at the printable area inside the margins, which is
    // what drawPage() fills.
    gtk_print_operation_set_use_full_page(operation, FALSE);
    // Lets gtk_print_operation_run() return while the job is still going; printToFile() turns this
    // off again.
    gtk_print_operation_set_allow_async(operation, TRUE);
    gtk_print_operation_set_support_selection(operation, FALSE);
    g_signal_connect(operation, "draw-page", G_CALLBACK(drawPage), state);
    return state;
}

void runPrint(const DocumentServices::PrintJob& job) {
    if (gPrinting != nullptr) {
        Log::format("[print] a print job is already being set up");
        return;
    }
    PrintState* state = preparePrint(job);
    if (state == nullptr) {
        return;
    }
    GtkPrintOperation* operation = state->operation;
    g_signal_connect(operation, "done", G_CALLBACK(printDone), state);
    // Set before the run, because the run can handle events: a second request made meanwhile must
    // be turned away, and "done" may arrive before the call returns.
    gPrinting = state;
    GError* error = nullptr;
    const GtkPrintOperationResult result = gtk_print_operation_run(
        operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, parentWindow(), &error);
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        Log::format("[print] failed: {}", error ? error->message : "unknown");
    }
    g_clear_error(&error);
    // Synchronous runs (no asynchronous support in the backend) have ended by now and
    // "done" may not follow.
    if (result != GTK_PRINT_OPERATION_RESULT_IN_PROGRESS && gPrinting == state) {
        // Passes CANCEL whatever the result was, since an error has been logged above and
        // printDone() would log it again.
        printDone(operation, GTK_PRINT_OPERATION_RESULT_CANCEL, state);
    }
}

struct ChooserState {
    std::filesystem::path file;
    std::function<void()> done;
};

void chooserResponse(GtkDialog* dialog, int response, gpointer data) {
    // Takes back the state that runOpenWith() released to the signal, so it is freed on each way
    // out.
    std::unique_ptr<ChooserState> state(static_cast<ChooserState*>(data));
    if (response == GTK_RESPONSE_OK) {
        GAppInfo* app = gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(dialog));
        if (app != nullptr) {
            GFile* file = g_file_new_for_path(state->file.c_str());
            GList* files = g_list_append(nullptr, file);
            GError* error = nullptr;
            if (!g_app_info_launch(app, files, nullptr, &error)) {
                Log::format("[open with] failed: {}", error ? error->message : "unknown");
            }
            g_clear_error(&error);
            // Frees the list cells only; the file inside has its own reference, dropped next.
            g_list_free(files);
            g_object_unref(file);
            g_object_unref(app);
        }
    }
    gtk_window_destroy(GTK_WINDOW(dialog));
    // Runs after a choice, a cancellation or a failed launch alike, and only once the dialog is
    // gone.
    if (state->done) {
        state->done();
    }
}

void runOpenWith(const DocumentServices::OpenWith& request, std::function<void()> done) {
    GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(
        parentWindow(), GTK_DIALOG_MODAL, request.contentType.c_str());
    // The request belongs to the caller and may be gone when the person answers, so the file path
    // is copied.
    auto* state = new ChooserState{request.file, std::move(done)};
    g_signal_connect(dialog, "response", G_CALLBACK(chooserResponse), state);
    gtk_widget_show(dialog);
}

}  // namespace

std::vector<std::string> DocumentServices::mailCommand(const Mail& mail) {
    return {"xdg-email", "--subject", mail.subject, "--attach", mail.attachment.string()};
}

// Carries the subject alone, percent-encoded so that a "&" in it does not start another field. The
// attachment is not part of this address.
std::string DocumentServices::mailtoURL(const Mail& mail) {
    return "mailto:?subject=" +
           URL::stringByAddingPercentEncoding(mail.subject, URLCharacterSet::QueryValue);
}

void DocumentServices::composeMail(const Mail& mail) {
    if (gMailHandler) {
        gMailHandler(mail);
        return;
    }
    gchar* program = g_find_program_in_path("xdg-email");
    const bool hasProgram = program != nullptr;
    g_free(program);
    if (hasProgram) {
        const auto command = mailCommand(mail);
        std::vector<gchar*> argv;
        for (const auto& argument : command) {
            // These pointers borrow from `command`, which must stay unchanged until the spawn call
            // returns. The cast only suits the signature of GLib.
            argv.push_back(const_cast<gchar*>(argument.c_str()));
        }
        // The spawn call finds the end of the arguments by this null.
        argv.push_back(nullptr);
        GError* error = nullptr;
        // No shell: the file name and subject are plain arguments.
        if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                          nullptr, &error)) {
            // Means that the program started, not that a mail was composed; its exit status is not
            // looked at. A failed start falls through to the mailto address.
            return;
        }
        Log::format("[mail] xdg-email did not start: {}", error ? error->message : "unknown");
        g_clear_error(&error);
    }
    Application::shared().openURL(mailtoURL(mail));
}

void DocumentServices::printDocument(const PrintJob& job) {
    if (gPrintHandler) {
        gPrintHandler(job);
        return;
    }
    runPrint(job);
}

void DocumentServices::openWith(const OpenWith& request, std::function<void()> done) {
    if (gOpenWithHandler) {
        gOpenWithHandler(request, std::move(done));
        return;
    }
    runOpenWith(request, std::move(done));
}

bool DocumentServices::printToFile(const PrintJob& job, const std::filesystem::path& output) {
    std::unique_ptr<PrintState> state(preparePrint(job));
    if (!state) {
        return false;
    }
    // The state is freed as soon as the run returns, so the run has to finish before that.
    gtk_print_operation_set_allow_async(state->operation, FALSE);
    gtk_print_operation_set_export_filename(state->operation, output.c_str());
    GError* error = nullptr;
    const GtkPrintOperationResult result = gtk_print_operation_run(
        state->operation, GTK_PRINT_OPERATION_ACTION_EXPORT, nullptr, &error);
    if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        Log::format("[print] failed: {}", error ? error->message : "unknown");
    }
    g_clear_error(&error);
    // No "done" handler is connected on this path, so the clean-up of printDone() is done here.
    // gPrinting is not involved, and an export neither blocks nor is stopped by a dialog job.
    g_signal_handlers_disconnect_by_data(state->operation, state.get());
    g_object_unref(state->operation);
    // A cancelled export counts as failure too.
    return result == GTK_PRINT_OPERATION_RESULT_APPLY;
}

void DocumentServices::dismissPrintDialog() {
    if (gPrinting != nullptr) {
        // Frees nothing and leaves gPrinting set; both are left to printDone() when the operation
        // ends.
        gtk_print_operation_cancel(gPrinting->operation);
    }
}

void DocumentServices::setMailHandlerForTesting(MailHandler handler) {
    gMailHandler = std::move(handler);
}

void DocumentServices::setPrintHandlerForTesting(PrintHandler handler) {
    gPrintHandler = std::move(handler);
}

void DocumentServices::setOpenWithHandlerForTesting(OpenWithHandler handler) {
    gOpenWithHandler = std::move(handler);
}

}  // namespace vellora::platform
