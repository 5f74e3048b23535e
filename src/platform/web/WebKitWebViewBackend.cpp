/*
 * Hosts one WebKitGTK web view per backend object and carries events between the engine and a
 * WebViewBackendClient. The web context is one for the process and the network session one per
 * sandbox home, while each Impl has its own content manager, settings and view. Events for the
 * client arrive in free callbacks that reach the Impl through their user data or the view's qdata;
 * a decision that may come later holds a reference to its engine object. Custom scheme loads and
 * downloads both run as URLSchemeTasks that the client starts. A separate store class clears the
 * session's website data.
 */
#include "platform/web/WebKitWebViewBackend.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "platform/dispatch/MainQueue.h"
#include "platform/dispatch/RunGuarded.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/JsonSerialization.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Sandbox.h"
#include "platform/system/DesktopNotification.h"
#include "platform/ui/ApplicationNotifications.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"
#include "platform/web/EditableFocusReport.h"
#include "platform/web/ScreenOrientationScript.h"
#include "platform/web/URLSchemeTask.h"
#include "platform/web/WebAutomation.h"
#include "platform/web/WebKitScriptMessageReply.h"
#include "platform/web/WebView.h"
#include "platform/web/WebsiteDataStore.h"

namespace vellora::platform {
namespace {

// Extra folders given to letWebProcessesRead, copied once when the context is made. Allocated and
// never freed, so the list can still be used while static objects are destroyed at exit.
std::vector<std::filesystem::path>& readableFolders() {
    static auto* const folders = new std::vector<std::filesystem::path>();
    return *folders;
}

// Turns true inside the first sharedContext() call and never goes back. letWebProcessesRead checks
// it, because the folder list is read at that moment and not again.
bool& contextMade() {
    static bool made = false;
    return made;
}

// The one web context of the process: every web view runs in its web processes and
// network session. Lives as long as the process.
WebKitWebContext* sharedContext() {
    // The lambda runs on the first call; later calls return the same pointer. registerScheme can
    // be that first call, before any view exists, and from then on no more folders are taken.
    static WebKitWebContext* const context = [] {
        WebKitWebContext* made = webkit_web_context_new();
        WebAutomation::attachToContext(made);
        contextMade() = true;
        // Web processes run in a sandbox that sees little of the file system, and the
        // media player reads file:// media there itself: a file page's own video would
        // not be found. They see the bundle and the sandbox home, read-only.
        std::vector<std::filesystem::path> folders = readableFolders();
        // The bundle and home go into the local copy, so readableFolders() keeps just what callers
        // asked for.
        folders.push_back(Bundle::mainBundle().bundlePath());
        folders.push_back(Sandbox::current().home());
        for (const auto& folder : folders) {
            std::error_code error;
            // An empty or missing path is skipped, as is one that cannot be examined: the
            // error_code form of is_directory returns false instead of throwing.
            if (!folder.empty() && std::filesystem::is_directory(folder, error)) {
                // WebKit takes such paths only before its first web process starts, so they are
                // added while the context is being made. TRUE makes the mount read-only.
                webkit_web_context_add_path_to_sandbox(made, folder.c_str(), TRUE);
            }
        }
        return made;
    }();
    return context;
}

// Shared by all web views. No value means no override, and downloadFolder() then looks up the
// user's own folder.
std::optional<std::filesystem::path>& downloadFolderOverride() {
    static auto* const folder = new std::optional<std::filesystem::path>();
    return *folder;
}

// Paths handed to downloads still running, so two at once never get the same name.
std::set<std::string>& reservedDownloadPaths() {
    // A path goes in when it is chosen and comes out when its download ends, saved or not. The
    // file may not be on disk yet in between, so a check of the disk alone could give one name
    // twice.
    static auto* const paths = new std::set<std::string>();
    return *paths;
}

// Gives empty text when the download has no request or the request no URI, so callers can log it
// or parse it without a null check.
std::string downloadURI(WebKitDownload* download) {
    WebKitURIRequest* request = webkit_download_get_request(download);
    const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
    return uri != nullptr ? uri : "";
}

// Does nothing for a download that ended before it got a destination. The erased text is the same
// path that onDownloadDestination reserved and then set.
void releaseDownloadPath(WebKitDownload* download) {
    if (const char* path = webkit_download_get_destination(download)) {
        reservedDownloadPaths().erase(path);
    }
}

// Picks the file for a download the engine runs itself. TRUE tells the engine that the destination
// was decided here.
gboolean onDownloadDestination(WebKitDownload* download, gchar* suggestedName, gpointer) {
    runGuarded("download destination", [&] {
        const std::filesystem::path folder = WebKitWebViewBackend::downloadFolder();
        std::error_code error;
        // The error is not looked at here: without a folder the engine cannot write the file, and
        // the download then ends in onDownloadFailed, which logs the reason.
        std::filesystem::create_directories(folder, error);
        const auto path = WebKitWebViewBackend::freeDownloadPath(
            folder, suggestedName != nullptr ? suggestedName : "");
        // Reserved at once, before the engine creates the file: a second download of "a.txt" that
        // asks now is given "a (2).txt", though "a.txt" is not on disk yet.
        reservedDownloadPaths().insert(path.string());
        // If something else creates the file between the choice of the name and the write, the
        // download fails rather than replacing that file.
        webkit_download_set_allow_overwrite(download, FALSE);
        webkit_download_set_destination(download, path.c_str());
    });
    return TRUE;
}

void onDownloadFailed(WebKitDownload* download, GError* error, gpointer) {
    runGuarded("download failure", [&] {
        // The engine emits "finished" after "failed" for the same download. This mark on the
        // object is how onDownloadFinished tells the two endings apart; any non-null pointer would
        // do.
        g_object_set_data(G_OBJECT(download), "vellora-failed", GINT_TO_POINTER(1));
        const char* path = webkit_download_get_destination(download);
        Log::format("WebView: the download of {} was not saved{}: {}", downloadURI(download),
                    path != nullptr ? std::string(" as ") + path : std::string(),
                    error != nullptr ? error->message : "unknown error");
        releaseDownloadPath(download);
    });
}

void onDownloadFinished(WebKitDownload* download, gpointer) {
    runGuarded("download end", [&] {
        // A failed download finishes too; it was told already.
        if (g_object_get_data(G_OBJECT(download), "vellora-failed") != nullptr) {
            return;
        }
        const char* path = webkit_download_get_destination(download);
        Log::format("WebView: downloaded {} to {}", downloadURI(download),
                    path != nullptr ? path : "");
        // The file is on disk now, so the existence check in freeDownloadPath keeps its name taken
        // without the reservation.
        releaseDownloadPath(download);
    });
}

// Downloads of any page of the session: a link with a download attribute, an attachment,
// a response the engine cannot show.
void saveOwnSchemeDownload(WebKitDownload* download, const URL& url);
std::set<std::string>& registeredSchemes();

// Connected once per network session, so it sees the downloads of every view in that session.
// Downloads of registered custom schemes take their own path and get none of the three handlers
// below.
void onDownloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer) {
    // The network process cannot load the application's own schemes: their files are
    // saved here, through the scheme's handler, as the page would have got them.
    const auto url = URL::URLWithWebString(downloadURI(download));
    // An unreadable URI gives no URL and so stays with the engine's own download.
    if (url && registeredSchemes().contains(url->scheme())) {
        saveOwnSchemeDownload(download, *url);
        return;
    }
    g_signal_connect(download, "decide-destination", G_CALLBACK(onDownloadDestination), nullptr);
    g_signal_connect(download, "failed", G_CALLBACK(onDownloadFailed), nullptr);
    g_signal_connect(download, "finished", G_CALLBACK(onDownloadFinished), nullptr);
}

// The application's own web data: local storage, IndexedDB and cookies live in folders
// inside its sandbox home and the HTTP cache in the sandbox's cache folder, so two
// applications (two homes) never share an origin's data. One session
// per home, kept for the life of the process: WebKit ends a session only once the last
// web process that served it has gone, and a session ending then makes loads that other
// sessions start at about that time in new web processes fail ("internal error") or
// never reach the server. A program runs one home, so this costs it nothing; a process
// that runs one home after another (tests) keeps their sessions. A new reference.
WebKitNetworkSession* networkSessionForSandbox() {
    // Never destroyed, as a session may be asked for after static destructors ran.
    static auto* const sessions = new std::map<std::string, WebKitNetworkSession*>();
    const Sandbox& sandbox = Sandbox::current();
    const std::string dataFolder = (sandbox.library() / "WebKit" / "WebsiteData").string();
    // The data folder is the key, so a second view under the same home gets the session of the
    // first. The caller receives a reference of its own and must release it; the map's reference
    // keeps the session alive after that.
    if (const auto found = sessions->find(dataFolder); found != sessions->end()) {
        return WEBKIT_NETWORK_SESSION(g_object_ref(found->second));
    }
    const std::string cacheFolder = sandbox.webCache().string();
    WebKitNetworkSession* session =
        webkit_network_session_new(dataFolder.c_str(), cacheFolder.c_str());
    // Cookies are kept in memory unless the session is given a file for them.
    const std::string cookies = dataFolder + "/cookies.sqlite";
    webkit_cookie_manager_set_persistent_storage(webkit_network_session_get_cookie_manager(session),
                                                 cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    // Connected when the session is made and not per view: with a handler for each view, one
    // download would be handled several times.
    g_signal_connect(session, "download-started", G_CALLBACK(onDownloadStarted), nullptr);
    // The map owns the first reference.
    (*sessions)[dataFolder] = session;
    return WEBKIT_NETWORK_SESSION(g_object_ref(session));
}

// The presenter embeds a web view's widget at its model frame.
void offerWidgetsToThePresenter() {
    // The static initializer registers the provider once, however many backends are made. It
    // returns null for a View that is not a WebView.
    static const GtkNativeWidgets::ProviderId provider =
        GtkNativeWidgets::registerProvider([](View& view) -> GtkWidget* {
            auto* webView = dynamic_cast<WebView*>(&view);
            return webView != nullptr ? static_cast<GtkWidget*>(webView->nativeWidget()) : nullptr;
        });
    (void)provider;
}

// The key under which a WebKitWebView carries its Impl. The constructor stores the pointer, implOf
// reads it, and the destructor clears it.
GQuark backendQuark() {
    static const GQuark quark = g_quark_from_static_string("vellora-web-view-backend");
    return quark;
}

void onSchemeRequest(WebKitURISchemeRequest* request, gpointer);

// Custom schemes belong to the shared context, so each is registered once and a request
// is routed to the web view that made it.
std::set<std::string>& registeredSchemes() {
    // Also tells onDownloadStarted which downloads the engine cannot run. Names are never removed,
    // as a WebKit context has no call to take a scheme back.
    static auto* const schemes = new std::set<std::string>();
    return *schemes;
}

void registerScheme(const std::string& scheme) {
    // The insert fails for a known name, for example when a second view is configured with the
    // same scheme. The context must not be given the same scheme twice.
    if (!registeredSchemes().insert(scheme).second) {
        return;
    }
    webkit_web_context_register_uri_scheme(sharedContext(), scheme.c_str(), onSchemeRequest,
                                           nullptr, nullptr);
    // Pages the application serves itself are a secure context, as its bundled files are,
    // and only its own pages may show them: a page of another scheme can neither load
    // them (a remote frame reading the application's scripts) nor navigate to them.
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(sharedContext());
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
}

// Copies, because the text may belong to an engine object that is freed later. Null becomes no
// value, which stays distinct from empty text.
std::optional<std::string> copyText(const char* text) {
    if (text == nullptr) {
        return std::nullopt;
    }
    return std::string(text);
}

// Names are kept as they are spelled. When a header is repeated, the later value replaces the
// earlier one: "X: 1" followed by "X: 2" leaves "2". Null headers give an empty map.
std::map<std::string, std::string> headerMap(SoupMessageHeaders* headers) {
    std::map<std::string, std::string> map;
    if (headers == nullptr) {
        return map;
    }
    SoupMessageHeadersIter iterator;
    soup_message_headers_iter_init(&iterator, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iterator, &name, &value)) {
        map[name] = value;
    }
    return map;
}

// Reads in the calling thread until the stream reports its end. A body of 40000 bytes takes at
// least three reads, for instance 16384, 16384 and 7232, and then one that returns 0. No stream
// means no bytes.
Bytes readAll(GInputStream* stream) {
    Bytes bytes;
    if (stream == nullptr) {
        return bytes;
    }
    std::uint8_t buffer[16384];
    for (;;) {
        const gssize count = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (count <= 0) {
            break;
        }
        bytes.insert(bytes.end(), buffer, buffer + count);
    }
    return bytes;
}

// A script value as Json through its JSON form (a Date becomes its ISO text). The engine
// hands over values without their byte buffers: a typed array arrives as an object of
// indices, so the bridge encodes bytes itself.
std::optional<Json> jsonFromValue(JSCValue* value, std::string& error) {
    // Both give a null Json as a successful result. No value at all is kept for a failed
    // conversion, so callers must test the optional and not the Json.
    if (jsc_value_is_undefined(value) || jsc_value_is_null(value)) {
        return Json();
    }
    if (jsc_value_is_string(value)) {
        // Text is taken as it is, not written out as JSON and read back.
        char* text = jsc_value_to_string(value);
        // The engine returns a new string that must be freed with g_free, so the Json takes its
        // copy first.
        Json json = text != nullptr ? Json(std::string(text)) : Json("");
        g_free(text);
        return json;
    }
    // Returns null when the value cannot be written as JSON. An object that contains itself does
    // this by raising a script exception in the context.
    char* text = jsc_value_to_json(value, 0);
    if (text == nullptr) {
        JSCContext* context = jsc_value_get_context(value);
        JSCException* exception = jsc_context_get_exception(context);
        // The message belongs to the exception, so it is copied into `error` before the exception
        // is cleared. There may be no exception, as for a function, and then the fixed text is
        // used.
        error = exception != nullptr ? jsc_exception_get_message(exception)
                                     : "The value has no JSON form";
        jsc_context_clear_exception(context);
        return std::nullopt;
    }
    // Fragments are allowed because a script may well return a bare 42 or true, which is neither
    // an object nor an array.
    auto read = JsonSerialization::read(text, JsonSerialization::ReadStyle::AllowFragments);
    g_free(text);
    if (!read.value) {
        error = fmt::format("The value has no JSON form: {}", read.error);
        return std::nullopt;
    }
    return std::move(read.value);
}

// The cases are listed without a default, so the compiler can warn when the engine's enum grows.
// The result Other has weight: navigationAction must then work out which frame is meant.
NavigationType navigationTypeFrom(WebKitNavigationType type) {
    switch (type) {
        case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED:
            return NavigationType::LinkActivated;
        case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED:
            return NavigationType::FormSubmitted;
        case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD:
            return NavigationType::BackForward;
        case WEBKIT_NAVIGATION_TYPE_RELOAD:
            return NavigationType::Reload;
        case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED:
            return NavigationType::FormResubmitted;
        case WEBKIT_NAVIGATION_TYPE_OTHER:
            break;
    }
    return NavigationType::Other;
}

// The form of std::equal with both ends also compares lengths: "GET" equals "get" but not "GETS".
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // ASCII only: std::tolower follows the user's locale ("I" under Turkish).
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return g_ascii_tolower(x) == g_ascii_tolower(y); });
}

// Both playback settings of the engine together: whether script may start playback
// without a gesture, and what may play by itself. The engine cannot hold back video
// while letting audio play, so any video in the set holds back both.
struct MediaPolicy {
    // When true, script cannot start playback until the user has made a gesture on the page.
    bool requiresGesture;
    WebKitAutoplayPolicy autoplay;
};

// Video is tested first, as it decides for both kinds. Audio alone gives {false, allow without
// sound}, so silent media still starts by itself; video, with or without audio, gives {true,
// deny}; an empty set allows everything.
MediaPolicy mediaPolicyFor(unsigned mediaTypes) {
    if ((mediaTypes & MediaTypes::Video) != 0) {
        return {true, WEBKIT_AUTOPLAY_DENY};
    }
    if ((mediaTypes & MediaTypes::Audio) != 0) {
        return {false, WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND};
    }
    return {false, WEBKIT_AUTOPLAY_ALLOW};
}

// Whole pixels; a size that is not a positive number means no minimum.
void setMinimumFontSizeOf(WebKitSettings* settings, double size) {
    // 12.6 becomes 13 and 5000 becomes 1000. Zero, negative numbers and NaN all fail the `> 0`
    // test and give 0, so the cast to unsigned never sees a negative number.
    const double pixels = size > 0 ? std::min(size, 1000.0) : 0.0;
    webkit_settings_set_minimum_font_size(settings, static_cast<guint32>(std::lround(pixels)));
}

// Lives on the heap from evaluateJavaScript until onEvaluated takes it over.
struct EvaluationCall {
    WebViewBackend::ScriptCompletion completion;
};

// Runs in a later turn, perhaps after the backend has gone, because the destructor cancels
// evaluations without waiting for them. It therefore uses just the source view and the call
// object, never an Impl.
void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<EvaluationCall> call(static_cast<EvaluationCall*>(data));
    runGuarded("script evaluation", [&] {
        GError* error = nullptr;
        JSCValue* value =
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        Json json;
        std::optional<std::string> failure;
        if (value == nullptr) {
            // The message is copied before the error that owns it is freed.
            failure = error != nullptr ? error->message : "The script failed";
            g_clear_error(&error);
        } else {
            std::string conversionError;
            if (auto converted = jsonFromValue(value, conversionError)) {
                json = std::move(*converted);
            } else {
                failure = conversionError;
            }
            g_object_unref(value);
        }
        // Called once for each evaluation. After a failure the Json is null and `failure` holds
        // the reason; a script that returns undefined also gives a null Json, but with no failure.
        call->completion(json, failure);
    });
}

}  // namespace

// A request of a custom scheme that the engine still waits for. Our toggle reference
// tells us when the engine lets go of it before it was answered: the page went away.
struct PendingSchemeRequest {
    // Valid while this entry is in the owner's pendingRequests: the owner's destructor releases
    // every entry before it ends.
    WebKitWebViewBackend::Impl* owner;
    // Kept alive by the toggle reference, which release() gives back.
    WebKitURISchemeRequest* request;
    // Shared with the client that serves it, so the task can outlive this entry.
    std::shared_ptr<URLSchemeTask> task;
    // Set once the engine has dropped the request. answer() and fail() then do nothing, and the
    // posted turn releases the entry.
    bool abandoned = false;
};

// Its address is stored in signal handlers, in message bindings and on the view, so an Impl must
// stay where it was made. The backend keeps it behind a unique_ptr for its whole life.
struct WebKitWebViewBackend::Impl {
    Impl(WebViewBackendClient& backendClient, const WebViewConfiguration& configuration);
    ~Impl();

    void startSchemeRequest(WebKitURISchemeRequest* request);
    void answer(PendingSchemeRequest* pending, const URLSchemeTask& task);
    void fail(PendingSchemeRequest* pending, const std::string& error);
    void release(PendingSchemeRequest* pending);
    bool registerMessageHandler(const std::string& name, bool replies = false,
                                const std::string& world = {});
    void reportEditableFocus();
    // The page's view of the device's orientation, kept with the interface's turns.
    void showScreenOrientation();
    void screenOrientationChanged();
    void applyUserAgent(const std::optional<std::string>& custom,
                        const std::optional<std::string>& applicationName);
    std::optional<NavigationAction> navigationAction(WebKitNavigationAction* action,
                                                     bool opensWindow) const;
    std::optional<URL> currentURL() const;

    // Must outlive this object: callbacks use it without a check.
    WebViewBackendClient& client;
    // A strong reference, held until the destructor. It is null while the constructor sets up
    // scripts, message handlers and settings, so nothing called there may use the view.
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* contentManager = nullptr;
    WebKitSettings* settings = nullptr;
    // Given to each script evaluation and snapshot of this view, so one cancel in the destructor
    // ends all that are still running.
    GCancellable* cancellable = g_cancellable_new();
    // The engine's own text, read before anything is changed. applyUserAgent appends to this copy,
    // so calling it twice does not pile up application names.
    std::string defaultUserAgent;
    // Handlers on the content manager, disconnected by id. Most carry a binding instead of this
    // object as their data, so a search by data would not find them.
    std::vector<gulong> messageHandlerSignals;
    // Owns its entries: startSchemeRequest adds them and release() removes and deletes them.
    std::set<PendingSchemeRequest*> pendingRequests;
    // Files of the application's scheme being saved as downloads.
    std::vector<std::shared_ptr<URLSchemeTask>> ownDownloads;
    // Work posted to a later turn checks that the backend still exists.
    std::shared_ptr<int> alive = std::make_shared<int>(0);
    // The top document the view shows, as of its last commit (or a change of its URL
    // within the same document): messages are told as coming from it.
    std::optional<URL> committedURL;
    // Our own reference to the script now installed, as the content manager needs the same object
    // to remove it.
    WebKitUserScript* orientationScript = nullptr;
    // The state the installed script was made from, compared with the current one to notice a real
    // turn.
    ScreenOrientationScript::State orientation;
    // Never goes back to false. Until it is set, any navigation is taken for the main frame.
    bool committedOnce = false;
    // True from the start of a load until it commits or ends. During that time the view's URI may
    // belong to a document that is not shown yet.
    bool provisional = false;
    // Set by onLoadFailed and cleared by the finish event that follows it or by the next start.
    bool loadFailed = false;
};

namespace {

// Returns null once the backend has been destroyed, even if the engine still holds the view.
WebKitWebViewBackend::Impl* implOf(WebKitWebView* view) {
    return static_cast<WebKitWebViewBackend::Impl*>(
        g_object_get_qdata(G_OBJECT(view), backendQuark()));
}

// Ends a scheme request as a failed load. A request may be finished only once, so callers release
// or abandon it right after.
void finishWithError(WebKitURISchemeRequest* request, const std::string& text) {
    GError* error =
        g_error_new_literal(g_quark_from_static_string("VelloraURLSchemeError"), 0, text.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The handler belongs to the context that all views share, so its user data cannot name a view;
// the Impl is looked up through the view that made the request.
void onSchemeRequest(WebKitURISchemeRequest* request, gpointer) {
    runGuarded("URL scheme request", [&] {
        WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
        WebKitWebViewBackend::Impl* impl = view != nullptr ? implOf(view) : nullptr;
        if (impl == nullptr) {
            finishWithError(request, "No web view serves this URL");
            return;
        }
        impl->startSchemeRequest(request);
    });
}

void saveOwnSchemeDownload(WebKitDownload* download, const URL& url) {
    WebKitWebView* view = webkit_download_get_web_view(download);
    WebKitWebViewBackend::Impl* impl = view != nullptr ? implOf(view) : nullptr;
    // Cancelled in every case, since the engine cannot load this scheme. No "failed" handler is
    // connected to this download, so the cancel is not logged as a failure.
    webkit_download_cancel(download);
    if (impl == nullptr) {
        Log::format("WebView: the download of {} was not saved: no page asked for it",
                    url.absoluteString());
        return;
    }
    std::error_code error;
    const std::filesystem::path folder = WebKitWebViewBackend::downloadFolder();
    std::filesystem::create_directories(folder, error);
    const std::string lastComponent = url.lastPathComponent();
    const auto path = WebKitWebViewBackend::freeDownloadPath(folder, lastComponent);
    // The same reservation as for the engine's downloads, so both kinds avoid each other's names.
    // Each way out below must give it back.
    reservedDownloadPaths().insert(path.string());
    const std::string text = url.absoluteString();
    URLSchemeTask::Completion completion;
    // Captures copies of the path and the text and no Impl, so writing the file does not depend on
    // the view.
    completion.finished = [path, text](const URLSchemeTask& task) {
        const int status = task.response() ? task.response()->statusCode : 0;
        std::string failure;
        // A missing response counts as status 0 and so as a failure. 200 and 204 are saved, while
        // 304 and 404 are logged with their number and leave no file.
        if (status < 200 || status > 299) {
            failure = fmt::format("status {}", status);
        } else {
            // Never over a file that appeared meanwhile.
            GFile* file = g_file_new_for_path(path.c_str());
            GError* gerror = nullptr;
            // Creation fails if the file exists. `out` is then null, the loop below writes
            // nothing, and the error becomes the reason that is logged.
            GFileOutputStream* out = g_file_create(file, G_FILE_CREATE_NONE, nullptr, &gerror);
            for (const auto& block : task.receivedData()) {
                if (out != nullptr && block->size() > 0 &&
                    !g_output_stream_write_all(G_OUTPUT_STREAM(out), block->bytes().data(),
                                               block->size(), nullptr, nullptr, &gerror)) {
                    break;
                }
            }
            if (out != nullptr) {
                // GLib wants an empty error slot. After a failed write the close is given none, so
                // the first error is the one reported; otherwise a failure while closing is caught
                // as well.
                g_output_stream_close(G_OUTPUT_STREAM(out), nullptr, gerror ? nullptr : &gerror);
                g_object_unref(out);
            }
            if (gerror != nullptr) {
                failure = gerror->message;
                g_error_free(gerror);
                // Removes a half-written file, but only one created here: when `out` is null the
                // file at that path is somebody else's.
                if (out != nullptr) {
                    g_file_delete(file, nullptr, nullptr);
                }
            }
            g_object_unref(file);
        }
        reservedDownloadPaths().erase(path.string());
        if (failure.empty()) {
            Log::format("WebView: downloaded {} to {}", text, path.string());
        } else {
            Log::format("WebView: the download of {} was not saved as {}: {}", text, path.string(),
                        failure);
        }
    };
    completion.failed = [path, text](const URLSchemeTask&, const std::string& why) {
        reservedDownloadPaths().erase(path.string());
        Log::format("WebView: the download of {} was not saved: {}", text, why);
    };
    auto task = std::make_shared<URLSchemeTask>(URLRequest(url), std::move(completion));
    // When no handler takes the task, the name is given back here instead of in a completion.
    if (!impl->client.startURLSchemeTask(task)) {
        reservedDownloadPaths().erase(path.string());
        Log::format("WebView: the download of {} was not saved: no handler serves it", text);
        return;
    }
    // The handler may answer in a later turn: the task lives until it has.
    impl->ownDownloads.push_back(task);
    // Sweeps out tasks that have ended, which includes this one if the handler answered within the
    // call above. The completions do not touch this list.
    std::erase_if(impl->ownDownloads, [](const std::shared_ptr<URLSchemeTask>& t) {
        return t->state() == URLSchemeTask::State::Finished ||
               t->state() == URLSchemeTask::State::Failed ||
               t->state() == URLSchemeTask::State::Stopped;
    });
}

void onSchemeRequestToggled(gpointer data, GObject*, gboolean isLastReference) {
    auto* pending = static_cast<PendingSchemeRequest*>(data);
    // GLib also calls this when somebody takes a new reference, with isLastReference false. That
    // says nothing about the request's end and is ignored, as is a second notice.
    if (!isLastReference || pending->abandoned) {
        return;
    }
    // The engine let go of an unanswered request. Nothing reaches it any more; the
    // handler hears of it in a later turn, outside the engine's own call.
    pending->abandoned = true;
    runGuarded("URL scheme request end", [pending] {
        WebKitWebViewBackend::Impl* impl = pending->owner;
        // Both raw pointers are checked before use: the token shows that the Impl exists, the set
        // that the entry does. When answer() finishes a request, the engine may drop it at once
        // and post this turn; release() follows directly, so the turn finds no entry and ends.
        MainQueue::post([impl, pending, alive = std::weak_ptr<int>(impl->alive)] {
            if (alive.expired() || impl->pendingRequests.count(pending) == 0) {
                return;
            }
            // Copied out first, because release() deletes the entry that holds the task.
            const std::shared_ptr<URLSchemeTask> task = pending->task;
            impl->release(pending);
            impl->client.stopURLSchemeTask(task);
        });
    });
}

// A page's message to the handler bound to `data`, with the reply the page awaits if any.
void deliverScriptMessage(JSCValue* value, gpointer data,
                          std::shared_ptr<ScriptMessageReply> reply) {
    runGuarded("script message", [&] {
        // The pair made by registerMessageHandler: the Impl and the name of the handler.
        auto* binding = static_cast<std::pair<WebKitWebViewBackend::Impl*, std::string>*>(data);
        std::string error;
        auto body = jsonFromValue(value, error);
        if (!body) {
            Log::format("WebView: a message to \"{}\" was dropped: {}", binding->second, error);
            // The reply, if there is one, is dropped together with the message.
            return;
        }
        // Uses the committed URL and not the view's current one, which may already name a page
        // that is still loading and did not send this message.
        binding->first->client.didReceiveScriptMessage(ScriptMessage{
            binding->second, std::move(*body), std::move(reply), binding->first->committedURL});
    });
}

void onScriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    deliverScriptMessage(value, data, nullptr);
}

gboolean onScriptMessageWithReply(WebKitUserContentManager*, JSCValue* value,
                                  ::WebKitScriptMessageReply* reply, gpointer data) {
    // Kept by the handler until it answers; dropped unanswered, the page's promise
    // resolves with undefined.
    deliverScriptMessage(
        value, data,
        std::make_shared<WebKitScriptMessageReply>(reply, jsc_value_get_context(value)));
    // TRUE tells the engine that the reply is taken care of, even if the answer comes in a later
    // turn.
    return TRUE;
}

void onEditableFocus(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    // Here the user data is the Impl itself and not a binding pair, as this handler is connected
    // by reportEditableFocus.
    runGuarded("editable focus", [&] {
        // Only a plain boolean counts.
        if (jsc_value_is_boolean(value)) {
            EditableFocusReport::focusChanged(
                static_cast<WebKitWebViewBackend::Impl*>(data)->client.webView(),
                jsc_value_to_boolean(value) != FALSE);
        }
    });
}

// GLib calls this when the handler is disconnected, which frees the pair made in
// registerMessageHandler.
void deleteBinding(gpointer data, GClosure*) {
    delete static_cast<std::pair<WebKitWebViewBackend::Impl*, std::string>*>(data);
}

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    runGuarded("load event", [&] {
        auto* impl = static_cast<WebKitWebViewBackend::Impl*>(data);
        switch (event) {
            case WEBKIT_LOAD_STARTED:
                impl->provisional = true;
                impl->loadFailed = false;
                impl->client.didStartProvisionalNavigation();
                break;
            case WEBKIT_LOAD_REDIRECTED:
                break;
            case WEBKIT_LOAD_COMMITTED:
                // Cleared together with the update of committedURL, so that later changes of the
                // URI count as moves within this document.
                impl->provisional = false;
                impl->committedOnce = true;
                impl->committedURL = impl->currentURL();
                break;
            case WEBKIT_LOAD_FINISHED: {
                impl->provisional = false;
                // A failed load finishes too; it was reported as a failure already.
                const bool failed = std::exchange(impl->loadFailed, false);
                if (!failed) {
                    impl->client.didFinishNavigation();
                }
                break;
            }
        }
    });
}

// A same-document navigation (a fragment, history.pushState) keeps the document and its
// origin; a new load's URL counts once it commits.
void onURIChanged(GObject*, GParamSpec*, gpointer data) {
    auto* impl = static_cast<WebKitWebViewBackend::Impl*>(data);
    // During a load the property may already name the coming page while the old one is still
    // shown, and before the first commit no document exists to speak for.
    if (!impl->provisional && impl->committedOnce) {
        impl->committedURL = impl->currentURL();
    }
}

// Turns the engine's error into a WebViewError. It leaves `provisional` alone, as the finish event
// that follows clears it.
gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingURI, GError* error,
                      gpointer data) {
    runGuarded("load failure", [&] {
        auto* impl = static_cast<WebKitWebViewBackend::Impl*>(data);
        impl->loadFailed = true;
        WebViewError failure;
        failure.domain = g_quark_to_string(error->domain);
        failure.code = error->code;
        failure.localizedDescription = error->message;
        failure.failingURL =
            failingURI != nullptr ? URL::URLWithWebString(failingURI) : std::nullopt;
        // Covers a load that was stopped or replaced and one ended by a policy decision, so the
        // client can tell these from real failures.
        failure.isCancellation =
            g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR,
                            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE);
        // A failure before the commit leaves the old document in place and is reported as
        // provisional; after the commit the new document is already showing.
        if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
            impl->client.didFailProvisionalNavigation(failure);
        } else {
            impl->client.didFailNavigation(failure);
        }
    });
    // Handled: the engine shows no error page of its own; callers decide.
    return TRUE;
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
    // FALSE leaves it to the engine whether a response is shown or downloaded. The code below
    // relies on this, as the cast to a navigation decision would be wrong for a response.
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
        return FALSE;
    }
    runGuarded("navigation policy", [&] {
        auto* impl = static_cast<WebKitWebViewBackend::Impl*>(data);
        WebKitNavigationAction* webKitAction =
            webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        auto action = impl->navigationAction(webKitAction,
                                             type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
        // An unreadable URL is refused at once, without asking the client.
        if (!action) {
            webkit_policy_decision_ignore(decision);
            return;
        }
        // The client may answer after this signal has returned, so the decision is kept alive by a
        // reference that goes away with the last copy of the callback.
        std::shared_ptr<WebKitPolicyDecision> held(
            WEBKIT_POLICY_DECISION(g_object_ref(decision)),
            [](WebKitPolicyDecision* d) { g_object_unref(d); });
        impl->client.decidePolicyForNavigationAction(*action, [held](bool allow) {
            if (allow) {
                webkit_policy_decision_use(held.get());
            } else {
                webkit_policy_decision_ignore(held.get());
            }
        });
    });
    // Tells the engine that the decision is handled here; it waits for use or ignore.
    return TRUE;
}

// Returning null opens no window. The engine loads the page into the returned widget itself, so
// the client has to make the view but not load it.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* webKitAction, gpointer data) {
    GtkWidget* widget = nullptr;
    runGuarded("new window", [&] {
        auto* impl = static_cast<WebKitWebViewBackend::Impl*>(data);
        auto action = impl->navigationAction(webKitAction, true);
        if (!action) {
            return;
        }
        std::shared_ptr<WebView> created = impl->client.createWebView(*action);
        if (!created) {
            return;
        }
        // The new view must have been built with this one as its related view, because the engine
        // requires the opener and the pop-up to share a web process. A view from any other
        // configuration is turned down before the engine sees it.
        if (created->configuration().relatedWebView.lock().get() != &impl->client.webView() ||
            created->nativeWidget() == nullptr) {
            Log::write(
                "WebView: a pop-up must be a WebKit web view made with the configuration it was "
                "offered; refused");
            return;
        }
        widget = static_cast<GtkWidget*>(created->nativeWidget());
        // The delegate keeps the pop-up; until the engine has taken it, so do we.
        MainQueue::post([created] {});
    });
    return widget;
}

// No value stands for a kind of request that the client is not asked about.
std::optional<PermissionKind> permissionKindOf(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
        return PermissionKind::Notifications;
    }
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
        return PermissionKind::Geolocation;
    }
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        const bool video = webkit_user_media_permission_is_for_video_device(media) != FALSE;
        const bool audio = webkit_user_media_permission_is_for_audio_device(media) != FALSE;
        // A page can ask for both devices in one request, so this case is tested first. After it,
        // video means the camera and everything else the microphone.
        if (video && audio) {
            return PermissionKind::CameraAndMicrophone;
        }
        return video ? PermissionKind::Camera : PermissionKind::Microphone;
    }
    return std::nullopt;
}

gboolean onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer data) {
    const auto kind = permissionKindOf(request);
    if (!kind) {
        // The engine's own answer: denied.
        return FALSE;
    }
    runGuarded("permission request", [&] {
        auto* impl = static_cast<WebKitWebViewBackend::Impl*>(data);
        // Holds the request until the client has answered, which may be after the user has
        // responded in a later turn.
        std::shared_ptr<WebKitPermissionRequest> held(
            WEBKIT_PERMISSION_REQUEST(g_object_ref(request)),
            [](WebKitPermissionRequest* r) { g_object_unref(r); });
        // The page's URL is read now, since the view may have moved on by the time the answer
        // comes.
        impl->client.requestPermission(*kind, impl->currentURL(), [held](bool allowed) {
            if (allowed) {
                webkit_permission_request_allow(held.get());
            } else {
                webkit_permission_request_deny(held.get());
            }
        });
    });
    return TRUE;
}

// The engine's id goes along with the notification. TRUE stops the engine from showing it a second
// time.
gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer) {
    bool shown = false;
    runGuarded("notification", [&] {
        const char* title = webkit_notification_get_title(notification);
        const char* body = webkit_notification_get_body(notification);
        shown =
            DesktopNotification::send(webkit_notification_get_id(notification),
                                      title != nullptr ? title : "", body != nullptr ? body : "");
    });
    // Without the desktop's notification service here, the engine's own way is tried.
    return shown ? TRUE : FALSE;
}

void onClose(WebKitWebView*, gpointer data) {
    runGuarded("window close",
               [&] { static_cast<WebKitWebViewBackend::Impl*>(data)->client.webViewDidClose(); });
}

void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
    runGuarded("web process end", [&] {
        auto* impl = static_cast<WebKitWebViewBackend::Impl*>(data);
        // The load that was running will not commit any more. Left true, the flag would make
        // onURIChanged ignore later changes.
        impl->provisional = false;
        impl->client.webContentProcessDidTerminate();
    });
}

gboolean onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer data) {
    runGuarded("script dialog", [&] {
        auto* impl = static_cast<WebKitWebViewBackend::Impl*>(data);
        const std::string message = webkit_script_dialog_get_message(dialog);
        const auto frameURL = impl->currentURL();
        const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(dialog);
        // Answered and left before `held` is made, so the deleter below has no part in this kind
        // of dialog.
        if (type == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) {
            // Nothing asks the user before a page is left.
            webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
            return;
        }
        // The page waits until the dialog is closed, which may be in a later turn.
        std::shared_ptr<WebKitScriptDialog> held(webkit_script_dialog_ref(dialog),
                                                 [](WebKitScriptDialog* d) {
                                                     // Runs when the last copy of the callback is gone,
                                                     // and this is what lets the page go on. A client
                                                     // that drops the callback without calling it thus
                                                     // also ends the wait.
                                                     webkit_script_dialog_close(d);
                                                     webkit_script_dialog_unref(d);
                                                 });
        switch (type) {
            case WEBKIT_SCRIPT_DIALOG_ALERT:
                // The empty callback matters for what it captures: without `held` the dialog would
                // close as soon as this function returned.
                impl->client.runJavaScriptAlertPanel(message, frameURL, [held] {});
                break;
            case WEBKIT_SCRIPT_DIALOG_CONFIRM:
                impl->client.runJavaScriptConfirmPanel(message, frameURL, [held](bool confirmed) {
                    // Only records the choice; the dialog closes later, when the callback is
                    // destroyed. If it is never called, the dialog counts as not confirmed.
                    webkit_script_dialog_confirm_set_confirmed(held.get(),
                                                               confirmed ? TRUE : FALSE);
                });
                break;
            case WEBKIT_SCRIPT_DIALOG_PROMPT: {
                const char* defaultText = webkit_script_dialog_prompt_get_default_text(dialog);
                impl->client.runJavaScriptTextInputPanel(
                    message, defaultText != nullptr ? defaultText : "", frameURL,
                    [held](const std::optional<std::string>& text) {
                        // Without a text none is set, and the page's prompt() returns null as
                        // after Cancel. Empty text is a real answer and is passed on.
                        if (text) {
                            webkit_script_dialog_prompt_set_text(held.get(), text->c_str());
                        }
                    });
                break;
            }
            default:
                break;
        }
    });
    return TRUE;
}

}  // namespace

WebKitWebViewBackend::Impl::Impl(WebViewBackendClient& backendClient,
                                 const WebViewConfiguration& configuration)
    : client(backendClient) {
    // Message handlers, user scripts, schemes and settings are all prepared before the view is
    // created, so that its first document already has them.
    offerWidgetsToThePresenter();
    contentManager = webkit_user_content_manager_new();
    for (const auto& [name, handler] : configuration.scriptMessageHandlers) {
        const auto world = configuration.scriptMessageHandlerWorlds.find(name);
        if (!registerMessageHandler(
                name, configuration.replyingScriptMessageHandlers.contains(name),
                world != configuration.scriptMessageHandlerWorlds.end() ? world->second : "")) {
            // One handler that cannot be registered is logged and left out; the view is still
            // made.
            Log::format("WebView: the script message handler \"{}\" could not be registered", name);
        }
    }
    for (const UserScript& script : configuration.userScripts) {
        const auto frames = script.forMainFrameOnly ? WEBKIT_USER_CONTENT_INJECT_TOP_FRAME
                                                    : WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
        const auto time = script.injectionTime == UserScriptInjectionTime::AtDocumentStart
                              ? WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START
                              : WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END;
        // The engine takes no world name for the page's own world.
        WebKitUserScript* userScript =
            script.world.empty()
                ? webkit_user_script_new(script.source.c_str(), frames, time, nullptr, nullptr)
                : webkit_user_script_new_for_world(script.source.c_str(), frames, time,
                                                   script.world.c_str(), nullptr, nullptr);
        webkit_user_content_manager_add_script(contentManager, userScript);
        // The content manager holds its own reference, so ours is given up at once.
        webkit_user_script_unref(userScript);
    }
    for (const auto& [scheme, handler] : configuration.urlSchemeHandlers) {
        // The first registration in the process also creates the shared context.
        registerScheme(scheme);
    }
    reportEditableFocus();
    showScreenOrientation();

    settings = webkit_settings_new();
    // Must be read before applyUserAgent changes the setting.
    defaultUserAgent = webkit_settings_get_user_agent(settings);
    applyUserAgent(configuration.customUserAgent, configuration.applicationNameForUserAgent);
    webkit_settings_set_enable_developer_extras(settings, configuration.inspectable ? TRUE : FALSE);
    webkit_settings_set_media_playback_allows_inline(
        settings, configuration.allowsInlineMediaPlayback ? TRUE : FALSE);
    const MediaPolicy media =
        mediaPolicyFor(configuration.mediaTypesRequiringUserActionForPlayback);
    webkit_settings_set_media_playback_requires_user_gesture(settings,
                                                             media.requiresGesture ? TRUE : FALSE);
    // Off at first; setAllowsBackForwardNavigationGestures turns the gestures on.
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    WebKitWebsitePolicies* policies =
        webkit_website_policies_new_with_policies("autoplay", media.autoplay, nullptr);

    // A pop-up must run in its opener's web process.
    WebKitWebView* related = nullptr;
    if (const auto opener = configuration.relatedWebView.lock()) {
        // The type check also covers an opener without a widget: `related` stays null and the new
        // view is made as an independent one.
        related = WEBKIT_IS_WEB_VIEW(opener->nativeWidget())
                      ? WEBKIT_WEB_VIEW(opener->nativeWidget())
                      : nullptr;
    }
    // A related view takes over its opener's context and network session, so a session is fetched
    // only for an independent view. That reference is released once the view has its own.
    WebKitNetworkSession* session = related != nullptr ? nullptr : networkSessionForSandbox();
    // The related view, context, session, content manager, policies and automation flag can be set
    // only while the object is constructed, which is why both branches use g_object_new and not
    // setters.
    GObject* created =
        related != nullptr
            ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                    "user-content-manager", contentManager, "settings", settings,
                                    "website-policies", policies, "is-controlled-by-automation",
                                    WebAutomation::isEnabled() ? TRUE : FALSE, nullptr))
            : G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedContext(),
                                    "network-session", session, "user-content-manager",
                                    contentManager, "settings", settings, "website-policies",
                                    policies, "is-controlled-by-automation",
                                    WebAutomation::isEnabled() ? TRUE : FALSE, nullptr));
    g_object_unref(policies);
    if (session != nullptr) {
        g_object_unref(session);
    }
    // A new widget has a floating reference. Sinking it makes this object an owner, so the view
    // survives being taken out of a window.
    view = WEBKIT_WEB_VIEW(g_object_ref_sink(created));
    setMinimumFontSizeOf(settings, configuration.minimumFontSize);
    // From here on scheme requests and custom scheme downloads of this view find their Impl;
    // before this they would be refused.
    g_object_set_qdata(G_OBJECT(view), backendQuark(), this);

    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "notify::uri", G_CALLBACK(onURIChanged), this);
    g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view, "close", G_CALLBACK(onClose), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), this);
}

// The order matters: first posted work is disarmed, then signals are cut, then open requests are
// finished, and the engine objects go last because the earlier steps still use them.
WebKitWebViewBackend::Impl::~Impl() {
    // First of all, so that turns already posted, and any that the steps below cause, find the
    // token expired and leave this object alone.
    alive.reset();
    webkit_user_script_unref(orientationScript);
    // Evaluations still running complete with a cancellation error in a later turn.
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
    // Removes the handlers on the view, whose data is this object. Those on the content manager
    // follow one by one in the loop below.
    g_signal_handlers_disconnect_by_data(view, this);
    for (const gulong handlerId : messageHandlerSignals) {
        g_signal_handler_disconnect(contentManager, handlerId);
    }
    // The engine may keep the view for a while after this; a late scheme request then finds no
    // Impl and is refused.
    g_object_set_qdata(G_OBJECT(view), backendQuark(), nullptr);
    // Takes the first entry anew each time, because release() erases it from the set and would
    // invalidate an iterator.
    while (!pendingRequests.empty()) {
        PendingSchemeRequest* pending = *pendingRequests.begin();
        pending->task->stop();
        // An abandoned request has nobody waiting for an answer, but its entry and reference must
        // still be released.
        if (!pending->abandoned) {
            finishWithError(pending->request, "The web view was closed");
        }
        release(pending);
    }
    // Out of the presenter's window, so the page ends with its web view.
    if (gtk_widget_get_parent(GTK_WIDGET(view)) != nullptr) {
        gtk_widget_unparent(GTK_WIDGET(view));
    }
    g_object_unref(view);
    g_object_unref(contentManager);
    g_object_unref(settings);
}

void WebKitWebViewBackend::Impl::showScreenOrientation() {
    orientation = ScreenOrientationScript::current();
    orientationScript =
        webkit_user_script_new(ScreenOrientationScript::documentStartScript(orientation).c_str(),
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager, orientationScript);
    // The observer holds the token weakly and tests it before it uses this object.
    const std::weak_ptr<int> token = alive;
    NotificationCenter::defaultCenter().addObserver(
        alive, VelloraApplicationInterfaceOrientationDidChangeNotification, nullptr,
        [this, token](const Notification&) {
            if (!token.expired()) {
                screenOrientationChanged();
            }
        });
}

void WebKitWebViewBackend::Impl::screenOrientationChanged() {
    const auto now = ScreenOrientationScript::current();
    // A notice without a real change costs nothing and does not make the page hear of a turn that
    // did not happen.
    if (now == orientation) {
        return;
    }
    orientation = now;
    // Documents loaded from now on start in the new orientation...
    webkit_user_content_manager_remove_script(contentManager, orientationScript);
    // Given up only after the removal above, which needs the same object.
    webkit_user_script_unref(orientationScript);
    orientationScript =
        webkit_user_script_new(ScreenOrientationScript::documentStartScript(orientation).c_str(),
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager, orientationScript);
    // ...and the one shown hears the turn.
    const std::string script = ScreenOrientationScript::changeScript(orientation);
    // Nobody waits for the result, so there is no callback. The current document is changed by
    // this script, because the installed one runs only when a document starts.
    webkit_web_view_evaluate_javascript(view, script.data(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, cancellable, nullptr, nullptr);
}

// The script and its handler are put in the same script world, as a handler can be reached only
// from the world it is registered for.
void WebKitWebViewBackend::Impl::reportEditableFocus() {
    WebKitUserScript* script = webkit_user_script_new_for_world(
        EditableFocusReport::script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, EditableFocusReport::kWorld, nullptr, nullptr);
    webkit_user_content_manager_add_script(contentManager, script);
    webkit_user_script_unref(script);
    if (webkit_user_content_manager_register_script_message_handler(
            contentManager, EditableFocusReport::kHandler, EditableFocusReport::kWorld)) {
        const std::string signal =
            std::string("script-message-received::") + EditableFocusReport::kHandler;
        messageHandlerSignals.push_back(
            g_signal_connect(contentManager, signal.c_str(), G_CALLBACK(onEditableFocus), this));
    }
}

// Returns false for an empty name or one that the engine refuses, such as a name already taken in
// that world, and then connects nothing.
bool WebKitWebViewBackend::Impl::registerMessageHandler(const std::string& name, bool replies,
                                                        const std::string& world) {
    if (name.empty()) {
        return false;
    }
    // The engine takes null, not empty text, for the page's own world.
    const char* worldName = world.empty() ? nullptr : world.c_str();
    const bool registered =
        replies ? webkit_user_content_manager_register_script_message_handler_with_reply(
                      contentManager, name.c_str(), worldName)
                : webkit_user_content_manager_register_script_message_handler(
                      contentManager, name.c_str(), worldName);
    if (!registered) {
        return false;
    }
    // The part after "::" limits the signal to one handler: the name "log" without replies gives
    // "script-message-received::log".
    const std::string signal =
        (replies ? "script-message-with-reply-received::" : "script-message-received::") + name;
    // The connection owns the pair and frees it through deleteBinding when it is disconnected,
    // which the destructor does by the id stored here.
    messageHandlerSignals.push_back(g_signal_connect_data(
        contentManager, signal.c_str(),
        replies ? G_CALLBACK(onScriptMessageWithReply) : G_CALLBACK(onScriptMessage),
        new std::pair<Impl*, std::string>(this, name), deleteBinding, G_CONNECT_DEFAULT));
    return true;
}

// Turns an engine request into a URLSchemeTask. It ends in exactly one of answer(), fail(), the
// refusal below, the engine's abandoning it, or the destructor, and each of these leads to
// release().
void WebKitWebViewBackend::Impl::startSchemeRequest(WebKitURISchemeRequest* request) {
    const auto url = URL::URLWithWebString(webkit_uri_scheme_request_get_uri(request));
    if (!url) {
        finishWithError(request, "The URL cannot be read");
        return;
    }
    URLRequest urlRequest(*url);
    if (const char* method = webkit_uri_scheme_request_get_http_method(request)) {
        urlRequest.httpMethod = method;
    }
    urlRequest.headers = headerMap(webkit_uri_scheme_request_get_http_headers(request));
    if (GInputStream* body = webkit_uri_scheme_request_get_http_body(request)) {
        urlRequest.body = readAll(body);
        // The getter hands over a reference, so it must be released after reading.
        g_object_unref(body);
    }

    // The task is filled in later, because its completions need the address of this entry first.
    auto* pending = new PendingSchemeRequest{this, request, nullptr};
    // A strong reference that also reports when it is the last one left. That is how a request
    // dropped by the engine is noticed; an ordinary reference would keep it alive without a word.
    g_object_add_toggle_ref(G_OBJECT(request), onSchemeRequestToggled, pending);
    pendingRequests.insert(pending);
    URLSchemeTask::Completion completion;
    completion.finished = [this, pending](const URLSchemeTask& task) { answer(pending, task); };
    completion.failed = [this, pending](const URLSchemeTask&, const std::string& error) {
        fail(pending, error);
    };
    pending->task = std::make_shared<URLSchemeTask>(std::move(urlRequest), std::move(completion));
    // Our own reference: the handler may answer, and so end the pending entry, at once.
    const std::shared_ptr<URLSchemeTask> task = pending->task;
    // After true, `pending` must not be touched: the handler may have answered inside the call,
    // and the entry would be deleted. The false branch does use it, so a client that returns false
    // must not have finished the task.
    if (!client.startURLSchemeTask(task)) {
        task->stop();
        finishWithError(request, "No handler serves this URL scheme");
        release(pending);
    }
}

// Called when the task has finished, so it must have a response: it is read without a check. The
// entry is deleted at the end, and neither the caller nor the completion may use it afterwards.
void WebKitWebViewBackend::Impl::answer(PendingSchemeRequest* pending, const URLSchemeTask& task) {
    // An abandoned request is released by the turn that tells its handler.
    if (pending->abandoned) {
        return;
    }
    // The body goes to the engine without a copy: each block stays alive as long as the
    // engine's stream needs it.
    GInputStream* stream = g_memory_input_stream_new();
    gint64 length = 0;
    for (const auto& block : task.receivedData()) {
        if (block->size() == 0) {
            continue;
        }
        // A shared pointer on the heap that belongs to the GBytes. The free function deletes it
        // when the stream no longer needs the block, which can be long after the task is gone.
        auto* keeper = new std::shared_ptr<const ResourceData>(block);
        GBytes* bytes = g_bytes_new_with_free_func(
            block->bytes().data(), block->size(),
            [](gpointer data) { delete static_cast<std::shared_ptr<const ResourceData>*>(data); },
            keeper);
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
        g_bytes_unref(bytes);
        // Must match the bytes added to the stream, as it is announced as the body's size: blocks
        // of 16384, 0 and 100 bytes give 16484.
        length += static_cast<gint64>(block->size());
    }
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
    g_object_unref(stream);
    const URLSchemeResponse& head = *task.response();
    // Forces a handler's number into the three-digit range, so 0 becomes 100 and 1200 becomes 999;
    // it also keeps a negative number out of the unsigned cast.
    const auto status = static_cast<guint>(std::clamp(head.statusCode, 100, 999));
    // Without a reason phrase the engine reports every status as 200.
    webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : head.headers) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    // A type stated by the response comes before its Content-Type header. With neither, no type is
    // set.
    std::optional<std::string> mimeType = head.mimeType;
    if (!mimeType) {
        mimeType = copyText(soup_message_headers_get_one(headers, "Content-Type"));
    }
    // The response takes ownership of the headers, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response, headers);
    if (mimeType) {
        webkit_uri_scheme_response_set_content_type(response, mimeType->c_str());
    }
    // The engine may let go of the request within this call and so mark the entry as abandoned.
    // That is harmless to the order here, because release() follows before any posted turn can
    // run.
    webkit_uri_scheme_request_finish_with_response(pending->request, response);
    g_object_unref(response);
    release(pending);
}

void WebKitWebViewBackend::Impl::fail(PendingSchemeRequest* pending, const std::string& error) {
    if (pending->abandoned) {
        return;
    }
    finishWithError(pending->request, error);
    release(pending);
}

// The single place where an entry ends. The caller must have copied whatever it still needs from
// `pending`.
void WebKitWebViewBackend::Impl::release(PendingSchemeRequest* pending) {
    // Taken out of the set first: a posted turn looks here to learn whether the entry still
    // exists.
    pendingRequests.erase(pending);
    // The callback and data must be the same pair as when the reference was added. This may free
    // the request, so it must have been finished or abandoned before.
    g_object_remove_toggle_ref(G_OBJECT(pending->request), onSchemeRequestToggled, pending);
    delete pending;
}

void WebKitWebViewBackend::Impl::applyUserAgent(const std::optional<std::string>& custom,
                                                const std::optional<std::string>& applicationName) {
    // A custom text wins and the application name is then ignored. With the name alone, a default
    // of "Engine/1" and the name "App/2" give "Engine/1 App/2". With neither, null restores the
    // engine's default.
    if (custom) {
        webkit_settings_set_user_agent(settings, custom->c_str());
    } else if (applicationName) {
        webkit_settings_set_user_agent(settings,
                                       (defaultUserAgent + " " + *applicationName).c_str());
    } else {
        webkit_settings_set_user_agent(settings, nullptr);
    }
}

// The address the view has now, which during a load may be that of the coming page; committedURL
// is the one for the document on show.
std::optional<URL> WebKitWebViewBackend::Impl::currentURL() const {
    const char* uri = webkit_web_view_get_uri(view);
    return uri != nullptr ? URL::URLWithWebString(uri) : std::nullopt;
}

// Builds the client's description of a navigation, or gives nothing if its URL cannot be read;
// both callers then refuse it.
std::optional<NavigationAction> WebKitWebViewBackend::Impl::navigationAction(
    WebKitNavigationAction* webKitAction, bool opensWindow) const {
    WebKitURIRequest* webKitRequest = webkit_navigation_action_get_request(webKitAction);
    const char* uri = webkit_uri_request_get_uri(webKitRequest);
    const auto url = URL::URLWithWebString(uri != nullptr ? uri : "");
    if (!url) {
        Log::format("WebView: a navigation to an unreadable URL was refused ({})",
                    uri != nullptr ? uri : "");
        return std::nullopt;
    }
    URLRequest request(*url);
    if (const char* method = webkit_uri_request_get_http_method(webKitRequest)) {
        request.httpMethod = method;
    }
    request.headers = headerMap(webkit_uri_request_get_http_headers(webKitRequest));

    NavigationAction action(std::move(request));
    action.navigationType =
        navigationTypeFrom(webkit_navigation_action_get_navigation_type(webKitAction));
    if (opensWindow) {
        // The new window's document is the request's own.
        action.targetIsMainFrame = false;
        action.targetIsNewWindow = true;
        action.mainDocumentURL = url;
        action.request.mainDocumentURL = url;
        return action;
    }
    // WebKitGTK does not say which frame a navigation targets. What the user starts on the
    // page (links, forms, history, reload) is taken for the main frame; of the other
    // navigations, the main frame's are those the application started (the view already
    // shows their URL), the view's first one, redirects while the main frame loads, and
    // script that runs from a user gesture (a button setting location.href to a tel:
    // or mailto: URL). The rest (timers, load handlers) are taken for sub-frame loads:
    // an iframe's content is then never mistaken for the page.
    bool mainFrame = true;
    if (action.navigationType == NavigationType::Other) {
        // Example: a page is shown and a timer loads another address into an iframe. A commit has
        // happened, the addresses differ, it is no redirect and no gesture, so all four tests fail
        // and it counts as a sub-frame load.
        const char* shown = webkit_web_view_get_uri(view);
        mainFrame = !committedOnce || (shown != nullptr && g_strcmp0(shown, uri) == 0) ||
                    (provisional && webkit_navigation_action_is_redirect(webKitAction)) ||
                    webkit_navigation_action_is_user_gesture(webKitAction);
    }
    action.targetIsMainFrame = mainFrame;
    // For a sub-frame the main document is the page around it, not the address being loaded.
    action.mainDocumentURL = mainFrame ? url : currentURL();
    action.request.mainDocumentURL = action.mainDocumentURL;
    return action;
}

void WebKitWebViewBackend::letWebProcessesRead(const std::filesystem::path& folder) {
    // The folder list has been used by then, so a late call is logged and changes nothing.
    if (contextMade()) {
        Log::format("WebView: {} cannot be opened to web processes that have started",
                    folder.string());
        return;
    }
    readableFolders().push_back(folder);
}

std::filesystem::path WebKitWebViewBackend::downloadFolder() {
    // An override comes first, then the desktop's setting, then "Downloads" in the home folder.
    // The folder need not exist, as both download paths create it.
    if (downloadFolderOverride()) {
        return *downloadFolderOverride();
    }
    // XDG_DOWNLOAD_DIR of the user's user-dirs.dirs.
    if (const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD)) {
        return folder;
    }
    return std::filesystem::path(g_get_home_dir()) / "Downloads";
}

// No value takes the override away. A download that already has its path keeps it.
void WebKitWebViewBackend::setDownloadFolder(std::optional<std::filesystem::path> folder) {
    downloadFolderOverride() = std::move(folder);
}

std::filesystem::path WebKitWebViewBackend::freeDownloadPath(const std::filesystem::path& folder,
                                                             const std::string& suggestedName) {
    // The name comes from the page or the server: one plain file name, never hidden, of
    // a length every file system takes.
    std::string name = suggestedName;
    // Keeps what follows the last separator of either kind: "../a/.b.txt" becomes ".b.txt". A name
    // that ends in a separator becomes empty and gets the fallback name below.
    if (const auto slash = name.find_last_of("/\\"); slash != std::string::npos) {
        name = name.substr(slash + 1);
    }
    // Control characters go before the leading dots do. The other way round, one in front of a dot
    // would shield it and the name would end up hidden.
    std::erase_if(name, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
    while (!name.empty() && (name.front() == '.' || name.front() == ' ')) {
        name.erase(0, 1);
    }
    // Reached, for example, by "..", by blanks alone, or when nothing was suggested.
    if (name.empty()) {
        name = "download";
    }
    // The extension starts at the last dot, so that a number goes before it: "a.tar.gz" splits
    // into "a.tar" and ".gz" and would become "a.tar (2).gz".
    std::filesystem::path base(name);
    std::string stem = base.stem().string();
    const std::string extension = base.extension().string();
    // 200 bytes of name leaves room for " (NNN)" under the usual 255.
    if (stem.size() + extension.size() > 200) {
        // With ".pdf", a stem of 300 bytes is cut to 196, so the two together are 200.
        stem.resize(extension.size() < 200 ? 200 - extension.size() : 1);
        // Not in the middle of a UTF-8 sequence.
        while (!stem.empty() && (static_cast<unsigned char>(stem.back()) & 0xC0) == 0x80) {
            stem.pop_back();
        }
        // The loop has removed trailing continuation bytes, and this removes the lead byte they
        // belonged to. A three-byte character cut after its second byte thus disappears whole.
        if (!stem.empty() && static_cast<unsigned char>(stem.back()) >= 0xC0) {
            stem.pop_back();
        }
    }
    // The first try has no number and the second is "name (2).ext". The search goes on until a
    // name is free both on disk and among the reservations.
    for (int number = 1;; ++number) {
        const std::string candidate =
            number == 1 ? stem + extension : fmt::format("{} ({}){}", stem, number, extension);
        const std::filesystem::path path = folder / candidate;
        std::error_code error;
        // Looks at the link itself and not its target, so a link that points nowhere also counts
        // as taken. The reservation check covers files that are not created yet.
        if (!std::filesystem::exists(std::filesystem::symlink_status(path, error)) &&
            !reservedDownloadPaths().contains(path.string())) {
            return path;
        }
    }
}

// Tries to start GTK once and remembers the result, so without a display each later call also
// returns false.
bool WebKitWebViewBackend::available() {
    static const bool started = gtk_init_check() != FALSE;
    return started;
}

WebKitWebViewBackend::WebKitWebViewBackend(WebViewBackendClient& client,
                                           const WebViewConfiguration& configuration)
    : impl_(std::make_unique<Impl>(client, configuration)) {
}

WebKitWebViewBackend::~WebKitWebViewBackend() = default;

bool WebKitWebViewBackend::loadRequest(const URLRequest& request) {
    // "get" passes as well as "GET". Any other method, or any body, is refused with false before
    // the view is touched, since the engine's load call could not carry it.
    if (!equalsIgnoringCase(request.httpMethod, "GET") || !request.body.empty()) {
        Log::format(
            "WebView: cannot load a {} request with a body; WebKitGTK loads GET requests only",
            request.httpMethod);
        return false;
    }
    WebKitURIRequest* webKitRequest = webkit_uri_request_new(request.url.absoluteString().c_str());
    // Null when the URL is not an HTTP one; the request is then loaded without the extra headers.
    if (SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(webKitRequest)) {
        for (const auto& [name, value] : request.headers) {
            // Replaces instead of appending, so a header given by the caller does not stand beside
            // an earlier one of the same name.
            soup_message_headers_replace(headers, name.c_str(), value.c_str());
        }
    }
    webkit_web_view_load_request(impl_->view, webKitRequest);
    g_object_unref(webKitRequest);
    return true;
}

void WebKitWebViewBackend::loadHTMLString(const std::string& html,
                                          const std::optional<URL>& baseURL) {
    // The temporary base URL text lives until the call returns, so it must stay inside this
    // expression. Null stands for no base.
    webkit_web_view_load_html(impl_->view, html.c_str(),
                              baseURL ? baseURL->absoluteString().c_str() : nullptr);
}

void WebKitWebViewBackend::evaluateJavaScript(const std::string& script,
                                              ScriptCompletion completion) {
    // The script is passed with its length and runs in the page's own world. onEvaluated frees the
    // call object, and it runs after a cancel too, so nothing is left behind.
    webkit_web_view_evaluate_javascript(
        impl_->view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr,
        impl_->cancellable, onEvaluated, new EvaluationCall{std::move(completion)});
}

void WebKitWebViewBackend::whenPainted(std::function<void(bool painted)> done) {
    // A snapshot of the visible region is drawn by the web process from the page as laid
    // out now, so its completion means the page has really been rendered, however slow
    // the machine is.
    using Done = std::function<void(bool)>;
    // The callback works on the source view and its own data and not on the Impl, because a
    // cancelled snapshot may complete after the backend is gone.
    webkit_web_view_get_snapshot(
        impl_->view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE,
        impl_->cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Done> callback(static_cast<Done*>(data));
            GError* error = nullptr;
            GdkTexture* texture =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
            // False after an error or a cancel, so `done` is called in either case and nobody
            // waits for ever.
            const bool painted = texture != nullptr;
            if (texture != nullptr) {
                // The window's picture uses this frame: the widget itself may still show
                // an older one while the new frame travels from the web process.
                g_object_set_data_full(source, GtkNativeWidgets::kPaintedPictureKey, texture,
                                       g_object_unref);
            }
            g_clear_error(&error);
            runGuarded("a painted page", [&] { (*callback)(painted); });
        },
        new Done(std::move(done)));
}

std::optional<URL> WebKitWebViewBackend::currentURL() const {
    return impl_->currentURL();
}

std::optional<URL> WebKitWebViewBackend::committedURL() const {
    return impl_->committedURL;
}

std::optional<std::string> WebKitWebViewBackend::title() const {
    const char* title = webkit_web_view_get_title(impl_->view);
    // A page without a title and one with an empty title are reported alike, as no value.
    if (title == nullptr || *title == '\0') {
        return std::nullopt;
    }
    return std::string(title);
}

bool WebKitWebViewBackend::isLoading() const {
    return webkit_web_view_is_loading(impl_->view) != FALSE;
}

void WebKitWebViewBackend::reload() {
    webkit_web_view_reload(impl_->view);
}

void WebKitWebViewBackend::stopLoading() {
    webkit_web_view_stop_loading(impl_->view);
}

bool WebKitWebViewBackend::canGoBack() const {
    return webkit_web_view_can_go_back(impl_->view) != FALSE;
}

bool WebKitWebViewBackend::canGoForward() const {
    return webkit_web_view_can_go_forward(impl_->view) != FALSE;
}

void WebKitWebViewBackend::goBack() {
    webkit_web_view_go_back(impl_->view);
}

void WebKitWebViewBackend::goForward() {
    webkit_web_view_go_forward(impl_->view);
}

void WebKitWebViewBackend::setUserAgent(const std::optional<std::string>& customUserAgent,
                                        const std::optional<std::string>& applicationName) {
    impl_->applyUserAgent(customUserAgent, applicationName);
}

void WebKitWebViewBackend::setInspectable(bool inspectable) {
    webkit_settings_set_enable_developer_extras(impl_->settings, inspectable ? TRUE : FALSE);
}

void WebKitWebViewBackend::showInspector() {
    // The engine shows the inspector only with this setting on, so it is turned on whatever
    // setInspectable last said, and it stays on afterwards.
    webkit_settings_set_enable_developer_extras(impl_->settings, TRUE);
    webkit_web_inspector_show(webkit_web_view_get_inspector(impl_->view));
}

void WebKitWebViewBackend::setAllowsBackForwardNavigationGestures(bool allows) {
    webkit_settings_set_enable_back_forward_navigation_gestures(impl_->settings,
                                                                allows ? TRUE : FALSE);
}

void WebKitWebViewBackend::setMinimumFontSize(double size) {
    setMinimumFontSizeOf(impl_->settings, size);
}

bool WebKitWebViewBackend::addScriptMessageHandler(const std::string& name) {
    // Handlers added this way get no reply object and belong to the page's own world. False means
    // that the name is empty or was refused.
    return impl_->registerMessageHandler(name);
}

// A borrowed pointer: the Impl keeps the reference, and a caller that wants the widget for longer
// must take its own.
void* WebKitWebViewBackend::nativeWidget() const {
    return impl_->view;
}

// ------------------------------------------------------------------ website data

namespace {

// The application's network session, where web views can be made; its data manager and
// cookie manager belong to it.
class WebKitWebsiteDataStore : public WebsiteDataStore {
  public:
    void removeAllData(Completion completion) override {
        WebKitNetworkSession* session = sessionOrNothing();
        if (session == nullptr) {
            // Reported in a later turn through the main queue, as the real result also comes after
            // this call has returned.
            finish(std::move(completion), false);
            return;
        }
        WebKitWebsiteDataManager* manager =
            webkit_network_session_get_website_data_manager(session);
        // A time span of 0 clears everything, whenever it was stored.
        webkit_website_data_manager_clear(
            manager, WEBKIT_WEBSITE_DATA_ALL, 0, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes the completion back, so it is freed even if the clearing failed.
                std::unique_ptr<Completion> done(static_cast<Completion*>(data));
                GError* error = nullptr;
                const bool cleared =
                    webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(source),
                                                             result, &error) != FALSE;
                if (error != nullptr) {
                    Log::format("WebView: website data not removed: {}", error->message);
                    g_error_free(error);
                }
                runGuarded("website data", [&] { (*done)(cleared); });
            },
            new Completion(std::move(completion)));
        // Gives back just this call's reference; the session stays alive through the one kept per
        // home.
        g_object_unref(session);
    }

    void deleteAllCookies(Completion completion) override {
        deleteCookies(false, std::move(completion));
    }

    void deleteSessionCookies(Completion completion) override {
        deleteCookies(true, std::move(completion));
    }

  private:
    // One run of cookie deletion, on the heap because several callbacks share it. complete()
    // deletes it.
    struct CookieJob {
        bool sessionOnly = false;
        Completion completion;
        WebKitCookieManager* manager = nullptr;  // a reference
        // Deletions not finished yet, plus one while they are still being started.
        int pending = 0;
        // One failure makes the whole result false, but the other cookies are still deleted.
        bool ok = true;
    };

    static WebKitNetworkSession* sessionOrNothing() {
        // Asked first, so no session is made in a process that cannot show web views. A session
        // that is returned is a new reference, which the caller must release.
        if (!WebKitWebViewBackend::available()) {
            return nullptr;
        }
        return networkSessionForSandbox();
    }

    static void finish(Completion completion, bool ok) {
        // An empty completion is allowed and then nothing is posted.
        if (completion) {
            MainQueue::post([completion = std::move(completion), ok] { completion(ok); });
        }
    }

    static void oneCookieDone(GObject* source, GAsyncResult* result, gpointer data) {
        auto* job = static_cast<CookieJob*>(data);
        GError* error = nullptr;
        if (webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result,
                                                       &error) == FALSE) {
            job->ok = false;
        }
        if (error != nullptr) {
            g_error_free(error);
        }
        // The deletion that brings the count to zero ends the job, in whatever order they finish.
        // The job must not be used after that.
        if (--job->pending == 0) {
            complete(job);
        }
    }

    static void complete(CookieJob* job) {
        // Takes over the job, so it is freed on return whatever the completion does.
        std::unique_ptr<CookieJob> owned(job);
        g_object_unref(owned->manager);
        runGuarded("cookies", [&] {
            if (owned->completion) {
                owned->completion(owned->ok);
            }
        });
    }

    // Lists the cookies first and then deletes them one by one, since the engine's clear call
    // cannot pick out session cookies.
    static void deleteCookies(bool sessionOnly, Completion completion) {
        WebKitNetworkSession* session = sessionOrNothing();
        if (session == nullptr) {
            finish(std::move(completion), false);
            return;
        }
        auto* job = new CookieJob{
            sessionOnly, std::move(completion),
            WEBKIT_COOKIE_MANAGER(g_object_ref(webkit_network_session_get_cookie_manager(session))),
            0, true};
        g_object_unref(session);
        webkit_cookie_manager_get_all_cookies(
            job->manager, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* owned = static_cast<CookieJob*>(data);
                GError* error = nullptr;
                GList* cookies = webkit_cookie_manager_get_all_cookies_finish(
                    WEBKIT_COOKIE_MANAGER(source), result, &error);
                if (error != nullptr) {
                    // If the list could not be read there are no cookies to walk through, and the
                    // job ends below with false.
                    owned->ok = false;
                    g_error_free(error);
                }
                // One extra count so the job ends after the last deletion was started.
                owned->pending = 1;
                // With one lasting and one session cookie and sessionOnly set, the count goes from
                // 1 to 2, back to 1 after the loop, and to 0 when the single deletion ends. With
                // nothing to delete it drops from 1 to 0 right below.
                for (GList* item = cookies; item != nullptr; item = item->next) {
                    auto* cookie = static_cast<SoupCookie*>(item->data);
                    // A cookie without an expiry time is a session cookie; one that has a time is
                    // kept when only session cookies are to go.
                    if (owned->sessionOnly && soup_cookie_get_expires(cookie) != nullptr) {
                        continue;
                    }
                    ++owned->pending;
                    webkit_cookie_manager_delete_cookie(owned->manager, cookie, nullptr,
                                                        oneCookieDone, owned);
                }
                g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
                // Gives up the extra count. If it was the last one, no deletion callback is left
                // to end the job, so it is ended here.
                if (--owned->pending == 0) {
                    complete(owned);
                }
            },
            job);
    }
};

}  // namespace

// The store holds no state: each call looks up the session of the sandbox that is current at that
// moment, so several stores can exist side by side.
std::shared_ptr<WebsiteDataStore> webKitWebsiteDataStore() {
    return std::make_shared<WebKitWebsiteDataStore>();
}

}  // namespace vellora::platform
