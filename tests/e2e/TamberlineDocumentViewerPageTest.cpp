// The document viewer as a page uses it: through the real bridge, in a real window.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PdfBuilder.h"
#include "WebKitShellFixture.h"
#include "WidgetPicture.h"
#include "platform/dispatch/BackgroundQueue.h"
#include "platform/pdf/PdfDocument.h"
#include "platform/system/DocumentServices.h"
#include "platform/ui/gtk/GtkPresenter.h"
#include "platform/ui/gtk/GtkWindowMirror.h"
#include "plugins/document-viewer/TamberlineDocumentViewer.h"
#include "plugins/document-viewer/model/ReaderThumbQueue.h"

namespace vellora {
namespace {

using platform::Point;
using test::PdfBuilder;
using test::SimpleDocument;

// The key controller the presenter put on the window, taking keys before the web view.
GtkEventController* keysOf(GtkWidget* window) {
    GListModel* controllers = gtk_widget_observe_controllers(window);
    GtkEventController* found = nullptr;
    for (guint i = 0; i < g_list_model_get_n_items(controllers) && !found; ++i) {
        auto* controller = static_cast<GObject*>(g_list_model_get_item(controllers, i));
        // A window can carry several key controllers. The capture phase runs from the window down
        // towards the focused widget, so only a controller in that phase sees a key first.
        if (GTK_IS_EVENT_CONTROLLER_KEY(controller) &&
            gtk_event_controller_get_propagation_phase(GTK_EVENT_CONTROLLER(controller)) ==
                GTK_PHASE_CAPTURE) {
            found = GTK_EVENT_CONTROLLER(controller);
        }
        // The list hands out a new reference for each item. Dropping it leaves the returned
        // pointer valid, because the widget holds its controllers itself; the caller must not
        // unref it or use it after the window is gone.
        g_object_unref(controller);
    }
    g_object_unref(controllers);
    return found;
}

class TamberlineDocumentViewerPageTest : public test::WebKitShellFixture {
  protected:
    void SetUp() override {
        WebKitShellFixture::SetUp();
        // The name has to equal the ios-package value in the test's config, which is how the
        // feature is tied to this class.
        VLRPluginClasses::registerClass<TamberlineDocumentViewer>("TamberlineDocumentViewer");
        ASSERT_TRUE(platform::GtkPresenter::shared().start());
    }
    void TearDown() override {
        // The queues are shared by the whole process, so work left in them would run on into the
        // next test. They are drained while the fixture still stands, and the presenter stops only
        // after the fixture has been torn down.
        auto& queue = ReaderThumbQueue::sharedInstance();
        queue.loadQueue().waitUntilAllOperationsAreFinished();
        queue.workQueue().waitUntilAllOperationsAreFinished();
        platform::BackgroundQueue::shared().waitUntilIdle();
        WebKitShellFixture::TearDown();
        platform::GtkPresenter::shared().stop();
    }

    // The viewer the plug-in shows, once it is fully presented.
    std::shared_ptr<TDVReaderViewController> shownViewer() {
        std::shared_ptr<TDVReaderViewController> viewer;
        platform::RunLoop::runUntil(
            [&] {
                // The cast gives null both when nothing is presented and when another kind of
                // controller is, so the wait goes on in either case.
                viewer = std::dynamic_pointer_cast<TDVReaderViewController>(
                    controller->presentedViewController());
                return viewer && !controller->isTransitioning() && viewer->currentContentView();
            },
            test::kPagePatience);
        return viewer;
    }
};

// One viewDocument call feeds the whole test: its callback gets status 1 on opening, 2 for the
// tapped link and 0 on closing, in that order. The steps build on each other, since the tap that
// follows the link also hides the bars for the second picture, and the keys need the viewer still
// on page 1.
TEST_F(TamberlineDocumentViewerPageTest, APageOpensAPdfSeesItDrawnGetsItsLinkAndClosesIt) {
    // Three pages; the first red all over and one link to page 3 over all of it.
    std::vector<test::SimplePage> pages(3);
    pages[0].fill = "1 0 0";
    SimpleDocument pdf(pages);
    // Page numbers here start at 1 while the vector starts at 0, so pages[0] is page 1. The link
    // fills the page so that a tap in the middle of the window is sure to hit it.
    pdf.addPageEntries(1, "/Annots [<< /Type /Annot /Subtype /Link /Rect [0 0 612 792] /Dest [" +
                              PdfBuilder::ref(pdf.page(3)) + " /Fit] >>]");
    std::filesystem::create_directories(bundle() / "www");
    pdf.write(bundle() / "www" / "guide.pdf");
    writeConfig(R"(<feature name="DocumentViewer">)"
                R"(<param name="ios-package" value="TamberlineDocumentViewer"/></feature>)");
    // The handler's pattern matches the link's target, page 3, written as "3". With close set to
    // false the viewer stays open after the link, which the later steps need.
    writeFile("www/index.html", R"(<!doctype html><html><head><script src="vellora.js"></script>
<script>
window.events = [];
document.addEventListener('deviceready', () => {
  vellora.exec(m => window.events.push(m), e => window.events.push({error: e}),
               'DocumentViewer', 'viewDocument',
               [{url: 'guide.pdf', options: {title: 'Guide'},
                 linkHandlers: [{pattern: '^3$', close: false}]}]);
});
</script></head><body>page</body></html>)");
    start();
    showInWindow();
    const auto viewer = shownViewer();
    ASSERT_TRUE(viewer) << "the viewer never came";
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return platform::GtkPresenter::shared().mirrorFor(*window) != nullptr; }));
    auto* mirror = platform::GtkPresenter::shared().mirrorFor(*window);

    const auto page = viewer->currentContentView()->theContentPage();
    // No pending tiles could also mean that none were asked for yet, so there must be tiles to
    // paint as well.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return page->pendingTileCount() == 0 && !page->tilesToPaint().empty(); },
        test::kPagePatience));

    // The page bar's translucent background once reached past the bar and veiled the
    // whole viewer: with the bars showing, the page between them keeps its own colour.
    ASSERT_FALSE(viewer->mainPagebar()->isHidden());
    bool barsPainted = false;
    // Finished tiles are not yet on screen, so two frames are let pass before the picture is
    // taken. The callback writes to a local variable, which the wait below keeps alive until it
    // has run.
    platform::GtkPresenter::shared().afterFrames(*window, 2, [&](bool) { barsPainted = true; });
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return barsPainted; }));
    {
        const test::WidgetPicture withBars(mirror->screenWidget());
        // Set the variable to a directory to keep the pictures for looking at; without it nothing
        // is written.
        if (const char* keep = std::getenv("VELLORA_TEST_PICTURES")) {
            withBars.write(std::filesystem::path(keep) / "viewer-page-bars.png");
        }
        const Point middle = page->convertPointToView(
            Point{page->bounds().midX(), page->bounds().midY()}, window.get());
        // The colour is 0xRRGGBB and must match exactly. A half-transparent white veil, for
        // example, would turn the red into about 0xFF8080.
        EXPECT_EQ(withBars.pixel(static_cast<int>(middle.x), static_cast<int>(middle.y)), 0xFF0000u)
            << "the page's own colour between the bars";
    }
    platform::Application::shared().simulateTap(
        Point{window->bounds().midX(), window->bounds().midY()});
    // The expression stays null until both events are in, so a link that is never reported fails
    // the array check below.
    const Json events = pageValue("window.events.length >= 2 ? window.events : null");
    ASSERT_TRUE(events.is_array()) << events.dump();
    EXPECT_EQ(events[0], (Json{{"status", 1}}));
    EXPECT_EQ(events[1], (Json{{"status", 2}, {"linkPattern", "^3$"}, {"link", "3"}}));
    // Still page 1: the link went to the page's handler and was not followed to page 3.
    EXPECT_EQ(viewer->currentPage(), 1) << "the page took the link";

    // The tap also hid the bars; the picture is of the page alone, once they are gone.
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return viewer->mainPagebar()->isHidden() && viewer->mainToolbar()->isHidden(); },
        test::kPagePatience));
    bool painted = false;
    platform::GtkPresenter::shared().afterFrames(*window, 2, [&](bool) { painted = true; });
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return painted; }));
    const test::WidgetPicture picture(mirror->screenWidget());
    if (const char* keep = std::getenv("VELLORA_TEST_PICTURES")) {
        picture.write(std::filesystem::path(keep) / "viewer-page.png");
    }
    const Point center =
        page->convertPointToView(Point{page->bounds().midX(), page->bounds().midY()}, window.get());
    EXPECT_EQ(picture.pixel(static_cast<int>(center.x), static_cast<int>(center.y)), 0xFF0000u)
        << "the page's own colour where the page is";
    // A point near the page's corner as well, since the middle alone would not show that the page
    // is drawn out to its edges.
    const Point corner = page->convertPointToView(Point{10, 10}, window.get());
    EXPECT_EQ(picture.pixel(static_cast<int>(corner.x), static_cast<int>(corner.y)), 0xFF0000u);

    // The desktop's keys turn pages; a key the viewer does not use is kept from the page
    // the viewer covers.
    GtkEventController* keys = keysOf(GTK_WIDGET(mirror->gtkWindow()));
    ASSERT_NE(keys, nullptr);
    gboolean handled = FALSE;
    // Emitting the signal runs the handler directly, without keyboard focus or the X server. The
    // arguments are key value, key code and modifiers; the result lands in handled, where TRUE
    // keeps the key from going further.
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_Right, 0u, GdkModifierType(0), &handled);
    EXPECT_TRUE(handled);
    // Reset, or the TRUE from the Right key would pass for an answer to this one.
    handled = FALSE;
    g_signal_emit_by_name(keys, "key-pressed", GDK_KEY_a, 0u, GdkModifierType(0), &handled);
    EXPECT_TRUE(handled);
    ASSERT_TRUE(platform::RunLoop::runUntil([&] { return viewer->currentPage() == 2; },
                                            test::kPagePatience));

    // The close call gets no callbacks of its own, so the third event can only arrive through
    // those given to viewDocument.
    runInPage("vellora.exec(null, null, 'DocumentViewer', 'close', []);");
    const Json closed = pageValue("window.events.length >= 3 ? window.events[2] : null");
    EXPECT_EQ(closed, (Json{{"status", 0}}));
    ASSERT_TRUE(platform::RunLoop::runUntil(
        [&] { return !controller->presentedViewController() && !controller->isTransitioning(); },
        test::kPagePatience));
    EXPECT_EQ(pageValue("document.body.textContent"), "page") << "back on the page";
}

// Printing draws each page through the platform's renderer; exported to a file, the
// printed pages show what the document's pages do.
TEST_F(TamberlineDocumentViewerPageTest, PrintingDrawsEveryPageOfTheDocument) {
    std::vector<test::SimplePage> pages(3);
    // Only the middle page is coloured, so a page printed twice or out of order would show up as
    // the wrong colour below.
    pages[1].fill = "0 1 0";
    const auto source = SimpleDocument(pages).write(bundle() / "print.pdf");
    const auto output = bundle() / "printed.pdf";
    ASSERT_TRUE(platform::DocumentServices::printToFile(
        platform::DocumentServices::PrintJob{source, std::nullopt, "print.pdf", true, true},
        output));
    const auto printed = platform::PdfDocument::open(output);
    ASSERT_TRUE(printed);
    ASSERT_EQ(printed->pageCount(), 3);
    const auto second = printed->renderPageToFit(2, 60, 80, 1);
    ASSERT_TRUE(second);
    // Within a step of the colours: the printed pages are the rendered bitmaps, resampled.
    const auto near = [](std::uint32_t rgb, std::uint32_t expected) {
        // Compares blue, green and red in turn, as int so that a difference can be negative.
        // 0x03FC02 passes for 0x00FF00 with differences of 2, 3 and 3; 0x05FF00 fails, as its red
        // is 5 off.
        for (int shift : {0, 8, 16}) {
            const int a = static_cast<int>((rgb >> shift) & 0xFF);
            const int b = static_cast<int>((expected >> shift) & 0xFF);
            if (std::abs(a - b) > 4) {
                return false;
            }
        }
        return true;
    };
    // The middle is taken from the bitmap's real size, because fitting a page into 60 by 80 can
    // leave one side shorter than asked.
    const std::uint32_t green = second->rgbAt(second->pixelWidth() / 2, second->pixelHeight() / 2);
    EXPECT_TRUE(near(green, 0x00FF00u)) << std::hex << green;
    const auto first = printed->renderPageToFit(1, 60, 80, 1);
    ASSERT_TRUE(first);
    const std::uint32_t white = first->rgbAt(first->pixelWidth() / 2, first->pixelHeight() / 2);
    EXPECT_TRUE(near(white, 0xFFFFFFu)) << std::hex << white;
}

}  // namespace
}  // namespace vellora
