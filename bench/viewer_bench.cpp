// The document viewer as a page opens it: from the plug-in's viewDocument (real plug-in,
// real view controllers, the UI model) to the first page's tiles at full resolution all
// drawn (arrived in the page's view, ready to paint, as the presenter would ask for them),
// for a 200-page PDF, against rendering that page alone with the platform PDF renderer at
// the same size in pixels. Each iteration starts without thumbnails, in memory or on disk,
// as the first opening of a document does.
//
// Then paging: 50 taps along the page bar, each waiting for the new page's tiles, while a
// 1 ms main-loop timer records the longest gap between its callbacks, the longest time
// the main thread did not get back to its loop. With a display the viewer is shown in a
// real window, so that gap includes drawing the frames; without one the model asks for the
// tiles itself. The PDF is generated here.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "BenchPages.h"
#include "PdfBuilder.h"
#include "RatioReporter.h"
#include "RecordingCommandDelegate.h"
#include "ScratchFolder.h"
#include "ScriptedWebViewEngine.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/screens/ReaderContentPage.h"
#include "plugins/document-viewer/screens/ReaderMainPagebar.h"
#include "plugins/document-viewer/screens/ReaderTrackControl.h"
#include "shell/VLRInvokedUrlCommand.h"
#include "shell/VLRPluginClasses.h"
#include "shell/VLRViewController.h"

using namespace vellora;
namespace fs = std::filesystem;

namespace {

constexpr int kPages = 200;
constexpr int kPagedThrough = 50;
constexpr auto kPatience = std::chrono::seconds(60);

using bench::pageContent;

void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << content;
}

// An application whose page (a scripted stand-in for the web view) calls the viewer.
struct Shell {
    test::ScratchFolder folder;
    fs::path www = folder / "bundle" / "www";
    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TamberlineDocumentViewer> plugin;
    std::shared_ptr<test::RecordingCommandDelegate> delegate =
        std::make_shared<test::RecordingCommandDelegate>();
    int calls = 0;

    Shell() {
        writeFile(www / "index.html", "<html></html>");
        writeFile(folder / "bundle" / "Info.plist",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
                  "<key>CFBundleIdentifier</key><string>org.example.bench</string>"
                  "<key>CFBundleExecutable</key><string>Bench</string></dict></plist>");
        writeFile(folder / "bundle" / "config.xml", "<?xml version=\"1.0\"?><widget></widget>");
        std::vector<test::SimplePage> pages;
        for (int i = 0; i < kPages; ++i) {
            pages.emplace_back("[0 0 612 792]", "", "1 1 1", pageContent(i));
        }
        test::SimpleDocument(pages).write(www / "200.pdf");

        platform::Bundle::setMainBundlePath(folder / "bundle");
        platform::Sandbox::setCurrent(folder / "home");
        VLRPluginClasses::registerClass<test::ScriptedWebViewEngine>("VLRWebViewEngine");
        controller = VLRViewController::create<VLRViewController>();
        controller->view();
        window = std::make_shared<platform::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        std::dynamic_pointer_cast<test::ScriptedWebViewEngine>(controller->webViewEngine())
            ->currentURL = platform::URL::fileURLWithPath(www / "index.html");
        plugin = std::make_shared<TamberlineDocumentViewer>();
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->setWebViewEngine(controller->webViewEngine());
    }

    void send(const std::string& action, platform::Json arguments) {
        const std::string id = "Viewer" + std::to_string(++calls);
        plugin->performAction(
            action, VLRInvokedUrlCommand(std::move(arguments), id, "DocumentViewer", action));
    }

    void viewDocument() {
        send("viewDocument", platform::Json::array({platform::Json{{"url", "200.pdf"}}}));
    }

    // The first page's content view, once the viewer has made it.
    std::shared_ptr<ReaderContentPage> firstPage() const {
        const auto viewer = plugin->readerViewController();
        const auto content = viewer ? viewer->currentContentView() : nullptr;
        return content ? content->theContentPage() : nullptr;
    }

    bool closeViewer() {
        send("close", platform::Json::array());
        return platform::RunLoop::runUntil(
            [&] {
                return !controller->presentedViewController() && !controller->isTransitioning();
            },
            kPatience);
    }

    // Forgets every thumbnail, so the next opening renders them as the first one does.
    static void forgetThumbnails() {
        auto& queue = ReaderThumbQueue::sharedInstance();
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        platform::BackgroundQueue::shared().waitUntilIdle();
        ReaderThumbCache::sharedInstance().removeAllObjects();
        std::error_code ignored;
        fs::remove_all(ReaderThumbCache::appCachesPath(), ignored);
    }
};

bool tilesDrawn(const ReaderContentPage& page) {
    return page.pendingTileCount() == 0 && !page.tilesToPaint().empty();
}

Shell& shell() {
    static Shell s;
    return s;
}

// Opens the viewer and waits for its first page's tiles, asking for them as the
// presenter does when it paints; false when they never come.
bool openToFirstPageTiles() {
    Shell& s = shell();
    s.viewDocument();
    std::shared_ptr<ReaderContentPage> page;
    if (!platform::RunLoop::runUntil([&] { return (page = s.firstPage()) != nullptr; },
                                     kPatience)) {
        return false;
    }
    page->updateVisibleTiles();
    return platform::RunLoop::runUntil([&] { return tilesDrawn(*page); }, kPatience);
}

// The resolution the viewer draws page 1 at, as the viewer itself chose it.
double viewerPixelsPerPoint() {
    static const double scale = [] {
        Shell::forgetThumbnails();
        double found = 1;
        if (openToFirstPageTiles()) {
            found = std::ldexp(1.0, shell().firstPage()->currentLevel());
        }
        shell().closeViewer();
        return found;
    }();
    return scale;
}

void BM_RenderPageAlone(benchmark::State& state) {
    const double scale = viewerPixelsPerPoint();
    const fs::path pdfPath = shell().www / "200.pdf";
    for (auto _ : state) {
        state.PauseTiming();
        const auto pdf = platform::PdfDocument::open(pdfPath);
        state.ResumeTiming();
        benchmark::DoNotOptimize(pdf->renderPage(1, scale, 0, 0,
                                                 static_cast<int>(std::ceil(612 * scale)),
                                                 static_cast<int>(std::ceil(792 * scale)), scale));
    }
}

void BM_ViewDocumentToFullResolutionTiles(benchmark::State& state) {
    viewerPixelsPerPoint();
    for (auto _ : state) {
        state.PauseTiming();
        Shell::forgetThumbnails();
        state.ResumeTiming();
        const bool drawn = openToFirstPageTiles();
        state.PauseTiming();
        const bool closed = shell().closeViewer();
        state.ResumeTiming();
        if (!drawn || !closed) {
            state.SkipWithError("the viewer did not show its first page");
            break;
        }
    }
}

BENCHMARK(BM_RenderPageAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
// A fixed count: each opening is followed by an untimed close with its fade, which a
// minimum time would multiply.
BENCHMARK(BM_ViewDocumentToFullResolutionTiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(15);

// The main thread's processor time so far, in milliseconds.
double mainThreadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

struct Stalls {
    double longest = -1;       // ms between two ticks; negative when a page never came
    double busyInLongest = 0;  // ms of main-thread processor time within that gap
    double mostBusy = 0;       // the most main-thread processor time within any gap
};

// Pages through the document with taps along the page bar, each waiting for the new
// page's tiles, and measures the gaps between the ticks of a 1 ms main-loop timer. On
// a machine shared with other work a gap also holds time the main thread waited for a
// processor, so the processor time the main thread spent in it is kept beside it.
Stalls stallsPaging(bool presented) {
    Stalls stalls;
    Shell& s = shell();
    Shell::forgetThumbnails();
    if (!openToFirstPageTiles()) {
        return stalls;
    }
    const auto viewer = s.plugin->readerViewController();
    const auto track = viewer->mainPagebar()->trackControl();

    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> last;
    double lastBusy = 0;
    Clock::duration longest{};
    platform::Timer ticks(std::chrono::milliseconds(1), true, [&] {
        const auto now = Clock::now();
        const double busy = mainThreadMilliseconds();
        if (last) {
            if (now - *last > longest) {
                longest = now - *last;
                stalls.busyInLongest = busy - lastBusy;
            }
            stalls.mostBusy = std::max(stalls.mostBusy, busy - lastBusy);
        }
        last = now;
        lastBusy = busy;
    });
    bool ok = true;
    for (int page = 2; page <= kPagedThrough + 1 && ok; ++page) {
        // A tap turns the page only while the bar takes touches again after the last one.
        ok = platform::RunLoop::runUntil(
            [&] { return track->isEnabled() && track->isUserInteractionEnabled(); }, kPatience);
        const double x = (page - 0.5) * track->bounds().width() / kPages;
        platform::Application::shared().simulateTap(
            track->convertPointToView(platform::Point{x, track->bounds().midY()}, s.window.get()));
        ok = ok && platform::RunLoop::runUntil(
                       [&] {
                           const auto content = viewer->currentContentView();
                           if (viewer->currentPage() != page || !content) {
                               return false;
                           }
                           const auto shown = content->theContentPage();
                           if (!presented) {
                               shown->updateVisibleTiles();
                           }
                           return tilesDrawn(*shown);
                       },
                       kPatience);
    }
    ticks.invalidate();
    s.closeViewer();
    if (ok) {
        stalls.longest = std::chrono::duration<double, std::milli>(longest).count();
    }
    return stalls;
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    platform::Application::shared();  // the phone screen the viewer fits to
    shell();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio(
        "viewer from viewDocument to full-resolution tiles / the page rendered alone",
        "BM_ViewDocumentToFullResolutionTiles", "BM_RenderPageAlone", "× (goal ≤ 1.5)");

    const bool presented = platform::GtkPresenter::shared().start();
    double load[1] = {0};
    getloadavg(load, 1);
    const Stalls stalls = stallsPaging(presented);
    if (stalls.longest < 0) {
        std::cout << "viewer paging: a page never showed its tiles\n";
        return 1;
    }
    std::cout << "ratio, viewer longest main-loop stall paging " << kPagedThrough << " pages"
              << (presented ? "" : " (no display: model only)") << ": "
              << std::lround(stalls.longest) << " ms (goal ≤ 50 ms)\n"
              << "viewer paging: main-thread processor time in that stall "
              << std::lround(stalls.busyInLongest) << " ms, the most in any gap "
              << std::lround(stalls.mostBusy) << " ms (load average " << load[0] << ")\n";
    platform::GtkPresenter::shared().stop();
    return 0;
}
