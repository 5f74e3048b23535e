/*
 * Drives a whole document viewer in a window with simulated taps, keys and toolbar events, and
 * checks the page it shows and the record it saves. The fixture opens a document as the window's
 * root and then turns the run loop until a page is current, so that the helpers for taps, keys and
 * mode changes act on a viewer at rest. Pages and screens are different numbers here: in the two
 * spread modes a screen can hold two pages, and the record keeps one of them. Mail, print and
 * open-with go through replaceable handlers, which the fixture clears again after a test. Two
 * tests need no fixture, as they check plain functions for screen numbers and mail commands.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "ReaderChromeSupport.h"
#include "platform/system/DocumentServices.h"
#include "platform/ui/Window.h"
#include "plugins/document-viewer/screens/TDVReaderContentViewDoublePage.h"
#include "plugins/document-viewer/screens/TDVReaderMainToolbar.h"
#include "plugins/document-viewer/screens/TDVReaderViewController.h"

namespace vellora {
namespace {

using platform::Json;
using platform::Key;
using platform::Point;
using test::LogCapture;
using test::PdfBuilder;
using test::SimpleDocument;
using V = ReaderViewController;

// Counts the requests to close and does nothing else. The viewer therefore stays in its window
// after closing, and a test can go on using it.
class RecordingViewerDelegate : public ReaderViewControllerDelegate {
  public:
    int dismissed = 0;
    void dismissReaderViewController(ReaderViewController&) override { ++dismissed; }
};

// The rectangle covers a whole 612 by 792 page, so a tap in the middle of the page hits the link.
// The action is pasted into the dictionary as it is and must be complete PDF entries, such as a
// /Dest or an /A with its value.
std::string linkAnnotation(const std::string& action) {
    return "<< /Type /Annot /Subtype /Link /Rect [0 0 612 792] " + action + " >>";
}

class ReaderViewControllerTest : public test::ReaderChromeTest {
  protected:
    void SetUp() override {
        ReaderChromeTest::SetUp();
        // Short timings, with room for a loaded machine between a tap and its effect.
        platform::Timer::setTimeScale(0.1);
    }
    void TearDown() override {
        // A test's handlers capture its local variables by reference and are held outside the
        // fixture. Left in place, they would refer to variables that are gone by the next test.
        platform::DocumentServices::setMailHandlerForTesting({});
        platform::DocumentServices::setPrintHandlerForTesting({});
        platform::DocumentServices::setOpenWithHandlerForTesting({});
        // The viewer and window go before the base class takes down what it set up for them.
        viewer.reset();
        window.reset();
        ReaderChromeTest::TearDown();
    }

    // Shows the viewer as the key window's root and waits for the first page.
    void open(const std::shared_ptr<ReaderDocument>& doc, Json options = Json::object(),
              TDVReaderViewController::LinkHandler handler = {}) {
        // A failed assertion here leaves this helper but not the calling test, which then goes on
        // with the viewer as it is.
        viewer = TDVReaderViewController::initWithReaderDocument(doc, std::move(options),
                                                                 std::move(handler));
        ASSERT_TRUE(viewer);
        // Set before the window shows the viewer, so the delegate is there from the first event.
        viewer->delegate = delegate;
        window = std::make_shared<platform::Window>();
        window->setRootViewController(viewer);
        window->makeKeyAndVisible();
        // The page number is 0 until a page is shown. Offsets and live screens mean nothing before
        // that, so the tests may rely on them once this returns.
        ASSERT_TRUE(platform::RunLoop::runUntil([&] { return viewer->currentPage() > 0; }));
    }

    // Segment 1 gives double pages and 2 the cover mode; 0 is the single-page mode a viewer opens
    // in. The event is sent by hand, standing in for the one a user's tap on the control would
    // cause.
    void setMode(int segment) {
        const auto toolbar = std::static_pointer_cast<TDVReaderMainToolbar>(viewer->mainToolbar());
        ASSERT_TRUE(toolbar->showControl());
        toolbar->showControl()->setSelectedSegmentIndex(segment);
        toolbar->showControl()->sendActionsForControlEvents(platform::ControlEvent::ValueChanged);
    }

    // A tap in window coordinates, then time for the double tap to fail and the strip
    // to come to rest.
    void tap(Point point, int touches = 1) {
        platform::Application::shared().simulateTap(point, touches);
        runPast(2.0);
    }
    // The two taps follow each other with no turn of the run loop between them, so the second
    // arrives before the first can be taken for a single tap.
    void doubleTap(Point point, int touches = 1) {
        platform::Application::shared().simulateTap(point, touches);
        platform::Application::shared().simulateTap(point, touches);
        runPast(2.0);
    }
    // Expects the key to be used. A test of a key that nobody takes must call simulateKeyPress
    // itself.
    void key(Key k) {
        EXPECT_TRUE(platform::Application::shared().simulateKeyPress(k));
        runPast(2.0);
    }

    // These sizes are passed on as window coordinates, which holds because the viewer is the
    // window's root and fills it.
    double width() const { return viewer->view()->bounds().width(); }
    double height() const { return viewer->view()->bounds().height(); }
    Point middle() const { return Point{width() / 2, height() / 2}; }
    // Ten points inside the border, within the strip that turns pages, and at half height to stay
    // clear of the bars.
    Point rightEdge() const { return Point{width() - 10, height() / 2}; }
    Point leftEdge() const { return Point{10, height() / 2}; }

    // The keys are screen numbers written as text, not page numbers. With nine pages in double
    // mode, key "4" is the spread of pages 7 and 8.
    std::set<std::string> liveScreens() const {
        std::set<std::string> keys;
        for (const auto& entry : viewer->contentViews()) {
            keys.insert(entry.first);
        }
        return keys;
    }

    std::shared_ptr<RecordingViewerDelegate> delegate = std::make_shared<RecordingViewerDelegate>();
    std::shared_ptr<platform::Window> window;
    std::shared_ptr<TDVReaderViewController> viewer;
};

// The recorded page differs by mode. In double mode it is the right-hand page, cut to the last
// page, except that screen 1 gives page 1: of nine pages, screen 2 gives 4 and screen 5 gives 9,
// not 10. In cover mode page 1 stands alone and a later spread gives its left-hand page, so screen
// 3 holds pages 4 and 5 and gives 4.
TEST(ReaderViewControllerScreens, ScreensAndRecordedPagesFollowTheMode) {
    struct Case {
        std::int32_t mode;
        std::int64_t pages;
        std::int64_t screens;
        std::vector<std::int64_t> screenOfPages;  // pages 1..n
        std::vector<std::int64_t> pageOfScreens;  // screens 1..count
    } const cases[] = {
        {V::SinglePage, 3, 3, {1, 2, 3}, {1, 2, 3}},
        {V::DoublePage, 9, 5, {1, 1, 2, 2, 3, 3, 4, 4, 5}, {1, 4, 6, 8, 9}},
        {V::DoublePage, 1, 1, {1}, {1}},
        {V::CoverPage, 4, 3, {1, 2, 2, 3}, {1, 2, 4}},
        {V::CoverPage, 5, 3, {1, 2, 2, 3, 3}, {1, 2, 4}},
        {V::CoverPage, 1, 1, {1}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode) + ", " + std::to_string(c.pages) + " pages");
        // An odd page out still takes a screen: nine pages in double mode make five. Cover mode
        // counts the cover first and then pairs the rest, so four pages make 1, 2-3 and 4, which
        // is three screens.
        EXPECT_EQ(V::screenCount(c.mode, c.pages), c.screens);
        std::vector<std::int64_t> screens, pages;
        // Both directions are checked apart because they are not inverses. In double mode page 3
        // is on screen 2, and screen 2 leads back to page 4.
        for (std::int64_t p = 1; p <= c.pages; ++p) {
            screens.push_back(V::screenOfPage(c.mode, p));
        }
        for (std::int64_t s = 1; s <= c.screens; ++s) {
            pages.push_back(V::pageOfScreen(c.mode, s, c.pages));
        }
        EXPECT_EQ(screens, c.screenOfPages);
        EXPECT_EQ(pages, c.pageOfScreens);
    }
}

// Page 5 of nine is screen 5 in single mode, so four screen widths lie to its left and screens 4
// to 6 are kept.
TEST_F(ReaderViewControllerTest, OpensAtTheStoredPageKeepingOnlyItsScreenAndNeighbours) {
    const auto doc = document(9);
    doc->setPageNumber(5);
    open(doc);
    EXPECT_EQ(viewer->currentPage(), 5);
    EXPECT_EQ(viewer->maximumPage(), 9);
    EXPECT_EQ(liveScreens(), (std::set<std::string>{"4", "5", "6"}));
    EXPECT_EQ(viewer->theScrollView()->contentOffset().x,
              4 * viewer->theScrollView()->bounds().width());
    // The time is optional, so it must be present before the next line reads it.
    ASSERT_TRUE(doc->lastOpen());
    EXPECT_GT(*doc->lastOpen(), 0);

    // The last screen has a neighbour on one side only, which leaves two live screens. The older
    // ones from around page 5 must be gone.
    viewer->showDocumentPage(9);
    EXPECT_EQ(liveScreens(), (std::set<std::string>{"8", "9"}));
    EXPECT_EQ(doc->pageNumber(), 9);
    viewer->showDocumentPage(10);  // no such screen
    viewer->showDocumentPage(0);
    EXPECT_EQ(viewer->currentPage(), 9);
}

// Each row turns pages with the edge taps and the keys from a start page in one mode.
TEST_F(ReaderViewControllerTest, EdgeTapsAndKeysTurnScreensInEachMode) {
    // A turn moves by one screen, and the expected value is the recorded page of the screen it
    // reaches. Page 1 of nine in double mode goes to screen 2 and so to page 4. Where there is no
    // further screen the page stays exactly as it was: from page 2 on the first spread, "left"
    // leaves 2 and does not fall back to 1.
    struct Case {
        int segment;
        int pages;
        std::int64_t start;
        const char* action;  // "right", "left", "key-next", "key-prev"
        std::int64_t expected;
    } const cases[] = {
        {0, 5, 1, "right", 2},    {0, 5, 5, "right", 5},    {0, 5, 3, "left", 2},
        {0, 5, 1, "left", 1},     {0, 5, 2, "key-next", 3}, {0, 5, 2, "key-prev", 1},
        {1, 9, 8, "right", 9},    {1, 9, 9, "right", 9},    {1, 9, 9, "left", 8},
        {1, 9, 1, "key-next", 4}, {1, 9, 2, "left", 2},     {2, 4, 1, "right", 2},
        {2, 4, 2, "right", 4},    {2, 4, 4, "right", 4},    {2, 4, 3, "key-prev", 1},
        {2, 4, 4, "left", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.segment) + " from " + std::to_string(c.start) + " " +
                     c.action);
        const auto doc = document(c.pages, "Turns" + std::to_string(c.pages) + ".pdf");
        // The viewer takes its first page from the document, so the start page must be set before
        // it opens.
        doc->setPageNumber(c.start);
        open(doc);
        if (c.segment != 0) {
            setMode(c.segment);
        }
        // Changing the mode must keep the page, even one that is not its screen's recorded page,
        // such as page 2 in double mode. Otherwise the turn below would start from the wrong
        // place.
        ASSERT_EQ(viewer->currentPage(), c.start);
        const std::string action = c.action;
        if (action == "right") {
            tap(rightEdge());
        } else if (action == "left") {
            tap(leftEdge());
        } else if (action == "key-next") {
            key(Key::PageDown);
        } else {
            // Back uses the left arrow while forward uses Page Down, so the rows cover two kinds
            // of key.
            key(Key::Left);
        }
        EXPECT_EQ(viewer->currentPage(), c.expected);
        EXPECT_EQ(doc->pageNumber(), c.expected);
        EXPECT_LE(viewer->contentViews().size(), 3U);
    }
}

// Page 7 of nine is on the fourth spread, three widths from the left. The maximum page counts
// screens here, not pages: nine pages give 5.
TEST_F(ReaderViewControllerTest, SwitchingToDoublePagesShowsTheSpreadAndKeepsThePage) {
    LogCapture log;
    const auto doc = document(9);
    doc->setPageNumber(7);
    open(doc);
    setMode(1);
    EXPECT_TRUE(log.contains("[pdfviewer] double page"));
    EXPECT_EQ(viewer->viewMode(), V::DoublePage);
    EXPECT_EQ(viewer->pagesPerScreen(), 2);
    EXPECT_EQ(viewer->maximumPage(), 5);
    EXPECT_EQ(viewer->currentPage(), 7);
    EXPECT_EQ(viewer->theScrollView()->contentOffset().x,
              3 * viewer->theScrollView()->bounds().width());
    const auto spread =
        std::dynamic_pointer_cast<TDVReaderContentViewDoublePage>(viewer->contentViews().at("4"));
    ASSERT_TRUE(spread);
    // The tag is the spread's first page, 7 for pages 7 and 8. Mode 0 is a full pair, 1 a last
    // page without a partner and 2 the cover.
    EXPECT_EQ(spread->tag(), 7);
    EXPECT_EQ(spread->mode(), 0);
    EXPECT_EQ(
        std::dynamic_pointer_cast<TDVReaderContentViewDoublePage>(viewer->contentViews().at("5"))
            ->mode(),
        1)
        << "the odd last page stands alone";

    // Nine pages also make five screens in cover mode: 1, 2-3, 4-5, 6-7 and 8-9. Page 7 is on the
    // fourth again, now as the right-hand page.
    setMode(2);
    EXPECT_TRUE(log.contains("[pdfviewer] cover mode"));
    EXPECT_EQ(viewer->maximumPage(), 5);
    EXPECT_EQ(viewer->currentPage(), 7);
    // Screen 1 is not among the live ones around screen 4, and the lookup below throws for a
    // missing key, so the viewer must move there first.
    viewer->showDocumentPage(1);
    EXPECT_EQ(
        std::dynamic_pointer_cast<TDVReaderContentViewDoublePage>(viewer->contentViews().at("1"))
            ->mode(),
        2)
        << "the cover";
}

// The tap that hides the bars is recognised after the double-tap interval; were the
// show delay not kept, that same tap would bring them straight back.
TEST_F(ReaderViewControllerTest, TapsInTheMiddleHideTheBarsAndBringThemBackLater) {
    // Replaces the fixture's faster setting for this test; SetUp puts that back for the next one.
    // It has to come before the taps, whose recognition and delays are timed.
    platform::Timer::setTimeScale(0.5);
    open(document(3));
    const auto toolbar = viewer->mainToolbar();
    const auto pagebar = viewer->mainPagebar();
    // The bars must start out visible, or the first tap would show them instead of hiding them.
    ASSERT_FALSE(pagebar->isHidden());
    tap(middle());
    // The tap helper waits long enough for the fade to end, so the alpha is exactly 0 and can be
    // compared without a tolerance.
    EXPECT_EQ(toolbar->alpha(), 0);
    EXPECT_EQ(pagebar->alpha(), 0);
    EXPECT_TRUE(toolbar->isHidden());

    tap(middle());
    EXPECT_EQ(toolbar->alpha(), 1);
    EXPECT_EQ(pagebar->alpha(), 1);
    EXPECT_FALSE(toolbar->isHidden());
    EXPECT_FALSE(pagebar->isHidden());

    // Taps in the edge strips turn pages and leave the bars alone.
    tap(rightEdge());
    EXPECT_EQ(toolbar->alpha(), 1);
    EXPECT_EQ(viewer->currentPage(), 2);
}

// With one page there is one screen, so neither edge has anywhere to go and the scroll offset must
// stay at 0.
TEST_F(ReaderViewControllerTest, OnePageDocumentHasNoPagebarAndEdgeTapsDoNothing) {
    open(document(1));
    EXPECT_TRUE(viewer->mainPagebar()->isHidden());
    tap(rightEdge());
    tap(leftEdge());
    EXPECT_EQ(viewer->currentPage(), 1);
    EXPECT_EQ(viewer->theScrollView()->contentOffset().x, 0);
}

TEST_F(ReaderViewControllerTest, DoubleTapZoomsInAndBackAndTwoFingersDoNothing) {
    open(document(3));
    // The same page view is used throughout. That works because nothing here turns the page, which
    // the check of page 1 confirms.
    const auto page = viewer->currentContentView();
    ASSERT_TRUE(page);
    // The fitting scale depends on the window and page sizes, so the expectations are multiples of
    // it and not fixed numbers.
    const double fit = page->minimumZoomScale();
    doubleTap(middle(), 2);
    EXPECT_EQ(page->zoomScale(), fit) << "two fingers";
    doubleTap(middle());
    // A double tap at the fitting scale doubles it, and the next one returns to it. The plus and
    // minus keys take the same two steps.
    EXPECT_DOUBLE_EQ(page->zoomScale(), 2 * fit);
    doubleTap(middle());
    EXPECT_DOUBLE_EQ(page->zoomScale(), fit);
    EXPECT_EQ(viewer->currentPage(), 1);

    key(Key::Plus);
    EXPECT_DOUBLE_EQ(page->zoomScale(), 2 * fit);
    key(Key::Minus);
    EXPECT_DOUBLE_EQ(page->zoomScale(), fit);
}

// The delegate only counts, so the viewer is still on screen after Escape and can present the
// thumbnails next.
TEST_F(ReaderViewControllerTest, EscapeClosesThroughTheDelegateAndOtherKeysGoToTheTopController) {
    open(document(3));
    key(Key::Escape);
    EXPECT_EQ(delegate->dismissed, 1);

    // With the navigation view on top, the keys are its (it uses none).
    viewer->tappedInToolbarThumbsButton(
        *viewer->mainToolbar(),
        *std::static_pointer_cast<TDVReaderMainToolbar>(viewer->mainToolbar())->thumbsButton());
    runPast(1.0);
    ASSERT_TRUE(viewer->presentedViewController());
    // Sent directly and not through the key helper, since here the key must be left unused. The
    // unchanged count shows that the covered viewer did not act on it either.
    EXPECT_FALSE(platform::Application::shared().simulateKeyPress(Key::Escape));
    EXPECT_EQ(delegate->dismissed, 1);
}

TEST_F(ReaderViewControllerTest, BookmarkToggleIsSavedInTheRecordForTheRecordedPage) {
    const auto doc = document(9, "Marks.pdf");
    open(doc, Json::parse(R"({"bookmarks":{"enabled":true}})"));
    const auto toolbar = std::static_pointer_cast<TDVReaderMainToolbar>(viewer->mainToolbar());
    // The option above asks for this button. The check guards the uses of the pointer below.
    ASSERT_TRUE(toolbar->markButton());
    viewer->showDocumentPage(3);
    toolbar->markButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    // Tag 1 stands for a marked page.
    EXPECT_EQ(toolbar->markButton()->tag(), 1);

    // In double mode the spread's recorded page is its right-hand page: from pages 3-4
    // the next spread is 5-6.
    setMode(1);
    tap(rightEdge());
    ASSERT_EQ(viewer->currentPage(), 6);
    // Three toggles set, clear and set the mark again, so page 6 ends up marked. An even number
    // would leave it out of the saved set.
    toolbar->markButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    toolbar->markButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    toolbar->markButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    viewer->closeDocument();
    EXPECT_EQ(delegate->dismissed, 1);

    // Reads the record back from storage rather than from the document in memory, so the checks
    // below show that closing really wrote it.
    const auto stored = ReaderDocument::unarchiveFromFileName(doc->filePath(), std::nullopt);
    ASSERT_TRUE(stored);
    // Page 3 was marked in single mode and stays as 3, although double mode records its spread as
    // page 4.
    EXPECT_EQ(stored->bookmarks(), (std::set<std::uint64_t>{3, 6}));
    EXPECT_EQ(stored->pageNumber(), 6);
    EXPECT_GT(stored->lastOpen().value_or(0), 0);
}

TEST_F(ReaderViewControllerTest, TappedLinksGoToTheHandlerWithTheirDefaultAction) {
    // Page 1 links inside the document and page 2 to a web address, so both kinds of default
    // action can be tried in one viewer.
    SimpleDocument pdf(4);
    pdf.addPageEntries(
        1, "/Annots [" + linkAnnotation("/Dest [" + PdfBuilder::ref(pdf.page(3)) + " /Fit]") + "]");
    pdf.addPageEntries(
        2, "/Annots [" + linkAnnotation("/A << /S /URI /URI (www.example.com/x) >>") + "]");
    const auto path = pdf.write(home / "Links.pdf");
    const auto doc = ReaderDocument::withDocumentFilePath(path.string(), std::nullopt);
    ASSERT_TRUE(doc);

    std::vector<std::string> links;
    bool runDefault = false;
    // The handler gets the link as text together with the action the viewer would have run, and
    // decides whether to run it. The flag is captured by reference, so it can be switched while
    // the viewer is open.
    open(doc, Json::object(), [&](const std::string& text, std::function<void()> action) {
        links.push_back(text);
        if (runDefault) {
            action();
        }
    });
    tap(middle());
    EXPECT_EQ(links, std::vector<std::string>{"3"});
    EXPECT_EQ(viewer->currentPage(), 1) << "the handler kept the default action";

    // The tap below hits the same link on page 1, so the list then holds "3" twice. The web link
    // becomes the third entry.
    runDefault = true;
    tap(middle());
    EXPECT_EQ(viewer->currentPage(), 3);

    viewer->showDocumentPage(2);
    tap(middle());
    ASSERT_EQ(links.size(), 3U);
    EXPECT_EQ(links.back(), "www.example.com/x");
    EXPECT_EQ(platform::Application::shared().openURLRequests(),
              std::vector<std::string>{"http://www.example.com/x"});
}

TEST_F(ReaderViewControllerTest, ClosingWithoutDelegateIsReportedAndStillSavesTheRecord) {
    LogCapture log;
    const auto doc = document(3, "Lonely.pdf");
    open(doc);
    // Clears the viewer's pointer while the fixture keeps the delegate itself. Closing then has
    // nobody to call, but the record must be saved all the same.
    viewer->delegate.reset();
    viewer->showDocumentPage(2);
    viewer->closeDocument();
    EXPECT_TRUE(log.contains("Delegate must respond to -dismissReaderViewController:"));
    const auto stored = ReaderDocument::unarchiveFromFileName(doc->filePath(), std::nullopt);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pageNumber(), 2);
}

// The viewer is not closed here, so the saved page cannot come from the closing path. The
// application is made active first so that resigning is a real change of state.
TEST_F(ReaderViewControllerTest, ResigningActiveSavesTheRecord) {
    const auto doc = document(3, "Resign.pdf");
    open(doc);
    viewer->showDocumentPage(3);
    platform::Application::shared().simulateBecomeActive();
    platform::Application::shared().simulateResignActive();
    const auto stored = ReaderDocument::unarchiveFromFileName(doc->filePath(), std::nullopt);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pageNumber(), 3);
}

// The handlers take the place of the desktop programs and keep what they are given.
TEST_F(ReaderViewControllerTest, MailPrintAndOpenWithHandTheFileToTheDesktop) {
    std::vector<platform::DocumentServices::Mail> mails;
    std::vector<platform::DocumentServices::PrintJob> jobs;
    std::vector<platform::DocumentServices::OpenWith> opens;
    std::function<void()> chooserDone;
    platform::DocumentServices::setMailHandlerForTesting(
        [&](const auto& m) { mails.push_back(m); });
    platform::DocumentServices::setPrintHandlerForTesting(
        [&](const auto& j) { jobs.push_back(j); });
    platform::DocumentServices::setOpenWithHandlerForTesting(
        [&](const auto& o, std::function<void()> done) {
            opens.push_back(o);
            // The completion is kept and not called, so the test can look at the viewer while the
            // chooser is still open.
            chooserDone = std::move(done);
        });
    const auto doc = document(3, "Share.pdf");
    open(doc, Json::parse(R"({"email":{"enabled":true},"print":{"enabled":true},
                              "openWith":{"enabled":true}})"));
    const auto toolbar = std::static_pointer_cast<TDVReaderMainToolbar>(viewer->mainToolbar());
    // The three buttons depend on the options passed above and are used as pointers from here on.
    ASSERT_TRUE(toolbar->emailButton() && toolbar->printButton() && toolbar->exportButton());

    toolbar->emailButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    ASSERT_EQ(mails.size(), 1U);
    EXPECT_EQ(mails[0].subject, "Share.pdf");
    EXPECT_EQ(mails[0].attachment, doc->filePath());
    EXPECT_EQ(mails[0].attachmentType, "application/pdf");
    EXPECT_EQ(mails[0].attachmentName, "Share.pdf");

    toolbar->printButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    ASSERT_EQ(jobs.size(), 1U);
    EXPECT_EQ(jobs[0].file, doc->filePath());
    EXPECT_EQ(jobs[0].jobName, "Share.pdf");
    EXPECT_TRUE(jobs[0].duplexLongEdge);
    EXPECT_TRUE(jobs[0].showsPageRange);

    toolbar->exportButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    ASSERT_EQ(opens.size(), 1U);
    EXPECT_EQ(opens[0].contentType, "application/pdf");
    // The flag stays set from the tap until the chooser reports that it is done.
    EXPECT_TRUE(viewer->documentInteractionShown());
    chooserDone();
    EXPECT_FALSE(viewer->documentInteractionShown());

    // Mail needs a file that is still there to read.
    std::filesystem::remove(doc->filePath());
    // The file is gone now, so the count must stay at the one mail sent earlier.
    toolbar->emailButton()->sendActionsForControlEvents(platform::ControlEvent::TouchUpInside);
    EXPECT_EQ(mails.size(), 1U);
}

// A service is offered only if the desktop has it. A document with a password can still be mailed
// and exported but not printed, as the third row shows with all services present.
TEST_F(ReaderViewControllerTest, DocumentOffersMailPrintAndExportOnlyWhereTheDesktopCan) {
    struct Case {
        bool mail, print, apps;
        std::optional<std::string> password;
        bool canEmail, canPrint, canExport;
    } const cases[] = {
        {true, true, true, std::nullopt, true, true, true},
        {false, false, false, std::nullopt, false, false, false},
        {true, true, true, std::string("secret"), true, false, true},
        {true, true, true, std::string(""), true, true, true},
    };
    const auto doc = document(2, "Services.pdf");
    // One document goes through the rows, so a row sets all four inputs anew. The answers must
    // follow them, which a value remembered from an earlier row would not.
    for (const auto& c : cases) {
        platform::SystemServices::setCanSendMailForTesting(c.mail);
        platform::SystemServices::setCanPrintForTesting(c.print);
        platform::SystemServices::setCanExportPdfForTesting(c.apps);
        doc->setPassword(c.password);
        EXPECT_EQ(doc->canEmail(), c.canEmail);
        EXPECT_EQ(doc->canPrint(), c.canPrint);
        EXPECT_EQ(doc->canExport(), c.canExport);
    }
}

// In the command, a list element is one argument, so the spaces, quotes and $( ) of the subject
// stay as they are and need no escaping. The address does need it: a space becomes %20, a quote
// %22 and an ampersand %26, since a bare ampersand would start another field. The address carries
// just the subject, not the attachment.
TEST(DocumentServices, MailGoesToXdgEmailAsPlainArgumentsOrAsAMailtoAddress) {
    const platform::DocumentServices::Mail mail{"Q3 & \"plans\" $(x).pdf", "/tmp/a b/Q3.pdf",
                                                "application/pdf", "Q3.pdf"};
    EXPECT_EQ(platform::DocumentServices::mailCommand(mail),
              (std::vector<std::string>{"xdg-email", "--subject", "Q3 & \"plans\" $(x).pdf",
                                        "--attach", "/tmp/a b/Q3.pdf"}));
    EXPECT_EQ(platform::DocumentServices::mailtoURL(mail),
              "mailto:?subject=Q3%20%26%20%22plans%22%20$(x).pdf");
}

}  // namespace
}  // namespace vellora
