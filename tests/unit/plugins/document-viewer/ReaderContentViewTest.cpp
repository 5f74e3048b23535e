/*
 * Tests the zooming page view of the document viewer, its two-page variant, the page layer that
 * draws tiles, and the thumbnail shown beneath a page. The fixture writes one nine-page PDF whose
 * odd boxes, rotation and links are chosen to make geometry errors visible, and each test opens
 * views on it at fixed frames. Views place their pages in a container that is scaled by the zoom,
 * so tests convert points between the container and the view before tapping. Zoom animations and
 * tile drawing finish later on the run loop, so tests wait before reading their results. Screen
 * profile, width inset, timer scale and thumbnail cache are shared by the process and have to be
 * put back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PdfBuilder.h"
#include "ScratchFolder.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/dispatch/Timer.h"
#include "platform/ui/Application.h"
#include "platform/ui/Screen.h"
#include "plugins/document-viewer/model/ReaderThumbCache.h"
#include "plugins/document-viewer/model/ReaderThumbRequest.h"
#include "plugins/document-viewer/screens/ReaderContentThumb.h"
#include "plugins/document-viewer/screens/ReaderContentView.h"
#include "plugins/document-viewer/screens/TDVReaderContentViewDoublePage.h"

namespace vellora {
namespace {

using platform::EdgeInsets;
using platform::Point;
using platform::Rect;
using platform::Size;
using test::PdfBuilder;
using test::SimpleDocument;
using test::SimplePage;

// The second argument is the PDF object number of the target page, taken from doc.page(), and not
// a page number.
std::string linkToPage(const std::string& rect, int pageObject) {
    return "<< /Type /Annot /Subtype /Link /Rect " + rect + " /Dest [" +
           PdfBuilder::ref(pageObject) + " /Fit] >>";
}

// Pages: 1 letter, red, a link to page 2 over its top-left 100 points; 2 turned a
// quarter with a landscape media box; 3 cropped; 4 of odd fractional size; 5-9 letter,
// with page 9 linking to page 1 over all of it.
class ReaderContentViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::Application::shared().resetForTesting();  // phone, scale 3
        // The inset is kept for the whole process, so a value left by an earlier test would change
        // the minimum zoom expected here.
        ReaderContentView::resetProcessWidthInsetForTesting();
        // Timers run at a fiftieth of their length: a wait of one second takes about 20
        // milliseconds.
        platform::Timer::setTimeScale(0.02);
        std::vector<SimplePage> pages(9);
        pages[0].fill = "1 0 0";
        pages[1] = SimplePage("[0 0 792 612]", "/Rotate 90");
        pages[2] = SimplePage("[0 0 612 792]", "/CropBox [100 -50 400 500]");
        pages[3] = SimplePage("[0 0 613.7 791.2]", "", "0 0 1");
        SimpleDocument doc(pages);
        // PDF y runs up from the bottom, so 692 to 792 is the top 100 points of the page.
        doc.addPageEntries(1, "/Annots [" + linkToPage("[0 692 100 792]", doc.page(2)) + "]");
        doc.addPageEntries(9, "/Annots [" + linkToPage("[0 0 612 792]", doc.page(1)) + "]");
        document = platform::PdfDocument::open(doc.write(folder / "doc.pdf"));
        ASSERT_TRUE(document);
    }
    void TearDown() override {
        // Drawing may still be running in the background. It is finished first, before the shared
        // state is reset and the document and its folder are destroyed.
        platform::BackgroundQueue::shared().waitUntilIdle();
        platform::Timer::setTimeScale(1);
        platform::Application::shared().resetForTesting();
        ReaderContentView::resetProcessWidthInsetForTesting();
    }

    // Waits on a timer that is scaled like those of the views, so a second here is long enough for
    // anything they schedule within a second. A failed wait leaves only this function; the calling
    // test goes on.
    static void runPast(double seconds) {
        bool fired = false;
        platform::Timer marker(std::chrono::milliseconds(std::llround(seconds * 1000)), false,
                               [&] { fired = true; });
        ASSERT_TRUE(platform::RunLoop::runUntil([&] { return fired; }));
    }

    std::shared_ptr<ReaderContentView> phoneView(std::int64_t page = 1) {
        return ReaderContentView::initWithFrame(Rect{{0, 0}, {375, 600}}, document, page);
    }

    test::ScratchFolder folder;
    std::shared_ptr<platform::PdfDocument> document;
};

TEST_F(ReaderContentViewTest, PageGeometryFollowsTheEffectiveBoxAndRotation) {
    struct Case {
        std::int64_t asked;
        int page;
        double width;
        double height;
        Size frame;
        double offsetX;
        double offsetY;
    };
    // Page 3's crop box [100 -50 400 500] is cut to the media box, leaving [100 0 400 500]: 300 by
    // 500, offset 100, 0. Page 4 is 613.7 by 791.2, which drops to whole and then even points, 612
    // by 790. The request for page 2^40 must be clamped before it is narrowed to 32 bits, since
    // its low 32 bits are 0 and would give page 1 instead of 9.
    const Case cases[] = {
        {1, 1, 612, 792, {612, 792}, 0, 0},
        {2, 2, 612, 792, {612, 792}, 0, 0},      // 792 x 612 turned a quarter
        {3, 3, 300, 500, {300, 500}, 100, 0},    // crop box within the media box
        {4, 4, 613.7, 791.2, {612, 790}, 0, 0},  // whole, even points
        {0, 1, 612, 792, {612, 792}, 0, 0},
        {-7, 1, 612, 792, {612, 792}, 0, 0},
        {10, 9, 612, 792, {612, 792}, 0, 0},
        {1LL << 40, 9, 612, 792, {612, 792}, 0, 0},
    };
    for (const auto& c : cases) {
        auto page = ReaderContentPage::initWithDocument(document, c.asked);
        ASSERT_TRUE(page->hasPage()) << c.asked;
        EXPECT_EQ(page->pageNumber(), c.page) << c.asked;
        EXPECT_DOUBLE_EQ(page->pageWidth(), c.width) << c.asked;
        EXPECT_DOUBLE_EQ(page->pageHeight(), c.height) << c.asked;
        EXPECT_EQ(page->frame(), (Rect{{0, 0}, c.frame})) << c.asked;
        EXPECT_EQ(page->pageOffsetX(), c.offsetX) << c.asked;
        EXPECT_EQ(page->pageOffsetY(), c.offsetY) << c.asked;
        // The page takes no touches itself; they are left to the scroll view around it.
        EXPECT_FALSE(page->isUserInteractionEnabled());
    }
    EXPECT_EQ(ReaderContentPage::initWithDocument(document, 2)->pageAngle(), 90);
}

TEST_F(ReaderContentViewTest, AMissingDocumentLeavesAnEmptyViewAndNoContainer) {
    test::LogCapture log;
    auto view = ReaderContentView::initWithFrame(Rect{{0, 0}, {375, 600}}, nullptr, 3);
    EXPECT_TRUE(
        log.contains("-[ReaderContentPage initWithDocument:page:] CGPDFDocumentRef == NULL"));
    EXPECT_FALSE(view->theContentPage()->hasPage());
    EXPECT_EQ(view->theContainerView(), nullptr);
    // The tag keeps the page that was asked for, even though there is no document to clamp it
    // against.
    EXPECT_EQ(view->tag(), 3);
    EXPECT_EQ(describeTarget(view->processSingleTap(Point{10, 10})), "(null)");
    // With no container there is nothing to zoom, so the call must leave the scale at 1.
    view->zoomIncrement(Point{10, 10});
    EXPECT_EQ(view->zoomScale(), 1);
}

TEST_F(ReaderContentViewTest, APhonePageFitsWithTheWidthInsetAndZoomsToSixteenTimes) {
    auto view = phoneView();
    // The six points of inset are added to the page width before fitting: 375 / 618 is about 0.607
    // and 600 / 792 about 0.758, so the width decides. The page is then about 371.4 points wide,
    // which leaves about 1.8 on either side.
    const double minimum = std::min(375.0 / (6 + 612), 600.0 / 792);
    EXPECT_EQ(ReaderContentView::processWidthInset(), 6);
    EXPECT_EQ(view->minimumZoomScale(), minimum);
    EXPECT_EQ(view->maximumZoomScale(), 16 * minimum);
    EXPECT_EQ(view->realMaximumZoom(), 16 * minimum);
    EXPECT_EQ(view->tempMaximumZoom(), 32 * minimum);
    EXPECT_EQ(view->zoomScale(), minimum);
    EXPECT_EQ(view->tag(), 1);
    EXPECT_EQ(view->theContainerView()->transformScale(), minimum);
    // Narrower than the view: centred by equal insets left and right.
    const Size content = view->contentSize();
    EXPECT_EQ(content, (Size{612 * minimum, 792 * minimum}));
    EXPECT_EQ(view->contentInset(),
              (EdgeInsets{(600 - content.height) / 2, (375 - content.width) / 2,
                          (600 - content.height) / 2, (375 - content.width) / 2}));
    EXPECT_EQ(view->theThumbView()->superview(), view->theContainerView());
    // The last subview is drawn on top, so the page covers its thumbnail once it has been drawn.
    EXPECT_EQ(view->theContainerView()->subviews().back(), view->theContentPage());
}

TEST_F(ReaderContentViewTest, TabletsAddNoWidthInset) {
    platform::Screen::main().setProfile(platform::DeviceProfile::tablet());
    auto view = phoneView();
    EXPECT_EQ(view->userInterfaceIdiom(), 1);
    // Without the inset the width fit is 375 / 612, about 0.613, a little larger than on the
    // phone.
    EXPECT_EQ(view->minimumZoomScale(), std::min(375.0 / 612, 600.0 / 792));
}

TEST_F(ReaderContentViewTest, TapZoomStepsOvershootOnceAndSpringBack) {
    auto view = phoneView();
    const double minimum = view->minimumZoomScale();
    // Starts at ten times the minimum, where a doubling would give 20 and pass the limit of 16.
    view->setZoomScale(10 * minimum);
    const Point tap{180, 300};

    view->zoomIncrement(tap);
    EXPECT_EQ(view->zoomScale(), 16 * minimum) << "the maximum, not twice 10";
    // Lets the zoom end before the next tap. The handler that runs at the end of a zoom is what
    // pulls an overshoot back, so the state is only settled after this wait.
    runPast(1);
    EXPECT_FALSE(view->zoomBounced());

    view->zoomIncrement(tap);
    EXPECT_EQ(view->zoomScale(), 32 * minimum) << "overshoots to the temporary maximum";
    runPast(1);
    EXPECT_EQ(view->zoomScale(), 16 * minimum) << "the end of the zoom pulls it back";
    EXPECT_EQ(view->maximumZoomScale(), 16 * minimum);
    // The bounce is remembered. It makes the next tap return to the minimum instead of
    // overshooting a second time.
    EXPECT_TRUE(view->zoomBounced());

    view->zoomIncrement(tap);
    EXPECT_EQ(view->zoomScale(), minimum);
    runPast(1);
    EXPECT_FALSE(view->zoomBounced());
}

TEST_F(ReaderContentViewTest, ATapZoomCentresOnTheTappedPointOfThePage) {
    auto view = phoneView();
    const double minimum = view->minimumZoomScale();
    // The page point under the tap, before zooming.
    const Point tap{200, 250};
    // Must be converted before the zoom, because the container's scale changes with it.
    const Point onPage = view->theContainerView()->convertPointFromView(tap, view.get());
    view->zoomIncrement(tap);
    EXPECT_EQ(view->zoomScale(), 2 * minimum);
    const Point middle{187.5, 300};
    // The content offset plus half of the 375 by 600 frame is the middle of the visible area.
    // Converted to the container, it must be the page point that was tapped.
    const Point now = view->theContainerView()->convertPointFromView(
        Point{view->contentOffset().x + middle.x, view->contentOffset().y + middle.y}, view.get());
    EXPECT_NEAR(now.x, onPage.x, 1e-9);
    EXPECT_NEAR(now.y, onPage.y, 1e-9);
}

TEST_F(ReaderContentViewTest, ResettingTheZoomReturnsToTheMinimumAndClearsTheBounce) {
    auto view = phoneView();
    const double minimum = view->minimumZoomScale();
    view->zoomIncrement(Point{10, 10});
    // Passing false skips the animation, so the scale and inset can be read without running the
    // loop.
    view->zoomResetAnimated(false);
    EXPECT_EQ(view->zoomScale(), minimum);
    EXPECT_EQ(view->contentInset().left, (375 - 612 * minimum) / 2) << "centred again";
}

TEST_F(ReaderContentViewTest, FrameChangesKeepTheZoomWithinTheNewLimits) {
    struct Case {
        const char* name;
        double zoomTimesMinimum;  // before, in old minima
        Size frame;
        double expectedTimesNewMinimum;  // in new minima; 0: unchanged
    };
    // The old minimum is 375 / 618, about 0.607. In the 750 by 1200 frame the new one is about
    // 1.21, so a zoom of 4 * 0.607 = 2.43 still fits and stays. At 1500 wide the minimum is about
    // 2.43, so 1.5 * 0.607 = 0.91 rises to it. At 187.5 wide the maximum is about 4.85, so 9.71
    // comes down.
    const Case cases[] = {
        {"at the minimum follows it", 1, {750, 1200}, 1},
        {"between the limits stays", 4, {750, 1200}, 0},
        {"below the new minimum rises", 1.5, {375 * 4, 600 * 4}, 1},
        {"above the new maximum comes down", 16, {187.5, 300}, 16},
    };
    for (const auto& c : cases) {
        auto view = phoneView();
        const double oldMinimum = view->minimumZoomScale();
        view->setZoomScale(c.zoomTimesMinimum * oldMinimum);
        const double before = view->zoomScale();
        view->setFrame(Rect{{0, 0}, c.frame});
        // The expected fit for either frame, where 618 is the page width of 612 plus the phone
        // inset of 6.
        const double minimum = std::min(c.frame.width / 618, c.frame.height / 792);
        EXPECT_EQ(view->minimumZoomScale(), minimum) << c.name;
        EXPECT_EQ(view->zoomScale(),
                  c.expectedTimesNewMinimum == 0 ? before : c.expectedTimesNewMinimum * minimum)
            << c.name;
    }
}

TEST_F(ReaderContentViewTest, TapsFindTheLinksOfThePageUnderThem) {
    auto view = phoneView();
    // Takes a point on the unscaled page, measured from its top left, and gives the matching point
    // in the view. The link covers the top-left 100 points, so x 50 hits it and x 150 misses.
    const auto at = [&](double x, double y) {
        return view->theContainerView()->convertPointToView(Point{x, y}, view.get());
    };
    EXPECT_EQ(describeTarget(view->processSingleTap(at(50, 50))), "2");
    EXPECT_EQ(describeTarget(view->processSingleTap(at(150, 50))), "(null)");
}

TEST_F(ReaderContentViewTest, TouchesAreReportedToTheDelegate) {
    struct Listener : ReaderContentViewDelegate {
        std::vector<Point> heard;
        void contentView(ReaderContentView&, Point touch) override { heard.push_back(touch); }
    };
    auto listener = std::make_shared<Listener>();
    auto view = phoneView();
    view->setMessage(listener);
    // A touch in the middle lands on the page, yet the view itself must be the one hit, or
    // touchesBegan would not reach it and the delegate would hear nothing.
    EXPECT_EQ(view->hitTest(Point{187, 300}), view) << "the container leaves touches to it";
    view->touchesBegan(Point{5, 6});
    EXPECT_EQ(listener->heard, std::vector<Point>{(Point{5, 6})});
}

TEST_F(ReaderContentViewTest, TheLastScreenOfNinePagesShowsPageNineOnTheLeftOnly) {
    auto view =
        TDVReaderContentViewDoublePage::initWithFrame(Rect{{0, 0}, {1024, 768}}, document, 9, 1);
    EXPECT_EQ(view->tag(), 9);
    EXPECT_EQ(view->theContentPage()->pageNumber(), 9);
    // Each page is given half of the 612 by 792 letter size, so two side by side measure 612 by
    // 396.
    EXPECT_EQ(view->theContentPage()->frame(), (Rect{{0, 0}, {306, 396}}));
    EXPECT_EQ(view->theContentPage1()->frame(), (Rect{{306, 0}, {306, 396}}));
    EXPECT_EQ(view->theContainerView()->bounds().size, (Size{612, 396}));
    EXPECT_EQ(view->shadowPath(), (Rect{{0, 0}, {306, 396}}));
    EXPECT_EQ(view->theThumbView1(), nullptr);
    std::vector<std::shared_ptr<platform::View>> expected{view->theThumbView(),
                                                          view->theContentPage()};
    EXPECT_EQ(view->theContainerView()->subviews(), expected) << "the right half stays empty";
    // Here the width decides: 1024 / 612 is about 1.67 against 768 / 396, about 1.94.
    const double minimum = std::min(1024.0 / 612, 768.0 / 396);
    EXPECT_EQ(view->minimumZoomScale(), minimum) << "no phone inset in the two-page fit";
    // Page 9 links to page 1 all over; the empty right half links nowhere.
    const Point leftHalf =
        view->theContainerView()->convertPointToView(Point{100, 100}, view.get());
    const Point rightHalf =
        view->theContainerView()->convertPointToView(Point{400, 100}, view.get());
    EXPECT_EQ(describeTarget(view->processSingleTap(leftHalf)), "1");
    EXPECT_EQ(describeTarget(view->processSingleTap(rightHalf)), "(null)");
}

TEST_F(ReaderContentViewTest, TwoPageLayoutsPlaceThePagesUnderlaysAndSpine) {
    struct Case {
        int mode;
        Rect first;
        Rect shadow;
        bool spine;
    };
    // Modes 0 and 7 show page 8 on the left with page 9 beside it. Mode 2 puts page 8 alone on the
    // right half, and its shadow covers only that half.
    const Case cases[] = {
        {0, {{0, 0}, {306, 396}}, {{0, 0}, {612, 396}}, true},
        {2, {{306, 0}, {306, 396}}, {{306, 0}, {306, 396}}, false},
        {7, {{0, 0}, {306, 396}}, {{0, 0}, {612, 396}}, true},  // unknown: both pages
    };
    for (const auto& c : cases) {
        auto view = TDVReaderContentViewDoublePage::initWithFrame(Rect{{0, 0}, {1024, 768}},
                                                                  document, 8, c.mode);
        EXPECT_EQ(view->theContentPage()->frame(), c.first) << c.mode;
        EXPECT_EQ(view->theThumbView()->frame(), c.first) << c.mode;
        EXPECT_EQ(view->shadowPath(), c.shadow) << c.mode;
        EXPECT_EQ(view->spineView() != nullptr, c.spine) << c.mode;
        if (c.spine) {
            // Two points wide and centred on the fold at x 306, so it runs from 305 to 307.
            EXPECT_EQ(view->spineView()->frame(), (Rect{{305, 0}, {2, 396}}));
            EXPECT_EQ(view->theContentPage1()->superview(), view->theContainerView());
            EXPECT_EQ(view->theContentPage1()->pageNumber(), 9);
        }
    }
    // In layout 0 the right half answers with the second page's links.
    auto both =
        TDVReaderContentViewDoublePage::initWithFrame(Rect{{0, 0}, {1024, 768}}, document, 8, 0);
    // x 400 is past the fold at 306, so it falls 94 points into page 9, whose link to page 1
    // covers the whole page.
    const Point right = both->theContainerView()->convertPointToView(Point{400, 100}, both.get());
    EXPECT_EQ(describeTarget(both->processSingleTap(right)), "1");
}

TEST_F(ReaderContentViewTest, TilesDrawThePageWhiteAroundItAndStopWhenItIsRemoved) {
    auto view = phoneView();
    auto page = view->theContentPage();
    // At scale 1 a page of 612 by 792 needs two columns and two rows of 512-pixel tiles, hence the
    // four expected below.
    page->setTileSize(512);
    page->updateVisibleTiles(Rect{{0, 0}, {612, 792}}, 1);
    // Tiles are drawn in the background, so the run loop has to turn until none is pending before
    // they can be read.
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return page->pendingTileCount() == 0; }));
    const auto tiles = page->tilesToPaint();
    ASSERT_EQ(tiles.size(), 4u);
    for (const auto& tile : tiles) {
        EXPECT_EQ(tile.image->rgbAt(tile.image->pixelWidth() / 2, tile.image->pixelHeight() / 2),
                  0xFF0000u)
            << tile.key.column << "," << tile.key.row;
    }
    // A 612 x 790 view of the 613.7 x 791.2 page: the fit leaves half a point of white
    // above and below it, two pixels at four pixels per point.
    const auto band = ReaderContentPage::drawLayer(document, 4, Size{613.7, 791.2}, Size{612, 790},
                                                   Rect{{0, 0}, {100, 10}}, 4, 400, 40);
    // The layer covers 100 by 10 points at four pixels per point, 400 by 40 pixels. The width
    // limits the fit, 612 / 613.7, so the page is about 789 points high in a view of 790 and row 0
    // and row 1 lie above it.
    ASSERT_TRUE(band);
    EXPECT_EQ(band->rgbAt(200, 0), 0xFFFFFFu) << "white above the fitted page";
    EXPECT_EQ(band->rgbAt(200, 1), 0xFFFFFFu);
    EXPECT_EQ(band->rgbAt(200, 20), 0x0000FFu);

    page->removeFromSuperview();
    EXPECT_FALSE(page->hasDrawTile());
    // Asks for tiles at a new scale after removal; a page without its draw tile must queue no
    // work.
    page->updateVisibleTiles(Rect{{0, 0}, {612, 792}}, 2);
    EXPECT_EQ(page->pendingTileCount(), 0u);
}

TEST_F(ReaderContentViewTest, UnderlaysShowCachedThumbnailsAtOnce) {
    // Every image the views will ask for is cached, so nothing is queued to load.
    auto& cache = ReaderThumbCache::sharedInstance();
    cache.removeAllObjects();
    const std::string guid = "0F6D0C4E-9E43-4C1B-8B0E-6D5A8E2B4F11";
    // Stores a small image under the key the views will build: the thumbnail name for that page at
    // 144 by 144, a plus sign, and the document's guid. Each call creates its own image, so
    // comparing pointers shows which page's thumbnail was used.
    const auto cached = [&](std::int64_t page) {
        std::shared_ptr<const platform::Image> image = platform::Image::create(4, 4, 1);
        cache.setObject(image, ReaderThumbRequest::thumbNameFor(page, Size{144, 144}) + "+" + guid);
        return image;
    };
    const auto page1 = cached(1);
    const auto page8 = cached(8);
    const auto page9 = cached(9);

    auto single = phoneView(1);
    single->showPageThumb(document, 1, guid);
    // Read without running the loop, so the image must have been set during the call, straight
    // from the cache.
    EXPECT_EQ(single->theThumbView()->imageView()->image(), page1);

    auto both =
        TDVReaderContentViewDoublePage::initWithFrame(Rect{{0, 0}, {1024, 768}}, document, 8, 0);
    both->showPageThumb(document, 8, guid);
    EXPECT_EQ(both->theThumbView()->imageView()->image(), page8);
    EXPECT_EQ(both->theThumbView1()->imageView()->image(), page9) << "page + 1 under the second";

    auto last =
        TDVReaderContentViewDoublePage::initWithFrame(Rect{{0, 0}, {1024, 768}}, document, 9, 1);
    last->showPageThumb(document, 9, guid);
    EXPECT_EQ(last->theThumbView()->imageView()->image(), page9);
    // The cache is shared by the process, so these stand-alone images are removed before other
    // tests can find them.
    cache.removeAllObjects();
}

TEST(ReaderContentThumb, TheImageFillsTheViewCroppedNotLetterboxed) {
    struct Case {
        Size image;
        Size view;
        Rect expected;
    };
    // The larger of the two ratios is used, so one side overflows and is centred. For 100 by 100
    // in 200 by 100 that is max(2, 1) = 2, giving 200 by 200 at y (100 - 200) / 2 = -50. An image
    // without width has no ratio and simply gets the view's own bounds.
    const Case cases[] = {
        {{100, 100}, {200, 100}, {{0, -50}, {200, 200}}},
        {{100, 200}, {100, 100}, {{0, -50}, {100, 200}}},
        {{50, 50}, {100, 100}, {{0, 0}, {100, 100}}},
        {{0, 10}, {100, 100}, {{0, 0}, {100, 100}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReaderContentThumb::aspectFillRect(c.image, c.view), c.expected)
            << c.image.width << "x" << c.image.height;
    }
    auto thumb = ReaderContentThumb::initWithFrame(Rect{{0, 0}, {200, 100}});
    // A 10 by 10 image is scaled by 20, so the view itself must place it exactly as the static
    // function does in the first row.
    thumb->showImage(platform::Image::create(10, 10, 1));
    EXPECT_EQ(thumb->imageView()->frame(), (Rect{{0, -50}, {200, 200}}));
}

}  // namespace
}  // namespace vellora
