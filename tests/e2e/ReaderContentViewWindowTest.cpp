/*
 * Renders a generated PDF page in a real GTK window and checks the pixels, first at the fitted
 * size and again after zooming to the maximum scale. The page carries a solid block for checking
 * colour and position, and lines so fine that they show which resolution the tiles were drawn at.
 * Each picture is taken only after the run loop has brought in the tiles of the current level and
 * further frames have been painted. Page points are converted to window positions before pixels
 * are read.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "CairoPdf.h"
#include "ScratchFolder.h"
#include "WidgetPicture.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"
#include "plugins/document-viewer/screens/ReaderContentView.h"

namespace vellora {
namespace {

using platform::Point;
using platform::Rect;

using ScreenPicture = test::WidgetPicture;

// How many times a row turns from plainly black to plainly white or back: lines
// drawn at the resolution shown do at each line; lines merged or blurred by showing
// coarser tiles larger do not.
int turns(const ScreenPicture& picture, int x0, int y, int length) {
    int count = 0;
    // Stays -1 until the first plainly black or white pixel, so the starting colour is not counted
    // as a turn.
    int last = -1;  // 0 black, 1 white
    for (int x = x0; x < x0 + length; ++x) {
        const int blue = static_cast<int>(picture.pixel(x, y) & 0xFF);
        // Grey keeps the last plain colour, so a soft edge counts once: blues of 10, 128, 250 give
        // 0, 0, 1, a single turn. An evenly grey row gives none.
        const int now = blue <= 20 ? 0 : blue >= 235 ? 1 : last;
        if (last != -1 && now != last) {
            ++count;
        }
        last = now;
    }
    return count;
}

class ReaderContentViewWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Application::shared().resetForTesting();
        // A failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(platform::GtkPresenter::shared().start());
    }
    void TearDown() override {
        platform::GtkPresenter::shared().stop();
        platform::BackgroundQueue::shared().waitUntilIdle();
        // Reset comes last, after the presenter has stopped and the queue is idle, so background
        // work from one test does not run on into the next.
        platform::Application::shared().resetForTesting();
    }
};

// A page of a red block and, below it, black lines half a point wide and a point apart:
// at the fitted size they blur to grey, zoomed in they must be drawn anew, sharp.
std::filesystem::path writePdf(const std::filesystem::path& folder) {
    const auto path = folder / "lines.pdf";
    test::CairoPdf pdf(path);
    pdf.rect(100, 80, 412, 200, 1, 0, 0);
    for (int i = 0; i < 300; ++i) {
        pdf.rect(100 + i, 400, 0.5, 300, 0, 0, 0);
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return the path.
    EXPECT_TRUE(pdf.finish());
    return path;
}

TEST_F(ReaderContentViewWindowTest, APageIsDrawnInTheWindowAndSharpensWhenZoomed) {
    test::ScratchFolder folder;
    const auto document = platform::PdfDocument::open(writePdf(folder.path()));
    ASSERT_TRUE(document);
    auto window = std::make_shared<platform::Window>();
    window->setBackgroundColor(platform::Color{0.2, 0.2, 0.2, 1});
    auto content = ReaderContentView::initWithFrame(window->bounds(), document, 1);
    window->addSubview(content);
    window->makeKeyAndVisible();
    // The mirror does not have to exist as soon as the window is shown, so the loop runs until the
    // presenter has one; only then is the pointer fetched.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return platform::GtkPresenter::shared().mirrorFor(*window) != nullptr; }));
    auto* mirror = platform::GtkPresenter::shared().mirrorFor(*window);
    const auto page = content->theContentPage();
    const auto tilesDrawn = [&] {
        bool painted = false;
        platform::GtkPresenter::shared().afterFrames(*window, 1, [&](bool) { painted = true; });
        return platform::RunLoop::runUntil([&] { return painted; }) &&
               platform::RunLoop::runUntil(
                   [&] {
                       // An empty list must count as not ready, or the loop below would pass
                       // without checking a tile.
                       if (page->pendingTileCount() != 0 || page->tilesToPaint().empty()) {
                           return false;
                       }
                       for (const auto& tile : page->tilesToPaint()) {
                           // After a zoom, tiles of the former level may still be standing in;
                           // they do not count as drawn.
                           if (tile.key.level != page->currentLevel()) {
                               return false;
                           }
                       }
                       return true;
                   },
                   std::chrono::seconds(20));
    };
    ASSERT_TRUE(tilesDrawn());
    bool painted = false;
    platform::GtkPresenter::shared().afterFrames(*window, 2, [&](bool) { painted = true; });
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return painted; }));

    // The result depends on the zoom at the moment of the call, so points must be converted again
    // after zooming.
    const auto onScreen = [&](Point pagePoint) {
        const Point p = page->convertPointToView(pagePoint, window.get());
        return Point{std::round(p.x), std::round(p.y)};
    };
    const ScreenPicture fitted(mirror->screenWidget());
    const char* keep = std::getenv("VELLORA_TEST_PICTURES");
    if (keep != nullptr) {
        fitted.write(std::filesystem::path(keep) / "content-fitted.png");
    }
    const Point red = onScreen(Point{300, 180});
    EXPECT_EQ(fitted.pixel(static_cast<int>(red.x), static_cast<int>(red.y)), 0xFF0000u)
        << "the page itself, not the white container under it";
    const Point margin = onScreen(Point{50, 50});
    EXPECT_EQ(fitted.pixel(static_cast<int>(margin.x), static_cast<int>(margin.y)), 0xFFFFFFu);
    const Point lines = onScreen(Point{200, 550});
    EXPECT_LT(turns(fitted, static_cast<int>(lines.x), static_cast<int>(lines.y), 60), 10)
        << "lines closer than a pixel are not told apart at the fitted size";

    const int levelBefore = page->currentLevel();
    // A rectangle this small asks for more than the largest scale, so the zoom ends at the
    // maximum. Its centre, page point (200, 550), lies among the lines.
    content->zoomToRect(Rect{{190, 540}, {20, 20}}, false);
    EXPECT_EQ(content->zoomScale(), content->maximumZoomScale());
    ASSERT_TRUE(tilesDrawn());
    painted = false;
    platform::GtkPresenter::shared().afterFrames(*window, 2, [&](bool) { painted = true; });
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return painted; }));
    EXPECT_GT(page->currentLevel(), levelBefore);
    const ScreenPicture zoomed(mirror->screenWidget());
    if (keep != nullptr) {
        zoomed.write(std::filesystem::path(keep) / "content-zoomed.png");
    }
    const Point middle{window->bounds().midX(), window->bounds().midY()};
    // 100 points of lines a point apart, about ten pixels each: two turns a line.
    const int y = static_cast<int>(middle.y);
    // At ten pixels a point, 200 pixels cross about 20 lines, or 40 turns; the limit of 30 leaves
    // room for a slightly different scale.
    EXPECT_GT(turns(zoomed, static_cast<int>(middle.x) - 100, y, 200), 30)
        << "drawn anew at the zoomed resolution, not the fitted tiles shown larger";
    // Tiles meet without a seam: a column across the rows of tiles stays black.
    const Point line = onScreen(Point{200.25, 550});
    for (int row = 0; row < static_cast<int>(window->bounds().height()); ++row) {
        ASSERT_LE(zoomed.pixel(static_cast<int>(line.x), row) & 0xFF, 20u) << "row " << row;
    }
}

}  // namespace
}  // namespace vellora
