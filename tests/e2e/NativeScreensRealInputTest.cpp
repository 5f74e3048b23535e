// Every native screen used as a person uses it: clicks, drags, wheel notches and keys
// sent through the X server to the real window, at the places where the model puts the
// controls. Each test also shows that none of it reached the application's page below
// the screen: the page notes every pointer, wheel and key event, and at the end a click
// (and a key) on the page itself must be all it has seen.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "LoopbackHttpServer.h"
#include "MediaFiles.h"
#include "PdfBuilder.h"
#include "RealInput.h"
#include "WebKitShellFixture.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/media/MediaPlayer.h"
#include "platform/media/PlayerViewController.h"
#include "platform/system/BrowserSheetController.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/ListView.h"
#include "platform/ui/ListViewCell.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/Slider.h"
#include "platform/ui/gtk/GtkNativeWidgets.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/web/WebView.h"
#include "plugins/browser-sheet/SafariViewController.h"
#include "plugins/device/VLRStatusBar.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"
#include "plugins/document-viewer/screens/ReaderContentView.h"
#include "plugins/document-viewer/screens/TDVReaderMainToolbar.h"
#include "plugins/document-viewer/screens/TDVReaderViewController.h"
#include "plugins/document-viewer/screens/TDVThumbsMainToolbar.h"
#include "plugins/document-viewer/screens/TDVThumbsViewController.h"
#include "plugins/inappbrowser/VLRWKInAppBrowser.h"
#include "plugins/inappbrowser/VLRWKInAppBrowserViewController.h"
#include "plugins/media/StreamingMedia.h"

namespace vellora {
namespace {

using platform::Point;
using platform::RunLoop;

constexpr const char* kFeatures =
    R"(<feature name="DocumentViewer"><param name="ios-package" value="TamberlineDocumentViewer"/>)"
    R"(</feature><feature name="StreamingMedia"><param name="ios-package" value="StreamingMedia"/>)"
    R"(</feature><feature name="InAppBrowser"><param name="ios-package" value="VLRWKInAppBrowser"/>)"
    R"(</feature><feature name="SafariViewController">)"
    R"(<param name="ios-package" value="SafariViewController"/></feature>)"
    R"(<feature name="StatusBar"><param name="ios-package" value="VLRStatusBar"/></feature>)"
    R"(<preference name="StatusBarOverlaysWebView" value="false"/>)";

// The application's page: it opens the screens, keeps every answer in window.answers
// and notes every event that reaches it in window.hits.
constexpr const char* kScript = R"(
window.answers = [];
window.show = function (service, action, args) {
  vellora.exec(function (m) { window.answers.push(m === undefined ? null : m); },
               function (e) { window.answers.push({ error: e }); }, service, action, args);
};
)";

// The guide in the viewer; a link to page 3 goes to the page's handler.
constexpr const char* kViewDocument =
    R"([{"url": "guide.pdf", "options": {"title": "Guide"},
         "linkHandlers": [{"pattern": "^3$", "close": false}]}])";

class NativeScreensRealInputTest : public test::PageFixture {
  protected:
    static void SetUpTestSuite() {
        // No sound card under the test display; the pictures go to the real window.
        ::setenv("VELLORA_AUDIO_SINK", "fakesink", 1);
        ::unsetenv("VELLORA_VIDEO_SINK");
    }

    void SetUp() override {
        PageFixture::SetUp();
        ASSERT_TRUE(input.available()) << "needs an X display with the XTest extension";
        VLRPluginClasses::registerClass<TamberlineDocumentViewer>("TamberlineDocumentViewer");
        VLRPluginClasses::registerClass<StreamingMedia>("StreamingMedia");
        VLRPluginClasses::registerClass<VLRWKInAppBrowser>("VLRWKInAppBrowser");
        VLRPluginClasses::registerClass<SafariViewController>("SafariViewController");
        VLRPluginClasses::registerClass<VLRStatusBar>("VLRStatusBar");
        ASSERT_TRUE(platform::GtkPresenter::shared().start());
    }

    void TearDown() override {
        auto& queue = ReaderThumbQueue::sharedInstance();
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        platform::BackgroundQueue::shared().waitUntilIdle();
        platform::GtkPresenter::shared().stop();
        platform::Timer::setTimeScale(1);
        PageFixture::TearDown();
    }

    // The page in the real window, ready, its web view where a click reaches it.
    void startPage() {
        writeConfig(kFeatures);
        writeFile("www/index.html", page(std::string(test::kHitRecorder) + kScript,
                                         "<div style='height:2000px'>page</div>"));
        start();
        showInWindow();
        // Quick presentations, but a double click still fits in a double tap's interval.
        platform::Timer::setTimeScale(0.25);
        ASSERT_NE(readyLocation(), "(never ready)");
        ASSERT_TRUE(RunLoop::runUntil(
            [&] {
                mirror = platform::GtkPresenter::shared().mirrorFor(*window);
                // Once the launch screen has gone, the page is what a click finds.
                const auto& webView = *engine->webKitView();
                const Point middle = webView.convertPointToView(
                    Point{webView.bounds().midX(), webView.bounds().midY()}, nullptr);
                return mirror != nullptr && window->hitTest(middle).get() == &webView &&
                       test::RealInput::rootPoint(*mirror, webView).has_value();
            },
            test::kPagePatience));
    }

    void show(const std::string& service, const std::string& action, const Json& args) {
        runInPage("show(" + Json(service).dump() + ", " + Json(action).dump() + ", " + args.dump() +
                  ")");
    }
    // The answers once there are that many (null after the wait).
    Json answers(std::size_t count) {
        return pageValue("window.answers.length >= " + std::to_string(count) +
                         " ? window.answers : null");
    }
    // The controller the page's controller presents once it is fully shown, as T.
    template <typename T>
    std::shared_ptr<T> presented() {
        std::shared_ptr<T> shown;
        RunLoop::runUntil(
            [&] {
                shown = std::dynamic_pointer_cast<T>(controller->presentedViewController());
                return shown && !controller->isTransitioning();
            },
            test::kPagePatience);
        return shown;
    }
    bool screenGone() {
        return RunLoop::runUntil(
            [&] {
                return !controller->presentedViewController() && !controller->isTransitioning();
            },
            test::kPagePatience);
    }
    bool click(const platform::View& view, std::optional<Point> local = {}, int count = 1) {
        return input.click(*mirror, view, local, 1, count);
    }
    Point rootOf(const platform::View& view, std::optional<Point> local = {}) {
        return test::RealInput::rootPoint(*mirror, view, local).value_or(Point{-1, -1});
    }
    bool waitFor(const std::function<bool()>& condition) {
        return RunLoop::runUntil(condition, test::kPagePatience);
    }

    // With every screen gone, a click on the page reaches it, and (focused by it) a key:
    // they must be all the page has heard, so nothing before them reached it.
    void expectOnlyTheClosingClickReachedThePage(bool withKey = false) {
        ASSERT_TRUE(screenGone());
        const auto& webView = *engine->webKitView();
        ASSERT_TRUE(click(webView, Point{webView.bounds().midX(), webView.bounds().midY()}));
        std::string expected = R"(["pointerdown","pointerup","click"])";
        if (withKey) {
            input.key("a");
            expected = R"(["pointerdown","pointerup","click","keydown"])";
        }
        const Json hits = pageValue("window.hits.length >= " + std::string(withKey ? "4" : "3") +
                                    " ? JSON.stringify(window.hits) : null");
        EXPECT_EQ(hits, expected);
    }

    // The viewer on the guide, its first page shown.
    std::shared_ptr<TDVReaderViewController> openGuide() {
        show("DocumentViewer", "viewDocument", Json::parse(kViewDocument));
        auto viewer = presented<TDVReaderViewController>();
        if (viewer && !waitFor([&] { return viewer->currentContentView() != nullptr; })) {
            return nullptr;
        }
        return viewer;
    }
    // The viewer's toolbar, shown (a tap in the middle brings the bars back).
    std::shared_ptr<TDVReaderMainToolbar> shownToolbar(TDVReaderViewController& viewer) {
        auto toolbar = std::dynamic_pointer_cast<TDVReaderMainToolbar>(viewer.mainToolbar());
        if (!toolbar) {
            return nullptr;
        }
        if (toolbar->isHidden() || toolbar->alpha() < 1) {
            click(*viewer.currentContentView());
        }
        if (!waitFor([&] { return !toolbar->isHidden() && toolbar->alpha() == 1; })) {
            return nullptr;
        }
        return toolbar;
    }
    // The navigation view the viewer presents, once fully shown.
    std::shared_ptr<TDVThumbsViewController> navigationView(TDVReaderViewController& viewer) {
        std::shared_ptr<TDVThumbsViewController> shown;
        waitFor([&] {
            shown = std::dynamic_pointer_cast<TDVThumbsViewController>(
                viewer.presentedViewController());
            return shown && !viewer.isTransitioning();
        });
        return shown;
    }
    bool navigationViewGone(TDVReaderViewController& viewer) {
        return waitFor(
            [&] { return !viewer.presentedViewController() && !viewer.isTransitioning(); });
    }

    // Whether an answer equal to the one given has come (waits for it).
    bool answered(const Json& answer) {
        return !pageValue("window.answers.some(function (a) { return JSON.stringify(a) === " +
                          Json(answer.dump()).dump() + "; }) || null")
                    .is_null();
    }

    test::RealInput input;
    platform::GtkWindowMirror* mirror = nullptr;
    // Two pages for the browsers: /a links to /b over its top half.
    test::LoopbackHttpServer server{[](const test::ServedRequest& request) {
        test::ServedReply reply;
        reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        reply.body = request.target == "/a"
                         ? "<!doctype html><title>a</title><body style='margin:0'>"
                           "<a href='/b' style='display:block;height:300px'>to b</a></body>"
                         : "<!doctype html><title>b</title><body>b</body>";
        return reply;
    }};
};

// Three pages; on the second, a link to the third in its middle. The outline has "Two"
// for page 2 and "Three" for page 3.
void writeGuide(const std::filesystem::path& file) {
    std::vector<test::SimplePage> pages(3);
    test::SimpleDocument pdf(pages);
    pdf.addPageEntries(2,
                       "/Annots [<< /Type /Annot /Subtype /Link /Rect [206 296 406 496] "
                       "/Dest [" +
                           test::PdfBuilder::ref(pdf.page(3)) + " /Fit] >>]");
    auto& b = pdf.builder;
    const int outlines = b.reserve();
    const int two = b.reserve();
    const int three = b.reserve();
    b.set(two, "<< /Title (Two) /Dest [" + test::PdfBuilder::ref(pdf.page(2)) + " /Fit] /Next " +
                   test::PdfBuilder::ref(three) + " >>");
    b.set(three, "<< /Title (Three) /Dest [" + test::PdfBuilder::ref(pdf.page(3)) + " /Fit] >>");
    b.set(outlines, "<< /Type /Outlines /First " + test::PdfBuilder::ref(two) + " >>");
    std::filesystem::create_directories(file.parent_path());
    pdf.write(file, "/Outlines " + test::PdfBuilder::ref(outlines));
}

TEST_F(NativeScreensRealInputTest, TheViewerTurnsZoomsScrollsFollowsLinksAndClosesByThePointer) {
    writeGuide(bundle() / "www" / "guide.pdf");
    startPage();
    show("DocumentViewer", "viewDocument", Json::parse(kViewDocument));
    const auto viewer = presented<TDVReaderViewController>();
    ASSERT_TRUE(viewer) << "the viewer never came";
    ASSERT_TRUE(waitFor([&] { return viewer->currentContentView() != nullptr; }));
    const auto& screen = *viewer->view();
    const double edgeY = screen.bounds().midY() + 100;

    // A tap near the right edge turns to the next page, near the left edge back.
    ASSERT_TRUE(click(screen, Point{screen.bounds().maxX() - 8, edgeY}));
    EXPECT_TRUE(waitFor([&] { return viewer->currentPage() == 2; })) << viewer->currentPage();

    // The link in the middle of page 2 goes to the page's handler.
    const auto page2 = viewer->currentContentView();
    ASSERT_TRUE(waitFor([&] { return page2->theContentPage()->pendingTileCount() == 0; }));
    ASSERT_TRUE(click(*page2->theContentPage(), Point{page2->theContentPage()->bounds().midX(),
                                                      page2->theContentPage()->bounds().midY()}));
    const Json linked = answers(2);
    ASSERT_TRUE(linked.is_array()) << "the link never reached the page's handler";
    EXPECT_EQ(linked[1], (Json{{"status", 2}, {"linkPattern", "^3$"}, {"link", "3"}}));

    ASSERT_TRUE(click(screen, Point{8, edgeY}));
    EXPECT_TRUE(waitFor([&] { return viewer->currentPage() == 1; })) << viewer->currentPage();

    // A double click zooms in twice as far, animated; then the wheel and a drag move the
    // page.
    const auto content = viewer->currentContentView();
    const double fitted = content->zoomScale();
    ASSERT_TRUE(click(*content, std::nullopt, 2));
    ASSERT_TRUE(waitFor([&] { return content->zoomScale() > fitted * 1.9; }))
        << content->zoomScale();
    ASSERT_TRUE(waitFor([&] { return !content->offsetAnimation().has_value(); }));
    const Point zoomed = content->contentOffset();
    input.wheel(rootOf(*content), 3);
    ASSERT_TRUE(waitFor([&] { return content->contentOffset().y > zoomed.y + 20; }))
        << content->contentOffset().y << " page " << viewer->currentPage() << " size "
        << content->contentSize().height << " bounds " << content->bounds().height() << " enabled "
        << content->isScrollEnabled() << " zoom " << content->zoomScale();
    const Point wheeled = content->contentOffset();
    const Point middle = rootOf(*content);
    input.drag(middle, Point{middle.x + 60, middle.y + 80});
    EXPECT_TRUE(waitFor([&] {
        return content->contentOffset().x < wheeled.x - 20 &&
               content->contentOffset().y < wheeled.y - 20;
    })) << content->contentOffset().x
        << "," << content->contentOffset().y;

    // Done closes the viewer and answers the page.
    const auto toolbar = std::dynamic_pointer_cast<TDVReaderMainToolbar>(viewer->mainToolbar());
    ASSERT_TRUE(toolbar);
    if (toolbar->isHidden() || toolbar->alpha() < 1) {
        ASSERT_TRUE(click(*content));  // a tap in the middle shows the bars again
    }
    ASSERT_TRUE(waitFor([&] { return !toolbar->isHidden() && toolbar->alpha() == 1; }));
    ASSERT_TRUE(click(*toolbar->doneButton()));
    const Json closed = answers(3);
    ASSERT_TRUE(closed.is_array()) << "no answer for Done";
    EXPECT_EQ(closed[2], (Json{{"status", 0}}));
    expectOnlyTheClosingClickReachedThePage();
}

// The navigation view: a thumbnail of the grid opens its page, a row of the outline goes
// to its page; each closes the navigation view.
TEST_F(NativeScreensRealInputTest, TheGridAndTheOutlineOpenTheirPagesByThePointer) {
    platform::UserDefaults::standardUserDefaults().removeObjectForKey(
        TDVThumbsMainToolbar::kLastSelectedModeKey);  // the grid first
    writeGuide(bundle() / "www" / "guide.pdf");
    startPage();
    const auto viewer = openGuide();
    ASSERT_TRUE(viewer) << "the viewer never came";

    auto toolbar = shownToolbar(*viewer);
    ASSERT_TRUE(toolbar && toolbar->thumbsButton());
    ASSERT_TRUE(click(*toolbar->thumbsButton()));
    auto navigation = navigationView(*viewer);
    ASSERT_TRUE(navigation) << "the navigation view never came";
    ASSERT_TRUE(waitFor([&] { return navigation->theThumbsView()->cellForIndex(2) != nullptr; }));
    ASSERT_TRUE(click(*navigation->theThumbsView()->cellForIndex(2)));
    EXPECT_TRUE(waitFor([&] { return viewer->currentPage() == 3; })) << viewer->currentPage();
    ASSERT_TRUE(navigationViewGone(*viewer)) << "the grid stayed";

    toolbar = shownToolbar(*viewer);
    ASSERT_TRUE(toolbar);
    ASSERT_TRUE(click(*toolbar->thumbsButton()));
    navigation = navigationView(*viewer);
    ASSERT_TRUE(navigation);
    // The outline by the keys: to the mode control, then past the bookmarks (not offered).
    const auto modes = navigation->thumbsToolbar()->showControl();
    input.key("Tab");
    input.key("Tab");
    ASSERT_TRUE(waitFor([&] { return window->focusedControl() == modes; }));
    input.key("Right");
    const auto outline = navigation->theOutlineView();
    ASSERT_TRUE(waitFor([&] {
        return !outline->isHidden() && outline->cellForRowAtIndex(0) != nullptr &&
               navigation->theThumbsView()->isHidden();
    })) << "the outline never showed";
    ASSERT_TRUE(click(*outline->cellForRowAtIndex(0)));  // "Two"
    EXPECT_TRUE(waitFor([&] { return viewer->currentPage() == 2; })) << viewer->currentPage();
    ASSERT_TRUE(navigationViewGone(*viewer)) << "the outline stayed";

    toolbar = shownToolbar(*viewer);
    ASSERT_TRUE(toolbar);
    ASSERT_TRUE(click(*toolbar->doneButton()));
    EXPECT_TRUE(answered(Json{{"status", 0}}));
    expectOnlyTheClosingClickReachedThePage();
}

// The secondary button stands for a two-finger tap: once in the middle it does nothing,
// twice at an edge it turns the page as a two-finger double tap does. Ctrl with the wheel
// zooms in and out about the pointer.
TEST_F(NativeScreensRealInputTest, RightClicksAreTwoFingerTapsAndCtrlWheelZooms) {
    writeGuide(bundle() / "www" / "guide.pdf");
    startPage();
    const auto viewer = openGuide();
    ASSERT_TRUE(viewer) << "the viewer never came";
    const auto& screen = *viewer->view();
    const auto content = viewer->currentContentView();
    const double fitted = content->zoomScale();
    const auto toolbar = viewer->mainToolbar();
    const auto barsShown = [&] { return !toolbar->isHidden() && toolbar->alpha() > 0; };
    // Long enough for a tap, a double tap's wait and a bar animation to have shown.
    const auto linger = [] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
        RunLoop::runUntil([&] { return std::chrono::steady_clock::now() >= until; },
                          std::chrono::seconds(2));
    };

    // Fingers put on the page hide the bars, whatever they do then; a one-finger tap would
    // bring them back, a two-finger one leaves them.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        input.click(rootOf(*content), 3);
        linger();
        EXPECT_EQ(viewer->currentPage(), 1);
        EXPECT_EQ(content->zoomScale(), fitted);
        EXPECT_FALSE(barsShown());
        EXPECT_FALSE(viewer->presentedViewController());
    }

    input.click(rootOf(screen, Point{screen.bounds().maxX() - 8, screen.bounds().midY() + 100}), 3,
                2);
    EXPECT_TRUE(waitFor([&] { return viewer->currentPage() == 2; })) << viewer->currentPage();

    const auto page2 = viewer->currentContentView();
    const double fitted2 = page2->zoomScale();
    input.wheel(rootOf(*page2), -2, true);
    EXPECT_TRUE(waitFor([&] { return page2->zoomScale() > fitted2 * 1.2; })) << page2->zoomScale();
    const double zoomed = page2->zoomScale();
    input.wheel(rootOf(*page2), 1, true);
    EXPECT_TRUE(waitFor([&] { return page2->zoomScale() < zoomed; })) << page2->zoomScale();
    EXPECT_EQ(viewer->currentPage(), 2) << "ctrl with the wheel zooms, it does not turn pages";

    input.key("Escape");
    EXPECT_TRUE(answered(Json{{"status", 0}}));
    expectOnlyTheClosingClickReachedThePage();
}

// Tab moves a ring from control to control of the screen in front, Shift+Tab back, and
// Space or Return taps the control it is on; nothing of it reaches the page, which had
// the focus.
TEST_F(NativeScreensRealInputTest, TabRingsTheControlsAndSpaceTapsTheOneRinged) {
    writeGuide(bundle() / "www" / "guide.pdf");
    startPage();
    ASSERT_TRUE(click(*engine->webKitView()));
    ASSERT_EQ(pageValue("window.hits.length >= 3 ? window.hits.length : null"), 3);
    runInPage("window.hits = [];");
    const auto viewer = openGuide();
    ASSERT_TRUE(viewer) << "the viewer never came";
    const auto toolbar = shownToolbar(*viewer);
    ASSERT_TRUE(toolbar);
    EXPECT_FALSE(mirror->focusRing()) << "no ring before the first Tab";

    // The ring is drawn around the focused control, wherever it is on the screen.
    const auto ringed = [&](const std::shared_ptr<platform::Control>& control) {
        return waitFor([&] {
            if (window->focusedControl() != control) {
                return false;
            }
            const auto ring = mirror->focusRing();
            const platform::Rect at = control->convertRectToView(control->bounds(), nullptr)
                                          .offsetBy(window->frame().minX(), window->frame().minY());
            return ring && ring->covers(at) && ring->width() < at.width() + 10;
        });
    };
    // What a failed wait saw: the focused control and the ring.
    const auto focusSeen = [&] {
        const auto focused = window->focusedControl();
        const auto ring = mirror->focusRing();
        std::string seen = focused ? "focus at " + std::to_string(rootOf(*focused).x) + "," +
                                         std::to_string(rootOf(*focused).y)
                                   : std::string("no focus");
        return seen + (ring ? " ring at " + std::to_string(ring->minX()) + "," +
                                  std::to_string(ring->minY())
                            : std::string(" no ring"));
    };
    input.key("Tab");
    EXPECT_TRUE(ringed(toolbar->doneButton())) << focusSeen();
    input.key("Tab");
    EXPECT_TRUE(ringed(toolbar->thumbsButton())) << focusSeen();
    input.key("Tab", "Shift_L");
    EXPECT_TRUE(ringed(toolbar->doneButton())) << focusSeen();
    input.key("Tab");
    input.key("space");
    const auto navigation = navigationView(*viewer);
    ASSERT_TRUE(navigation) << "Space on the navigation button did not open the grid";
    EXPECT_FALSE(window->focusedControl()) << "the focus stays on the screen in front";
    EXPECT_TRUE(waitFor([&] { return !mirror->focusRing(); }));
    input.key("Tab");
    EXPECT_TRUE(ringed(navigation->thumbsToolbar()->doneButton())) << focusSeen();
    input.key("Return");
    ASSERT_TRUE(navigationViewGone(*viewer)) << "Return on Done did not close the grid";

    input.key("Tab");
    EXPECT_TRUE(ringed(toolbar->doneButton())) << focusSeen();
    input.key("space");
    EXPECT_TRUE(answered(Json{{"status", 0}})) << "Space on Done did not close the viewer";
    ASSERT_TRUE(screenGone());
    EXPECT_FALSE(mirror->focusRing());
    EXPECT_EQ(pageValue("JSON.stringify(window.hits)"), "[]");
    expectOnlyTheClosingClickReachedThePage(true);
}

TEST_F(NativeScreensRealInputTest, ThePlayerPausesSeeksAndEndsByThePointer) {
    ASSERT_TRUE(test::MediaFiles::webmVideo(bundle() / "www" / "clip.webm", 8));
    startPage();
    show("StreamingMedia", "playVideo",
         Json::array({"clip.webm", {{"controls", true}, {"shouldAutoClose", false}}}));
    const auto player = presented<platform::PlayerViewController>();
    ASSERT_TRUE(player) << "the player never came";
    ASSERT_TRUE(waitFor([&] {
        return player->player() && player->player()->isPlaying() &&
               player->player()->duration().has_value() && player->controlsVisible();
    }));

    ASSERT_TRUE(click(*player->playPauseButton()));
    EXPECT_TRUE(waitFor([&] { return !player->player()->isPlaying(); })) << "Pause did not pause";

    // A click on the slider's track seeks there.
    const auto slider = player->positionSlider();
    const double duration = *player->player()->duration();
    ASSERT_TRUE(click(*slider, Point{slider->bounds().width() * 0.75, slider->bounds().midY()}));
    EXPECT_TRUE(waitFor([&] { return player->player()->position() > duration * 0.5; }))
        << player->player()->position() << " of " << duration;

    ASSERT_TRUE(click(*player->doneButton()));
    EXPECT_TRUE(answers(1).is_array()) << "Done gave the page no answer";
    expectOnlyTheClosingClickReachedThePage();
}

// The keys of the desktop work the screen in front; none of them, nor a letter typed,
// reaches the page below it, which had the focus.
TEST_F(NativeScreensRealInputTest, KeysWorkTheScreenInFrontAndNeverThePageBelow) {
    writeGuide(bundle() / "www" / "guide.pdf");
    ASSERT_TRUE(test::MediaFiles::webmVideo(bundle() / "www" / "clip.webm", 8));
    startPage();
    const auto& webView = *engine->webKitView();
    ASSERT_TRUE(click(webView));
    ASSERT_EQ(pageValue("window.hits.length >= 3 ? window.hits.length : null"), 3);
    runInPage("window.hits = [];");

    show("DocumentViewer", "viewDocument", Json::parse(kViewDocument));
    const auto viewer = presented<TDVReaderViewController>();
    ASSERT_TRUE(viewer) << "the viewer never came";
    input.key("Right");
    EXPECT_TRUE(waitFor([&] { return viewer->currentPage() == 2; })) << viewer->currentPage();
    input.key("a");
    input.key("Left");
    EXPECT_TRUE(waitFor([&] { return viewer->currentPage() == 1; })) << viewer->currentPage();
    input.key("Escape");
    EXPECT_TRUE(answered(Json{{"status", 0}})) << "Escape did not close the viewer";
    ASSERT_TRUE(screenGone());

    show("StreamingMedia", "playVideo",
         Json::array({"clip.webm", {{"controls", true}, {"shouldAutoClose", false}}}));
    const auto player = presented<platform::PlayerViewController>();
    ASSERT_TRUE(player) << "the player never came";
    ASSERT_TRUE(waitFor([&] { return player->player() && player->player()->isPlaying(); }));
    input.key("space");
    EXPECT_TRUE(waitFor([&] { return !player->player()->isPlaying(); })) << "Space did not pause";
    const double before = player->player()->position();
    input.key("Right");
    EXPECT_TRUE(waitFor([&] { return player->player()->position() > before + 4; }))
        << player->player()->position();
    input.key("Escape");
    ASSERT_TRUE(screenGone()) << "Escape did not close the player";
    EXPECT_EQ(pageValue("JSON.stringify(window.hits)"), "[]");
    expectOnlyTheClosingClickReachedThePage(true);
}

// The in-app browser's page takes the pointer where it shows; its toolbar goes back,
// forward, and Done sends "exit".
TEST_F(NativeScreensRealInputTest, TheInAppBrowsersPageAndToolbarTakeThePointer) {
    startPage();
    show("InAppBrowser", "open", Json::array({server.url("/a"), "_blank", "location=yes"}));
    const auto plugin = std::dynamic_pointer_cast<VLRWKInAppBrowser>(
        controller->getCommandInstance("InAppBrowser"));
    ASSERT_TRUE(plugin);
    std::shared_ptr<VLRWKInAppBrowserViewController> browser;
    const auto at = [&](const std::string& path) {
        return waitFor([&] {
            const auto url = browser->webView()->URL();
            return url && url->path() == path && !browser->webView()->isLoading() &&
                   !controller->isTransitioning();
        });
    };
    ASSERT_TRUE(waitFor([&] {
        const auto navigation = plugin->navigationController();
        browser = navigation ? navigation->browser() : nullptr;
        return browser && browser->webView();
    }));
    ASSERT_TRUE(at("/a"));
    // Shown once its first page has loaded: then a click on the link finds its widget.
    GtkWidget* page = platform::GtkNativeWidgets::widgetFor(*browser->webView());
    const Point link = browser->webView()->convertPointToView(Point{100, 60}, nullptr);
    ASSERT_TRUE(waitFor([&] {
        GtkWidget* picked = gtk_widget_pick(mirror->screenWidget(), link.x + window->frame().minX(),
                                            link.y + window->frame().minY(), GTK_PICK_DEFAULT);
        return page && picked && (picked == page || gtk_widget_is_ancestor(picked, page));
    }));

    // The link lies over the top of the browser's page, where its web view is in front.
    ASSERT_TRUE(click(*browser->webView(), Point{100, 60}));
    EXPECT_TRUE(at("/b")) << "the click never reached the browser's page";
    // The browser's page has the keys, Tab too; a click on the toolbar takes them back.
    input.key("Tab");
    EXPECT_FALSE(window->focusedControl()) << "Tab in the browser's page left it";
    ASSERT_TRUE(click(*browser->backButton()));
    EXPECT_TRUE(at("/a")) << "Back did not go back";
    input.key("Tab");
    EXPECT_TRUE(waitFor([&] { return window->focusedControl() != nullptr; }))
        << "the toolbar did not take the keys back";
    ASSERT_TRUE(click(*browser->forwardButton()));
    EXPECT_TRUE(at("/b")) << "Forward did not go forward";
    ASSERT_TRUE(click(*browser->closeButton()));
    EXPECT_TRUE(answered(Json{{"type", "exit"}}));
    expectOnlyTheClosingClickReachedThePage();
}

TEST_F(NativeScreensRealInputTest, TheBrowserSheetsDoneSendsClosed) {
    startPage();
    show("SafariViewController", "show", Json::array({{{"url", server.url("/b")}}}));
    const auto plugin = std::dynamic_pointer_cast<SafariViewController>(
        controller->getCommandInstance("SafariViewController"));
    ASSERT_TRUE(plugin);
    ASSERT_TRUE(waitFor([&] {
        return plugin->vc() && controller->presentedViewController() &&
               !controller->isTransitioning();
    }));
    ASSERT_TRUE(click(*plugin->vc()->doneButton()));
    EXPECT_TRUE(answered(Json{{"event", "closed"}}));
    expectOnlyTheClosingClickReachedThePage();
}

// A click on the simulated status bar is the application's status-bar tap, not a
// touch of the page below it.
TEST_F(NativeScreensRealInputTest, AClickOnTheStatusBarIsATapForThePage) {
    startPage();
    show("StatusBar", "_ready", Json::array());
    const platform::Rect bar = platform::Application::shared().statusBarFrame();
    ASSERT_FALSE(bar.isEmpty());
    const auto root = test::RealInput::screenToRoot(*mirror, Point{bar.midX(), bar.midY()});
    ASSERT_TRUE(root);
    input.click(*root);
    EXPECT_TRUE(answered(Json{{"type", "tap"}}));
    expectOnlyTheClosingClickReachedThePage();
}

}  // namespace
}  // namespace vellora
