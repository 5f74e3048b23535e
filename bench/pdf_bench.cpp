// Page thumbnails: every page of a 200-page PDF at 160 x 200 through the thumbnail
// queue (memory cache, load and render queues, PNG files) against a plain loop of
// renders of the same pages at the same size on one thread; rendering on two threads
// with a parsed copy per thread against one copy behind a lock; and opening a
// 1,000-page PDF with its outline to the first thumbnail against `pdfinfo` of the file.
// The PDFs are generated here.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "BenchPages.h"
#include "PdfBuilder.h"
#include "RatioReporter.h"
#include "ScratchFolder.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "plugins/document-viewer/model/ReaderDocument.h"
#include "plugins/document-viewer/model/ReaderDocumentOutline.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbRender.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"

using namespace vellora;

namespace {

// The box every thumbnail has to fit. The queue gets it in each request, while the plain render
// loops turn it into a page's own pixel size through pixelsFor, so both sides draw the same sizes.
const platform::Size kThumb{160, 200};

using bench::pageContent;

// Writes a PDF with the given number of pages and, if asked, a two-level outline. The outline
// loops count in whole tens and the root points at top[0], so an outline needs at least 10 pages.
// 1,000 pages give 100 chapters and 1,000 sections.
std::filesystem::path makePdf(const std::filesystem::path& path, int pages, bool outline) {
    std::vector<test::SimplePage> list;
    for (int i = 0; i < pages; ++i) {
        list.emplace_back("[0 0 612 792]", "", "1 1 1", pageContent(i));
    }
    test::SimpleDocument doc(list);
    std::string entries;
    if (outline) {
        auto& b = doc.builder;
        // One top-level item per ten pages, each with ten children.
        std::vector<int> top;
        // Object numbers for all chapters are reserved before any is filled in, because each
        // chapter's dictionary refers to the next one by number.
        for (int chapter = 0; chapter < pages / 10; ++chapter) {
            top.push_back(b.reserve());
        }
        for (int chapter = 0; chapter < pages / 10; ++chapter) {
            std::vector<int> children;
            for (int i = 0; i < 10; ++i) {
                children.push_back(b.reserve());
            }
            for (int i = 0; i < 10; ++i) {
                // Sections form a chain through /Next, which the tenth leaves out. Pages count
                // from 1 here: section 4 of chapter 3 points at page 3 * 10 + 4 + 1 = 35.
                b.set(children[i],
                      "<< /Title (Section " + std::to_string(i) + ") /Dest [" +
                          test::PdfBuilder::ref(doc.page(chapter * 10 + i + 1)) + " /Fit]" +
                          (i < 9 ? " /Next " + test::PdfBuilder::ref(children[i + 1]) : "") +
                          " >>");
            }
            // A chapter names its page by a number counted from 0, where a section uses an object
            // reference. Chapter 3 gets 30, which is the page its first section reaches as
            // doc.page(31).
            b.set(top[chapter], "<< /Title (Chapter " + std::to_string(chapter) + ") /Dest [" +
                                    std::to_string(chapter * 10) + " /Fit] /First " +
                                    test::PdfBuilder::ref(children[0]) +
                                    (chapter + 1 < pages / 10
                                         ? " /Next " + test::PdfBuilder::ref(top[chapter + 1])
                                         : "") +
                                    " >>");
        }
        // The root links only to the first chapter; the others are reached through /Next. Without
        // an outline, entries stays empty.
        entries = "/Outlines " + test::PdfBuilder::ref(
                                     b.add("<< /First " + test::PdfBuilder::ref(top[0]) + " >>"));
    }
    return doc.write(path, entries);
}

struct Fixture {
    test::ScratchFolder folder;
    std::filesystem::path pages200;
    std::filesystem::path pages1000;
    Fixture() {
        // The sandbox moves into the scratch folder before any benchmark runs, so files the viewer
        // keeps under its home land there.
        platform::Sandbox::setCurrent(folder / "home");
        pages200 = makePdf(folder / "200.pdf", 200, false);
        pages1000 = makePdf(folder / "1000.pdf", 1000, true);
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// The pixel size of one page when fitted into kThumb. Both results are dereferenced unchecked, so
// the page must exist, counting from 1. The render loops call this inside the timed part, so its
// cost counts as theirs.
platform::Size pixelsFor(const platform::PdfDocument& pdf, int page) {
    const auto facts = pdf.page(page);
    const auto points = ReaderThumbRender::thumbSizeForPage(facts->cropBox.size, kThumb);
    return *points;
}

void BM_RenderLoopOneThread(benchmark::State& state) {
    // Opened outside the loop, so that only sizing and rendering are timed.
    const auto pdf = platform::PdfDocument::open(fixture().pages200);
    for (auto _ : state) {
        for (int page = 1; page <= 200; ++page) {
            const auto size = pixelsFor(*pdf, page);
            benchmark::DoNotOptimize(pdf->renderPageToFit(page, static_cast<int>(size.width),
                                                          static_cast<int>(size.height), 1));
        }
    }
}

void BM_ThumbQueueAllPages(benchmark::State& state) {
    const auto pdf = platform::PdfDocument::open(fixture().pages200);
    auto& cache = ReaderThumbCache::sharedInstance();
    for (auto _ : state) {
        // With memory emptied and a new GUID for the files, no iteration can be served from the
        // thumbnails of the one before.
        cache.removeAllObjects();
        const std::string guid = ReaderDocument::GUID();  // nothing on disk yet
        // The views are held here because the wait below looks at each of them for its image.
        std::vector<std::shared_ptr<ReaderThumbView>> views;
        for (int page = 1; page <= 200; ++page) {
            views.push_back(ReaderThumbView::initWithFrame({}));
            cache.thumbRequest(
                std::make_shared<ReaderThumbRequest>(views.back(), pdf, guid, page, kThumb, 1),
                true);
        }
        // Running the loop on this thread lets finished work reach the views while the benchmark
        // waits.
        platform::RunLoop::runUntil(
            [&] {
                // One view without an image is enough to go on waiting, so the time runs until the
                // last of the 200 is filled.
                for (const auto& view : views) {
                    if (!view->imageView()->image()) {
                        return false;
                    }
                }
                return true;
            },
            std::chrono::seconds(120));
    }
}

// Both variants run the same code on one document object; the flag alone decides whether the
// threads share a parsed copy. It is set before the second thread exists.
void renderOnTwoThreads(benchmark::State& state, bool shared) {
    const auto pdf = platform::PdfDocument::open(fixture().pages200);
    pdf->setSharedRenderingForBenchmark(shared);
    for (auto _ : state) {
        // The new thread takes the 100 even pages and the calling thread the 100 odd ones, so
        // together they draw the same 200 pages as the single-thread loop. Starting the thread is
        // part of the measured time.
        std::thread other([&] {
            for (int page = 2; page <= 200; page += 2) {
                const auto size = pixelsFor(*pdf, page);
                benchmark::DoNotOptimize(pdf->renderPageToFit(page, static_cast<int>(size.width),
                                                              static_cast<int>(size.height), 1));
            }
        });
        for (int page = 1; page <= 200; page += 2) {
            const auto size = pixelsFor(*pdf, page);
            benchmark::DoNotOptimize(pdf->renderPageToFit(page, static_cast<int>(size.width),
                                                          static_cast<int>(size.height), 1));
        }
        // The iteration lasts as long as the slower half. The join is also required by the
        // language: destroying a thread that is still joinable ends the program.
        other.join();
    }
}
void BM_RenderTwoThreadsCopyPerThread(benchmark::State& state) {
    renderOnTwoThreads(state, false);
}
void BM_RenderTwoThreadsOneCopyLocked(benchmark::State& state) {
    renderOnTwoThreads(state, true);
}

void BM_PdfinfoOf1000Pages(benchmark::State& state) {
    // The quotes keep a path with spaces as one shell word. The time includes starting the shell
    // and the process.
    const std::string command = "pdfinfo '" + fixture().pages1000.string() + "' > /dev/null";
    for (auto _ : state) {
        if (std::system(command.c_str()) != 0) {
            // SkipWithError only marks the run as failed, so the loop has to be left by hand.
            state.SkipWithError("pdfinfo is not installed");
            break;
        }
    }
}

void BM_Open1000PagesToFirstThumbnail(benchmark::State& state) {
    for (auto _ : state) {
        // A fresh record each time: the archive is removed first.
        std::filesystem::remove(ReaderDocument::archiveFilePath("1000.pdf"));
        ReaderThumbCache::sharedInstance().removeAllObjects();
        const auto document =
            ReaderDocument::withDocumentFilePath(fixture().pages1000.string(), std::nullopt);
        const auto outline = ReaderDocumentOutline::outlineFromDocument(document->pdfDocumentRef());
        benchmark::DoNotOptimize(outline);
        auto view = ReaderThumbView::initWithFrame({});
        // The request carries a new GUID, so no PNG file of an earlier iteration can answer it and
        // page 1 is really rendered.
        ReaderThumbCache::sharedInstance().thumbRequest(
            std::make_shared<ReaderThumbRequest>(view, document->pdfDocumentRef(),
                                                 ReaderDocument::GUID(), 1, kThumb, 1),
            true);
        platform::RunLoop::runUntil([&] { return view->imageView()->image() != nullptr; },
                                    std::chrono::seconds(60));
    }
}

}  // namespace

// Real time is used because much of the work happens on other threads or in another process, which
// the CPU time of the main thread would miss.
BENCHMARK(BM_RenderLoopOneThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_ThumbQueueAllPages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_RenderTwoThreadsCopyPerThread)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_RenderTwoThreadsOneCopyLocked)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_PdfinfoOf1000Pages)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Open1000PagesToFirstThumbnail)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Builds both PDFs now; otherwise the first benchmark to ask for them would trigger the work.
    fixture();
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Ratios come from the collected runs, so they are printed after the benchmarks. The first
    // name is divided by the second: 70 ms for the queue against 100 ms for the loop is 0.7.
    reporter.printRatio("200 thumbnails through the queue / plain render loop",
                        "BM_ThumbQueueAllPages", "BM_RenderLoopOneThread", " (goal <= 0.7)");
    reporter.printRatio("two threads, one copy behind a lock / a copy per thread",
                        "BM_RenderTwoThreadsOneCopyLocked", "BM_RenderTwoThreadsCopyPerThread", "");
    reporter.printRatio("open 1,000 pages with outline to first thumbnail / pdfinfo",
                        "BM_Open1000PagesToFirstThumbnail", "BM_PdfinfoOf1000Pages", "");
    return 0;
}
