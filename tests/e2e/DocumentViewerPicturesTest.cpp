// The viewer's three faces in a real window: one page, two pages side by side, and the
// grid of thumbnails, each reached by tapping the toolbar as a user does. With
// VELLORA_README_PICTURES set to a folder, the pictures are also written there at half
// size (scripts/readme-pictures makes the README's pictures so).
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "CairoPdf.h"
#include "RecordingCommandDelegate.h"
#include "ShellFixture.h"
#include "WidgetPicture.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/ui/DeviceProfile.h"
#include "platform/ui/Screen.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Window.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/screens/ReaderThumbsView.h"
#include "plugins/document-viewer/screens/TDVReaderContentViewDoublePage.h"
#include "plugins/document-viewer/screens/TDVReaderMainToolbar.h"
#include "plugins/document-viewer/screens/ThumbsViewController.h"
#include "shell/VLRInvokedUrlCommand.h"

namespace vellora {
namespace {

using platform::Json;
using platform::Point;
using platform::Rect;

// Upper bound for each wait on rendering. A wait ends as soon as its condition holds, so a passing
// run doesn't spend this time.
constexpr auto kPatience = std::chrono::seconds(30);

// Components run from 0 to 1, as cairo takes them. The test tells pages apart by this colour
// alone, so any two pages must differ by more than the tolerance of isColourOf in at least one
// channel.
struct PageLook {
    const char* heading;
    double red, green, blue;  // the large shape in the middle of the page
};

// The order here is the page order: entry 0 becomes page 1. A page added here must also be added
// to the set the test expects from the thumbnails.
constexpr PageLook kPages[] = {
    {"Harbour lights", 0.85, 0.20, 0.20}, {"Meadow survey", 0.20, 0.65, 0.30},
    {"Tide tables", 0.15, 0.40, 0.80},    {"Lantern room", 0.95, 0.70, 0.10},
    {"Night crossing", 0.50, 0.25, 0.70}, {"Chart notes", 0.10, 0.60, 0.65},
};

// Whether a pixel (0xRRGGBB) is the page's colour, within the renderer's rounding.
bool isColourOf(std::uint32_t rgb, const PageLook& look) {
    // Blue comes first because it is the lowest byte of 0xRRGGBB: i = 0 shifts by nothing and
    // reads blue, i = 2 shifts by 16 and reads red.
    const double wanted[] = {look.blue, look.green, look.red};
    for (int i = 0; i < 3; ++i) {
        const double got = static_cast<double>((rgb >> (8 * i)) & 0xFF);
        // Page 1 has red 0.85, which is 216.75 of 255, so bytes from 214 to 219 pass.
        if (std::abs(got - wanted[i] * 255) > 3) {
            return false;
        }
    }
    return true;
}

// The page whose colour the pixel is (1 = first), or 0.
std::size_t pageOfColour(std::uint32_t rgb) {
    // White matches no entry, so a page not yet painted, or a point beside the shape, gives 0 and
    // fails a comparison with a page number.
    for (std::size_t i = 0; i < std::size(kPages); ++i) {
        if (isColourOf(rgb, kPages[i])) {
            return i + 1;
        }
    }
    return 0;
}

// Pages with a heading, a large shape in the middle in the page's own colour, and a row
// of smaller shapes below it.
std::filesystem::path writeGuide(const std::filesystem::path& path) {
    test::CairoPdf pdf(path);
    cairo_t* cr = pdf.cr();
    bool first = true;
    for (const PageLook& look : kPages) {
        // The document already begins on a page, so a new one is started only between pages;
        // otherwise the guide would open with a blank page and each number would be off by one.
        if (!first) {
            pdf.nextPage();
        }
        first = false;
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
        cairo_set_font_size(cr, 40);
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.15);
        cairo_move_to(cr, 60, 110);
        cairo_show_text(cr, look.heading);
        pdf.rect(60, 130, 492, 4, look.red, look.green, look.blue);
        // This square carries the colour that shapeOf samples. It covers y from 246 to 546; moving
        // it or the circle means choosing the sampling height in shapeOf again.
        pdf.rect(156, 246, 300, 300, look.red, look.green, look.blue);
        // The white circle covers y from 326 to 466, so the exact middle of a page doesn't show
        // the page's colour.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_arc(cr, 306, 396, 70, 0, 2 * M_PI);
        cairo_fill(cr);
        // Centres lie at x = 120, 244, 368 and 492. The channels are rotated, so page 1's dots are
        // (0.20, 0.85, 0.20) and can't be taken for its own colour.
        for (int i = 0; i < 4; ++i) {
            cairo_set_source_rgb(cr, look.blue, look.red, look.green);
            cairo_arc(cr, 120 + i * 124, 650, 36, 0, 2 * M_PI);
            cairo_fill(cr);
        }
    }
    // An expectation rather than an assertion, since gtest's ASSERT macros can't be used in a
    // function that returns a value.
    EXPECT_TRUE(pdf.finish());
    return path;
}

// Runs the viewer plugin on a shell controller inside a window that the presenter mirrors into
// GTK, so that taps go in through the application and pictures come out of the painted widget.
class DocumentViewerPicturesTest : public test::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        // Set before the window is made, so that the window and the viewer are laid out under the
        // desktop profile from the start.
        platform::Screen::main().setProfile(platform::DeviceProfile::desktop());
        ASSERT_TRUE(platform::GtkPresenter::shared().start());
        controller = loadController();
        window = std::make_shared<platform::Window>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        // The guide is written to the same www folder as this page, which is how the relative
        // address "guide.pdf" in the command can name it.
        engineOf(controller).currentURL =
            platform::URL::fileURLWithPath(bundle() / "www" / "index.html");
        plugin = std::make_shared<TamberlineDocumentViewer>();
        plugin->setViewController(controller);
        plugin->setCommandDelegate(delegate);
        plugin->setWebViewEngine(controller->webViewEngine());
    }
    void TearDown() override {
        // The queues are drained before the cache is emptied and the viewer released. An operation
        // still running could otherwise put a thumbnail back into the shared cache, or work on
        // objects that are being torn down.
        auto& queue = ReaderThumbQueue::sharedInstance();
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        platform::BackgroundQueue::shared().waitUntilIdle();
        ReaderThumbCache::sharedInstance().removeAllObjects();
        // Released in the reverse order of SetUp, while the presenter is still running.
        plugin.reset();
        window.reset();
        controller.reset();
        platform::GtkPresenter::shared().stop();
        ShellFixture::TearDown();
    }

    // Taps the middle of a view as a finger on the screen would.
    void tap(const platform::View& view, Rect area) {
        // The area is in the view's own coordinates, so a caller can aim at a part of a control,
        // such as one segment, by passing that part's frame instead of the bounds.
        platform::Application::shared().simulateTap(
            view.convertPointToView(Point{area.midX(), area.midY()}, window.get()));
    }

    // What the window shows once two more frames are painted; written at half size
    // into VELLORA_README_PICTURES when that is set.
    std::unique_ptr<test::WidgetPicture> picture(const std::string& name) {
        // The callback comes while the run loop turns, so the flag is waited for there. Without
        // the wait the picture could show the view from before the last tap.
        bool painted = false;
        platform::GtkPresenter::shared().afterFrames(*window, 2, [&](bool) { painted = true; });
        EXPECT_TRUE(platform::RunLoop::runUntil([&] { return painted; }));
        auto* mirror = platform::GtkPresenter::shared().mirrorFor(*window);
        auto taken = std::make_unique<test::WidgetPicture>(mirror->screenWidget());
        // A failed write is noted but the picture is still returned, so the colour checks go on.
        if (const char* folder = std::getenv("VELLORA_README_PICTURES")) {
            EXPECT_TRUE(taken->writeScaled(std::filesystem::path(folder) / name, 0.5));
        }
        return taken;
    }

    // The colour of a page view's large shape, above the circle in its middle, in the
    // window.
    static std::uint32_t shapeOf(const test::WidgetPicture& shot, const platform::View& page,
                                 const platform::Window& window) {
        // The height is a fraction, so it holds at any zoom. On a page 792 points high it is y =
        // 293, between the square's top at 246 and the circle's at 326; in a thumbnail 200 high it
        // is 74, between 62 and 82.
        const Rect b = page.bounds();
        const Point p =
            page.convertPointToView(Point{b.midX(), b.minY() + b.height() * 0.37}, &window);
        return shot.pixel(static_cast<int>(p.x), static_cast<int>(p.y));
    }

    std::shared_ptr<VLRViewController> controller;
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TamberlineDocumentViewer> plugin;
    std::shared_ptr<test::RecordingCommandDelegate> delegate =
        std::make_shared<test::RecordingCommandDelegate>();
};

// Both halves are needed: a page that hasn't asked for tiles yet has none pending either, and
// would pass as finished while it is still blank.
bool tilesIn(const ReaderContentPage& page) {
    return page.pendingTileCount() == 0 && !page.tilesToPaint().empty();
}

TEST_F(DocumentViewerPicturesTest, SingleDoubleAndThumbnailViewsShowTheirPages) {
    writeGuide(bundle() / "www" / "guide.pdf");
    plugin->performAction(
        "viewDocument",
        VLRInvokedUrlCommand(Json::array({Json{{"url", "guide.pdf"},
                                               {"options",
                                                {{"title", "Field guide"},
                                                 {"bookmarks", {{"enabled", true}}},
                                                 {"outline", {{"enabled", true}}}}}}}),
                             "Viewer1", "DocumentViewer", "viewDocument"));
    std::shared_ptr<TDVReaderViewController> viewer;
    // The checks run from the outside in, so nothing null is followed while the viewer is still
    // opening. The transition must be over too, or the page would be photographed on its way to
    // its place.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] {
            viewer = plugin->readerViewController();
            return viewer && !controller->isTransitioning() && viewer->currentContentView() &&
                   tilesIn(*viewer->currentContentView()->theContentPage());
        },
        kPatience));
    ASSERT_TRUE(platform::GtkPresenter::shared().mirrorFor(*window));
    {
        const auto shot = picture("viewer-single.png");
        EXPECT_EQ(
            pageOfColour(shapeOf(*shot, *viewer->currentContentView()->theContentPage(), *window)),
            1U);
    }

    // Two pages side by side, from the mode control's second segment.
    const auto toolbar = std::dynamic_pointer_cast<TDVReaderMainToolbar>(viewer->mainToolbar());
    ASSERT_TRUE(toolbar && toolbar->showControl());
    tap(*toolbar->showControl(), toolbar->showControl()->frameForSegment(1));
    std::shared_ptr<TDVReaderContentViewDoublePage> pair;
    // While the single page is still current the cast gives null and the wait goes on. Both pages
    // must have their tiles, since each is sampled below.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] {
            pair = std::dynamic_pointer_cast<TDVReaderContentViewDoublePage>(
                viewer->currentContentView());
            return pair && pair->theContentPage() && pair->theContentPage1() &&
                   tilesIn(*pair->theContentPage()) && tilesIn(*pair->theContentPage1());
        },
        kPatience));
    {
        const auto shot = picture("viewer-double.png");
        // The first page is paired with the second, not shown alone as a cover.
        EXPECT_EQ(pageOfColour(shapeOf(*shot, *pair->theContentPage(), *window)), 1U);
        EXPECT_EQ(pageOfColour(shapeOf(*shot, *pair->theContentPage1(), *window)), 2U);
    }

    // The grid of thumbnails, from the toolbar's thumbnails button.
    ASSERT_TRUE(toolbar->thumbsButton());
    tap(*toolbar->thumbsButton(), toolbar->thumbsButton()->bounds());
    std::shared_ptr<ThumbsViewController> thumbs;
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] {
            thumbs =
                std::dynamic_pointer_cast<ThumbsViewController>(viewer->presentedViewController());
            if (!thumbs || viewer->isTransitioning()) {
                return false;
            }
            const auto& cells = thumbs->theThumbsView()->visibleCells();
            // The cells must all be visible at once, because the check below reads them from one
            // picture without scrolling.
            if (cells.size() < std::size(kPages)) {
                return false;
            }
            for (const auto& cell : cells) {
                // A cell exists before its thumbnail has been rendered, so its image is waited for
                // separately.
                if (!cell->imageView()->image()) {
                    return false;
                }
            }
            return true;
        },
        kPatience));
    {
        const auto shot = picture("viewer-thumbnails.png");
        // Every page once, each thumbnail showing its own page.
        std::set<std::size_t> shown;
        // With six cells, a page shown twice leaves another number out, and a thumbnail of no
        // known colour adds 0; either makes the set differ.
        for (const auto& cell : thumbs->theThumbsView()->visibleCells()) {
            shown.insert(pageOfColour(shapeOf(*shot, *cell->imageView(), *window)));
        }
        EXPECT_EQ(shown, (std::set<std::size_t>{1, 2, 3, 4, 5, 6}));
    }
}

}  // namespace
}  // namespace vellora
