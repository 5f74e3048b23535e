// The in-app browser against a bare WebKitGTK web view, in one process on one display.
//
// - Open to "loadstop": from the plug-in's open action to its loadstop event, for a page
//   on a loopback server, with the browser shown over a running application (its main
//   web view loaded, as in `vellora run`). The baseline makes a fresh bare WebKitGTK web
//   view in a window of its own beside a web view already loaded, loads the same page
//   and waits for the load to finish. Each side keeps its web context and network session
//   for the whole run, as the application's main web view keeps its own; the two sides
//   take turns.
//   The same without showing anything (a hidden browser, a web view in no window) is
//   printed too: it is the plug-in's own share of the time.
// - Memory: the process's resident memory after opening and closing the browser 50
//   times, against after the first close.
//
// Needs a display; without one it says so and does nothing (run it under xvfb-run).
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchApplication.h"
#include "LoopbackHttpServer.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "plugins/inappbrowser/VLRWKInAppBrowser.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using vellora::Json;
using vellora::platform::RunLoop;

constexpr int kLoadRuns = 10;
constexpr int kOpenCloseCycles = 50;
constexpr auto kPatience = std::chrono::seconds(20);

// An ordinary article page: a styled head, headings, paragraphs and a list.
std::string articlePage() {
    std::string page =
        "<!doctype html><html><head><meta charset=\"utf-8\"><title>Article</title>"
        "<meta name=\"viewport\" content=\"width=device-width\"><style>"
        "body{font-family:sans-serif;margin:16px;line-height:1.5;color:#222}"
        "h1{font-size:1.6em}h2{font-size:1.2em;border-bottom:1px solid #ccc}"
        "li{margin:4px 0}.note{background:#eef;padding:8px;border-radius:4px}"
        "</style></head><body><h1>Loading a page</h1>";
    for (int section = 1; section <= 6; ++section) {
        page += "<h2>Section " + std::to_string(section) + "</h2>";
        for (int paragraph = 0; paragraph < 3; ++paragraph) {
            page +=
                "<p>The quick brown fox jumps over the lazy dog, and the dog does not mind; "
                "it has seen foxes before and will again. Paragraph " +
                std::to_string(paragraph) + ".</p>";
        }
        page +=
            "<ul><li>first point</li><li>second point</li><li>third point</li></ul>"
            "<p class=\"note\">A note at the end of the section.</p>";
    }
    return page + "</body></html>";
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Resident memory of this process, from the kernel's account.
double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    throw std::runtime_error("no VmRSS in /proc/self/status");
}

// Lets what a close left for later run before memory is read.
void settle() {
    RunLoop::runUntil([] { return false; }, std::chrono::milliseconds(300));
}

// The application with the browser plug-in, its browser opened and closed as script would.
class Browser {
  public:
    Browser(const fs::path& root, const std::string& page)
        : application_(root,
                       "    <feature name=\"InAppBrowser\"><param name=\"ios-package\" "
                       "value=\"VLRWKInAppBrowser\" /></feature>\n",
                       page),
          plugin_(application_.plugin<vellora::VLRWKInAppBrowser>("InAppBrowser")) {}

    // Seconds from the open action to the loadstop event.
    double openToLoadstop(const std::string& url, const std::string& options = "") {
        auto& recorder = application_.recorder();
        recorder.clear();
        const auto start = Clock::now();
        application_.call(*plugin_, "InAppBrowser", "open", Json::array({url, "_blank", options}));
        RunLoop::runUntil(
            [&] { return recorder.heardEvent("loadstop") || recorder.heardEvent("loaderror"); },
            kPatience);
        const double seconds = secondsSince(start);
        if (!recorder.heardEvent("loadstop")) {
            throw std::runtime_error("the browser did not load the page");
        }
        return seconds;
    }

    // Closes the browser and waits until it is off the screen and has said so.
    void close() {
        application_.call(*plugin_, "InAppBrowser", "close", Json::array());
        if (!RunLoop::runUntil(
                [&] {
                    return application_.recorder().heardEvent("exit") &&
                           application_.settledWithNothingPresented();
                },
                kPatience)) {
            throw std::runtime_error("the browser did not close");
        }
    }

  private:
    vellora::bench::BenchApplication application_;
    std::shared_ptr<vellora::VLRWKInAppBrowser> plugin_;
};

// Bare WebKitGTK: a window with a loaded web view, as the application has, and for each
// run a fresh web view in a fresh window of its own, as a bare program would show one.
class BareWebKit {
  public:
    BareWebKit(const fs::path& folder, const std::string& firstPage) {
        context_ = webkit_web_context_new();
        const std::string data = (folder / "data").string();
        const std::string cache = (folder / "cache").string();
        session_ = webkit_network_session_new(data.c_str(), cache.c_str());
        mainWindow_ = presentedWindow(newView());
        load(gtk_window_get_child(GTK_WINDOW(mainWindow_)), firstPage);
    }
    BareWebKit(const BareWebKit&) = delete;
    BareWebKit& operator=(const BareWebKit&) = delete;
    ~BareWebKit() {
        gtk_window_destroy(GTK_WINDOW(mainWindow_));
        g_object_unref(session_);
        g_object_unref(context_);
    }

    // Seconds from making a fresh web view, in a window or in none, to the end of its
    // page's load.
    double freshViewLoad(const std::string& url, bool inWindow = true) {
        const auto start = Clock::now();
        GtkWidget* view = g_object_ref_sink(newView());
        GtkWidget* window = inWindow ? presentedWindow(view) : nullptr;
        load(view, url);
        const double seconds = secondsSince(start);
        if (window != nullptr) {
            gtk_window_destroy(GTK_WINDOW(window));
        }
        g_object_unref(view);
        return seconds;
    }

  private:
    struct Load {
        bool finished = false;
        bool failed = false;
    };

    GtkWidget* newView() const {
        return GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "network-session", session_, nullptr));
    }

    // The same size as the application's phone window.
    static GtkWidget* presentedWindow(GtkWidget* child) {
        GtkWidget* window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 390, 844);
        gtk_window_set_child(GTK_WINDOW(window), child);
        gtk_window_present(GTK_WINDOW(window));
        return window;
    }

    static void load(GtkWidget* view, const std::string& url) {
        Load state;
        const gulong changed =
            g_signal_connect(view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 if (event == WEBKIT_LOAD_FINISHED) {
                                     static_cast<Load*>(data)->finished = true;
                                 }
                             }),
                             &state);
        const gulong failed = g_signal_connect(
            view, "load-failed",
            G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer data) {
                static_cast<Load*>(data)->failed = true;
                return FALSE;
            }),
            &state);
        webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), url.c_str());
        const bool done = RunLoop::runUntil([&] { return state.finished; }, kPatience);
        g_signal_handler_disconnect(view, changed);
        g_signal_handler_disconnect(view, failed);
        if (!done || state.failed) {
            throw std::runtime_error("the bare web view did not load " + url);
        }
    }

    WebKitWebContext* context_ = nullptr;
    WebKitNetworkSession* session_ = nullptr;
    GtkWidget* mainWindow_ = nullptr;
};

struct LoadTimes {
    std::vector<double> browser;
    std::vector<double> baseline;
};

// Turns of the two sides, so a slow spell of the machine hits both.
LoadTimes loadTurns(Browser& application, BareWebKit& bare, const std::string& url, bool shown) {
    const std::string options = shown ? "" : "hidden=yes";
    LoadTimes times;
    for (int i = 0; i < kLoadRuns; ++i) {
        times.browser.push_back(application.openToLoadstop(url, options));
        application.close();
        times.baseline.push_back(bare.freshViewLoad(url, shown));
    }
    return times;
}

void openToLoadstop(Browser& application, BareWebKit& bare, const std::string& url) {
    // One unmeasured run each for warm caches.
    application.openToLoadstop(url);
    application.close();
    bare.freshViewLoad(url);
    const auto [browser, baseline] = loadTurns(application, bare, url, true);
    std::printf(
        "open to loadstop (median of %d): in-app browser %.0f ms, fresh bare WebKitGTK web "
        "view %.0f ms\n",
        kLoadRuns, median(browser) * 1000, median(baseline) * 1000);
    std::printf(
        "ratio, in-app browser open to loadstop against a fresh bare WebKitGTK web view: "
        "%.2f\u00d7 (goal \u2264 1.2\u00d7)\n",
        median(browser) / median(baseline));

    // Neither shown: what the plug-in itself adds, without presenting and drawing.
    const auto hidden = loadTurns(application, bare, url, false);
    std::printf(
        "open to loadstop, nothing shown (median of %d): hidden in-app browser %.0f ms, fresh "
        "bare WebKitGTK web view in no window %.0f ms\n",
        kLoadRuns, median(hidden.browser) * 1000, median(hidden.baseline) * 1000);
    std::printf(
        "ratio, hidden in-app browser open to loadstop against a fresh bare WebKitGTK web view "
        "in no window: %.2f\u00d7 (no goal; the plug-in's own share)\n",
        median(hidden.browser) / median(hidden.baseline));
}

void openAndClose(Browser& application, const std::string& url) {
    // Presentations are animated; their length is no part of what is measured here.
    vellora::platform::Timer::setTimeScale(0.01);
    double afterFirst = 0;
    for (int i = 1; i <= kOpenCloseCycles; ++i) {
        application.openToLoadstop(url);
        application.close();
        if (i == 1) {
            settle();
            afterFirst = residentMiB();
        }
    }
    settle();
    const double afterLast = residentMiB();
    vellora::platform::Timer::setTimeScale(1.0);
    std::printf("resident memory after the first close %.1f MiB, after the %dth %.1f MiB\n",
                afterFirst, kOpenCloseCycles, afterLast);
    std::printf(
        "ratio, in-app browser RSS rise over %d open/close: %.1f MiB (goal \u2264 20 MiB)\n",
        kOpenCloseCycles, afterLast - afterFirst);
}

}  // namespace

int main() {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((display == nullptr || *display == '\0') && (wayland == nullptr || *wayland == '\0')) {
        std::cout << "inappbrowser_bench: skipped, it needs a display (run it under xvfb-run)\n";
        return 0;
    }
    char scratch[] = "/tmp/vellora-inappbrowser-bench-XXXXXX";
    if (mkdtemp(scratch) == nullptr) {
        std::cerr << "inappbrowser_bench: no scratch folder\n";
        return 1;
    }
    int status = 0;
    try {
        const std::string page = articlePage();
        vellora::test::LoopbackHttpServer server([&page](const vellora::test::ServedRequest&) {
            vellora::test::ServedReply reply;
            reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
            reply.body = page;
            return reply;
        });
        const std::string url = server.url("/article");
        Browser application(fs::path(scratch) / "app", page);
        BareWebKit bare(fs::path(scratch) / "bare", server.url("/"));
        openToLoadstop(application, bare, url);
        openAndClose(application, url);
    } catch (const std::exception& e) {
        std::cerr << "inappbrowser_bench: " << e.what() << '\n';
        status = 1;
    }
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    return status;
}
