/*
 * Tests the page grid and the navigation view built on it, mostly by comparing worked-out geometry
 * and recorded delegate calls with what the views report. The first tests drive a bare grid with a
 * plain delegate: set the cell size, reload, then read columns, frames, live cells and scroll
 * offsets. The later ones put a whole controller in a window and tap or press it through the
 * shared application, so touches go by window coordinates. Stored mode, log threshold, screen
 * profile and application are shared by the process, which is why fixtures and tests set or reset
 * them around their checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ReaderChromeSupport.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/Window.h"
#include "plugins/document-viewer/screens/TDVThumbsViewController.h"
#include "plugins/document-viewer/screens/ThumbsPageThumb.h"

namespace vellora {
namespace {

using platform::Json;
using platform::Point;
using platform::Rect;
using platform::Size;
using test::PdfBuilder;
using test::SimpleDocument;

// Plain cells; records what the grid asks for.
class GridDelegate : public ReaderThumbsViewDelegate {
  public:
    // The grid learns its size from this number, so a test sets it before the reload.
    std::int64_t count = 0;
    // Counts cells built, not cells shown: a cell taken from the grid's queue leaves it unchanged,
    // which is how the reuse test tells the two apart.
    int created = 0;
    std::vector<std::int64_t> updated;
    std::int64_t numberOfThumbsInThumbsView(ReaderThumbsView&) override { return count; }
    std::shared_ptr<ReaderThumbView> thumbsViewThumbCellWithFrame(ReaderThumbsView&,
                                                                  Rect frame) override {
        ++created;
        return ReaderThumbView::initWithFrame(frame);
    }
    void thumbsViewUpdateThumbCell(ReaderThumbsView&, ReaderThumbView&, std::int64_t i) override {
        updated.push_back(i);
    }
    void thumbsViewDidSelectThumbWithIndex(ReaderThumbsView&, std::int64_t) override {}
};

class ReaderThumbsViewTest : public ::testing::Test {
  protected:
    // The application is one object for the whole process, so what a test leaves in it is cleared
    // before the next one starts.
    void TearDown() override { platform::Application::shared().resetForTesting(); }
};

// Columns are the whole cells that fit the width, at least one when there are thumbs, and the
// margin is half the leftover rounded down. For width 375 and cell 160: 2 columns, 55 points left,
// margin 27. Index 3 is then row 1, column 1, at x 27 + 160 = 187 and y 160, and 160 thumbs make
// 80 rows, 12800 points high. In the narrow case the content is as wide as the cell, 160, not the
// view's 100. With no thumbs, columns, rows and content are all zero.
TEST_F(ReaderThumbsViewTest, GridColumnsMarginAndCellFramesFollowTheWidth) {
    struct Case {
        double width;
        double cell;
        std::int64_t count;
        std::int64_t columns, rows;
        double margin;
        Rect cell3;
        Size content;
    } const cases[] = {
        {375, 160, 160, 2, 80, 27, {{187, 160}, {160, 160}}, {375, 12800}},
        {768, 256, 7, 3, 3, 0, {{0, 256}, {256, 256}}, {768, 768}},
        {100, 160, 4, 1, 4, 0, {{0, 480}, {160, 160}}, {160, 640}},  // narrower than a cell
        {375, 160, 0, 0, 0, 0, {}, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        auto delegate = std::make_shared<GridDelegate>();
        delegate->count = c.count;
        const auto grid = ReaderThumbsView::initWithFrame(Rect{{0, 0}, {c.width, 600}});
        grid->delegate = delegate;
        grid->setThumbSize(Size{c.cell, c.cell});
        grid->setThumbSize(Size{10, 10});  // only the first size counts
        grid->reloadThumbsCenterOnIndex(0);
        EXPECT_EQ(grid->columns(), c.columns);
        EXPECT_EQ(grid->rows(), c.rows);
        EXPECT_EQ(grid->leftMargin(), c.margin);
        EXPECT_EQ(grid->contentSize(), c.content);
        // The empty grid has no index 3, so its frame is not asked for.
        if (c.count > 3) {
            EXPECT_EQ(grid->thumbCellFrameForIndex(3), c.cell3);
        }
    }
}

// Scrolling must keep cells only for what is in sight and reuse them, or a long
// document would build a cell per page.
TEST_F(ReaderThumbsViewTest, OnlyCellsInSightExistAndScrolledAwayOnesAreReused) {
    auto delegate = std::make_shared<GridDelegate>();
    delegate->count = 160;
    const auto grid = ReaderThumbsView::initWithFrame(Rect{{0, 0}, {375, 400}});
    grid->delegate = delegate;
    grid->setThumbSize(Size{160, 160});
    grid->reloadThumbsCenterOnIndex(0);
    // A cell's tag is the index it shows. The tags are sorted because only the set of indices
    // matters, not the order in which the grid holds its cells.
    const auto indices = [&] {
        std::vector<std::int64_t> tags;
        for (const auto& cell : grid->visibleCells()) {
            tags.push_back(cell->tag());
        }
        std::sort(tags.begin(), tags.end());
        return tags;
    };
    // Row 2 starts at 320, inside the 400-point height, and row 3 at 480, outside it; three rows
    // of two give indices 0 to 5.
    EXPECT_EQ(indices(), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5})) << "rows 0-2 meet 400";
    const int created = delegate->created;

    // The view now covers 1600 to 2000. Row 10 starts at 1600 and row 12 at 1920, so indices 20 to
    // 25 are in sight, again six cells, and the six from the top suffice for them.
    grid->setContentOffset(Point{0, 1600});  // rows 10-12
    EXPECT_EQ(indices(), (std::vector<std::int64_t>{20, 21, 22, 23, 24, 25}));
    EXPECT_EQ(delegate->created, created) << "cells came from the queue";
    // A waiting cell must give up its index and be hidden, or it could be taken for the page it
    // showed before.
    for (const auto& cell : grid->queuedCells()) {
        EXPECT_EQ(cell->tag(), ReaderThumbsView::kUnusedTag);
        EXPECT_TRUE(cell->isHidden());
    }
    EXPECT_EQ(grid->cellForIndex(21)->frame(), (Rect{{187, 1600}, {160, 160}}));
}

// With 390 points and 160-point cells there are 2 columns, so 100 thumbs make 50 rows and 8000
// points of content. Index 50 is row 25: its middle is at 4080, half the 824-point height less is
// 3668, and the 44-point inset brings the offset to 3624. Index 0 would give a negative value,
// which is held at 0 before the inset is taken off, hence -44. Near the end the limit is 8000 -
// 824 - 1 = 7175, or 7131 with the inset. Indices outside the range land on the same two limits.
TEST_F(ReaderThumbsViewTest, CentringOnAnIndexClampsToTheContentAndTheInset) {
    auto delegate = std::make_shared<GridDelegate>();
    delegate->count = 100;
    const auto grid = ReaderThumbsView::initWithFrame(Rect{{0, 20}, {390, 824}});
    grid->delegate = delegate;
    grid->setThumbSize(Size{160, 160});
    grid->setContentInset(platform::EdgeInsets{44, 0, 0, 0});
    struct Case {
        std::int64_t index;
        double offsetY;
    } const cases[] = {
        {50, 80 + 4000 - 412 - 44},  // row 25, centred
        {0, -44},                    // top, under the toolbar
        {99, 8000 - 824 - 1 - 44},   // clamped to the end
        {5000, 8000 - 824 - 1 - 44},
        {-3, -44},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        grid->reloadThumbsCenterOnIndex(c.index);
        EXPECT_EQ(grid->contentOffset().y, c.offsetY);
        // This offset has the inset added back, so the top of the content reads 0 instead of -44.
        EXPECT_EQ(grid->insetContentOffset().y, c.offsetY + 44);
        EXPECT_FALSE(grid->visibleCells().empty());
    }
}

// Both callbacks write to one list, so a test can check their order as well as their arguments:
// going to page 4 must read "goto 4" and then "dismiss".
class RecordingThumbsDelegate : public ThumbsViewControllerDelegate {
  public:
    std::vector<std::string> calls;
    void thumbsViewControllerGotoPage(ThumbsViewController&, std::int64_t page) override {
        calls.push_back("goto " + std::to_string(page));
    }
    void dismissThumbsViewController(ThumbsViewController&) override { calls.push_back("dismiss"); }
};

// Two chapters, the first with a section; the second leads to a web address.
std::string outline(SimpleDocument& d) {
    auto& b = d.builder;
    // Object numbers are reserved first because the entries refer to one another: the first
    // chapter names its section and the next chapter before either has been written.
    const int outlines = b.reserve();
    const int one = b.reserve();
    const int oneA = b.reserve();
    const int two = b.reserve();
    // /First leads down to the section and /Next across to the second chapter; these links are
    // what the depth-first listing follows.
    b.set(one, "<< /Title (One) /Dest [" + PdfBuilder::ref(d.page(2)) + " /Fit] /First " +
                   PdfBuilder::ref(oneA) + " /Next " + PdfBuilder::ref(two) + " >>");
    b.set(oneA, "<< /Title (One A) /Dest [" + PdfBuilder::ref(d.page(3)) + " /Fit] >>");
    b.set(two, "<< /Title (Two) /A << /S /URI /URI (https://example.com/) >> >>");
    b.set(outlines, "<< /Type /Outlines /First " + PdfBuilder::ref(one) + " >>");
    // In a PDF the /Outlines entry belongs to the document catalog, so the text is returned for
    // the document's maker to place there.
    return "/Outlines " + PdfBuilder::ref(outlines);
}

class NavigationView : public test::ReaderChromeTest {
  protected:
    void SetUp() override {
        // The base fixture is set up first; the time scale and the stored mode are then adjusted
        // on top of it.
        ReaderChromeTest::SetUp();
        platform::Timer::setTimeScale(0.05);
        // Tapping a segment stores its mode in the shared defaults, so without this removal an
        // earlier test's choice could decide how the next controller starts.
        platform::UserDefaults::standardUserDefaults().removeObjectForKey(
            TDVThumbsMainToolbar::kLastSelectedModeKey);
    }

    // The navigation view in a window, appeared.
    std::shared_ptr<TDVThumbsViewController> show(const std::shared_ptr<ReaderDocument>& doc,
                                                  Json options) {
        auto controller = TDVThumbsViewController::initWithReaderDocument(doc, std::move(options));
        controller->delegate = delegate;
        window = std::make_shared<platform::Window>();
        window->makeKeyAndVisible();
        window->addSubview(controller->view());
        // The appearance callback is called by hand, after the view is in its window and the
        // delegate is set.
        controller->viewWillAppear(false);
        return controller;
    }

    // Taps the middle of one of three equal segments: the centres lie at 1/6, 3/6 and 5/6 of the
    // width, so mode 2 is tapped at 5/6. Going through a real tap runs the toolbar's own handling,
    // including the storing of the mode, which setting the segment directly might not.
    void chooseMode(TDVThumbsViewController& controller, int mode) {
        const auto control = controller.thumbsToolbar()->showControl();
        const Rect f = control->bounds();
        platform::Application::shared().simulateTap(control->convertPointToView(
            {f.minX() + f.width() * (2 * mode + 1) / 6, f.midY()}, nullptr));
    }

    // Holds the window of the latest show(); another call in the same test replaces it.
    std::shared_ptr<platform::Window> window;
    // GoogleTest makes a new fixture object for each test, so the record starts empty, but
    // controllers shown within one test share it.
    std::shared_ptr<RecordingThumbsDelegate> delegate = std::make_shared<RecordingThumbsDelegate>();
};

// Mode 0 is the full grid, 1 the bookmark grid and 2 the outline. A stored mode counts only if it
// is a number whose segment is enabled; otherwise the start falls back to 0. Bookmarks are enabled
// by the options, while a document with an outline enables that segment even when the options are
// empty.
TEST_F(NavigationView, StartsInTheStoredModeUnlessThatModeIsOff) {
    const auto plain = document(4, "Plain.pdf");
    const auto withOutline = document(4, "Outlined.pdf", outline);
    const Json bookmarksOn = Json::parse(R"({"bookmarks":{"enabled":true}})");
    struct Case {
        const char* name;
        Json stored;
        std::shared_ptr<ReaderDocument> doc;
        Json options;
        std::int64_t mode;
        bool bookmarksSegment, outlineSegment;
    } const cases[] = {
        {"nothing stored", Json(), plain, bookmarksOn, 0, true, false},
        {"bookmarks", 1, plain, bookmarksOn, 1, true, false},
        {"bookmarks switched off", 1, plain, Json(), 0, false, false},
        {"outline, but none and switched off", 2, plain, bookmarksOn, 0, true, false},
        {"outline forced on by the document", 2, withOutline, Json(), 2, false, true},
        {"a stored value out of range", 7, withOutline, bookmarksOn, 0, true, true},
        {"a stored value of the wrong type", "2", withOutline, bookmarksOn, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& defaults = platform::UserDefaults::standardUserDefaults();
        // The value must be in place before the controller is made, as it decides the starting
        // mode. A null Json stands for nothing stored.
        defaults.setObjectForKey(c.stored, TDVThumbsMainToolbar::kLastSelectedModeKey);
        const auto controller = show(c.doc, c.options);
        const auto toolbar = controller->thumbsToolbar();
        EXPECT_EQ(toolbar->lastSelected(), c.mode);
        EXPECT_EQ(toolbar->showControl()->selectedSegmentIndex(), c.mode);
        EXPECT_EQ(toolbar->showControl()->isEnabledForSegmentAtIndex(1), c.bookmarksSegment);
        EXPECT_EQ(toolbar->showControl()->isEnabledForSegmentAtIndex(2), c.outlineSegment);
        // Modes 0 and 1 share the grid, so it is hidden for the outline alone; showBookmarked()
        // tells the two apart.
        EXPECT_EQ(controller->theThumbsView()->isHidden(), c.mode == 2);
        EXPECT_EQ(controller->theOutlineView()->isHidden(), c.mode != 2);
        EXPECT_EQ(controller->showBookmarked(), c.mode == 1);
    }
}

// A fixed 20-point strip left the toolbar's top under the phone's taller status bar,
// where a tap is the status bar's and the Done button could not be reached there.
TEST_F(NavigationView, ToolbarStartsBelowTheStatusBarAndTheGridScrollsUnderItOnPhones) {
    const auto doc = document(160);
    auto& screen = platform::Screen::main();
    auto& app = platform::Application::shared();
    screen.setProfile(platform::DeviceProfile::phone());
    const auto controller = show(doc, Json());
    EXPECT_EQ(controller->statusStrip()->frame(), (Rect{{0, 0}, {390, 47}}));
    EXPECT_EQ(controller->mainToolbar()->frame(), (Rect{{0, 47}, {390, 44}}));
    EXPECT_GE(controller->mainToolbar()->frame().minY(), app.statusBarFrame().maxY());
    // The phone's grid starts at the toolbar's top, 47, and takes the remaining 844 - 47 = 797
    // points. Its 44-point inset keeps the first row clear of the toolbar while letting content
    // scroll beneath it.
    EXPECT_EQ(controller->theThumbsView()->frame(), (Rect{{0, 47}, {390, 797}}));
    EXPECT_EQ(controller->theThumbsView()->contentInset().top, 44);
    EXPECT_EQ(controller->theThumbsView()->thumbSize(), (Size{160, 160}));
    // Two 160-point columns leave 70 of the 390 points, half on each side.
    EXPECT_EQ(controller->theThumbsView()->leftMargin(), 35);

    // Turned, the phone has no status bar: nothing is kept free for it.
    ASSERT_TRUE(app.simulateRotate(platform::InterfaceOrientation::LandscapeLeft));
    // The test resizes the view to the turned window and forces layout at once, so the frames
    // below are the landscape ones.
    controller->view()->setFrame(window->bounds());
    controller->view()->layoutIfNeeded();
    EXPECT_EQ(controller->statusStrip()->frame(), (Rect{{0, 0}, {844, 0}}));
    EXPECT_EQ(controller->mainToolbar()->frame(), (Rect{{0, 0}, {844, 44}}));
    EXPECT_EQ(controller->theThumbsView()->frame(), (Rect{{0, 0}, {844, 390}}));
    // The first controller's view is taken out before the phone is turned back, so it plays no
    // part in the tablet checks.
    controller->view()->removeFromSuperview();
    app.simulateRotate(platform::InterfaceOrientation::Portrait);

    screen.setProfile(platform::DeviceProfile::tablet());
    const auto onTablet = show(doc, Json());
    EXPECT_EQ(onTablet->statusStrip()->frame(), (Rect{{0, 0}, {820, 24}}));
    EXPECT_EQ(onTablet->mainToolbar()->frame(), (Rect{{0, 24}, {820, 44}}));
    // On the tablet the grid begins under the toolbar, at 24 + 44 = 68, leaving 1180 - 68 = 1112
    // points. Nothing overlaps, so no inset is needed.
    EXPECT_EQ(onTablet->theThumbsView()->frame(), (Rect{{0, 68}, {820, 1112}}));
    EXPECT_EQ(onTablet->theThumbsView()->contentInset().top, 0);
}

TEST_F(NavigationView, TapGoesToThePageAndLongPressTogglesItsBookmark) {
    const auto doc = document(6);
    const auto controller = show(doc, Json::parse(R"({"bookmarks":{"enabled":true}})"));
    auto& app = platform::Application::shared();
    // Cell 3 (page 4): second row, right column; the grid starts at y 20, under the
    // toolbar's 44-point inset.
    const auto cell =
        std::static_pointer_cast<ThumbsPageThumb>(controller->theThumbsView()->cellForIndex(3));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->textLabel()->text(), "4");
    const Point onCell = controller->theThumbsView()->convertPointToView(
        Point{cell->frame().midX(), cell->frame().midY()}, nullptr);

    app.simulateTouchDown(onCell);
    EXPECT_FALSE(cell->tintView()->isHidden()) << "touch highlight";
    // The finger stays down for longer than the press duration, so the bookmark is toggled by the
    // press before the touch ends.
    runPast(ReaderThumbsView::kPressDuration + 0.2);
    app.simulateTouchUp(onCell);
    EXPECT_TRUE(cell->tintView()->isHidden());
    // Bookmarks hold page numbers counted from 1, so cell index 3 gives 4.
    EXPECT_EQ(doc->bookmarks(), (std::set<std::uint64_t>{4}));
    EXPECT_FALSE(cell->bookMark()->isHidden());
    EXPECT_TRUE(delegate->calls.empty()) << "a press is no tap";

    app.simulateTap(onCell);
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"goto 4", "dismiss"}));
}

// Removing a bookmark from the bookmark grid must not pull the cell from under the
// finger: the list is rebuilt only when the bookmarks mode is chosen again.
TEST_F(NavigationView, LongPressInBookmarksModeRemovesTheBookmarkButKeepsTheListUntilChosenAgain) {
    const auto doc = document(6);
    // Assigned through the reference to the document's own set, before the controller is shown, so
    // the list built on choosing the mode finds both pages.
    doc->bookmarks() = {2, 5};
    const auto controller = show(doc, Json::parse(R"({"bookmarks":{"enabled":true}})"));
    chooseMode(*controller, 1);
    ASSERT_TRUE(controller->showBookmarked());
    EXPECT_EQ(controller->bookmarked(), (std::vector<std::int64_t>{2, 5}));
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().objectForKey(
                  TDVThumbsMainToolbar::kLastSelectedModeKey),
              Json(1));
    // and it is saved: the next start of the application opens in this mode.
    const auto saved = platform::UserDefaults::standardUserDefaults().filePath();
    // The value in memory can be ahead of the file, so the file is read again until it holds the
    // mode, for at most five seconds. A read that yields nothing counts as not saved yet.
    EXPECT_TRUE(platform::RunLoop::runUntil(
        [&] {
            const auto onDisk = platform::PropertyList::read(saved);
            return onDisk &&
                   onDisk->value(TDVThumbsMainToolbar::kLastSelectedModeKey, Json()) == Json(1);
        },
        std::chrono::seconds(5)));
    const auto grid = controller->theThumbsView();
    const auto first = std::static_pointer_cast<ThumbsPageThumb>(grid->cellForIndex(0));
    ASSERT_NE(first, nullptr);
    // In this mode a cell's index points into the bookmark list, not the document: index 0 is page
    // 2.
    EXPECT_EQ(first->textLabel()->text(), "2");
    EXPECT_FALSE(first->bookMark()->isHidden());

    const Point onFirst =
        grid->convertPointToView(Point{first->frame().midX(), first->frame().midY()}, nullptr);
    auto& app = platform::Application::shared();
    app.simulateTouchDown(onFirst);
    runPast(ReaderThumbsView::kPressDuration + 0.2);
    app.simulateTouchUp(onFirst);
    // The document and the cell's mark change at once, while the controller's list still holds 2
    // and 5, so the grid keeps its two cells.
    EXPECT_EQ(doc->bookmarks(), (std::set<std::uint64_t>{5}));
    EXPECT_TRUE(first->bookMark()->isHidden());
    EXPECT_EQ(controller->bookmarked(), (std::vector<std::int64_t>{2, 5})) << "not yet rebuilt";
    EXPECT_EQ(grid->thumbCount(), 2);

    // Leaving for the full grid shows all six pages; coming back builds the list afresh from the
    // document, which now has only page 5.
    chooseMode(*controller, 0);
    EXPECT_EQ(grid->thumbCount(), 6);
    chooseMode(*controller, 1);
    EXPECT_EQ(controller->bookmarked(), (std::vector<std::int64_t>{5}));
    EXPECT_EQ(grid->thumbCount(), 1);
}

// The outline's diagnostics (a line per entry) are for the verbose log only.
TEST_F(NavigationView, OpeningTheOutlineWritesNothingAtTheDefaultLogLevel) {
    const auto doc = document(4, "Outlined.pdf", outline);
    const auto before = platform::Log::threshold();
    // The threshold is lowered to the default before the controller is made, since reading the
    // outline can already write lines, and the tap then covers those written when the rows are
    // built. The former level is put back before the checks, so later tests are not affected.
    platform::Log::setThreshold(*platform::Log::thresholdNamed("default"));
    test::LogCapture log;
    const auto controller = show(doc, Json::parse(R"({"outline":{"enabled":true}})"));
    chooseMode(*controller, 2);
    platform::Log::setThreshold(before);
    // Three entries prove that the outline was read, so an empty log does not merely mean there
    // was nothing to report.
    EXPECT_EQ(controller->documentOutline().size(), 3u);
    EXPECT_EQ(log.lines(), std::vector<std::string>{});
}

TEST_F(NavigationView, OutlineListsEntriesDepthFirstAndSelectingOneGoesToItsPage) {
    const auto doc = document(4, "Outlined.pdf", outline);
    test::LogCapture log;
    const auto controller = show(doc, Json());
    // A section comes straight after its chapter and before the next chapter, so the flat position
    // doubles as the row number in the list.
    const auto& flat = controller->documentOutline();
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[0]->title(), "One");
    EXPECT_EQ(flat[1]->title(), "One A");
    EXPECT_EQ(flat[2]->title(), "Two");
    EXPECT_TRUE(log.containsPrefix("[pdfviewer] document-outline: ("));

    chooseMode(*controller, 2);
    const auto list = controller->theOutlineView();
    ASSERT_FALSE(list->isHidden());
    EXPECT_TRUE(controller->theThumbsView()->isHidden());
    EXPECT_EQ(platform::UserDefaults::standardUserDefaults().objectForKey(
                  TDVThumbsMainToolbar::kLastSelectedModeKey),
              Json(2));
    EXPECT_EQ(list->cellForRowAtIndex(1)->textLabel()->text(), "One A");
    // The flat list loses the nesting, so the row shows it by indentation: "One A" lies one level
    // below "One".
    EXPECT_EQ(list->cellForRowAtIndex(1)->indentationLevel(), 1);
    EXPECT_TRUE(log.contains("[pdf-viewer] outline indentation: 1"));

    // Row 1 has page 3 as its destination. Row 2 has only a URI, so the delegate is given page 0,
    // and the view is dismissed all the same.
    const struct {
        int row;
        std::vector<std::string> calls;
    } cases[] = {
        {1, {"goto 3", "dismiss"}}, {2, {"goto 0", "dismiss"}},  // a web address is no page
    };
    for (const auto& c : cases) {
        // The record is emptied for each row, or the second case would also hold the first one's
        // calls.
        delegate->calls.clear();
        const Rect row = list->rectForRow(c.row);
        platform::Application::shared().simulateTap(
            list->convertPointToView(Point{row.midX(), row.midY()}, nullptr));
        EXPECT_EQ(delegate->calls, c.calls) << c.row;
    }
}

// Both initialisers answer a null document with a null controller, so a caller has to check the
// result before using it.
TEST(TDVThumbsViewController, NeedsADocument) {
    EXPECT_EQ(TDVThumbsViewController::initWithReaderDocument(nullptr, Json()), nullptr);
    EXPECT_EQ(ThumbsViewController::initWithReaderDocument(nullptr), nullptr);
}

}  // namespace
}  // namespace vellora
