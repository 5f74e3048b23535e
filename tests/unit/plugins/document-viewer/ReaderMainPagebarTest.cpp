/*
 * Drives a page bar over small test documents and checks its layout, its label, its current-page
 * thumbnail and the timing of page changes. The layout tests read frames after a layout pass,
 * while the dragging tests put the bar in a window and send touches through the application in
 * window coordinates. A drag updates the label at once, but the delegate hears of a page when the
 * finger rests or lifts. The delegate then writes the page into the document it shares with the
 * bar and asks the bar to refresh from it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderChromeSupport.h"
#include "platform/ui/Window.h"
#include "plugins/document-viewer/screens/TDVReaderMainPagebar.h"

namespace vellora {
namespace {

using platform::Rect;

// Goes where it is asked, as the page view controller would.
class RecordingPagebarDelegate : public ReaderMainPagebarDelegate {
  public:
    std::vector<std::int64_t> pages;
    std::shared_ptr<ReaderDocument> doc;
    // The order matters: updatePagebar reads the page from the document, so the document has to
    // hold the new page first. It also makes a later lift over the same page ask for nothing.
    void pagebarGotoPage(ReaderMainPagebar& bar, std::int64_t page) override {
        pages.push_back(page);
        doc->setPageNumber(page);
        bar.updatePagebar();
    }
};

using ReaderMainPagebarTest = test::ReaderChromeTest;

TEST_F(ReaderMainPagebarTest, MiniThumbnailsSpreadOverTheDocumentAsTheWidthAllows) {
    struct Case {
        double width;
        int pages;
        // The expected pages fit a stride of pages / (count - 1), cut to a whole number, plus 1.
        // For 100 pages and 13 thumbnails the stride is 8.33: index 2 gives 16.67 + 1, cut to 17,
        // and the last index gives 101, which is held at 100.
        std::vector<std::int64_t> shown;
        // The track is centred. Thumbnails are 22 wide and 24 apart, so 13 of them take 13 * 24 -
        // 2 = 310 and leave (320 - 310) / 2 = 5 on the left; a 14th would need 334.
        double trackX;
    } const cases[] = {
        {320, 100, {1, 9, 17, 26, 34, 42, 51, 59, 67, 76, 84, 92, 100}, 5},
        {320, 5, {1, 2, 3, 4, 5}, 101},
        {320, 2, {1, 2}, 137},
        {320, 1, {1}, 149},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pages);
        const auto doc = document(c.pages, "doc" + std::to_string(c.pages) + ".pdf");
        const auto bar = TDVReaderMainPagebar::initWithFrame(Rect{{0, 0}, {c.width, 48}}, doc);
        bar->layoutIfNeeded();
        std::vector<std::int64_t> shown;
        std::vector<Rect> frames;
        // Thumbnail views can stay in the map while hidden, so the visible ones have to be picked
        // out before pages and frames are compared.
        for (const auto& [page, thumb] : bar->miniThumbViews()) {
            if (!thumb->isHidden()) {
                shown.push_back(page);
                frames.push_back(thumb->frame());
            }
        }
        EXPECT_EQ(shown, c.shown);
        const double count = static_cast<double>(c.shown.size());
        EXPECT_EQ(bar->trackControl()->frame(), (Rect{{c.trackX, 0}, {count * 24 - 2, 48}}));
        for (std::size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i], (Rect{{24.0 * static_cast<double>(i), 10}, {22, 28}}));
        }
        EXPECT_EQ(bar->pageThumbView()->frame(), (Rect{{0, 3}, {32, 42}})) << "on page 1";
        EXPECT_EQ(bar->pageNumberLabel()->text(), "1 / " + std::to_string(c.pages));
    }
}

TEST_F(ReaderMainPagebarTest, NarrowingHidesUnusedMiniThumbnailsAndPageMovesTheCurrentThumb) {
    const auto doc = document(100);
    const auto bar = TDVReaderMainPagebar::initWithFrame(Rect{{0, 0}, {320, 48}}, doc);
    bar->layoutIfNeeded();
    bar->setFrame(Rect{{0, 0}, {128, 48}});  // room for 5
    bar->layoutIfNeeded();
    // Five thumbnails take 118 of the 128 points and a sixth would need 142. The stride is now 100
    // / 4 = 25, so most of the pages shown before no longer have a visible thumbnail.
    std::vector<std::int64_t> shown;
    for (const auto& [page, thumb] : bar->miniThumbViews()) {
        if (!thumb->isHidden()) {
            shown.push_back(page);
        }
    }
    EXPECT_EQ(shown, (std::vector<std::int64_t>{1, 26, 51, 76, 100}));

    doc->setPageNumber(100);
    bar->updatePagebar();
    EXPECT_EQ(bar->pageThumbView()->frame().minX(), 118 - 32) << "at the end of the track";
    EXPECT_EQ(bar->pageThumbView()->tag(), 100);
    EXPECT_EQ(bar->pageNumberLabel()->text(), "100 / 100");
    bar->setHidden(true);
    doc->setPageNumber(50);
    bar->updatePagebar();
    EXPECT_EQ(bar->pageNumberLabel()->text(), "100 / 100") << "a hidden bar is not refreshed";
}

class PagebarDragging : public test::ReaderChromeTest {
  protected:
    // The bar sits at y 796, so a touch at y 820 is half way down its 48 points.
    void SetUp() override {
        ReaderChromeTest::SetUp();
        platform::Timer::setTimeScale(0.05);
        window = std::make_shared<platform::Window>();
        window->makeKeyAndVisible();
        doc = document(10);
        // 390 wide: 10 mini thumbnails, track 238 wide at x 76, 23.8 points a page.
        bar = TDVReaderMainPagebar::initWithFrame(Rect{{0, 796}, {390, 48}}, doc);
        window->addSubview(bar);
        bar->layoutIfNeeded();
        delegate = std::make_shared<RecordingPagebarDelegate>();
        delegate->doc = doc;
        bar->delegate = delegate;
    }

    // The window point over the track where page p starts.
    platform::Point overPage(int page) const { return {76 + 23.8 * (page - 1) + 5, 820}; }

    std::shared_ptr<platform::Window> window;
    std::shared_ptr<ReaderDocument> doc;
    std::shared_ptr<TDVReaderMainPagebar> bar;
    std::shared_ptr<RecordingPagebarDelegate> delegate;
};

TEST_F(PagebarDragging, RestingFingerGoesToThePageAfterTheTrackDelay) {
    auto& app = platform::Application::shared();
    // overPage has the track's position and width built in, so a wrong frame here would make the
    // touches below meaningless.
    ASSERT_EQ(bar->trackControl()->frame(), (Rect{{76, 0}, {238, 48}}));
    // Page 4 is touched at x 76 + 71.4 + 5 = 152.4, which is 76.4 into the track; 76.4 / 23.8 is
    // 3.2, hence the fourth page. The extra 5 keeps the touch clear of the border between two
    // pages.
    app.simulateTouchDown(overPage(4));
    EXPECT_EQ(bar->pageNumberLabel()->text(), "4 / 10") << "label follows at once";
    EXPECT_EQ(bar->pageThumbView()->tag(), 4);
    // Moving on before the delay has passed drops page 4: the delegate is later given page 6
    // alone.
    app.simulateTouchMove(overPage(6));
    EXPECT_EQ(bar->pageNumberLabel()->text(), "6 / 10");
    EXPECT_TRUE(delegate->pages.empty()) << "nothing before the finger rests";
    runPast(ReaderMainPagebar::kTrackDelay + 0.1);
    EXPECT_EQ(delegate->pages, std::vector<std::int64_t>{6});

    // The delegate has already stored page 6, so lifting there neither asks again nor disables the
    // track, and the tag goes back to 0.
    app.simulateTouchUp(overPage(6));
    EXPECT_EQ(delegate->pages, std::vector<std::int64_t>{6}) << "already there: no second go";
    EXPECT_TRUE(bar->trackControl()->isEnabled());
    EXPECT_EQ(bar->trackControl()->tag(), 0);
}

TEST_F(PagebarDragging, LiftingGoesAtOnceAndTheTrackRestsDisabledForAMoment) {
    auto& app = platform::Application::shared();
    app.simulateTouchDown(overPage(2));
    app.simulateTouchMove(overPage(9));
    app.simulateTouchMove({1000, 820});  // off the track: tracking stops, value stays
    app.simulateTouchUp({1000, 820});
    EXPECT_EQ(delegate->pages, std::vector<std::int64_t>{9});
    EXPECT_FALSE(bar->trackControl()->isEnabled());
    EXPECT_FALSE(bar->trackTimerRunning());
    runPast(ReaderMainPagebar::kEnableDelay + 0.1);
    EXPECT_TRUE(bar->trackControl()->isEnabled());
    EXPECT_EQ(delegate->pages, std::vector<std::int64_t>{9}) << "the track timer was stopped";

    // The delay is left to pass after the removal, to show that page 3 is not reported late.
    app.simulateTouchDown(overPage(3));
    bar->removeFromSuperview();
    EXPECT_FALSE(bar->trackTimerRunning()) << "removing the bar stops its timers";
    runPast(ReaderMainPagebar::kTrackDelay + 0.1);
    EXPECT_EQ(delegate->pages, std::vector<std::int64_t>{9});
}

TEST_F(PagebarDragging, TouchValueStaysInsideTheTrack) {
    auto& app = platform::Application::shared();
    app.simulateTouchDown({76, 820});
    EXPECT_EQ(bar->trackControl()->value(), 0);
    // 313.5 is 237.5 into the track and is held at 237, which gives 237 / 23.8 = 9.96 and so page
    // 10. A value of 238 would come out as page 11 of 10.
    app.simulateTouchMove({313.5, 820});
    EXPECT_EQ(bar->trackControl()->value(), 237) << "at most width - 1";
    EXPECT_EQ(bar->pageNumberLabel()->text(), "10 / 10");
    app.simulateTouchUp({313.5, 820});
}

}  // namespace
}  // namespace vellora
