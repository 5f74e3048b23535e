// A page content view: from creating the view for page 1 of a 200-page PDF to its tiles
// at full resolution all drawn (fitted on the phone screen, at the screen's scale),
// against rendering that page alone with the platform PDF renderer at the same size in
// pixels. Each iteration opens the document afresh for both, so neither reuses a parsed
// copy of the file. The PDF is generated here.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "BenchPages.h"
#include "PdfBuilder.h"
#include "RatioReporter.h"
#include "ScratchFolder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "plugins/document-viewer/screens/ReaderContentView.h"

using namespace vellora;

namespace {

const platform::Rect kPhoneFrame{{0, 0}, {390, 844}};

using bench::pageContent;

struct Fixture {
    test::ScratchFolder folder;
    std::filesystem::path pdf;
    Fixture() {
        std::vector<test::SimplePage> pages;
        for (int i = 0; i < 200; ++i) {
            pages.emplace_back("[0 0 612 792]", "", "1 1 1", pageContent(i));
        }
        pdf = test::SimpleDocument(pages).write(folder / "200.pdf");
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The resolution the content view draws page 1 at: its fit on the phone screen times the
// screen's scale, rounded up to the tile level's power of two.
double tilePixelsPerPoint() {
    const double fit =
        std::min(kPhoneFrame.width() / (ReaderContentView::processWidthInset() + 612),
                 kPhoneFrame.height() / 792);
    return std::ldexp(
        1.0, platform::TiledLayerView::levelForScale(fit * platform::Screen::main().scale()));
}

void BM_RenderPageAlone(benchmark::State& state) {
    const double scale = tilePixelsPerPoint();
    for (auto _ : state) {
        state.PauseTiming();
        const auto pdf = platform::PdfDocument::open(fixture().pdf);
        state.ResumeTiming();
        benchmark::DoNotOptimize(pdf->renderPage(1, scale, 0, 0,
                                                 static_cast<int>(std::ceil(612 * scale)),
                                                 static_cast<int>(std::ceil(792 * scale)), scale));
    }
}

void BM_ContentViewToFullResolutionTiles(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        const auto pdf = platform::PdfDocument::open(fixture().pdf);
        state.ResumeTiming();
        auto view = ReaderContentView::initWithFrame(kPhoneFrame, pdf, 1);
        const auto page = view->theContentPage();
        page->updateVisibleTiles();
        const bool drawn = platform::RunLoop::runUntil(
            [&] { return page->pendingTileCount() == 0 && !page->tilesToPaint().empty(); },
            std::chrono::seconds(60));
        if (!drawn) {
            state.SkipWithError("the tiles did not arrive");
            break;
        }
    }
}

BENCHMARK(BM_RenderPageAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ContentViewToFullResolutionTiles)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    platform::Application::shared();  // the phone screen the view fits to
    fixture();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("content view to full-resolution tiles / the page rendered alone",
                        "BM_ContentViewToFullResolutionTiles", "BM_RenderPageAlone",
                        " (goal <= 1.5)");
    return 0;
}
